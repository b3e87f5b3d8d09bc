// The room state bars' actions: signing a room of the server session on and off, connecting and
// disconnecting a remote room by its address, the enabling of their buttons and check boxes, and the
// sign-out and disconnect questions. Every action works on a copy of the row selected in the room tree.
#include <optional>
#include <string>

#include "console/core/room_messages.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_actions.h"
#include "console/main/window/room_address.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "messages/room.pb.h"

namespace pls {

namespace {

namespace bars = room_bar_names;

std::wstring EditText(CMainDlg& dlg, const wchar_t* name) {
  auto* edit = dlg.Find<CEditTS>(name);
  return edit ? edit->GetText() : std::wstring();
}

bool IsChecked(CMainDlg& dlg, const wchar_t* name) {
  auto* box = dlg.Find<CButtonTS>(name);
  return box && box->GetCheck();
}

void EnableControl(CMainDlg& dlg, const wchar_t* name, bool on) {
  if (IObjectTS* control = dlg.FindChild(name)) control->Enable(on ? TRUE : FALSE);
}

// The click reaches the window before the save box toggles itself, so its state now is the one before
// the click: the dependent box is usable once the save box was unchecked until now. The click stays
// unhandled, so that the box then processes it.
void FollowSaveBox(CMainDlg& dlg, const wchar_t* save, const wchar_t* dependent, BOOL& handled) {
  handled = FALSE;
  if (!dlg.FindChild(save)) return;
  EnableControl(dlg, dependent, !IsChecked(dlg, save));
}

}  // namespace

CParamBag RoomHeaderBag(const CTreeRoomsItem& row) {
  CParamBag bag;
  bag.Set(CParamValue(1, static_cast<int32_t>(row.session_id)));
  bag.Set(CParamValue(2, static_cast<uint8_t>(row.session_kind)));
  bag.Set(CParamValue(3, row.name));
  return bag;
}

void CMainDlg::SignOnRoom() {
  CTreeRoomsTS* tree = GetRoomTree();
  CTreeRoomsItem row;
  if (!tree || !tree->GetSelectedRoom(row) || !row.IsOffline() || row.IsRemoteRoom()) return;
  CParamBag bag(REQ_SIGN_ON_ROOM);
  bag.Set(CParamValue(1, static_cast<int32_t>(row.session_id)));
  bag.Set(CParamValue(2, row.name));
  const bool save = IsChecked(*this, bars::save_password);
  // A disabled sign-in box may still be checked: without save it counts as unchecked.
  const bool sign_in = save && IsChecked(*this, bars::sign_in_at_start);
  auto* edit = Find<CEditTS>(bars::password);
  if (!edit) return;
  const std::wstring password = edit->GetText();
  if (password.empty()) return;
  // The mask left as the bar showed it: the server signs on with the password it keeps (sent empty). An
  // unticked save box empties the mask, so a password to forget afterwards is always typed.
  const bool use_kept = row.IsPasswordKept() && password == bars::kept_password_mask;
  if (use_kept && !save) return;
  // A kept password is forgotten only when the user unticked "Save password" that the bar showed ticked;
  // a box that was never ticked leaves whatever the server keeps.
  uint8_t save_mode = save ? sign_on_save_keep : sign_on_save_leave;
  if (!save && row.save_password) save_mode = sign_on_save_forget;
  if (use_kept) save_mode = sign_on_save_leave;
  EnableControl(*this, bars::sign_on, false);
  offline_bar_choices_.erase(KeyOf(row));
  if (!use_kept) tree->SetSavedPassword(row.session_kind, row.name, password, save ? 1 : 0, sign_in ? 1 : 0);
  bag.Set(CParamValue(3, use_kept ? std::wstring() : password));
  bag.Set(CParamValue(4, save_mode));
  bag.Set(CParamValue(5, static_cast<uint8_t>(sign_in ? 1 : 0)));
  // The outcome comes later as an operation result and room-info notifications.
  if (engine_) engine_->SendMessage(bus_core_request, REQ_SIGN_ON_ROOM, &bag);
}

void CMainDlg::ConnectRemoteRoom() {
  CTreeRoomsTS* tree = GetRoomTree();
  CTreeRoomsItem row;
  if (!tree || !tree->GetSelectedRoom(row)) return;
  const std::optional<RoomAddress> address = ParseRoomAddress(EditText(*this, bars::remote_address));
  if (!address) return;
  const bool save = IsChecked(*this, bars::remote_save_password);
  const bool auto_connect = save && IsChecked(*this, bars::remote_auto_connect);
  auto* edit = Find<CEditTS>(bars::remote_password);
  if (!edit) return;
  const std::wstring password = edit->GetText();
  if (password.empty()) return;
  EnableControl(*this, bars::remote_connect, false);
  offline_bar_choices_.erase(KeyOf(row));
  tree->SetSavedPassword(row.session_kind, row.name, password, save ? 1 : 0, auto_connect ? 1 : 0);

  dovatrek_server_console_net::room_connect_info info;
  info.set_room(utf8_from_wide_until_nul(row.name));
  info.set_address(utf8_from_wide_until_nul(address->host));
  info.set_port(address->port);
  info.set_password(utf8_from_wide_until_nul(password));
  info.set_save_password(save);
  info.set_auto_logon(auto_connect);
  std::string bytes;
  info.SerializeToString(&bytes);
  CParamBag bag(REQ_CONNECT_REMOTE_ROOM);
  bag.Set(CParamValue(1, bytes));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_CONNECT_REMOTE_ROOM, &bag);

