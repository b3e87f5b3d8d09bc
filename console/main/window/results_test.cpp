#include <gtest/gtest.h>

#include <string>

#include "console/core/room_messages.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/shell/notification_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/panels/pane.h"

namespace pls {
namespace {

// ---- The four translations: what each code turns a prepared message into ----

struct code_case {
  int code;
  std::wstring expected;  // "=" keeps the prepared message
};

std::wstring Translated(void (*translate)(int, std::wstring&), int code, const std::wstring& prepared) {
  std::wstring message = prepared;
  translate(code, message);
  return message;
}

TEST(result_texts, operation_results_give_their_text_ids_or_empty_or_keep_the_literal) {
  const std::wstring literal = L"Error, operation result = 8 !";
  const code_case cases[] = {
      {0, L""},
      {1, L"error_op_failed"},
      {2, L"error_op_not_authenticated"},
      {3, L"error_op_not_allowed"},
      {4, L"error_op_unknown_room"},
      {5, L"error_op_room_not_online"},
      {6, L"error_op_room_not_online_or_connecting"},
      {7, L"error_op_room_not_offline"},
      {8, L"="},
      {9, L"="},
      {10, L""},
      {11, L"error_op_cert_file_write_error"},
      {12, L"error_op_cert_file_load_error"},
      {13, L"error_op_incorrect_room_name"},
      {14, L"error_op_disk_operations_failed"},
      {15, L"="},
      {16, L"error_op_password_not_set"},
      {17, L"="},
      {18, L"error_op_cs_kicked"},
      {19, L"error_op_room_signed_off"},
      {20, L"error_op_cs_response_timeout"},
      {21, L"error_op_cs_connection_closed"},
      {22, L"error_op_cs_nickname_already_used"},
      {23, L"error_op_cs_unknown_error"},
      {24, L"="},
      {-1, L"="},
  };
  for (const code_case& c : cases)
    EXPECT_EQ(Translated(&CMainDlg::GetOpResultTextId, c.code, literal), c.expected == L"=" ? literal : c.expected)
        << c.code;
}

TEST(result_texts, interface_results_give_their_text_ids_or_empty_or_keep_the_literal) {
  const std::wstring literal = L"Error, sdk_result = 11 !";
  const code_case cases[] = {
      {0, L""},
      {1, L"error_sdk_library_not_initialized"},
      {2, L"error_sdk_failed"},
      {3, L"error_sdk_local_session_created"},
      {4, L"error_sdk_session_not_found"},
      {5, L"error_sdk_incorrect_login_info"},
      {6, L""},
      {7, L""},
      {8, L"error_sdk_incorrect_login_sequence"},
      {9, L"error_sdk_finished"},
      {10, L"error_sdk_local_server_not_started"},
      {11, L"="},
      {13, L"="},
      {14, L"error_sdk_not_logged_in"},
      {15, L"error_sdk_not_controlled_room"},
      {16, L"="},
      {29, L"="},
      {30, L"error_sdk_active_local_session_exists"},
      {31, L"error_sdk_local_link_untrusted"},
      {32, L"="},
  };
  for (const code_case& c : cases)
    EXPECT_EQ(Translated(&CMainDlg::GetSdkResultTextId, c.code, literal), c.expected == L"=" ? literal : c.expected)
        << c.code;
}

TEST(result_texts, stop_reasons_give_their_text_ids_or_keep_the_literal) {
  const std::wstring literal = L"Error, stop reason = 3 !";
  const code_case cases[] = {
      {0, L"error_room_stop_reason_not_launched"},
      {1, L"error_room_stop_reason_auth_password_not_match"},
      {2, L"error_room_stop_reason_auth_nick_not_exists"},
      {3, L"="},
      {4, L"="},
      {6, L"="},
      {7, L"error_room_stop_reason_auth_old_version"},
      {101, L"error_room_stop_reason_kicked_for_another_user"},
      {65536, L"error_room_stop_reason_auth_operation_failed"},
      {65537, L"="},
  };
  for (const code_case& c : cases)
    EXPECT_EQ(Translated(&CMainDlg::GetStopReasonTextId, c.code, literal), c.expected == L"=" ? literal : c.expected)
        << c.code;
}

TEST(result_texts, finish_reasons_match_whole_and_case_sensitive_and_an_unknown_one_stays_empty) {
  const std::pair<std::string, std::wstring> cases[] = {
      {"connection_closed", L"error_sfr_disconnected"},
      {"server_not_answering", L"error_sfr_no_answer"},
      {"connection_not_opened", L"error_sfr_not_opened"},
      {"client_closed_connection", L"error_sfr_client_disconnected"},
      {"client_ssl_not_initialized", L"error_sfr_ssl_init_error"},
      {"ssl_closed", L"error_sfr_ssl_closed"},
      {"connection_timeout", L"error_sfr_timeout"},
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
      {"Wrong_Logon", L""},
      {"wrong_logon ", L""},
      {"", L""},
      {"something_else", L""},
  };
  for (const auto& [reason, expected] : cases) {
    std::wstring message;
    CMainDlg::GetFinishReasonTextId(reason, message);
    EXPECT_EQ(message, expected) << reason;
  }
}

// ---- The handlers, in the window ----

struct results : testing::main_window_fixture {
  results() { EXPECT_TRUE(start()); }

