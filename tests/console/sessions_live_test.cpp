// The console's main window with the real core module against a real server: it connects to the local server
// by itself at the first start, again through its connect button, and to the server as a remote one over TLS
// by the manage-remote-server page's fields; a wrong password ends with the logon text on that page.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/core/core_module.h"
#include "console/core/room_messages.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/standins/standin_modules.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/text.h"
#include "tests/console/headless_console_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::headless_console;
using testing::live_server;

// Each test starts from a console that has logged in to the local server unaided. The remote tests
// then go through disconnect_local(), remote_fields() and a click, in that order, because the
// fields belong to the page that the disconnect leads to.
class sessions_live : public ::testing::Test {
 protected:
  // The server with Lobby signed on, and the console with its real main window: the local session up.
  void start_all() {
    ASSERT_TRUE(world_.start());
    testing::headless_console_options options;
    options.modules = testing::main_window_modules(main_);
    ASSERT_TRUE(console_.start(std::move(options)));
    // Checked before the login wait, so a main window that was never created fails here and not as
    // a login that timed out.
    ASSERT_NE(dlg(), nullptr);
    ASSERT_TRUE(console_.wait_for(NTF_SESSION_LOGGED_IN)) << console_.describe() << world_.diagnostics();
  }
  CMainDlg* dlg() const { return main_ ? main_->window() : nullptr; }
  // Null while there is no window, which lets row_in_state() poll without a check of its own.
  CTreeRoomsTS* tree() const { return dlg() ? dlg()->GetRoomTree() : nullptr; }

  // Looks the row up afresh on each poll, so a room that is not listed yet counts as "not in that
  // state" and the wait goes on. The result is false only when the pump gives up.
  bool row_in_state(int kind, const std::wstring& name, int state) {
    return console_.pump_until([&] {
      CTreeRoomsItem row;
      return tree() && tree()->GetRoom(kind, name, row) && row.state == state;
    });
  }
  // Sends the parent what a control sends on user action: the control id in the low word, the
  // notification code in the high word, and the control's handle. SendMessageW returns after the
  // window has handled it, but the session result arrives later, so callers wait for a
  // notification.
  void command(const wchar_t* name, int code = BN_CLICKED) {
    IObjectTS* control = dlg()->FindChild(name);
    ASSERT_NE(control, nullptr) << name;
    ::SendMessageW(dlg()->GetHwnd(), WM_COMMAND, MAKEWPARAM(control->GetCtrlId(), code),
                   reinterpret_cast<LPARAM>(control->GetHwnd()));
  }
  // The shut-down question answered "no": the local session closes, the server runs on.
  void disconnect_local() {
    // Taken before the answer is sent, so the session end that is waited for is the one this
    // answer causes.
    const size_t from = console_.mark();
    CParamBag answer;
    answer.Set(CParamValue(dialog_codes::key_id, int32_t{1011}));
    answer.Set(CParamValue(dialog_codes::key_answer, int32_t{main_codes::answer_no}));
    // The closing message of the dialog goes straight onto the bus with its id and answer, so no
    // dialog has to be opened or clicked.
    console_.engine().SendMessage(bus_module_message, MM_SIMPLE_DIALOG_CLOSED, &answer);
    ASSERT_TRUE(console_.wait_for(NTF_SESSION_FINISHED, from)) << console_.describe(from);
    // The notification and the window's own record are separate things; waiting for both keeps the
    // next step from acting on a window that still holds the old session.
    ASSERT_TRUE(console_.pump_until([&] { return !dlg()->connection().HasSession(); }));
    EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  }
  void remote_fields(const std::string& password) {
    auto* combo = dlg()->Find<CComboBoxTS>(L"manage_remote_server_fill_data_server_address_edit");
    ASSERT_NE(combo, nullptr);
    const std::wstring address = L"127.0.0.1:" + std::to_wstring(world_.main_port());
    ::SetWindowTextW(combo->GetHwnd(), address.c_str());
    dlg()
        ->Find<CEditTS>(L"manage_remote_server_fill_data_login_edit")
        ->SetText(wide_from_utf8_or_cp1252(world_.remote_login()).c_str());
    dlg()
        ->Find<CEditTS>(L"manage_remote_server_fill_data_password_edit")
        ->SetText(wide_from_utf8_or_cp1252(password).c_str());
    // Sent once, after address, login and password are all set, so whatever the window does on a
    // change it finds the three fields complete.
    command(L"manage_remote_server_fill_data_password_edit", EN_CHANGE);
  }
  // A missing control gives "(none)", which can't be mistaken for the logon text.
  std::wstring error_text() {
    auto* text = dlg()->Find<CTextTS>(L"manage_remote_server_fill_data_error_static");
    return text ? text->GetText() : L"(none)";
  }