  const int result = bag.Get(dialog_codes::key_answer).GetInt();
  if (result != 0) {
    std::wstring text;
    GetSdkResultTextId(result, text);
    tree->SetErrorText(row.session_kind, row.name, text);
  } else {
    SetRemoteRoomConnecting(session_kind_remote_room, row.name, address->host, address->port, L"");
  }
  ShowPage(GetCurrentPage(), 1);
}

void CMainDlg::UpdateConnectButton() {
  if (!FindChild(bars::remote_connect)) return;
  const bool ready = !EditText(*this, bars::remote_address).empty() && !EditText(*this, bars::remote_password).empty();
  EnableControl(*this, bars::remote_connect, ready);
}

void CMainDlg::DisconnectSession(CParamBag* attached) {
  if (!attached) return;
  CParamBag bag(REQ_DISCONNECT_SESSION);
  for (const auto& [key, value] : attached->Values()) bag.Set(value);
  if (engine_) engine_->SendMessage(bus_core_request, REQ_DISCONNECT_SESSION, &bag);
}

void CMainDlg::AskRoomQuestion(int dialog_id, const CTreeRoomsItem& row) {
  if (!engine_) return;
  const wchar_t* template_id = room_questions::TemplateOf(dialog_id);
  if (!template_id) return;
  DialogItemRecord item;
  item.number = row.session_id;
  item.flag = static_cast<uint8_t>(row.session_kind);
  item.text = row.name;
  engine_->ShowDialogWithItem(room_questions::question_type, dialog_id, m_hWnd, FormatWide(Text(template_id), row.name),
                              item);
}

// ---- The bars' controls ----

void CMainDlg::KeepOfflineBarChoice(const wchar_t* clicked) {
  CTreeRoomsItem row;
  if (!GetSelectedRoom(row) || !row.IsOffline()) return;
  const bool remote = row.IsRemoteRoom();
  const wchar_t* save = remote ? bars::remote_save_password : bars::save_password;
  const wchar_t* automatic = remote ? bars::remote_auto_connect : bars::sign_in_at_start;
  const auto after_click = [&](const wchar_t* box) {
    return IsChecked(*this, box) != (std::wstring_view(box) == clicked);
  };
  const OfflineBarChoice left{after_click(save), after_click(automatic)};
  // Boxes put back as they were leave nothing to send, and so nothing to ask about.
  if (left == StoredBarChoice(row))
    offline_bar_choices_.erase(KeyOf(row));
  else
    offline_bar_choices_[KeyOf(row)] = left;
}

CMainDlg::OfflineBarChoice CMainDlg::StoredBarChoice(const CTreeRoomsItem& row) {
  return {row.save_password, row.save_password && row.IsAutoSignOn()};
}

bool CMainDlg::HasUnsentBarChoice(const CTreeRoomsItem& row) const {
  return row.IsOffline() && offline_bar_choices_.contains(KeyOf(row));
}

bool CMainDlg::SelectedRowHasUnsentBarChoice(CTreeRoomsItem& row) {
  return engine_ && GetSelectedRoom(row) && HasUnsentBarChoice(row);
}

void CMainDlg::AskAboutUnsentBarChoice(const CTreeRoomsItem& row) {
  KeepFocusForQuestion();
  AskRoomQuestion(row.IsRemoteRoom() ? room_questions::unsent_remote_bar_choice : room_questions::unsent_bar_choice,
                  row);
}

