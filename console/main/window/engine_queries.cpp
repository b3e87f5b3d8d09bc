// The engine's queries the main window answers in the caller's bag: its handle, the current connection's
// header and the room tree's row of a kind and name.
#include "console/gui/base/handle_ids.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/bus_codes.h"

namespace pls {

void CMainDlg::OnEngineMessage(int code, CParamBag* bag) {
  if (!bag) return;
  switch (code) {
    case QUERY_MAIN_WINDOW: bag->Set(CParamValue(1, static_cast<int32_t>(gui::id_from_handle(m_hWnd)))); break;
    case QUERY_SELECTION:
      bag->Set(CParamValue(1, connection_.session_id));
      bag->Set(CParamValue(2, static_cast<uint8_t>(connection_.kind)));
      bag->Set(CParamValue(3, connection_.name));
      break;
    case QUERY_ROOM_INFO:
      if (CTreeRoomsTS* tree = GetRoomTree()) {
        const int kind = bag->Get(2).GetByte();
        const std::wstring name = bag->Get(3).GetWString();
        tree->PutRoomInfo(kind, name, *bag);
      }
      break;
    default: break;
  }
}

}  // namespace pls
