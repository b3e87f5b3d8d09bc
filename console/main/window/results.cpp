// Results and reasons the control client reports as numbers and words, turned into language text ids and
// stored where the user sees them: a page's message, a room row's error text. A code without a text id
// keeps the literal the caller prepared, so the number still reaches the user.
#include <cwchar>
#include <string>
#include <unordered_map>

#include "console/client/sdk_codes.h"
#include "console/core/room_messages.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/result_texts.h"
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

const text_table& OpResultTexts() {
  static const text_table table{
      {0, nullptr},
      {1, L"error_op_failed"},
      {2, L"error_op_not_authenticated"},
      {3, L"error_op_not_allowed"},
      {4, L"error_op_unknown_room"},
      {5, L"error_op_room_not_online"},
      {6, L"error_op_room_not_online_or_connecting"},
      {7, L"error_op_room_not_offline"},
      {10, nullptr},
      {11, L"error_op_cert_file_write_error"},
      {12, L"error_op_cert_file_load_error"},
      {13, L"error_op_incorrect_room_name"},
      {14, L"error_op_disk_operations_failed"},
      {16, L"error_op_password_not_set"},
      {18, L"error_op_cs_kicked"},
      {19, L"error_op_room_signed_off"},
      {20, L"error_op_cs_response_timeout"},
      {21, L"error_op_cs_connection_closed"},
      {22, L"error_op_cs_nickname_already_used"},
      {23, L"error_op_cs_unknown_error"},
  };
  return table;
}

const text_table& SdkResultTexts() {
  static const text_table table{
      {0, nullptr},
      {1, L"error_sdk_library_not_initialized"},
      {2, L"error_sdk_failed"},
      {3, L"error_sdk_local_session_created"},
      {4, L"error_sdk_session_not_found"},
      {5, L"error_sdk_incorrect_login_info"},
      {6, nullptr},
      {7, nullptr},
      {8, L"error_sdk_incorrect_login_sequence"},
      {9, L"error_sdk_finished"},
      {10, L"error_sdk_local_server_not_started"},
      {14, L"error_sdk_not_logged_in"},
      {15, L"error_sdk_not_controlled_room"},
      {30, L"error_sdk_active_local_session_exists"},
      {31, L"error_sdk_local_link_untrusted"},
  };
  return table;
}

const text_table& StopReasonTexts() {
  static const text_table table{
      {0, L"error_room_stop_reason_not_launched"},
      {1, L"error_room_stop_reason_auth_password_not_match"},
      {2, L"error_room_stop_reason_auth_nick_not_exists"},
      {7, L"error_room_stop_reason_auth_old_version"},
      {101, L"error_room_stop_reason_kicked_for_another_user"},
      {65536, L"error_room_stop_reason_auth_operation_failed"},
  };
  return table;
}

const std::unordered_map<std::string, const wchar_t*>& FinishReasonTexts() {
  static const std::unordered_map<std::string, const wchar_t*> table{
      {"connection_closed", L"error_sfr_disconnected"},
      {"server_not_answering", L"error_sfr_no_answer"},
      {"connection_not_opened", L"error_sfr_not_opened"},
      {"client_closed_connection", L"error_sfr_client_disconnected"},
      {"client_ssl_not_initialized", L"error_sfr_ssl_init_error"},
      {"ssl_closed", L"error_sfr_ssl_closed"},
      {"connection_timeout", L"error_sfr_timeout"},
      {"server_busy", L"error_sfr_busy"},
      {"remote_control_disabled", L"error_sfr_remote_disabled"},
      {"not_supported_version", L"error_sfr_not_supported_version"},
      {"login_or_password_not_set", L"error_sfr_login_or_password_not_set"},
      {"ssl_not_initialized", L"error_sfr_ssl_not_initialized"},
      {"wrong_logon", L"error_sfr_wrong_logon"},
      {"room_deleted", L"error_sfr_room_deleted"},
      {"room_offline", L"error_sfr_room_stopped"},
      {"cs_unknown_error", L"error_sfr_cs_unknown_error"},
      {"cs_response_timeout", L"error_sfr_cs_response_timeout"},
      {"cs_incorrect_password", L"error_sfr_cs_incorrect_password"},
      {"cs_room_not_exists", L"error_sfr_cs_room_not_exists"},
      {"cs_room_offline", L"error_sfr_cs_room_offline"},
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
  if (reason != "client_closed_connection") GetFinishReasonTextId(reason, message);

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
  if (reason == "connection_closed" && !(kind == session_kind_local && reconnect_local_))
    message = ClosedSessionText(*this, kind);

  // A refused login ends the session here, before the end notification (which then speaks of a session
  // that is no longer the window's): the server's rows go now, for any way the session ended.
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