int CMainDlg::LeaveRoomPagesOrAsk(int page, const std::wstring& control_name) {
  CTreeRoomsItem row;
  if (!IsRoomPage(GetCurrentPage()) || IsRoomPage(page) || !SelectedRowHasUnsentBarChoice(row)) return 0;
  pending_selection_.SetItem(page, control_name);
  AskAboutUnsentBarChoice(row);
  return 1;
}

void CMainDlg::OnUnsentBarChoiceAnswer(int answer, CParamBag& attached) {
  const HWND asked_from = std::exchange(question_focus_, nullptr);
  if (answer != main_codes::answer_yes) {
    // The user stays on the row to send them.
    pending_selection_.Clear();
    GiveFocusBackAfterQuestion(asked_from);
    return;
  }
  ForgetBarChoice(RoomMsgGetSessionKind(attached), RoomMsgGetNameW(attached));
  ContinuePendingSelection();
}

void CMainDlg::ForgetBarChoice(int kind, const std::wstring& name) { offline_bar_choices_.erase({kind, name}); }

void CMainDlg::ForgetServerBarChoices() {
  std::erase_if(offline_bar_choices_, [](const auto& entry) { return entry.first.first != session_kind_remote_room; });
}

LRESULT CMainDlg::OnSignOnPasswordChange(WORD, WORD, HWND, BOOL&) {
  EnableControl(*this, bars::sign_on, !EditText(*this, bars::password).empty());
  return 0;
}

LRESULT CMainDlg::OnSavePasswordClick(WORD, WORD, HWND, BOOL& handled) {
  // About to be unticked over a kept password's mask: the mask cannot sign on without keeping the password,
  // so the field empties for the password to be typed.
  if (IsChecked(*this, bars::save_password) && EditText(*this, bars::password) == bars::kept_password_mask)
    if (auto* edit = Find<CEditTS>(bars::password)) edit->SetText(L"");
  KeepOfflineBarChoice(bars::save_password);
  FollowSaveBox(*this, bars::save_password, bars::sign_in_at_start, handled);
  return 0;
}

LRESULT CMainDlg::OnSignInAtStartClick(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  KeepOfflineBarChoice(bars::sign_in_at_start);
  return 0;
}

LRESULT CMainDlg::OnSignOnButton(WORD, WORD, HWND, BOOL&) {
  if (SelectPageOrAsk(GetCurrentPage(), bars::sign_on) == 0) SignOnRoom();
  return 0;
}

LRESULT CMainDlg::OnSignOnCancelButton(WORD, WORD, HWND, BOOL&) {
  CTreeRoomsItem row;
  if (!GetSelectedRoom(row) || row.IsRemoteRoom()) return 0;
  CParamBag header = RoomHeaderBag(row);
  SignOffRoom(&header);
  return 0;
}

LRESULT CMainDlg::OnRemoteFieldChange(WORD, WORD, HWND, BOOL&) {
  UpdateConnectButton();
  return 0;
}

LRESULT CMainDlg::OnRemoteSavePasswordClick(WORD, WORD, HWND, BOOL& handled) {
  KeepOfflineBarChoice(bars::remote_save_password);
  FollowSaveBox(*this, bars::remote_save_password, bars::remote_auto_connect, handled);
  return 0;
}

LRESULT CMainDlg::OnRemoteAutoConnectClick(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  KeepOfflineBarChoice(bars::remote_auto_connect);
  return 0;
}

LRESULT CMainDlg::OnConnectButton(WORD, WORD, HWND, BOOL&) {
  ConnectRemoteRoom();
  return 0;
}

LRESULT CMainDlg::OnConnectCancelButton(WORD, WORD, HWND, BOOL&) {
  CTreeRoomsItem row;
  if (!GetSelectedRoom(row) || !row.IsRemoteRoom()) return 0;
  CParamBag header = RoomHeaderBag(row);
  DisconnectSession(&header);
  return 0;
}

LRESULT CMainDlg::OnSignOutButton(WORD, WORD, HWND, BOOL&) {
  CTreeRoomsItem row;
  if (SelectPageOrAsk(GetCurrentPage(), bars::sign_out) == 0 && GetSelectedRoom(row))
    AskRoomQuestion(room_questions::sign_off, row);
  return 0;
}

LRESULT CMainDlg::OnDisconnectButton(WORD, WORD, HWND, BOOL&) {
  CTreeRoomsItem row;
  if (SelectPageOrAsk(GetCurrentPage(), bars::disconnect) == 0 && GetSelectedRoom(row))
    AskRoomQuestion(room_questions::disconnect, row);
  return 0;
}

}  // namespace pls
