// Popups in the corner of the screen when a room comes online or goes offline, or a remote room
// connects or disconnects, for the rooms whose popup setting is on.
#include "console/main/window/main_dlg.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/text_utils.h"

namespace pls {

namespace {

constexpr int32_t popup_kind_event = 1;
constexpr int32_t popup_new = -1;
constexpr int32_t popup_seconds = 3;

}  // namespace

void CMainDlg::ShowPopupNotification(int kind, int state, const std::wstring& room_name) {
  if (state != room_state_offline && state != room_state_online) return;
  if (!IsPopupEnabled(kind, room_name)) return;
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  if (!skin) return;
  const bool remote = kind == session_kind_remote_room;
  const bool online = state == room_state_online;
  const std::wstring caption = skin->GetText(remote ? L"popup_room_ctrl" : L"popup_server_ctrl");
  const std::wstring word = skin->GetText(remote ? (online ? L"popup_connected" : L"popup_disconnected")
                                                 : (online ? L"popup_online" : L"popup_offline"));
  const std::wstring* format = skin->FindString(L"popup_text");
  CParamBag bag(MM_SHOW_POPUP);
  bag.Set(CParamValue(1, popup_kind_event));
  bag.Set(CParamValue(2, popup_new));
  bag.Set(CParamValue(3, popup_seconds));
  bag.Set(CParamValue(4, caption));
  bag.Set(CParamValue(5, FormatWide(format ? *format : std::wstring(), room_name, word)));
  engine_->SendMessage(bus_module_message, MM_SHOW_POPUP, &bag);
}

}  // namespace pls
