// The add-room page (a registered room put onto the session's server) and the add-remote-room page (a
// room of another server saved for a room-restricted session and shown at once in the room tree).
#include "console/core/room_messages.h"
#include "console/gui/base/text_codec.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/add_room_page_names.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_address.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "messages/room.pb.h"

namespace pls {

namespace {

// The core module's answer key: absent or 0 when the request was carried out.
constexpr int key_result = 255;

std::wstring EditText(CMainDlg& dlg, const wchar_t* name) {
  auto* edit = dlg.Find<CEditTS>(name);
  return edit ? edit->GetText() : std::wstring();
}

bool IsChecked(CMainDlg& dlg, const wchar_t* name) {
  auto* button = dlg.Find<CButtonTS>(name);
  return button && button->GetCheck();
}

void EnableControl(CMainDlg& dlg, const wchar_t* name, bool enable) {
  if (IObjectTS* control = dlg.FindChild(name)) control->Enable(enable ? TRUE : FALSE);
}

}  // namespace

void CMainDlg::UpdateAddRoomButton() {
  EnableControl(*this, add_room_names::add_button, !EditText(*this, add_room_names::add_name).empty());
}

void CMainDlg::UpdateAddRemoteRoomButton() {
  EnableControl(*this, add_room_names::remote_button,
                !EditText(*this, add_room_names::remote_address).empty() &&
                    !EditText(*this, add_room_names::remote_name).empty());
}

void CMainDlg::AddRoom() {
  auto* name_edit = Find<CEditTS>(add_room_names::add_name);
  if (!name_edit) return;
  CParamBag request(REQ_ADD_ROOM);
  request.Set(CParamValue(1, name_edit->GetText()));
  // A password the user chose not to keep never leaves the page.
  const std::wstring password = EditText(*this, add_room_names::add_password);
  if (!password.empty() && IsChecked(*this, add_room_names::add_save)) request.Set(CParamValue(2, password));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_ADD_ROOM, &request);
  SetPageState(PAGE_ADD_ROOM, L"", true);
  ShowPage(PAGE_ADD_ROOM, 1);
}

void CMainDlg::AddRemoteRoom() {
  dovatrek_server_console_net::room_connect_info info;
  RoomAddress address;
  if (auto* address_edit = Find<CEditTS>(add_room_names::remote_address)) {
    std::optional<RoomAddress> parsed = ParseRoomAddress(address_edit->GetText());
    if (!parsed) return;
    address = std::move(*parsed);
  }
  // The row keeps the host and the port apart, so that the room's own page can connect it later.
  info.set_address(utf8_from_wide_until_nul(address.host));
  info.set_port(address.port);
  const std::wstring room = EditText(*this, add_room_names::remote_name);
  info.set_room(utf8_from_wide_until_nul(room));
  const std::wstring password = EditText(*this, add_room_names::remote_password);
  if (!password.empty() && IsChecked(*this, add_room_names::remote_save)) {
    info.set_password(utf8_from_wide_until_nul(password));
    info.set_save_password(true);
  }
  std::string bytes;
  if (!info.SerializeToString(&bytes)) return;
  CParamBag request(REQ_ADD_REMOTE_ROOM);
  request.Set(CParamValue(1, bytes));
  if (!engine_) return;
  engine_->SendMessage(bus_core_request, REQ_ADD_REMOTE_ROOM, &request);
  if (request.Get(key_result).GetInt() != 0) return;
  CTreeRoomsTS* tree = GetRoomTree();
  if (!tree) return;
  CParamBag room_info;
  RoomMsgPutNewRoomW(room_info, -1, session_kind_remote_room, room, address.host, address.port, password,
                     static_cast<uint8_t>(room_state_offline));
  UpdateRoom(&room_info);
  // The row's own page shows the password and its box as saved only when the entry saved them.
  tree->SetSavedPassword(session_kind_remote_room, room, password, info.save_password() ? 1 : 0, 0);
  tree->SelectRoom(session_kind_remote_room, room);
  for (const wchar_t* name :
       {add_room_names::remote_address, add_room_names::remote_name, add_room_names::remote_password})
    if (auto* edit = Find<CEditTS>(name)) edit->SetText(L"");
  if (auto* save = Find<CButtonTS>(add_room_names::remote_save)) save->SetCheck(TRUE);
}

// As the create page's handlers, these leave the command to the toolkit as well.
LRESULT CMainDlg::OnAddRoomNameChange(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  UpdateAddRoomButton();
  return 0;
}

LRESULT CMainDlg::OnAddRoomButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  AddRoom();
  return 0;
}

LRESULT CMainDlg::OnAddRemoteRoomEditChange(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  UpdateAddRemoteRoomButton();
  return 0;
}

LRESULT CMainDlg::OnAddRemoteRoomButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  AddRemoteRoom();
  return 0;
}

}  // namespace pls
