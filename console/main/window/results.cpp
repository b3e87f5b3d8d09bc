// Results and reasons the control client reports as numbers and words, turned into language text ids and
// stored where the user sees them: a page's message, a room row's error text. A code without a text id
// keeps the literal the caller prepared, so the number still reaches the user.
#include <cwchar>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/client/cs_control_client.h"
#include "console/client/pls_control_client.h"
#include "console/client/sdk_codes.h"
#include "console/core/room_messages.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/dialogs/simple_dlg.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/result_texts.h"
#include "console/main/window/room_actions.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

namespace {

std::wstring Literal(const wchar_t* format, long long value) {
  wchar_t buffer[64];
  std::swprintf(buffer, sizeof buffer / sizeof buffer[0], format, value);
  return buffer;
}

void Translate(const text_table& table, int code, std::wstring& message) {
  const auto it = table.find(code);
  if (it == table.end()) return;
  message = it->second ? it->second : L"";
}

void SetEditText(CMainDlg& dlg, const wchar_t* name, const wchar_t* text) {
  if (auto* edit = dlg.Find<CEditTS>(name)) edit->SetText(text);
}

// The connect page's log-on fields both hold text (the remote connect button stays off until they do).
bool LogonFilled(CMainDlg& dlg) {
  for (const wchar_t* name :
       {L"manage_remote_server_fill_data_login_edit", L"manage_remote_server_fill_data_password_edit"}) {
    auto* edit = dlg.Find<CEditTS>(name);
    if (edit && edit->GetText().empty()) return false;
  }
  return true;
}

// What a session the server closed says: which button connects again, and for a remote server whose
// log-on was not kept (its fields were emptied at the log-in), that the fields come first.
const wchar_t* ClosedSessionText(CMainDlg& dlg, int kind) {
  if (kind == session_kind_local) return L"error_sfr_disconnected_local";
  return LogonFilled(dlg) ? L"error_sfr_disconnected_remote" : L"error_sfr_disconnected_remote_logon";
}

}  // namespace

// The control server's result codes, then the console's own answers to a room registration at the Central
// Server (reported through the same handler, under client::registration_operation).
const text_table& OpResultTexts() {
  namespace result = control_result;
  using registration = client::cs_control_client;
  static const text_table table{
      {result::ok, nullptr},
      {result::failed, L"error_op_failed"},
      {result::not_authenticated, L"error_op_not_authenticated"},
      {result::not_allowed, L"error_op_not_allowed"},
      {result::unknown_room, L"error_op_unknown_room"},
      {result::room_not_online, L"error_op_room_not_online"},
      {result::room_offline, L"error_op_room_not_online_or_connecting"},
      {result::room_not_offline, L"error_op_room_not_offline"},
      {result::nothing_to_do, nullptr},
      {result::cert_write_error, L"error_op_cert_file_write_error"},
      {result::cert_load_error, L"error_op_cert_file_load_error"},
      {result::bad_room_name, L"error_op_incorrect_room_name"},
      {result::disk_failed, L"error_op_disk_operations_failed"},
      {result::password_not_set, L"error_op_password_not_set"},
      {result::cs_kicked, L"error_op_cs_kicked"},
      {result::signed_off, L"error_op_room_signed_off"},
      {registration::cs_response_timeout, L"error_op_cs_response_timeout"},
      {registration::cs_connection_closed, L"error_op_cs_connection_closed"},
      {registration::cs_name_already_used, L"error_op_cs_nickname_already_used"},
      {registration::cs_unknown_error, L"error_op_cs_unknown_error"},
  };
  return table;
}

const text_table& SdkResultTexts() {
  using namespace client;
  static const text_table table{
      {sdk_ok, nullptr},
      {sdk_not_initialized, L"error_sdk_library_not_initialized"},
      {sdk_failed, L"error_sdk_failed"},
      {sdk_local_exists, L"error_sdk_local_session_created"},
      {sdk_no_such_session, L"error_sdk_session_not_found"},
      {sdk_bad_login, L"error_sdk_incorrect_login_info"},
      {sdk_nothing_to_do, nullptr},
      {sdk_login_in_progress, nullptr},
      {sdk_still_connecting, L"error_sdk_incorrect_login_sequence"},
      {sdk_unknown_session, L"error_sdk_finished"},
      {sdk_local_not_started, L"error_sdk_local_server_not_started"},
      {sdk_not_logged_in, L"error_sdk_not_logged_in"},
      {sdk_room_not_controlled, L"error_sdk_not_controlled_room"},
      {sdk_local_taken, L"error_sdk_active_local_session_exists"},
      {sdk_local_untrusted, L"error_sdk_local_link_untrusted"},
  };
  return table;
}

