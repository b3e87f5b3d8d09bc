/*
 * Checks how numeric codes and finish reasons become text ids, first by calling the static
 * translators directly and then by driving the window's handlers. The direct tests walk the tables
 * and add rows pinned by hand, because a loop that reads the table the translator reads cannot
 * notice a wrong id. The window tests put a code into a bag, send it through core.notify or
 * straight to a handler, and read back the page message, the layout, the controls or the tree row.
 * They share one fixture whose helpers build the bag and read the controls.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "console/client/cs_control_client.h"
#include "console/client/pls_control_client.h"
#include "console/client/sdk_codes.h"
#include "console/core/room_messages.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/result_texts.h"
#include "console/shell/notification_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/panels/pane.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

// ---- The four translations: what each code turns a prepared message into ----

std::wstring Translated(void (*translate)(int, std::wstring&), int code, const std::wstring& prepared) {
  // The translators edit their argument in place, so the prepared text goes in as a copy and comes
  // back replaced, emptied or untouched.
  std::wstring message = prepared;
  translate(code, message);
  return message;
}

// Each code of a table gives its text id, or an empty message where the table holds none (a success says
// nothing); a code the table lacks keeps the prepared message, which already says what happened.
TEST(result_texts, codes_give_their_tables_text_ids_or_empty_and_others_keep_the_literal) {
  struct translation {
    const char* what;
    void (*translate)(int, std::wstring&);
    const text_table& table;
    std::vector<int> silent;        // in the table without a text
    std::vector<int> not_in_table;  // keep the literal
    // Rows written out here rather than read from the table the translation itself reads: only these catch
    // an id put on the wrong code.
    std::vector<std::pair<int, std::wstring>> pinned;
  };
  // Codes are named as the server and the control client send them, so a code renumbered there moves
  // its row here too; the numbers written out are ones no code has.
  namespace result = control_result;
  namespace stop = control_sign_on_error;
  using registration = client::cs_control_client;
  const translation translations[] = {
      {"operation results",
       &CMainDlg::GetOpResultTextId,
       OpResultTexts(),
       {result::ok, result::nothing_to_do},
       {8, 9, 15, 17, 24, -1},
       {{result::failed, L"error_op_failed"},
        {result::room_offline, L"error_op_room_not_online_or_connecting"},
        {result::room_not_offline, L"error_op_room_not_offline"},
        {result::bad_room_name, L"error_op_incorrect_room_name"},
        {result::disk_failed, L"error_op_disk_operations_failed"},
        {result::password_not_set, L"error_op_password_not_set"},
        {result::signed_off, L"error_op_room_signed_off"},
        {registration::cs_response_timeout, L"error_op_cs_response_timeout"},
        {registration::cs_unknown_error, L"error_op_cs_unknown_error"}}},
      {"interface results",
       &CMainDlg::GetSdkResultTextId,
       SdkResultTexts(),
       {client::sdk_ok, client::sdk_nothing_to_do, client::sdk_login_in_progress},
       {11, 13, 16, 29, 32},
       {{client::sdk_not_initialized, L"error_sdk_library_not_initialized"},
        {client::sdk_still_connecting, L"error_sdk_incorrect_login_sequence"},
        {client::sdk_not_logged_in, L"error_sdk_not_logged_in"},
        {client::sdk_local_taken, L"error_sdk_active_local_session_exists"}}},
      {"stop reasons",
       &CMainDlg::GetStopReasonTextId,
       StopReasonTexts(),
       {},
       {3, 4, 6, 65537},
       {{stop::none, L"error_room_stop_reason_not_launched"},
        {stop::old_version, L"error_room_stop_reason_auth_old_version"},
        {stop::another_login, L"error_room_stop_reason_kicked_for_another_user"},
        {stop::other, L"error_room_stop_reason_auth_operation_failed"}}},
  };
  // One literal serves the three tables, though its wording fits only the first: a translator
  // never looks at the text it is given, it replaces it or leaves it.
  const std::wstring literal = L"Error, operation result = 8 !";
  for (const translation& t : translations) {
    SCOPED_TRACE(t.what);
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(t.table.empty());
    // This loop shows that the translator uses the table it is paired with and that a null entry
    // empties the message. It would still pass with two ids swapped.
    for (const auto& [code, id] : t.table)
      EXPECT_EQ(Translated(t.translate, code, literal), id ? std::wstring(id) : std::wstring()) << code;
    for (const auto& [code, id] : t.pinned) EXPECT_EQ(Translated(t.translate, code, literal), id) << code;
    for (int code : t.silent) EXPECT_EQ(Translated(t.translate, code, literal), L"") << code;
    for (int code : t.not_in_table) {
      // Checked apart from the translation, so a number that has since gained a row is reported as
      // that, and not only as a changed message.
      EXPECT_EQ(t.table.count(code), 0u) << code;
      EXPECT_EQ(Translated(t.translate, code, literal), literal) << code;
    }
  }
}

// A code the server can answer and the console has no row for would reach the user as a bare number.
TEST(result_texts, every_result_code_of_the_server_has_its_row) {
  // Counting rows rather than comparing texts lets the silent results pass too: a null entry is
  // still a row. The cast is there because the tables are keyed by int.
  for (uint32_t code : control_result::all) EXPECT_EQ(OpResultTexts().count(static_cast<int>(code)), 1u) << code;
}

TEST(result_texts, finish_reasons_match_whole_and_case_sensitive_and_an_unknown_one_stays_empty) {
  // Every reason of the table gives its own id; the ids themselves are checked against the language with
  // every other id the console asks for.
  ASSERT_FALSE(FinishReasonTexts().empty());
  // The variants below put two demands on the table. A reason has to start with a lower-case
  // letter, or the upper-cased form equals the reason and finds its id. It may not be empty, or
  // substr(1) throws.
  for (const auto& [reason, id] : FinishReasonTexts()) {
    // Starts with text in it, so a lookup that found nothing would leave "prepared" behind and
    // fail the comparison.
    std::wstring message = L"prepared";
    CMainDlg::GetFinishReasonTextId(reason, message);
    // Unlike the numeric tables, this one may hold no null entry: GetFinishReasonTextId assigns
    // the id without testing it.
    EXPECT_EQ(message, id) << reason;
    // Matched whole and with its case.
    std::string upper = reason;
    // toupper is defined only for EOF and values that fit an unsigned char, hence the cast before
    // the call.
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    for (const std::string& near : {upper, reason + " ", " " + reason, reason.substr(1)}) {
      std::wstring other;
      CMainDlg::GetFinishReasonTextId(near, other);
      EXPECT_EQ(other, L"") << "'" << near << "'";
    }
  }
  // A few rows written out, as for the codes above.
  const std::pair<std::string, std::wstring> pinned[] = {
      {control_reason::connection_timeout, L"error_sfr_timeout"},
      {control_reason::wrong_logon, L"error_sfr_wrong_logon"},
      {control_reason::room_offline, L"error_sfr_room_stopped"},
      {client::reason_not_opened, L"error_sfr_not_opened"},
      {client::cs_control_client::reason_room_offline, L"error_sfr_cs_room_offline"}};
  for (const auto& [reason, id] : pinned) {
    std::wstring message;
    CMainDlg::GetFinishReasonTextId(reason, message);
    EXPECT_EQ(message, id) << reason;
  }
  // Empty here means untouched, not cleared: the lookup leaves the message as it was.
  // OnSessionFinished also starts from an empty message, so a reason without a row adds no text
  // there.
  for (const std::string& unknown : {std::string(), std::string("something_else")}) {
    std::wstring message;
    CMainDlg::GetFinishReasonTextId(unknown, message);
    EXPECT_EQ(message, L"") << unknown;
  }
}

// ---- The handlers, in the window ----

struct results : testing::main_window_fixture {
  // A fatal assertion cannot be used in a constructor, so a failed start is recorded and the test
  // body still runs.
  results() { EXPECT_TRUE(start()); }

  // The layout state names the variant the page is showing, which is how the tests tell an error
  // view from a plain one. A missing bar gives "(none)", so the comparison fails instead of a null
  // pointer being followed.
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
  // Builds what OnOperationResult takes apart: the session kind from the header, then the
  // operation, the room name and the result. The result is signed, as the handler prints it with
  // its sign when no row matches.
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
    // Cleared on purpose: a successful add sets the box again, and that would not show if it were
    // already set.
    dlg()->Find<CButtonTS>(L"add_room_fill_data_save_password_chek")->SetCheck(FALSE);
  }
};

// The nothing_to_do result has a null entry, so the message empties and the handler goes on past
// its failure branch to select the room and reset the fields. The row is added beforehand so that
// there is a room to select.
TEST_F(results, adding_a_room_that_is_there_already_counts_as_success_and_resets_the_fields) {
  give_session(7, session_kind_local);
  add_room(session_kind_local, L"Hall", room_state_offline);
  fill_add_room_fields();
  // A leftover error is planted first, so the empty message checked below proves that the result
  // cleared it.
  dlg()->SetPageMessage(PAGE_ADD_ROOM, L"error_op_failed");
  core.notify(NTF_OPERATION_RESULT,
              operation(session_kind_local, control_operation::add_room, L"Hall", control_result::nothing_to_do));
  EXPECT_TRUE(dlg()->GetPageState(PAGE_ADD_ROOM).message.empty());
  EXPECT_EQ(edit_of(L"add_room_fill_data_room_name_edit"), L"");
  EXPECT_EQ(edit_of(L"add_room_fill_data_password_edit"), L"");
  EXPECT_TRUE(dlg()->Find<CButtonTS>(L"add_room_fill_data_save_password_chek")->GetCheck());
  EXPECT_TRUE(room_tree()->IsSelected(session_kind_local, L"Hall"));
}

// No row exists for 8, so the literal built from the number survives the translation. The handler
// stores it, shows the page and leaves the case before the lines that empty the fields.
TEST_F(results, adding_a_room_with_result_8_shows_the_literal_on_the_add_room_page) {
  give_session(7, session_kind_local);
  fill_add_room_fields();
  core.notify(NTF_OPERATION_RESULT, operation(session_kind_local, control_operation::add_room, L"Hall", 8));
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ADD_ROOM);
  EXPECT_EQ(view(), L"add_create_room_add_room_error");
  EXPECT_EQ(text_of(L"add_room_fill_data_error_static"), L"Error, operation result = 8 !");
  // Nothing was reset: the user corrects what was refused.
  EXPECT_EQ(edit_of(L"add_room_fill_data_room_name_edit"), L"Hall");
}

TEST_F(results, adding_a_room_with_a_known_failure_shows_its_language_text) {
  give_session(7, session_kind_local);
  core.notify(NTF_OPERATION_RESULT,
              operation(session_kind_local, control_operation::add_room, L"Hall", control_result::bad_room_name));
  // The control shows the wording of error_op_incorrect_room_name, not the id, so this check also
  // depends on the language the fixture loads.
  EXPECT_EQ(text_of(L"add_room_fill_data_error_static"), L"Room name is invalid.");
}

// ShowSdkError first prepares a literal with the number, so only a null entry can leave the
// message empty. Both codes therefore need such a row; without one the page would show the number
// as an error.
TEST_F(results, an_interface_result_6_or_7_in_mode_1_clears_the_connect_pages_message) {
  for (uint32_t result : {6u, 7u}) {
    dlg()->SetPageState(PAGE_MANAGE_REMOTE_SERVER, L"error_sdk_failed", false);
    dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
    CParamBag bag;
    // The key has to equal main_codes::key_sdk_result, under which ShowSdkError looks for the
    // result, and the value is unsigned because it is read with GetUInt.
    bag.Set(CParamValue(255, result));
    dlg()->ShowSdkError(1, &bag);
    EXPECT_TRUE(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message.empty()) << result;
    EXPECT_EQ(view(), L"server_options_manage_remote_server_fill_data") << result;
  }
}

// ShowSdkError stores the message in any case but redraws the connect page only when it is the
// current one. No page is chosen here, so the view check relies on the window starting on that
// page.
TEST_F(results, an_unknown_interface_result_shows_its_number) {
  CParamBag bag;
  bag.Set(CParamValue(255, uint32_t{12}));
  dlg()->ShowSdkError(1, &bag);
  EXPECT_EQ(view(), L"server_options_manage_remote_server_error");
  EXPECT_EQ(text_of(L"manage_remote_server_fill_data_error_static"), L"Error, sdk_result = 12 !");
  // Result 0 is no error and leaves the message alone.
  bag.Set(CParamValue(255, uint32_t{0}));
  // Zero returns before a message is prepared or stored, so the text for 12 stays. Results 6 and 7
  // differ: they go through the table and do overwrite the message.
  dlg()->ShowSdkError(1, &bag);
  EXPECT_EQ(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message, L"Error, sdk_result = 12 !");
}

// The row keeps the text id or the literal itself, so the ids are compared here and not their
// wording. Code 4 has no row and keeps its number; 0 skips the table and stores an empty text.
TEST_F(results, stop_reason_0_clears_the_rows_error_text_and_another_sets_it) {
  give_session(7, session_kind_local);
  add_room(session_kind_local, L"Hall", room_state_offline);
  CParamBag room;
  // Kind and name must match the room added above, since ShowStopReason finds the row by those
  // two.
  RoomMsgPutNewRoomW(room, 7, session_kind_local, L"Hall", L"", 0, L"", room_state_offline);
  room.Set(CParamValue(room_msg_key_error_code, int32_t{4}));
  dlg()->ShowStopReason(&room);
  CTreeRoomsItem row;
  // The same variable serves three lookups. The fatal assertion stops the test when one fails, so
  // no comparison runs on what an earlier lookup left.
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_local, L"Hall", row));
  EXPECT_EQ(row.error_text, L"Error, stop reason = 4 !");

  room.Set(CParamValue(room_msg_key_error_code, static_cast<int32_t>(control_sign_on_error::another_login)));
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
