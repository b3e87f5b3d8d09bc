/*
 * Runs the manage-remote-server page in a main window whose core module and shell are test
 * doubles, and checks what the page shows, what it requests and which sessions it closes. The
 * remote_page fixture starts the window for each test and offers helpers that fill fields, send
 * control notifications and deliver saved servers. A test sets the core's answer or the shell's
 * outcome first, then acts through a click, a notification or a direct handler call. Retries are
 * driven by moving the gui's time forward, and results are read from the recorded requests, the
 * closed sessions and the dialog's state.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "console/client/sdk_codes.h"
#include "console/core/room_messages.h"
#include "console/gui/window/posted_payload.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/window/main_codes.h"
#include "console/shell/bus_codes.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/container_support.h"
#include "console/toolkit/panels/pane.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// The page keeps its own copies of these names in an unnamed namespace, so a renamed control has
// to be changed in both places.
constexpr const wchar_t* address_combo = L"manage_remote_server_fill_data_server_address_edit";
constexpr const wchar_t* login_edit = L"manage_remote_server_fill_data_login_edit";
constexpr const wchar_t* password_edit = L"manage_remote_server_fill_data_password_edit";
constexpr const wchar_t* save_check = L"manage_remote_server_fill_data_save_session_chek";
constexpr const wchar_t* remote_connect = L"manage_remote_server_fill_data_remote_pelorin_server_connect_button";
constexpr const wchar_t* local_connect = L"manage_remote_server_fill_data_local_pelorin_server_connect_button";

// Cuts each wide character down to a char, which keeps ASCII text intact; that is enough for the
// trace messages it is used in.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct remote_page : testing::main_window_fixture {
  // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot be used
  // in a constructor.
  remote_page() {
    EXPECT_TRUE(start());
    gui.pump();
  }

  // The layout state names the page's current view. A missing bar gives "(none)", so a comparison
  // fails with a readable text instead of a crash.
  std::wstring view() {
    IContainerTS* bar = dlg()->GetRightBar();
    return bar ? bar->GetLayoutState() : L"(none)";
  }
  HWND combo() {
    auto* c = dlg()->Find<CComboBoxTS>(address_combo);
    return c ? c->GetHwnd() : nullptr;
  }
  std::wstring combo_text() {
    // Zeroed first, so a failed read gives an empty text. Up to 255 characters fit beside the
    // terminator.
    wchar_t buffer[256] = {};
    ::GetWindowTextW(combo(), buffer, 256);
    return buffer;
  }
  int combo_count() { return static_cast<int>(::SendMessageW(combo(), CB_GETCOUNT, 0, 0)); }
  std::wstring edit(const wchar_t* name) { return dlg()->Find<CEditTS>(name)->GetText(); }
  // Sets the texts and nothing more. The tests bring the button up to date themselves, by a
  // notification, a direct update or showing the page.
  void fields(const std::wstring& address, const std::wstring& login, const std::wstring& password) {
    ::SetWindowTextW(combo(), address.c_str());
    dlg()->Find<CEditTS>(login_edit)->SetText(login.c_str());
    dlg()->Find<CEditTS>(password_edit)->SetText(password.c_str());
  }
  bool enabled(const wchar_t* name) { return dlg()->FindChild(name)->IsEnabled() != FALSE; }
  // A control's notification as the control sends it.
  void notify_command(const wchar_t* name, int code) {
    // WM_COMMAND carries the control's id in the low word, the notification code in the high word
    // and the control's handle in lParam. It is sent, not posted, so the handler has finished when
    // this returns.
    IObjectTS* c = child(name);
    ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(c->GetCtrlId(), code), reinterpret_cast<LPARAM>(c->GetHwnd()));
  }
  // Builds the core's list of saved sessions: key 1 holds the local session's name and each entry
  // follows in serialized form from key 2 on, so two servers take keys 2 and 3.
  void saved(std::initializer_list<CParamBag> entries) {
    CParamBag list;
    list.Set(CParamValue(1, L"$_lfc_$"));
    int key = 2;
    for (const CParamBag& e : entries) list.Set(CParamValue(key++, e.Serialize()));
    core.module_message(MSG_SAVED_SESSIONS, list);
  }
  // Login and password are built from the address, "adminSrv" and "pwSrv" for "Srv", so a test can
  // tell whose record filled the fields.
  static CParamBag remote(const std::wstring& display, const std::wstring& address, uint16_t port, bool keep) {
    CParamBag e;
    e.Set(CParamValue(1, L"$_rfc_" + display));
    e.Set(CParamValue(2, uint8_t{session_kind_remote}));
    e.Set(CParamValue(3, address));
    e.Set(CParamValue(4, port));
    // A server saved without its credentials has no keys 5 and 6 and no save flag under key 255.
    if (keep) {
      e.Set(CParamValue(5, L"admin" + address));
      e.Set(CParamValue(6, L"pw" + address));
      e.Set(CParamValue(255, uint8_t{1}));
    }
    return e;
  }
};

TEST_F(remote_page, the_address_rule_sets_the_connect_button_and_what_a_connect_sends) {
  struct row {
    const wchar_t* text;
    bool enabled;
    const wchar_t* host;  // null: nothing is sent
    int port;
  };
  // The rows sit on the edges of the port rule: a missing port and port 0 both become 6005, 65535
  // is the last one accepted, and 65536, six digits or a colon with nothing after it are refused.
  const row rows[] = {
      // A text with characters no host holds never gets here: the combo's filter keeps them out.
      {L"", false, nullptr, 0},
      {L"h", true, L"h", 6005},
      {L"h:0", true, L"h", 6005},
      {L"h:6006", true, L"h", 6006},
      {L"h:65535", true, L"h", 65535},
      {L"h:65536", false, nullptr, 0},
      {L"h:123456", false, nullptr, 0},
      {L"h:", false, nullptr, 0},
      {L"Srv-1.example_net:7000", true, L"Srv-1.example_net", 7000},
  };
  for (const row& r : rows) {
    // Drops the requests of the row before, so the count of one below belongs to this row alone.
    core.clear();
    fields(r.text, L"admin", L"pw");
    // Makes sure the combo took the text unchanged; otherwise the row would test a different
    // address.
    ASSERT_EQ(combo_text(), r.text);
    dlg()->UpdateRemoteConnectButton(false);
    EXPECT_EQ(enabled(remote_connect), r.enabled) << r.text;
    BOOL handled = TRUE;
    // The handler is called directly rather than by a click, so the rows with the button off also
    // prove that the connect step refuses the address by itself.
    dlg()->OnRemoteConnect(0, 0, nullptr, handled);
    const auto sent = core.requests_of(REQ_OPEN_SESSION);
    if (!r.host) {
      EXPECT_TRUE(sent.empty()) << r.text;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << r.text;
    EXPECT_EQ(sent[0].bag.Get(2).GetByte(), session_kind_remote);
    EXPECT_EQ(sent[0].bag.Get(3).GetWString(), r.host);
    // The port is read back as a signed short, where 65535 appears as -1; the cast to uint16_t
    // restores it.
    EXPECT_EQ(static_cast<uint16_t>(sent[0].bag.Get(4).GetShort()), r.port) << r.text;
    EXPECT_EQ(sent[0].bag.Get(5).GetWString(), L"admin");
    EXPECT_EQ(sent[0].bag.Get(6).GetWString(), L"pw");
  }
}

TEST_F(remote_page, an_empty_login_or_password_leaves_the_button_off_and_connects_nothing) {
  // Each round leaves one of the two fields empty beside a valid address, so the empty field alone
  // must keep the button off.
  for (auto [login, password] : {std::pair{L"", L"pw"}, std::pair{L"admin", L""}}) {
    fields(L"srv:6006", login, password);
    notify_command(login_edit, EN_CHANGE);
    EXPECT_FALSE(enabled(remote_connect)) << login << "/" << password;
    BOOL handled = TRUE;
    dlg()->OnRemoteConnect(0, 0, nullptr, handled);
  }
  // Checked after both rounds, so neither may have sent a request.
  EXPECT_TRUE(core.requests_of(REQ_OPEN_SESSION).empty());
  // The edits' own notifications keep the button up to date.
  fields(L"srv:6006", L"admin", L"pw");
  notify_command(password_edit, EN_CHANGE);
  EXPECT_TRUE(enabled(remote_connect));
}

// A connect to a remote server would be ignored while the local session is open: the button is off then,
// whatever the fields hold, and back on once the session is closed.
TEST_F(remote_page, with_a_local_session_open_the_remote_connect_button_is_off) {
  // The button is first shown to be on with these fields, so that finding it off later can be put
  // down to the session.
  fields(L"srv:6006", L"admin", L"pw");
  notify_command(address_combo, CBN_EDITCHANGE);
  ASSERT_TRUE(enabled(remote_connect));
  give_session(7, session_kind_local);
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  EXPECT_EQ(view(), L"server_options_manage_remote_server_fill_data_local_enable");
  EXPECT_FALSE(enabled(remote_connect));
  // Editing reruns the button's rule, and the open session must still outweigh fields that are
  // valid in themselves.
  fields(L"srv:6007", L"admin", L"pw");
  notify_command(address_combo, CBN_EDITCHANGE);
  notify_command(password_edit, EN_CHANGE);
  EXPECT_FALSE(enabled(remote_connect));
  BOOL handled = TRUE;
  // Calls the handler past the disabled button: the connect step checks for a session on its own.
  dlg()->OnRemoteConnect(0, 0, nullptr, handled);
  EXPECT_TRUE(core.requests_of(REQ_OPEN_SESSION).empty());
  // A session_id of -1 stands for no session. Showing the page again is what brings the button
  // back on.
  dlg()->connection().session_id = -1;
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  EXPECT_TRUE(enabled(remote_connect));
}

TEST_F(remote_page, a_refused_remote_open_shows_the_error_at_once) {
  CParamBag refused;
  // Key 255 is where the page reads the result of an open. The 2 is neither ok nor pending, so
  // OpenServerSession goes to its error branch.
  refused.Set(CParamValue(255, uint32_t{2}));
  core.answer(REQ_OPEN_SESSION, refused);
  fields(L"srv:6006", L"admin", L"pw");
  dlg()->FindChild(save_check)->Enable(TRUE);
  dlg()->Find<CButtonTS>(save_check)->SetCheck(TRUE);
  // The button has to be on before the click, and setting the fields does not ensure that.
  dlg()->UpdateRemoteConnectButton(false);
  click(remote_connect);
  const auto sent = core.requests_of(REQ_OPEN_SESSION);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bag.Get(1).GetByte(), 1) << "the save-session box";
  EXPECT_EQ(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message, L"error_sdk_failed");
  EXPECT_EQ(view(), L"server_options_manage_remote_server_error");
  // Three seconds is enough for several local retries, which come within a second each, so one
  // would show up here if remote opens were retried.
  gui.advance(3000);
  EXPECT_EQ(core.requests_of(REQ_OPEN_SESSION).size(), 1u) << "a remote open is not retried";
}

TEST_F(remote_page, the_local_connect_button_starts_the_server_first) {
  // The failing start comes first: the shell is asked once, and without a server no open request
  // may follow.
  shell.start_server_succeeds = false;
  click(local_connect);
  EXPECT_EQ(shell.start_server_calls, 1);
  EXPECT_TRUE(core.requests_of(REQ_OPEN_SESSION).empty());
  // Retrying is switched on before the server is started, so the flag stays set even though this
  // start failed.
  EXPECT_EQ(dlg()->reconnect_local(), 1);

  shell.start_server_succeeds = true;
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  click(local_connect);
  const auto sent = core.requests_of(REQ_OPEN_SESSION);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bag.Get(2).GetByte(), session_kind_local);
  // OpenServerSession turned both buttons off before it sent the request, and they stay off while
  // the open is on its way.
  EXPECT_FALSE(enabled(local_connect));
  EXPECT_FALSE(enabled(remote_connect));
}

// A start that leaves no server to reach tells why on the page, in the error state, and opens no session.
TEST_F(remote_page, a_local_start_that_fails_says_why_on_the_page) {
  // The expected texts are the ones the user reads; the page state itself holds text names such as
  // error_server_not_started.
  const struct {
    server_start failure;
    const wchar_t* text;
  } rows[] = {
      {server_start::not_found, L"The server program was not found."},
      {server_start::failed, L"The server could not be started."},
  };
  shell.start_server_succeeds = false;
  for (const auto& r : rows) {
    SCOPED_TRACE(narrow(r.text));
    // Clears the error of the round before, so the second row cannot pass on what the first one
    // left behind.
    dlg()->SetPageState(PAGE_MANAGE_REMOTE_SERVER, L"", false);
    dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
    gui.pump();
    shell.start_server_failure = r.failure;
    click(local_connect);
    EXPECT_EQ(view(), L"server_options_manage_remote_server_error");
    auto* error = dlg()->Find<CTextTS>(L"manage_remote_server_fill_data_error_static");
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->GetText(), r.text);
    EXPECT_TRUE(error->IsVisible());
    EXPECT_TRUE(enabled(local_connect)) << "the user may try again";
  }
  // Covers both failures at once: neither may have tried a session.
  EXPECT_TRUE(core.requests_of(REQ_OPEN_SESSION).empty());
}

TEST_F(remote_page, a_refused_local_open_is_retried_on_the_timer) {
  CParamBag refused;
  // A result that allows retries. After the last one it shows up on the page as
  // error_sdk_local_server_not_started.
  refused.Set(CParamValue(255, uint32_t{10}));
  core.answer(REQ_OPEN_SESSION, refused);
  click(local_connect);
  ASSERT_EQ(core.requests_of(REQ_OPEN_SESSION).size(), 1u);
  EXPECT_EQ(dlg()->retries(), 1);
  // The click made the first open, and each second that passes brings one more, up to the sixth.
  // Five retries follow the first refusal, and the refusal of the sixth request finds the limit
  // reached.
  for (int n = 2; n <= 6; ++n) {
    gui.advance(1000);
    EXPECT_EQ(core.requests_of(REQ_OPEN_SESSION).size(), static_cast<size_t>(n));
  }
  // Giving up clears the retry flag and puts the last refusal on the page.
  EXPECT_EQ(dlg()->reconnect_local(), 0);
  EXPECT_EQ(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message, L"error_sdk_local_server_not_started");
  // Five more seconds without a request show that the timer was not set again.
  gui.advance(5000);
  EXPECT_EQ(core.requests_of(REQ_OPEN_SESSION).size(), 6u);
}

// A console that finds no server on its link keeps the page's short text, and its log says which link it
// tried and what tries again: the server may be on a link of another name.
TEST_F(remote_page, a_local_open_that_finds_no_server_says_in_the_log_which_link_and_what_tries_again) {
  // Gives this test a link name of its own; names.tag() must turn up in the logged line, which
  // proves that the log names the link really tried.
  scoped_ipc_namespace names;
  temp_folder logs;
  log_to_folder(logs.path(), LOG_MAIN);
  CParamBag refused;
  refused.Set(CParamValue(255, uint32_t{client::sdk_failed}));
  core.answer(REQ_OPEN_SESSION, refused);
  click(local_connect);
  // Uses up the five retries, since the log line is written when the console gives up and not at
  // each refusal.
  for (int n = 2; n <= 6; ++n) gui.advance(1000);
  ASSERT_EQ(core.requests_of(REQ_OPEN_SESSION).size(), 6u);
  EXPECT_EQ(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message, L"error_sdk_failed");
  auto* error = dlg()->Find<CTextTS>(L"manage_remote_server_fill_data_error_static");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetText(), L"Cannot connect to server.");
  stop_logging_to_files();
  const std::string logged = logged_text(logs.path());
  EXPECT_NE(logged.find("Console: no server holds the local console link (PLS_IPC_NAMESPACE=" + names.tag() +
                        "): the console stops trying, and the Connection page says \"Cannot connect to server.\". "
                        "Once a server runs on that link, \"Connect to the local server\" tries again"),
            std::string::npos)
      << logged;
  // The second search starts one character after the first match, so finding nothing means that
  // "Console:" was logged a single time.
  EXPECT_EQ(logged.find("Console:", logged.find("Console:") + 1), std::string::npos) << "once, when it gives up";
}

TEST_F(remote_page, a_saved_server_is_found_ignoring_case_and_fills_its_login) {
  // One server is saved with its credentials and one without.
  saved({remote(L"Srv:6005", L"Srv", 6005, true), remote(L"plain:6005", L"plain", 6005, false)});
  ASSERT_NE(dlg()->FindSavedServer(L"srv:6005"), nullptr);
  EXPECT_EQ(dlg()->FindSavedServer(L"SRV:6005")->address, L"Srv");
  // The port is part of the name a server is found by, so the same host with another port is a
  // different server.
  EXPECT_EQ(dlg()->FindSavedServer(L"srv:6006"), nullptr);
  // The list in the map's order (code units: capitals first).
  ASSERT_EQ(combo_count(), 2);

  CServerConnection typed;
  // The record has neither login nor password and its save flag is off, so whatever the edits show
  // afterwards must come from the saved server.
  typed.SetRemote(L"srv", 6005, L"", L"", false);
  dlg()->FillRemoteServerFields(typed);
  // The address keeps the case that was passed in, "srv", while the login comes from the record
  // saved as "Srv".
  EXPECT_EQ(combo_text(), L"srv:6005");
  EXPECT_EQ(edit(login_edit), L"adminSrv");
  EXPECT_EQ(edit(password_edit), L"pwSrv");
  EXPECT_TRUE(dlg()->Find<CButtonTS>(save_check)->GetCheck());
}

TEST_F(remote_page, choosing_a_server_saved_without_its_credentials_empties_login_and_password) {
  saved({remote(L"Srv:6005", L"Srv", 6005, true), remote(L"plain:6005", L"plain", 6005, false)});
  // Both edits and the check box are filled beforehand, so the test can see them being emptied
  // rather than finding them empty from the start.
  dlg()->Find<CEditTS>(login_edit)->SetText(L"someone");
  dlg()->Find<CEditTS>(password_edit)->SetText(L"something");
  dlg()->Find<CButtonTS>(save_check)->SetCheck(TRUE);
  // A start index of -1 makes the search cover the whole list, so the test does not depend on the
  // order of the entries.
  const int index = static_cast<int>(
      ::SendMessageW(combo(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"plain:6005")));
  ASSERT_GE(index, 0);
  ::SendMessageW(combo(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // Setting the selection by message does not make the combo report it, so the test sends the
  // notification a user's choice would cause.
  notify_command(address_combo, CBN_SELCHANGE);
  EXPECT_EQ(combo_text(), L"plain:6005");
  EXPECT_EQ(edit(login_edit), L"");
  EXPECT_EQ(edit(password_edit), L"");
  EXPECT_FALSE(dlg()->Find<CButtonTS>(save_check)->GetCheck());
  // With the login and password emptied, the connect button has to go off as well.
  EXPECT_FALSE(enabled(remote_connect));
}

TEST_F(remote_page, a_deleted_saved_server_is_removed_from_the_store_and_not_listed_again) {
  saved({remote(L"Srv:6005", L"Srv", 6005, true), remote(L"plain:6005", L"plain", 6005, false)});
  ASSERT_EQ(combo_count(), 2);
  // As the combo reports an entry its Delete key removed: the text handed over in a buffer.
  auto text = std::make_unique<wchar_t[]>(11);
  // "plain:6005" has 10 characters and the terminator makes 11, the size of the buffer.
  std::wcscpy(text.get(), L"plain:6005");
  // Ownership passes to the handler, which frees the text. The handler does not look at wParam, so
  // the 1430 plays no part in the result.
  gui::post_owned(window(), WM_COMBO_ENTRY_DELETED, 1430, std::move(text), gui::payload_after_dispatch::receiver_owns);
  // The message was posted, so it has to be pumped before the request can be seen.
  gui.pump();
  const auto removed = core.requests_of(REQ_REMOVE_SAVED_SESSION);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].bag.Get(1).GetWString(), L"plain:6005");
  // The window's own list must have lost the entry too, as the combo is filled from there and not
  // from the core.
  EXPECT_EQ(dlg()->FindSavedServer(L"plain:6005"), nullptr);
  // The next refill (after a remote login) lists only what is left.
  dlg()->FillSavedServerCombo();
  EXPECT_EQ(combo_count(), 1);
}

TEST_F(remote_page, the_remote_disconnect_asks_first_and_cancel_while_connecting_closes_the_session) {
  constexpr int question_id = main_codes::sd_disconnect_remote_server;
  const wchar_t* disconnect = L"manage_remote_server_fill_data_remote_pelorin_server_disconnect_button";
  // Session 9 is the one the first question is about; the address set next appears in its text.
  give_session(9, session_kind_remote);
  dlg()->connection().address = L"srv.example";
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  EXPECT_EQ(view(), L"server_options_manage_remote_server_fill_data_remote_enable");
  // Asked as a room's disconnect is, naming the server; "No" keeps the session.
  click(disconnect);
  ASSERT_NE(question(question_id), nullptr) << "the session ended without a question";
  EXPECT_TRUE(shell.closed_sessions.empty());
  EXPECT_EQ(questions().back().text, L"Do you really want to disconnect from the server srv.example?");
  // The answer 2 is "No": the page must not close the session.
  answer(question_id, 2);
  EXPECT_TRUE(shell.closed_sessions.empty());
  // "Yes" ends it.
  click(disconnect);
  answer(question_id, 1);
  // The shell double records the close and the connection still holds session 9, which is why the
  // next click can ask again.
  EXPECT_EQ(shell.closed_sessions, (std::vector<int32_t>{9}));
  // An answer about a session that has ended meanwhile ends nothing else.
  click(disconnect);
  ASSERT_NE(question(question_id), nullptr);
  // Session 10 takes the place of 9 while the question about 9 is still open. The "Yes" that
  // follows carries id 9, does not match, and the list of closed sessions stays as it was.
  give_session(10, session_kind_remote);
  answer(question_id, 1);
  EXPECT_EQ(shell.closed_sessions, (std::vector<int32_t>{9}));
  give_session(9, session_kind_remote);

  // A busy page shows its connecting view with the cancel button. As session 9 already exists,
  // cancelling closes it, so 9 is listed a second time.
  dlg()->SetPageBusy(PAGE_MANAGE_REMOTE_SERVER, true);
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  click(L"manage_remote_server_connecting_cancel_button");
  EXPECT_EQ(shell.closed_sessions, (std::vector<int32_t>{9, 9}));
}

// Each state of the page against every control of it: what a state does not offer is hidden or disabled, and
// leaving a session's state gives the fields back.
TEST_F(remote_page, each_state_shows_and_enables_the_controls_it_offers) {
  // 'E' shown and enabled, 'D' shown and disabled, '-' hidden.
  const wchar_t* const controls[] = {
      L"server_address_label",
      address_combo,
      L"login_label",
      login_edit,
      L"remote_password_label",
      password_edit,
      save_check,
      local_connect,
      L"manage_remote_server_fill_data_local_pelorin_server_disconnect_button",
      remote_connect,
      L"manage_remote_server_fill_data_remote_pelorin_server_disconnect_button",
      L"manage_remote_server_fill_data_error_static",
      L"manage_remote_server_connecting_cancel_button",
  };
  struct row {
    const wchar_t* view;
    int session_kind;  // 0: no session
    bool busy;
    const wchar_t* message;
    // Read by position over 13 controls. "DDDDDDD-ED---" means the seven labels and fields are
    // disabled, local connect is hidden, local disconnect is enabled, remote connect is disabled
    // and the last three are hidden.
    const char* expected;  // one letter per control above
  };
  // In this order each state follows one that disabled what it enables.
  const row rows[] = {
      {L"fill_data_local_enable", session_kind_local, false, L"", "DDDDDDD-ED---"},
      {L"fill_data", 0, false, L"", "EEEEEEEE-E---"},
      {L"fill_data_remote_enable", session_kind_remote, false, L"", "DDDDDDDD--E--"},
      {L"error", 0, false, L"error_sdk_failed", "EEEEEEEE-E-E-"},
      {L"connecting", 0, true, L"", "------------E"},
  };
  // Valid fields are needed for the rows that expect the remote connect button to be enabled.
  fields(L"srv:6006", L"admin", L"pw");
  for (const row& r : rows) {
    SCOPED_TRACE(narrow(r.view));
    dlg()->connection().kind = r.session_kind;
    // An id of 7 stands for an open session and -1 for none; the kind then decides whether the
    // local or the remote view appears.
    dlg()->connection().session_id = r.session_kind ? 7 : -1;
    dlg()->SetPageState(PAGE_MANAGE_REMOTE_SERVER, r.message, r.busy);
    dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
    gui.pump();
    ASSERT_EQ(view(), std::wstring(L"server_options_manage_remote_server_") + r.view);
    std::string got;
    for (const wchar_t* name : controls) {
      IObjectTS* c = dlg()->FindChild(name);
      // Stops with the control's name if a lookup fails, since the next line would use a null
      // pointer.
      ASSERT_NE(c, nullptr) << narrow(name);
      // Visibility is tested first, so a hidden control gives '-' whether it is enabled or not.
      got += !ShownUpTheChain(c) ? '-' : c->IsEnabled() ? 'E' : 'D';
    }
    EXPECT_EQ(got, r.expected);
  }
}

TEST_F(remote_page, the_display_name_and_the_host_come_from_a_saved_remote_sessions_name) {
  struct row {
    const wchar_t* session;
    const wchar_t* display;
    const wchar_t* host;
  };
  // The host can be empty while the display name is not: "srv:123456" has too many digits for a
  // port and "srv" has no port at all. The prefix counts just at the start, in either case, so
  // "x$_rfc_srv:1" gives neither.
  const row rows[] = {
      {L"$_rfc_srv:6005", L"srv:6005", L"srv"},
      {L"$_RFC_Srv:6005", L"Srv:6005", L"Srv"},
      {L"$_rfc_a:b:12", L"a:b:12", L"a:b"},
      {L"$_rfc_srv:123456", L"srv:123456", L""},
      {L"$_rfc_srv:", L"srv:", L""},
      {L"$_rfc_srv", L"srv", L""},
      {L"$_rfc_:6005", L":6005", L""},
      {L"$_rfc_", L"", L""},
      {L"$_lfc_$", L"", L""},
      {L"x$_rfc_srv:1", L"", L""},
      {L"", L"", L""},
  };
  for (const row& r : rows) {
    // Both functions get the same name, which shows that a host that cannot be read does not take
    // the display name away.
    EXPECT_EQ(dlg()->GetSavedServerName(r.session), r.display) << r.session;
    EXPECT_EQ(dlg()->GetSessionHost(r.session), r.host) << r.session;
  }
}

}  // namespace
}  // namespace pls
