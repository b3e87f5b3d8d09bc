// The engine's queries the main window answers in the caller's bag: its handle, the current connection's
// header and the room tree's row of a kind and name.
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/gui/base/handle_ids.h"

namespace pls {

void CMainDlg::OnEngineMessage(int code, CParamBag* bag) {
  if (!bag) return;
  switch (code) {
    case main_codes::query_main_window:
      bag->Set(CParamValue(1, static_cast<int32_t>(gui::id_from_handle(m_hWnd))));
      break;
    case main_codes::query_selection:
      bag->Set(CParamValue(1, connection_.session_id));
      bag->Set(CParamValue(2, static_cast<uint8_t>(connection_.kind)));
      bag->Set(CParamValue(3, connection_.name));
      break;
    case main_codes::query_room_info:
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