  std::wstring view() {
    IContainerTS* bar = dlg()->GetRightBar();
    return bar ? bar->GetLayoutState() : L"(none)";
  }
  std::wstring text_of(const wchar_t* name) {
    auto* text = dlg()->Find<CTextTS>(name);
    return text ? text->GetText() : L"(none)";
  }
  std::wstring edit_of(const wchar_t* name) {
    auto* edit = dlg()->Find<CEditTS>(name);
    return edit ? edit->GetText() : L"(none)";
  }
  CParamBag operation(int kind, uint8_t event, const std::wstring& room, int32_t result) {
    CParamBag bag;
    RoomMsgPutHeaderW(bag, 7, kind, L"$_lfc_$");
    bag.Set(CParamValue(notify_msg_key_event, event));
    bag.Set(CParamValue(notify_msg_key_text, room));
    bag.Set(CParamValue(notify_msg_key_result, result));
    bag.Set(CParamValue(notify_msg_key_value, int32_t{0}));
    return bag;
  }
  void fill_add_room_fields() {
    dlg()->Find<CEditTS>(L"add_room_fill_data_room_name_edit")->SetText(L"Hall");
    dlg()->Find<CEditTS>(L"add_room_fill_data_password_edit")->SetText(L"secret");
    dlg()->Find<CButtonTS>(L"add_room_fill_data_save_password_chek")->SetCheck(FALSE);
  }
};

TEST_F(results, adding_a_room_with_result_10_counts_as_success_and_resets_the_fields) {
  give_session(7, session_kind_local);
  add_room(session_kind_local, L"Hall", room_state_offline);
  fill_add_room_fields();
  dlg()->SetPageMessage(PAGE_ADD_ROOM, L"error_op_failed");
  core.notify(NTF_OPERATION_RESULT, operation(session_kind_local, 2, L"Hall", 10));
  EXPECT_TRUE(dlg()->GetPageState(PAGE_ADD_ROOM).message.empty());
  EXPECT_EQ(edit_of(L"add_room_fill_data_room_name_edit"), L"");
  EXPECT_EQ(edit_of(L"add_room_fill_data_password_edit"), L"");
  EXPECT_TRUE(dlg()->Find<CButtonTS>(L"add_room_fill_data_save_password_chek")->GetCheck());
  EXPECT_TRUE(room_tree()->IsSelected(session_kind_local, L"Hall"));
}

TEST_F(results, adding_a_room_with_result_8_shows_the_literal_on_the_add_room_page) {
  give_session(7, session_kind_local);
  fill_add_room_fields();
  core.notify(NTF_OPERATION_RESULT, operation(session_kind_local, 2, L"Hall", 8));
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ADD_ROOM);
  EXPECT_EQ(view(), L"add_create_room_add_room_error");
  EXPECT_EQ(text_of(L"add_room_fill_data_error_static"), L"Error, operation result = 8 !");
  // Nothing was reset: the user corrects what was refused.
  EXPECT_EQ(edit_of(L"add_room_fill_data_room_name_edit"), L"Hall");
}

TEST_F(results, adding_a_room_with_a_known_failure_shows_its_language_text) {
  give_session(7, session_kind_local);
  core.notify(NTF_OPERATION_RESULT, operation(session_kind_local, 2, L"Hall", 13));
  EXPECT_EQ(text_of(L"add_room_fill_data_error_static"), L"Room name is invalid.");
}

TEST_F(results, an_interface_result_6_or_7_in_mode_1_clears_the_connect_pages_message) {
  for (uint32_t result : {6u, 7u}) {
    dlg()->SetPageState(PAGE_MANAGE_REMOTE_SERVER, L"error_sdk_failed", false);
    dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
    CParamBag bag;
    bag.Set(CParamValue(255, result));
    dlg()->ShowSdkError(1, &bag);
    EXPECT_TRUE(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message.empty()) << result;
    EXPECT_EQ(view(), L"server_options_manage_remote_server_fill_data") << result;
  }
}

TEST_F(results, an_unknown_interface_result_shows_its_number) {
  CParamBag bag;
  bag.Set(CParamValue(255, uint32_t{12}));
  dlg()->ShowSdkError(1, &bag);
  EXPECT_EQ(view(), L"server_options_manage_remote_server_error");
  EXPECT_EQ(text_of(L"manage_remote_server_fill_data_error_static"), L"Error, sdk_result = 12 !");
  // Result 0 is no error and leaves the message alone.
  bag.Set(CParamValue(255, uint32_t{0}));
  dlg()->ShowSdkError(1, &bag);
  EXPECT_EQ(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message, L"Error, sdk_result = 12 !");
}

TEST_F(results, stop_reason_0_clears_the_rows_error_text_and_another_sets_it) {
  give_session(7, session_kind_local);
  add_room(session_kind_local, L"Hall", room_state_offline);
  CParamBag room;
  RoomMsgPutNewRoomW(room, 7, session_kind_local, L"Hall", L"", 0, L"", room_msg_state_offline);
  room.Set(CParamValue(room_msg_key_error_code, int32_t{4}));
  dlg()->ShowStopReason(&room);
  CTreeRoomsItem row;
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_local, L"Hall", row));
  EXPECT_EQ(row.error_text, L"Error, stop reason = 4 !");

  room.Set(CParamValue(room_msg_key_error_code, int32_t{101}));
  dlg()->ShowStopReason(&room);
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_local, L"Hall", row));
  EXPECT_EQ(row.error_text, L"error_room_stop_reason_kicked_for_another_user");

  room.Set(CParamValue(room_msg_key_error_code, int32_t{0}));
  dlg()->ShowStopReason(&room);
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_local, L"Hall", row));
  EXPECT_EQ(row.error_text, L"");
}

}  // namespace
}  // namespace pls