const text_table& StopReasonTexts() {
  namespace error = control_sign_on_error;
  static const text_table table{
      {error::none, L"error_room_stop_reason_not_launched"},
      {error::wrong_password, L"error_room_stop_reason_auth_password_not_match"},
      {error::unknown_nick, L"error_room_stop_reason_auth_nick_not_exists"},
      {error::old_version, L"error_room_stop_reason_auth_old_version"},
      {error::another_login, L"error_room_stop_reason_kicked_for_another_user"},
      {error::other, L"error_room_stop_reason_auth_operation_failed"},
  };
  return table;
}

// The control server's reasons, then the control client's own and those of its Central Server lookups.
const std::unordered_map<std::string, const wchar_t*>& FinishReasonTexts() {
  namespace server = control_reason;
  using namespace client;
  using lookup = cs_control_client;
  static const std::unordered_map<std::string, const wchar_t*> table{
      {server::connection_closed, L"error_sfr_disconnected"},
      {server::connection_timeout, L"error_sfr_timeout"},
      {server::server_busy, L"error_sfr_busy"},
      {server::remote_control_disabled, L"error_sfr_remote_disabled"},
      {server::not_supported_version, L"error_sfr_not_supported_version"},
      {server::login_or_password_not_set, L"error_sfr_login_or_password_not_set"},
      {server::ssl_not_initialized, L"error_sfr_ssl_not_initialized"},
      {server::wrong_logon, L"error_sfr_wrong_logon"},
      {server::room_deleted, L"error_sfr_room_deleted"},
      {server::room_offline, L"error_sfr_room_stopped"},
      {reason_no_answer, L"error_sfr_no_answer"},
      {reason_not_opened, L"error_sfr_not_opened"},
      {reason_client_closed, L"error_sfr_client_disconnected"},
      {reason_no_tls, L"error_sfr_ssl_init_error"},
      {reason_tls_closed, L"error_sfr_ssl_closed"},
      {lookup::reason_unknown_error, L"error_sfr_cs_unknown_error"},
      {lookup::reason_response_timeout, L"error_sfr_cs_response_timeout"},
      {lookup::reason_incorrect_password, L"error_sfr_cs_incorrect_password"},
      {lookup::reason_room_not_exists, L"error_sfr_cs_room_not_exists"},
      {lookup::reason_room_offline, L"error_sfr_cs_room_offline"},
  };
  return table;
}

void CMainDlg::GetOpResultTextId(int code, std::wstring& message) { Translate(OpResultTexts(), code, message); }

void CMainDlg::GetSdkResultTextId(int code, std::wstring& message) { Translate(SdkResultTexts(), code, message); }

void CMainDlg::GetStopReasonTextId(int reason, std::wstring& message) { Translate(StopReasonTexts(), reason, message); }

void CMainDlg::GetFinishReasonTextId(const std::string& reason, std::wstring& message) {
  const auto& table = FinishReasonTexts();
  const auto it = table.find(reason);
  if (it != table.end()) message = it->second;
}

void CMainDlg::OnOperationResult(CParamBag* bag) {
  if (!bag) return;
  const int operation = NotifyMsgGetEvent(*bag);
  const int result = NotifyMsgGetResult(*bag);
  const int kind = RoomMsgGetSessionKind(*bag);
  const std::wstring room = NotifyMsgGetTextW(*bag);
  std::wstring message = Literal(L"Error, operation result = %lld !", result);
  switch (operation) {
    case control_operation::add_room: {
      GetOpResultTextId(result, message);
      SetPageState(PAGE_ADD_ROOM, message, false);
      if (result != control_result::ok && result != control_result::nothing_to_do) {
        ShowPage(PAGE_ADD_ROOM, 1);
        break;
      }
      if (CTreeRoomsTS* tree = GetRoomTree()) tree->SelectRoom(kind, room);
      SetEditText(*this, L"add_room_fill_data_room_name_edit", L"");
      SetEditText(*this, L"add_room_fill_data_password_edit", L"");
      if (auto* box = Find<CButtonTS>(L"add_room_fill_data_save_password_chek")) box->SetCheck(TRUE);
      break;
    }
    case control_operation::change_account:
      GetOpResultTextId(result, message);
      OnAccountResult(kind, room, result, message);
      break;
    case client::registration_operation:
      GetOpResultTextId(result, message);
      OnCreateRoomResult(kind, room, result, message);
      break;
    default: break;
  }
}