  // Destroyed last, after the console that is connected to it.
  live_server world_;  // first: the console runs in its environment
  headless_console console_;
  CMainModule* main_ = nullptr;
};

TEST_F(sessions_live, the_first_start_connects_to_the_local_server_by_itself) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  // start_all() waits only for the login notification and these two checks don't pump, so the
  // window must have taken the session over by then.
  EXPECT_EQ(dlg()->connection().kind, session_kind_local);
  EXPECT_TRUE(dlg()->connection().HasSession());
  // The room may reach the tree after the login, hence a wait here and not a direct look.
  EXPECT_TRUE(row_in_state(session_kind_local, L"Lobby", room_state_online))
      << console_.describe() << world_.diagnostics();
  EXPECT_EQ(tree()->LineText(tree()->server_header()), L"Local server");
  // A server with a room of its own opens on its information page.
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_INFO);
}

TEST_F(sessions_live, the_local_connect_button_after_a_disconnect_brings_lobby_online_again) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  ASSERT_NO_FATAL_FAILURE(disconnect_local());
  // Lobby has to be gone first; otherwise the online row checked at the end could be left over
  // from the first session.
  EXPECT_FALSE(tree()->HasRoom(session_kind_local, L"Lobby"));
  // The automatic login at the start was also a local one. Without this mark the wait would match
  // that old notification and pass without a new connection.
  const size_t from = console_.mark();
  command(L"manage_remote_server_fill_data_local_pelorin_server_connect_button");
  const std::optional<size_t> in = console_.wait_for(
      NTF_SESSION_LOGGED_IN, from, [](const CParamBag& bag) { return RoomMsgGetSessionKind(bag) == 2; });
  ASSERT_TRUE(in) << console_.describe(from) << world_.diagnostics();
  EXPECT_TRUE(row_in_state(session_kind_local, L"Lobby", room_state_online)) << console_.describe(from);
  EXPECT_EQ(dlg()->reconnect_local(), 0);
}

TEST_F(sessions_live, a_remote_tls_session_with_the_profile_login_lists_the_rooms) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  ASSERT_NO_FATAL_FAILURE(disconnect_local());
  ASSERT_NO_FATAL_FAILURE(remote_fields(world_.remote_password()));
  const size_t from = console_.mark();
  command(L"manage_remote_server_fill_data_remote_pelorin_server_connect_button");
  // The kind is part of the condition: a local login (kind 2 in the test above) arriving after the
  // click must not pass for the remote one.
  const std::optional<size_t> in = console_.wait_for(
      NTF_SESSION_LOGGED_IN, from, [](const CParamBag& bag) { return RoomMsgGetSessionKind(bag) == 3; });
  ASSERT_TRUE(in) << console_.describe(from) << world_.diagnostics() << " " << error_text();
  // The header shows the host without its port, while the saved server below is found by host and
  // port together.
  EXPECT_EQ(tree()->LineText(tree()->server_header()), L"Remote Server (127.0.0.1)");
  EXPECT_TRUE(row_in_state(session_kind_remote, L"Lobby", room_state_online)) << console_.describe(from);
  EXPECT_EQ(dlg()->connection().kind, session_kind_remote);
  EXPECT_NE(dlg()->FindSavedServer(L"127.0.0.1:" + std::to_wstring(world_.main_port())), nullptr);
}

TEST_F(sessions_live, a_wrong_password_ends_with_the_logon_text_on_the_connect_page) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  ASSERT_NO_FATAL_FAILURE(disconnect_local());
  // Address and login are the same as in the successful remote test, so the password is the only
  // thing that differs.
  ASSERT_NO_FATAL_FAILURE(remote_fields("not-the-password"));
  const size_t from = console_.mark();
  command(L"manage_remote_server_fill_data_remote_pelorin_server_connect_button");
  ASSERT_TRUE(console_.wait_for(NTF_LOGIN_FAILED, from)) << console_.describe(from) << world_.diagnostics();
  // The text is polled because the page may show it some time after the notification is heard.
  EXPECT_TRUE(console_.pump_until([&] { return error_text() == L"Unable to logon to the server."; })) << error_text();
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  // A refused logon must leave the window without a session, neither a remote one nor the local
  // one closed earlier.
  EXPECT_FALSE(dlg()->connection().HasSession());
}

}  // namespace
}  // namespace pls