void CMainDlg::OnSessionFinished(CParamBag* bag) {
  if (!bag) return;
  const int kind = RoomMsgGetSessionKind(*bag);
  if (kind != session_kind_remote_room && RoomMsgGetSessionId(*bag) != connection_.session_id) return;
  const std::string reason = RoomMsgGetStatusText(*bag);
  // The console's own closing is no error.
  std::wstring message;
  if (reason != client::reason_client_closed) GetFinishReasonTextId(reason, message);

  if (kind == session_kind_remote_room) {
    CTreeRoomsTS* tree = GetRoomTree();
    const std::wstring name = RoomMsgGetNameW(*bag);
    if (!tree || name.empty()) return;
    tree->SetErrorText(session_kind_remote_room, name, message);
    if (tree->IsSelected(session_kind_remote_room, name)) {
      SetSynchronizing(0, 1);
      ShowRoomPage(PAGE_ROOM_COMMON, 1);
    }
    return;
  }
  if (kind != session_kind_local && kind != session_kind_remote) return;
  // Nothing connects again by itself unless the local server is being retried: the text names the button.
  if (reason == control_reason::connection_closed && !(kind == session_kind_local && reconnect_local_))
    message = ClosedSessionText(*this, kind);
  // What the owner typed and had not applied goes with the session: a box says so (the page's one line
  // holds the reason) rather than drop it without a word. The questions about the session go: their Yes
  // would act on nothing.
  const bool unapplied = IsPageModified(nullptr);
  CloseSessionQuestions();

  // A refused login ends the session here, before the end notification (which then speaks of a session
  // that is no longer the window's): the server's rows go now, for any way the session ended.
  ForgetServerBarChoices();
  connecting_since_.clear();
  if (CTreeRoomsTS* tree = GetRoomTree()) tree->ResetServer();
  SetPageState(PAGE_MANAGE_REMOTE_SERVER, message, reconnect_local_ != 0);
  connection_.ResetSessionId();
  const int page = GetCurrentPage();
  // Whatever waited for the server's data will not get it: the overlay goes with the session.
  SetSynchronizing(0, 1);
  int target = 0;
  if ((page >= PAGE_SERVER_INFO && page <= PAGE_MANAGE_REMOTE_SERVER) || page == PAGE_CREATE_ROOM ||
      page == PAGE_ADD_ROOM) {
    target = PAGE_MANAGE_REMOTE_SERVER;
  } else if (page == PAGE_ADD_REMOTE_ROOM) {
    target = PAGE_ADD_REMOTE_ROOM;
  } else if (IsRoomPage(page)) {
    CTreeRoomsItem selected;
    target = GetSelectedRoom(selected) && selected.IsRemoteRoom() ? page : PAGE_MANAGE_REMOTE_SERVER;
  }
  if (target) ShowPage(target, 1);
  if (unapplied && engine_)
    engine_->ShowDialog(dialog_codes::type_warning, dialog_codes::automatic_id, m_hWnd,
                        Text(L"changes_not_applied_text"));
}

// A remote room's removal and disconnection do not need the server (its connection is its own), the
// run-mode question acts on this machine, and the super-mode warning's answer applies the page whatever
// it is: those stay.
void CMainDlg::CloseSessionQuestions() {
  if (!m_hWnd) return;
  static constexpr int session_questions[] = {
      room_questions::room_remove,         room_questions::sign_off,      room_questions::unsent_bar_choice,
      room_questions::user_kick,           room_questions::user_ban,      main_codes::sd_shut_down_local_server,
      main_codes::sd_apply_server_options, main_codes::sd_apply_settings, main_codes::sd_disconnect_remote_server};
  if (!engine_) return;
  // Answered as Esc answers them: the window hears each answer and nothing is done.
  CParamBag ids(MM_CANCEL_SIMPLE_DIALOGS);
  int key = 1;
  for (int question : session_questions) ids.Set(CParamValue(key++, static_cast<int32_t>(question)));
  engine_->SendMessage(bus_module_message, MM_CANCEL_SIMPLE_DIALOGS, &ids);
}

void CMainDlg::ShowSdkError(int mode, CParamBag* bag) {
  const uint32_t result = bag ? bag->Get(main_codes::key_sdk_result).GetUInt() : 0;
  if (result == 0) return;
  std::wstring message = Literal(L"Error, sdk_result = %lld !", static_cast<int32_t>(result));
  GetSdkResultTextId(static_cast<int>(result), message);
  if (mode != 1) return;
  // Kept for the page even when another one shows: it is the reason no session came up.
  SetPageState(PAGE_MANAGE_REMOTE_SERVER, message, false);
  if (GetCurrentPage() == PAGE_MANAGE_REMOTE_SERVER) ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
}

void CMainDlg::ShowStopReason(CParamBag* room_info) {
  if (!room_info) return;
  const int reason = RoomMsgGetErrorCode(*room_info);
  std::wstring message;
  if (reason != 0) {
    message = Literal(L"Error, stop reason = %lld !", reason);
    GetStopReasonTextId(reason, message);
  }
  CTreeRoomsTS* tree = GetRoomTree();
  if (!tree) return;
  const int kind = RoomMsgGetSessionKind(*room_info);
  const std::wstring name = RoomMsgGetNameW(*room_info);
  tree->SetErrorText(kind, name, message);
  const int page = GetCurrentPage();
  if (tree->IsSelected(kind, name) && IsRoomPage(page)) ShowRoomPage(page, 1);
}

}  // namespace pls
