/*
 * Drives the main window with the messages the rest of the console would send it and checks what
 * the window then shows, stores and requests. A test builds parameter bags with the small helpers,
 * hands them to the fake core as session notifications, closed-dialog answers or the list of saved
 * sessions, and reads back the page, the right bar's layout, the room tree, the connection record
 * and the recorded requests. The order of messages matters: a session is announced as connecting
 * before it logs in, and a later failure or end acts on the session whose id the window holds at
 * that moment. The saved-session tests at the end also depend on the fake clock, which moves when
 * a test advances it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/core/room_messages.h"
#include "console/gui/base/text_codec.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/room_actions.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "console/skin/console/skin_engine.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/panels/pane.h"
#include "messages/room.pb.h"

namespace pls {
namespace {

// The ids differ so that a message about one session can be told from a message about the other.
// The remote name carries host and port, srv.example and 6006, which the tree header and the saved
// servers are expected to show.
constexpr int local_id = 7;
constexpr int remote_id = 9;
const std::wstring local_name = L"$_lfc_$";
const std::wstring remote_name = L"$_rfc_srv.example:6006";

CParamBag Header(int32_t id, int kind, const std::wstring& name) {
  CParamBag bag;
  RoomMsgPutHeaderW(bag, id, kind, name);
  return bag;
}

// One room as it stands in a login's room list. The kind is narrowed to a byte because the message
// field is one byte wide, so kinds must stay below 256.
CParamBag Room(int32_t id, int kind, const std::wstring& name, uint8_t state) {
  room_info_message_w room;
  room.session_id = id;
  room.kind = static_cast<uint8_t>(kind);
  room.name = name;
  room.state = state;
  CParamBag bag;
  RoomMsgPutRoomInfoW(bag, room);
  return bag;
}

// A refused login and a finished session have the same shape, a header plus a reason as status
// text, so this bag serves both notifications.
CParamBag Finished(int32_t id, int kind, const std::wstring& name, const std::string& reason) {
  CParamBag bag = Header(id, kind, name);
  RoomMsgPutStatusText(bag, reason);
  return bag;
}

// Common ground for the tests here: it starts the main window once per test, since gtest builds a
// new fixture object for each one, and adds readers for what the window shows. State left in the
// window therefore lasts across the loop passes inside a test but not from one test to the next.
struct sessions : testing::main_window_fixture {
  // EXPECT rather than ASSERT, because ASSERT returns from the function and gtest does not allow
  // that in a constructor. A failed start is reported, yet the test body still runs.
  sessions() { EXPECT_TRUE(start()); }

  // Names the layout the right bar is in, which tells apart the connecting, error and fill-in
  // forms of the same page. Without a bar it gives "(none)", so a comparison fails with readable
  // text instead of dereferencing null.
  std::wstring view() {
    IContainerTS* bar = dlg()->GetRightBar();
    return bar ? bar->GetLayoutState() : L"(none)";
  }
  // Looks the control up by name on each call, so no pointer outlives a change of page. A missing
  // text control also reads "(none)", which differs from a control whose text is empty.
  std::wstring text_of(const wchar_t* name) {
    auto* text = dlg()->Find<CTextTS>(name);
    return text ? text->GetText() : L"(none)";
  }
  std::wstring item_text(HTREEITEM item) { return room_tree()->LineText(item); }
  // 3136 with the rooms listed under key 4.
  CParamBag logged_in(int32_t id, int kind, const std::wstring& name, const std::vector<CParamBag>& rooms) {
    // Rooms get the keys 1, 2, 3 in the order given, each serialized on its own, and the whole
    // list is serialized again under one key of the login message. With no rooms the key is still
    // set, holding an empty list. The bag returned is the one the core hands back after the window
    // has handled it, so tests can see what the window added.
    CParamBag list;
    int key = 1;
    for (const CParamBag& r : rooms) list.Set(CParamValue(key++, r.Serialize()));
    CParamBag bag = Header(id, kind, name);
    bag.Set(CParamValue(room_msg_key_address, list.Serialize()));
    return core.notify(NTF_SESSION_LOGGED_IN, bag);
  }
  // The local session as a start brings it up, with one room.
  void local_session_up() {
    // The connecting message must come first: it is what makes this id the window's current
    // session, and the login then completes that session.
    core.notify(NTF_SESSION_CONNECTING, Header(local_id, session_kind_local, local_name));
    logged_in(local_id, session_kind_local, local_name, {Room(local_id, session_kind_local, L"Lobby", 3)});
  }
  // Counts the requests recorded since the last core.clear(), so a test that cares about one step
  // clears the core just before it.
  int opens() { return static_cast<int>(core.requests_of(REQ_OPEN_SESSION).size()); }
};

TEST_F(sessions, a_local_session_connecting_marks_the_connect_page_busy_and_the_tree_local) {
  core.notify(NTF_SESSION_CONNECTING, Header(local_id, session_kind_local, local_name));
  // The window takes over the session id on connecting, before any login. Later messages are
  // matched against it.
  EXPECT_EQ(dlg()->connection().session_id, local_id);
  EXPECT_TRUE(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy());
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  EXPECT_EQ(view(), L"server_options_manage_remote_server_connecting");
  EXPECT_EQ(item_text(room_tree()->server_header()), L"Local server");
  EXPECT_EQ(item_text(room_tree()->server_placeholder()), L"Connecting...");
}

// The server delays the login after failed ones: the connecting view names the delay; the next connect
// starts without it, and a delay of another session is not this one's.
TEST_F(sessions, a_delayed_login_is_named_on_the_connecting_view) {
  core.notify(NTF_SESSION_CONNECTING, Header(remote_id, session_kind_remote, remote_name));
  EXPECT_EQ(text_of(L"manage_connecting_label"), L"Connecting...");
  // The same kind of notice, but with id 7 while session 9 is connecting. The label must stay as
  // it was, which shows that the id is compared before the text is used.
  CParamBag other = Header(local_id, session_kind_local, local_name);
  RoomMsgPutStatusText(other, "the server delays logins after failed ones to this account: 8 s");
  core.notify(NTF_LOGIN_DELAYED, other);
  EXPECT_EQ(text_of(L"manage_connecting_label"), L"Connecting...");
  CParamBag delayed = Header(remote_id, session_kind_remote, remote_name);
  RoomMsgPutStatusText(delayed, "the server delays logins after failed ones from this address: 3 s");
  core.notify(NTF_LOGIN_DELAYED, delayed);
  EXPECT_EQ(view(), L"server_options_manage_remote_server_connecting");
  EXPECT_EQ(text_of(L"manage_connecting_label"),
            L"Connecting... the server delays logins after failed ones from this address: 3 s");
  // Connecting again for the same id resets the label, so a delay from an earlier attempt does not
  // linger in the next one.
  core.notify(NTF_SESSION_CONNECTING, Header(remote_id, session_kind_remote, remote_name));
  EXPECT_EQ(text_of(L"manage_connecting_label"), L"Connecting...");
}

// The connection record is not filled in here, so the host can come only from the name in the
// message: "$_rfc_srv.example:6006" is shown as srv.example, without prefix or port.
TEST_F(sessions, a_remote_session_connecting_titles_the_header_with_its_host) {
  core.notify(NTF_SESSION_CONNECTING, Header(remote_id, session_kind_remote, remote_name));
  EXPECT_EQ(item_text(room_tree()->server_header()), L"Remote Server (srv.example)");
}

TEST_F(sessions, a_login_with_two_rooms_lists_them_shows_server_info_and_adds_the_save_flag) {
  // Set before the login because the window copies this choice into the login message as it passes
  // through, under key 255.
  dlg()->connection().save_password = true;
  core.notify(NTF_SESSION_CONNECTING, Header(local_id, session_kind_local, local_name));
  const CParamBag heard =
      logged_in(local_id, session_kind_local, local_name,
                {Room(local_id, session_kind_local, L"Lobby", 3), Room(local_id, session_kind_local, L"Hall", 1)});
  EXPECT_TRUE(room_tree()->HasRoom(session_kind_local, L"Lobby"));
  EXPECT_TRUE(room_tree()->HasRoom(session_kind_local, L"Hall"));
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_INFO);
  EXPECT_FALSE(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy());
  EXPECT_EQ(dlg()->connection().name, local_name);
  EXPECT_EQ(text_of(L"server_info_local_server_static"), L"Local server");
  // The modules after the main window (here the stand-in core) see the flag.
  EXPECT_EQ(heard.Get(255).GetLength(), 1u);
  // The flag travels as a single byte, 1 for save. The length is tested first, so a missing value
  // is not mistaken for a flag.
  EXPECT_EQ(heard.Get(255).GetByte(), 1);
}

TEST_F(sessions, a_login_without_rooms_shows_the_create_room_page) {
  core.notify(NTF_SESSION_CONNECTING, Header(local_id, session_kind_local, local_name));
  const CParamBag heard = logged_in(local_id, session_kind_local, local_name, {});
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_CREATE_ROOM);
  // The save choice was not set in this test, so the flag is still written, as 0, rather than left
  // out.
  EXPECT_EQ(heard.Get(255).GetByte(), 0);
}

TEST_F(sessions, a_remote_login_keeps_the_server_among_the_saved_ones_and_names_it_on_server_info) {
  // The login message carries no user name or password. They come from the connection record,
  // which has to be filled before the login for the saved entry to hold "admin".
  dlg()->connection().SetRemote(L"srv.example", 6006, L"admin", L"pw", true);
  core.notify(NTF_SESSION_CONNECTING, Header(remote_id, session_kind_remote, remote_name));
  logged_in(remote_id, session_kind_remote, remote_name, {Room(remote_id, session_kind_remote, L"Lobby", 3)});
  // The lookup ignores case: SRV.example:6006 finds the entry kept for srv.example:6006. ASSERT is
  // needed because the next line dereferences the result of such a lookup.
  ASSERT_NE(dlg()->FindSavedServer(L"SRV.example:6006"), nullptr);
  EXPECT_EQ(dlg()->FindSavedServer(L"srv.example:6006")->login, L"admin");
  EXPECT_EQ(text_of(L"server_info_local_server_static"), L"Remote server (srv.example)");
}

TEST_F(sessions, a_wrong_logon_shows_its_text_on_the_connect_page) {
  core.notify(NTF_SESSION_CONNECTING, Header(remote_id, session_kind_remote, remote_name));
  core.notify(NTF_LOGIN_FAILED, Finished(remote_id, session_kind_remote, remote_name, "wrong_logon"));
  // The refusal already drops the session id to -1. The end message that follows still carries id
  // 9, so it arrives when no session is current and must not overwrite the more useful text.
  EXPECT_EQ(dlg()->connection().session_id, -1);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  EXPECT_EQ(view(), L"server_options_manage_remote_server_error");
  EXPECT_EQ(text_of(L"manage_remote_server_fill_data_error_static"), L"Unable to logon to the server.");
  // The session's end that follows keeps the text.
  core.notify(NTF_SESSION_FINISHED, Finished(remote_id, session_kind_remote, remote_name, "client_closed_connection"));
  EXPECT_EQ(text_of(L"manage_remote_server_fill_data_error_static"), L"Unable to logon to the server.");
}

TEST_F(sessions, a_server_busy_with_other_logins_says_so_and_to_try_again_on_the_connect_page) {
  core.notify(NTF_SESSION_CONNECTING, Header(remote_id, session_kind_remote, remote_name));
  // Here no refused login comes first: the reason arrives with the end of the session itself and
  // has to produce its own text rather than a general one about a lost connection.
  core.notify(NTF_SESSION_FINISHED, Finished(remote_id, session_kind_remote, remote_name, "server_busy"));
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  EXPECT_EQ(view(), L"server_options_manage_remote_server_error");
  EXPECT_EQ(text_of(L"manage_remote_server_fill_data_error_static"),
            L"The server is busy with other logins. Please try again in a moment.");
}

// However a session ends (a refused login first, or the end alone), the tree no longer shows it connecting.
TEST_F(sessions, a_refused_or_ended_session_leaves_the_tree_disconnected) {
  // Each case runs connecting, perhaps a refusal, then the end. With refused set, the reason goes
  // into the refusal and the end says the client closed the connection. Otherwise the reason goes
  // into the end itself.
  struct end_case {
    const char* how;
    int kind;
    bool refused;
    const char* reason;
  } cases[] = {{"remote login refused", session_kind_remote, true, "wrong_logon"},
               {"local login refused", session_kind_local, true, "login_or_password_not_set"},
               {"remote never opened", session_kind_remote, false, "connection_not_opened"},
               {"local closed by the server", session_kind_local, false, "connection_closed"}};
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.how);
    const int id = c.kind == session_kind_local ? local_id : remote_id;
    const std::wstring& name = c.kind == session_kind_local ? local_name : remote_name;
    core.notify(NTF_SESSION_CONNECTING, Header(id, c.kind, name));
    // Confirms the starting point in every pass. Without it, a tree still showing "Disconnected"
    // from the previous case would let the expectations below pass for nothing.
    ASSERT_EQ(item_text(room_tree()->server_placeholder()), L"Connecting...");
    if (c.refused) core.notify(NTF_LOGIN_FAILED, Finished(id, c.kind, name, c.reason));
    core.notify(NTF_SESSION_FINISHED, Finished(id, c.kind, name, c.refused ? "client_closed_connection" : c.reason));
    EXPECT_EQ(item_text(room_tree()->server_header()), L"Server");
    EXPECT_EQ(item_text(room_tree()->server_placeholder()), L"Disconnected");
    EXPECT_EQ(dlg()->connection().session_id, -1);
    // The window is shared by the cases, so the reconnect flag is cleared to keep one case from
    // making the next one reopen its session.
    dlg()->SetReconnect(0, 0);
  }
}

// The same end message leads to an error or to the plain fill-in form depending on its reason.
// When the console closed the session itself the form comes back without an error, and the
// server's rooms still leave the tree.
TEST_F(sessions, the_console_closing_a_session_itself_leaves_no_error) {
  local_session_up();
  core.notify(NTF_SESSION_FINISHED, Finished(local_id, session_kind_local, local_name, "client_closed_connection"));
  EXPECT_EQ(view(), L"server_options_manage_remote_server_fill_data");
  EXPECT_FALSE(room_tree()->HasRoom(session_kind_local, L"Lobby"));
}

TEST_F(sessions, the_end_of_the_session_leaves_the_synchronizing_state) {
  local_session_up();
  dlg()->ShowPage(PAGE_SERVER_SETTINGS, 1);
  // Puts the window into its waiting state, in which not_busy() is 0. No reply can arrive once the
  // session is gone, so the end of the session has to release the window itself.
  dlg()->SetSynchronizing(1, 1);
  ASSERT_EQ(dlg()->not_busy(), 0);
  core.notify(NTF_SESSION_FINISHED, Finished(local_id, session_kind_local, local_name, "connection_closed"));
  EXPECT_EQ(dlg()->not_busy(), 1);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  // Passes both when there is no overlay and when one exists but is hidden, since either leaves
  // the page usable.
  EXPECT_FALSE(dlg()->overlay() && ::IsWindowVisible(dlg()->overlay()->GetHwnd()));
}

// A session's end takes its questions with it, whose Yes would act on nothing, and a box says that what the
// owner had typed and not applied was not applied, instead of dropping it without a word. A box about
// nothing of the session (About) stays.
TEST_F(sessions, the_end_of_a_session_closes_its_questions_and_says_the_changes_were_not_applied) {
  // The expected text is read from the skin, so the test follows changes of wording. It must not
  // be empty, or boxes without text would be counted as the one that tells about unapplied
  // changes.
  const std::wstring not_applied = shell.GetSkinEngine()->GetText(L"changes_not_applied_text");
  ASSERT_FALSE(not_applied.empty());
  const struct {
    const char* what;
    bool typed;
  } cases[] = {{"nothing typed", false}, {"a value typed and not applied", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    local_session_up();
    dlg()->ShowPage(PAGE_SERVER_SETTINGS, 1);
    gui.pump();
    // An enabled Apply button is how the window is told here that something was typed and not
    // applied. No field is actually edited.
    if (c.typed) enable(L"server_options_apply_button", true);
    CTreeRoomsItem row;
    row.session_id = local_id;
    row.session_kind = session_kind_local;
    row.name = L"Lobby";
    dlg()->AskRoomQuestion(room_questions::sign_off, row);
    // A remote room's question is about its own connection, which the server's session does not end.
    CTreeRoomsItem far;
    far.session_kind = session_kind_remote_room;
    far.name = L"Far";
    dlg()->AskRoomQuestion(room_questions::unsent_remote_bar_choice, far);
    shell.ShowDialog(102, 1017, window(), L"");
    gui.pump();
    // The handle is kept so that two things can be tested later: that the question is no longer
    // found by its id, and that its window is really destroyed rather than hidden.
    HWND box = question(room_questions::sign_off);
    ASSERT_TRUE(box && ::IsWindowVisible(box));
    // Forgets the requests made so far, so a sign-off request found below could have come only
    // from the closing of the question.
    core.clear();
    core.notify(NTF_SESSION_FINISHED, Finished(local_id, session_kind_local, local_name, "connection_closed"));
    gui.pump();
    EXPECT_EQ(question(room_questions::sign_off), nullptr);
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_TRUE(core.requests_of(REQ_SIGN_OFF_ROOM).empty()) << "closed as Esc closes it";
    EXPECT_TRUE(question(1017)) << "About is about nothing of the session";
    EXPECT_TRUE(question(room_questions::unsent_remote_bar_choice)) << "the remote room's question stays";
    EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
    const std::wstring text = text_of(L"manage_remote_server_fill_data_error_static");
    EXPECT_EQ(text.rfind(L"Server has closed connection.", 0), 0u) << utf8_from_wide(text);
    size_t telling = 0;
    for (const asked& a : questions()) telling += a.text == not_applied ? 1 : 0;
    EXPECT_EQ(telling, c.typed ? 1u : 0u);
    // The About box and the remote room's question are meant to stay and are left out. What
    // remains must be exactly the box about unapplied changes, or nothing when nothing was typed,
    // so a second unexpected box is noticed too.
    std::vector<HWND> shown;
    for (HWND h : shown_over_window())
      if (h != question(1017) && h != question(room_questions::unsent_remote_bar_choice)) shown.push_back(h);
    ASSERT_EQ(shown.size(), c.typed ? 1u : 0u) << "the box that tells, and nothing else";
    if (c.typed) ::SendMessageW(shown[0], WM_COMMAND, IDCANCEL, 0);
    // The two remaining boxes are closed before the next pass, which opens the same ones again. It
    // also lets the last line show that no closed question still keeps the main window disabled.
    answer(1017, 0);
    answer(room_questions::unsent_remote_bar_choice, 0);
    gui.pump();
    EXPECT_TRUE(::IsWindowEnabled(window())) << "the closed question no longer holds the window";
  }
}

// A session the server closed is not opened again by itself: the page says which of its buttons does it,
// by the name the button shows (for a remote server whose log-on was not kept, once its emptied fields are
// filled again), and the text shows whole in its place.
TEST_F(sessions, a_session_the_server_closed_names_the_button_that_connects_again) {
  // The third case relies on the second having run before it, because it compares its text with
  // the one saved there. Keep the remote case with the kept log-on ahead of the one without.
  struct end_case {
    const char* how;
    int kind;
    bool logon_kept;
    const wchar_t* button;
    const wchar_t* label;  // the text the button shows
  } cases[] = {{"local", session_kind_local, false,
                L"manage_remote_server_fill_data_local_pelorin_server_connect_button", L"connect_local_server_text"},
               {"remote", session_kind_remote, true,
                L"manage_remote_server_fill_data_remote_pelorin_server_connect_button", L"connect_remote_server_text"},
               {"remote, log-on not kept", session_kind_remote, false,
                L"manage_remote_server_fill_data_remote_pelorin_server_connect_button", L"connect_remote_server_text"}};
  constexpr const wchar_t* login_edit = L"manage_remote_server_fill_data_login_edit";
  constexpr const wchar_t* password_edit = L"manage_remote_server_fill_data_password_edit";
  std::wstring kept_text;
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.how);
    const int id = c.kind == session_kind_local ? local_id : remote_id;
    const std::wstring& name = c.kind == session_kind_local ? local_name : remote_name;
    if (c.kind == session_kind_local) {
      // The record must match the kind in the messages: the page's text names either the local or
      // the remote connect button, and the remote one also depends on whether the log-on was kept.
      dlg()->connection().SetLocal();
    } else {
      // As the owner filled the fields to connect, the password kept (else the fields empty at the login).
      ::SetWindowTextW(dlg()->Find<CComboBoxTS>(L"manage_remote_server_fill_data_server_address_edit")->GetHwnd(),
                       L"srv.example:6006");
      dlg()->Find<CEditTS>(login_edit)->SetText(L"admin");
      dlg()->Find<CEditTS>(password_edit)->SetText(L"pw");
      dlg()->connection().SetRemote(L"srv.example", 6006, L"admin", L"pw", c.logon_kept);
    }
    core.notify(NTF_SESSION_CONNECTING, Header(id, c.kind, name));
    logged_in(id, c.kind, name, {Room(id, c.kind, L"Lobby", 3)});
    // With the reconnect flag at 0 the end must not open the session again, which is what makes
    // the page name a button at all.
    ASSERT_EQ(dlg()->reconnect_local(), 0);
    core.clear();
    core.notify(NTF_SESSION_FINISHED, Finished(id, c.kind, name, "connection_closed"));
    EXPECT_TRUE(core.requests_of(REQ_OPEN_SESSION).empty());
    EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
    EXPECT_EQ(view(), L"server_options_manage_remote_server_error");

    auto* button = dlg()->Find<CButtonTS>(c.button);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->GetShowFlag());
    // The local button needs no fields and is enabled. The remote one is enabled only when the
    // log-on was kept, since otherwise the login emptied the fields it needs. IsEnabled gives a
    // BOOL, so it is compared with FALSE to get a plain bool.
    EXPECT_EQ(button->IsEnabled() != FALSE, c.kind == session_kind_local || c.logon_kept);
    const std::wstring* label = shell.GetSkinEngine()->FindString(c.label);
    ASSERT_TRUE(label && !label->empty());
    auto* error = dlg()->Find<CTextTS>(L"manage_remote_server_fill_data_error_static");
    ASSERT_NE(error, nullptr);
    const std::wstring text = error->GetText();
    EXPECT_EQ(text.rfind(L"Server has closed connection.", 0), 0u) << utf8_from_wide(text);
    // The label must appear in quotation marks and exactly as the skin has it, so renaming the
    // button without changing the message is noticed.
    EXPECT_NE(text.find(L"\"" + *label + L"\""), std::wstring::npos) << utf8_from_wide(text);

    // Measures the text with the control's own font in a memory device context. DT_CALCRECT draws
    // nothing and only sets the rectangle's size, and DT_SINGLELINE prevents wrapping, so a text
    // too long for one line shows up as too wide.
    const RECT placed = error->GetPlacedRect();
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, error->GetFont());
    RECT needed{0, 0, 0, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, DT_CALCRECT | DT_SINGLELINE);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // The measured rectangle starts at 0, so its right edge is the width of the text. It may equal
    // the width of the control but not exceed it.
    EXPECT_LE(needed.right, placed.right - placed.left);

    // Keeps the text of the case with a kept log-on, so that the next case can show that its own
    // text says more.
    if (c.kind == session_kind_remote && c.logon_kept) kept_text = text;
    if (c.kind == session_kind_remote && !c.logon_kept) {
      EXPECT_NE(text, kept_text) << "the emptied fields are named too";
      // The user types them again: the button named comes on.
      dlg()->Find<CEditTS>(login_edit)->SetText(L"admin");
      dlg()->Find<CEditTS>(password_edit)->SetText(L"pw");
      // Refreshes the button after the fields were filled from code, before its state is read.
      dlg()->UpdateRemoteConnectButton(false);
      EXPECT_TRUE(button->IsEnabled());
    }
  }
}

// Whether a finished session is opened again, by reason, reconnect flag and kind.
TEST_F(sessions, a_finished_session_is_reopened_only_by_the_reconnect_rules) {
  // One line of the rule table. When the flag is 1, a connection that was closed or not opened is
  // reopened for a local session but not for a remote one, and the flag stays 1. An end caused by
  // the client reopens either kind and uses the flag up, from 1 to 0. The log-on and SSL reasons
  // reopen nothing and leave the flag alone.
  struct row {
    const char* reason;
    int flag;
    int kind;
    bool reopened;
    int flag_after;
  };
  const row rows[] = {
      {"connection_closed", 1, session_kind_local, true, 1},
      {"connection_closed", 0, session_kind_local, false, 0},
      {"connection_closed", 1, session_kind_remote, false, 1},
      {"connection_not_opened", 1, session_kind_local, true, 1},
      {"connection_not_opened", 1, session_kind_remote, false, 1},
      {"client_closed_connection", 1, session_kind_local, true, 0},
      {"client_closed_connection", 1, session_kind_remote, true, 0},
      {"client_closed_connection", 0, session_kind_local, false, 0},
      {"wrong_logon", 1, session_kind_local, false, 1},
      {"ssl_closed", 1, session_kind_local, false, 1},
  };
  for (const row& r : rows) {
    const std::wstring name = r.kind == session_kind_local ? local_name : remote_name;
    if (r.kind == session_kind_local)
      dlg()->connection().SetLocal();
    else
      dlg()->connection().SetRemote(L"srv.example", 6006, L"admin", L"pw", false);
    // Both kinds use the same id here. What counts is that the end message below carries the id
    // announced now, because the end of another session would be ignored.
    core.notify(NTF_SESSION_CONNECTING, Header(local_id, r.kind, name));
    // Set after the connecting message and before the end, so the flag holds the row's value when
    // the end is handled, whatever the previous row left behind.
    dlg()->SetReconnect(r.flag, 0);
    core.clear();
    core.notify(NTF_SESSION_FINISHED, Finished(local_id, r.kind, name, r.reason));
    const auto reopened = core.requests_of(REQ_OPEN_SESSION);
    EXPECT_EQ(!reopened.empty(), r.reopened) << r.reason << " flag " << r.flag << " kind " << r.kind;
    if (!reopened.empty()) {
      // The new request must ask for the kind that just ended. Key 2 of the request holds it as a
      // byte.
      EXPECT_EQ(reopened[0].bag.Get(2).GetByte(), r.kind) << r.reason;
    }
    EXPECT_EQ(dlg()->reconnect_local(), r.flag_after) << r.reason << " flag " << r.flag << " kind " << r.kind;
  }
}

TEST_F(sessions, a_late_end_of_the_previous_session_leaves_the_current_one_alone) {
  dlg()->connection().SetLocal();
  core.notify(NTF_SESSION_CONNECTING, Header(8, session_kind_local, local_name));
  logged_in(8, session_kind_local, local_name, {Room(8, session_kind_local, L"Lobby", 3)});
  // With the flag at 1, a local connection_closed would normally reopen the session. That makes
  // the test strict: if the end of session 7 were taken for that of session 8, a request would be
  // recorded and the room would vanish.
  dlg()->SetReconnect(1, 0);
  core.clear();
  core.notify(NTF_SESSION_FINISHED, Finished(7, session_kind_local, local_name, "connection_closed"));
  EXPECT_TRUE(room_tree()->HasRoom(session_kind_local, L"Lobby"));
  EXPECT_EQ(dlg()->connection().session_id, 8);
  EXPECT_EQ(opens(), 0);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_INFO);

  // The current session's own end still resets the tree and reconnects.
  core.notify(NTF_SESSION_FINISHED, Finished(8, session_kind_local, local_name, "connection_closed"));
  EXPECT_FALSE(room_tree()->HasRoom(session_kind_local, L"Lobby"));
  EXPECT_EQ(opens(), 1);
}

TEST_F(sessions, a_disconnected_remote_room_turns_its_header_picture_offline_with_its_row) {
  // The remote room has its own connection, here with id 9, and is the selected row, so the header
  // above the list shows its picture.
  select_room(session_kind_remote_room, L"far", room_state_online, 9);
  auto* status = dlg()->Find<CPictureTS>(L"room_list_status");
  ASSERT_NE(status, nullptr);
  ISkinEngine* skin = dlg()->engine()->GetSkinEngine();
  EXPECT_EQ(status->GetPath(), skin->GetPicturePath(L"server_on_16"));
  core.notify(NTF_SESSION_FINISHED, Finished(9, session_kind_remote_room, L"far", "client_closed_connection"));
  // Unlike the rooms of a server, which leave the tree with their session, the remote room keeps
  // its row and merely goes offline. The header must change without the row being selected again.
  CTreeRoomsItem row;
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_remote_room, L"far", row));
  EXPECT_FALSE(row.IsOnline());
  EXPECT_EQ(status->GetPath(), skin->GetPicturePath(L"server_off_16"));
}

// The query is answered in the bag that asked: kind and name go in under keys 2 and 3, and the id
// and state are written back into it. An unknown room gets id -1 and the offline state, so the
// caller always finds both values.
TEST_F(sessions, the_room_query_for_an_unknown_row_answers_an_offline_row_without_session) {
  CParamBag query;
  query.Set(CParamValue(2, uint8_t{session_kind_local}));
  query.Set(CParamValue(3, L"Nowhere"));
  dlg()->OnEngineMessage(QUERY_ROOM_INFO, &query);
  EXPECT_EQ(query.Get(1).GetInt(), -1);
  EXPECT_EQ(RoomMsgGetState(query), room_state_offline);
}

// ---- Question answers ----

CParamBag Answer(int dialog, int answer, const CParamBag& attached = CParamBag()) {
  // The message a closed question sends: which dialog it was, which answer was chosen and the bag
  // given to the dialog when it opened. The attached bag is serialized even when empty, so the key
  // is present in every answer.
  CParamBag bag;
  bag.Set(CParamValue(dialog_codes::key_id, int32_t{dialog}));
  bag.Set(CParamValue(dialog_codes::key_answer, int32_t{answer}));
  bag.Set(CParamValue(dialog_codes::key_attached, attached.Serialize()));
  return bag;
}

// For question 1011, answer 1 closes the session and stops the server, 2 only closes the session,
// and 0, a dismissed box, does neither.
TEST_F(sessions, the_shut_down_question_disconnects_and_stops_or_only_disconnects_or_does_nothing) {
  struct row {
    int answer;
    size_t closes;
    int stops;
  };
  for (const row& r : {row{1, 1, 1}, row{2, 1, 0}, row{0, 0, 0}}) {
    // The fake shell adds up its calls, so both records are reset for every row. The session is
    // given again below because the previous answer may have closed it.
    shell.closed_sessions.clear();
    shell.stop_server_calls = 0;
    give_session(local_id, session_kind_local);
    core.module_message(MM_SIMPLE_DIALOG_CLOSED, Answer(1011, r.answer));
    EXPECT_EQ(shell.closed_sessions.size(), r.closes) << r.answer;
    if (r.closes) {
      EXPECT_EQ(shell.closed_sessions[0], local_id);
    }
    EXPECT_EQ(shell.stop_server_calls, r.stops) << r.answer;
  }
}

// Takes the whole path through a real click, the question it opens and its answer, where the test
// above sends the answer message directly. Answer 2 must again disconnect without stopping the
// server.
TEST_F(sessions, the_local_disconnect_button_asks_the_shut_down_question) {
  local_session_up();
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  click(L"manage_remote_server_fill_data_local_pelorin_server_disconnect_button");
  ASSERT_NE(question(1011), nullptr);
  answer(1011, 2);
  EXPECT_EQ(shell.closed_sessions, (std::vector<int32_t>{local_id}));
  EXPECT_EQ(shell.stop_server_calls, 0);
}

TEST_F(sessions, the_run_mode_answer_changes_nothing_when_the_service_already_runs_as_wanted) {
  give_session(local_id, session_kind_local);
  auto* box = dlg()->Find<CButtonTS>(L"server_settings_run_pelorin_server_as_system_service_chek");
  ASSERT_NE(box, nullptr);
  // The checkbox is what the owner wants and service_running is what is the case. Both say
  // "service" here, so even a yes has nothing to switch and must not leave the page waiting for a
  // server.
  box->SetCheck(TRUE);
  shell.service_running = true;
  core.module_message(MM_SIMPLE_DIALOG_CLOSED, Answer(1010, 1));
  EXPECT_TRUE(shell.run_modes.empty());
  EXPECT_FALSE(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy());
  EXPECT_EQ(dlg()->reconnect_local(), 0);

  // Wanted differs from what runs: the server is switched and the local session awaited.
  box->SetCheck(FALSE);
  // Now the box is clear while the service runs, so one switch to false is requested. The page
  // turns busy and the flag becomes 1, which lets the local session be opened again when the
  // switch ends the old one.
  core.module_message(MM_SIMPLE_DIALOG_CLOSED, Answer(1010, 1));
  EXPECT_EQ(shell.run_modes, (std::vector<bool>{false}));
  EXPECT_TRUE(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy());
  EXPECT_EQ(dlg()->reconnect_local(), 1);

  // Any other answer puts the box back as the service runs.
  core.module_message(MM_SIMPLE_DIALOG_CLOSED, Answer(1010, 2));
  // The fake shell still reports a running service, so the box goes from clear back to checked. It
  // must also be enabled again, or the owner could not make another choice.
  EXPECT_TRUE(box->GetCheck());
  EXPECT_TRUE(box->IsEnabled());
}

TEST_F(sessions, confirmed_removal_and_sign_off_send_their_requests) {
  give_session(local_id, session_kind_local);
  add_room(session_kind_local, L"Hall", room_state_online, local_id);
  add_room(session_kind_remote_room, L"Far", room_state_offline, -1);
  // The room is identified by the header attached to the question, not by the row selected when
  // the answer arrives. Dialog 1001 removes a room of the server and 1002 a remote room.
  core.module_message(MM_SIMPLE_DIALOG_CLOSED, Answer(1001, 1, Header(local_id, session_kind_local, L"Hall")));
  core.module_message(MM_SIMPLE_DIALOG_CLOSED, Answer(1002, 1, Header(-1, session_kind_remote_room, L"Far")));
  // No answer "yes", no row or a link: nothing.
  core.module_message(MM_SIMPLE_DIALOG_CLOSED, Answer(1001, 2, Header(local_id, session_kind_local, L"Hall")));
  core.module_message(MM_SIMPLE_DIALOG_CLOSED, Answer(1001, 1, Header(local_id, session_kind_local, L"Gone")));
  core.module_message(MM_SIMPLE_DIALOG_LINK, Answer(1001, 1, Header(local_id, session_kind_local, L"Hall")));
  const auto removed = core.requests_of(REQ_REMOVE_ROOM);
  // Five messages were sent and two count. The other three fail on one point each: answer 2
  // instead of 1, a room that has no row, and a clicked link instead of a closed box.
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].bag.Get(1).GetInt(), local_id);
  EXPECT_EQ(removed[0].bag.Get(2).GetByte(), session_kind_local);
  EXPECT_EQ(removed[0].bag.Get(3).GetWString(), L"Hall");
  EXPECT_EQ(removed[1].bag.Get(3).GetWString(), L"Far");
  // The remote room's row goes at once; the server's row waits for the server.
  EXPECT_FALSE(room_tree()->HasRoom(session_kind_remote_room, L"Far"));
  EXPECT_TRUE(room_tree()->HasRoom(session_kind_local, L"Hall"));

  core.module_message(MM_SIMPLE_DIALOG_CLOSED, Answer(1004, 1, Header(local_id, session_kind_local, L"Hall")));
  const auto signed_off = core.requests_of(REQ_SIGN_OFF_ROOM);
  ASSERT_EQ(signed_off.size(), 1u);
  // This request is laid out differently from a removal: the name sits under key 2, where a
  // removal has the kind, and no kind is read here.
  EXPECT_EQ(signed_off[0].bag.Get(1).GetInt(), local_id);
  EXPECT_EQ(signed_off[0].bag.Get(2).GetWString(), L"Hall");
}

// ---- The saved sessions at start ----

CParamBag SavedLocal() {
  // A local entry needs nothing beyond name and kind, since there is no address or log-on to
  // remember.
  CParamBag e;
  e.Set(CParamValue(1, L"$_lfc_$"));
  e.Set(CParamValue(2, uint8_t{session_kind_local}));
  return e;
}

CParamBag SavedRemote(const std::wstring& name, const std::wstring& address, uint16_t port, bool saved) {
  CParamBag e;
  e.Set(CParamValue(1, name));
  e.Set(CParamValue(2, uint8_t{session_kind_remote}));
  e.Set(CParamValue(3, address));
  e.Set(CParamValue(4, port));
  // The log-on and its flag under key 255 are written together or not at all. An entry without
  // them still names a server, but gives no login to fill in.
  if (saved) {
    e.Set(CParamValue(5, L"admin"));
    e.Set(CParamValue(6, L"pw"));
    e.Set(CParamValue(255, uint8_t{1}));
  }
  return e;
}

CParamBag SavedRoom(const std::wstring& name, const std::wstring& password, bool auto_connect) {
  CParamBag e;
  e.Set(CParamValue(1, name));
  e.Set(CParamValue(2, uint8_t{session_kind_remote_room}));
  // Keys 5 and 6 mean something else than in a server entry: here 5 is the password and 6 the
  // auto-connect byte, while a server has login and password there. The kind under key 2 has to be
  // read before them.
  e.Set(CParamValue(3, L"rooms.example"));
  e.Set(CParamValue(4, uint16_t{6010}));
  if (!password.empty()) e.Set(CParamValue(5, password));
  if (auto_connect) e.Set(CParamValue(6, uint8_t{1}));
  return e;
}

CParamBag SavedList(const std::wstring& last, const std::vector<CParamBag>& entries) {
  CParamBag list;
  // Key 1 names the session used last, so the entries start at key 2. Some tests also set key 255
  // of this outer list to the result of the start, which is unrelated to the key 255 inside an
  // entry.
  list.Set(CParamValue(1, last));
  int key = 2;
  for (const CParamBag& e : entries) list.Set(CParamValue(key++, e.Serialize()));
  return list;
}

TEST_F(sessions, saved_sessions_of_each_kind_fill_the_connection_the_saved_servers_and_the_room_rows) {
  // Six entries go in. The empty one and the one whose name lacks the prefix are skipped without
  // stopping the rest, the local one adds no saved server, and the last one becomes a room row.
  // That leaves two saved servers, one of them without a log-on.
  core.module_message(MSG_SAVED_SESSIONS,
                      SavedList(L"$_rfc_srv.example:6006",
                                {SavedLocal(), SavedRemote(L"$_rfc_srv.example:6006", L"srv.example", 6006, true),
                                 SavedRemote(L"$_rfc_other:6005", L"other", 6005, false), CParamBag(),
                                 SavedRemote(L"no-prefix", L"x", 1, true), SavedRoom(L"Far", L"", false)}));
  EXPECT_EQ(dlg()->connection().kind, session_kind_remote);
  EXPECT_EQ(dlg()->connection().address, L"srv.example");
  EXPECT_EQ(dlg()->connection().port, 6006);
  ASSERT_EQ(dlg()->saved_servers().size(), 2u);
  EXPECT_TRUE(dlg()->saved_servers().contains(L"srv.example:6006"));
  EXPECT_TRUE(dlg()->saved_servers().contains(L"other:6005"));
  CTreeRoomsItem far;
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_remote_room, L"Far", far));
  EXPECT_EQ(far.session_id, -1);
  EXPECT_TRUE(far.IsOffline());
  EXPECT_EQ(far.address, L"rooms.example");
  EXPECT_EQ(far.port, 6010);
  EXPECT_TRUE(core.requests_of(REQ_CONNECT_REMOTE_ROOM).empty());
  // The fields show the current connection with its login.
  auto* login = dlg()->Find<CEditTS>(L"manage_remote_server_fill_data_login_edit");
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->GetText(), L"admin");
}

TEST_F(sessions, a_saved_local_session_named_last_becomes_the_connection) {
  core.module_message(MSG_SAVED_SESSIONS, SavedList(L"$_lfc_$", {SavedLocal()}));
  EXPECT_EQ(dlg()->connection().kind, session_kind_local);
  // The saved list says which connection to show, not that it is open. The session id comes later
  // with the connecting message.
  EXPECT_FALSE(dlg()->connection().HasSession());
}

TEST_F(sessions, an_auto_connecting_saved_room_is_sent_with_its_connection_message) {
  // The last-used name has no entry of its own in this list. The room must be sent all the same,
  // since its auto-connect does not depend on the connection chosen.
  core.module_message(MSG_SAVED_SESSIONS, SavedList(L"$_lfc_$", {SavedRoom(L"Far Room", L"secret", true)}));
  const auto sent = core.requests_of(REQ_CONNECT_REMOTE_ROOM);
  ASSERT_EQ(sent.size(), 1u);
  dovatrek_server_console_net::room_connect_info info;
  // The request carries a serialized protobuf message as a byte string under key 1. Its texts are
  // UTF-8, so the wide "Far Room" of the saved entry is compared as a narrow string here.
  ASSERT_TRUE(info.ParseFromString(sent[0].bag.Get(1).GetString()));
  EXPECT_EQ(info.room(), "Far Room");
  EXPECT_EQ(info.address(), "rooms.example");
  EXPECT_EQ(info.port(), 6010u);
  EXPECT_EQ(info.password(), "secret");
  EXPECT_TRUE(info.save_password());
  EXPECT_TRUE(info.auto_logon());
  CTreeRoomsItem far;
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_remote_room, L"Far Room", far));
  EXPECT_EQ(far.saved_password, L"secret");
  EXPECT_TRUE(far.save_password);
}

// Starts that trying again cannot mend are shown at once and not retried.
struct final_refusal {
  // The result code of the start, the text id the page state must keep for it, and the words that
  // must appear on the page.
  int32_t result;
  const wchar_t* text_id;
  const wchar_t* shown;
};
const final_refusal final_refusals[] = {
    {30, L"error_sdk_active_local_session_exists", L"--- Cannot connect to server. ---"},
    {31, L"error_sdk_local_link_untrusted", L"The local server link belongs to another account: not used."},
};

// gtest finds this overload by argument lookup and uses it in failure messages. Without it the
// struct would be printed as raw bytes, including pointer values that change between runs.
void PrintTo(const final_refusal& refusal, std::ostream* out) { *out << refusal.result; }

class final_refusals_at_start : public sessions, public ::testing::WithParamInterface<final_refusal> {};

TEST_P(final_refusals_at_start, show_their_text_and_open_nothing_more) {
  CParamBag list = SavedList(L"$_lfc_$", {SavedLocal()});
  // The result travels with the saved list, so the window learns of the failed start in the same
  // message that tells it which connection to show.
  list.Set(CParamValue(255, GetParam().result));
  core.module_message(MSG_SAVED_SESSIONS, list);
  EXPECT_EQ(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message, GetParam().text_id);
  EXPECT_EQ(text_of(L"manage_remote_server_fill_data_error_static"), GetParam().shown);
  // Five seconds is five times the retry interval, so a retry scheduled by mistake would have
  // fired by now.
  gui.advance(5000);
  EXPECT_EQ(opens(), 0);
}

// The tests are named by their result code, 30 and 31. gtest requires these names to be unique and
// to hold only letters, digits and underscores, so a negative code or a repeated one could not be
// added as it is.
INSTANTIATE_TEST_SUITE_P(codes, final_refusals_at_start, ::testing::ValuesIn(final_refusals),
                         [](const auto& info) { return std::to_string(info.param.result); });

TEST_F(sessions, a_retry_refused_by_the_owner_check_is_reported_at_once) {
  CParamBag refused;
  refused.Set(CParamValue(255, uint32_t{31}));
  // Prepares the reply to every open request the window makes. The start itself fails with 10,
  // which is retried, and the retry then gets 31, which is not.
  core.answer(REQ_OPEN_SESSION, refused);
  CParamBag list = SavedList(L"$_lfc_$", {SavedLocal()});
  list.Set(CParamValue(255, int32_t{10}));
  core.module_message(MSG_SAVED_SESSIONS, list);
  gui.advance(1000);
  EXPECT_EQ(opens(), 1);
  EXPECT_EQ(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message, L"error_sdk_local_link_untrusted");
  EXPECT_EQ(dlg()->reconnect_local(), 0);
  // Shows that the second refusal also stopped the timer: the count remains 1 well after further
  // retries would have been due.
  gui.advance(5000);
  EXPECT_EQ(opens(), 1);
}

TEST_F(sessions, a_refused_start_retries_five_times_a_second_then_reports_once) {
  CParamBag refused;
  refused.Set(CParamValue(255, uint32_t{10}));
  core.answer(REQ_OPEN_SESSION, refused);
  CParamBag list = SavedList(L"$_lfc_$", {SavedLocal()});
  list.Set(CParamValue(255, int32_t{10}));
  core.module_message(MSG_SAVED_SESSIONS, list);
  EXPECT_TRUE(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy());
  EXPECT_EQ(view(), L"server_options_manage_remote_server_connecting");
  // The first retry waits for the timer. Nothing is requested while the list is still being
  // handled.
  EXPECT_EQ(opens(), 0);
  for (int tick = 1; tick <= 6; ++tick) {
    // Stops one millisecond short and then completes the second, which pins the interval exactly.
    // In the first pass there are 0 requests at 999 ms and 1 at 1000 ms; the sixth comes at 6000
    // ms.
    gui.advance(999);
    EXPECT_EQ(opens(), tick - 1) << tick;
    gui.advance(1);
    EXPECT_EQ(opens(), tick) << tick;
    EXPECT_EQ(core.requests_of(REQ_OPEN_SESSION).back().bag.Get(2).GetByte(), session_kind_local);
  }
  // The sixth refusal is reported; no timer is left.
  EXPECT_EQ(dlg()->reconnect_local(), 0);
  EXPECT_EQ(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).message, L"error_sdk_local_server_not_started");
  EXPECT_FALSE(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy());
  EXPECT_EQ(view(), L"server_options_manage_remote_server_error");
  // After the report the count must stay at 6, so neither the timer nor the refusal itself may
  // start another round.
  gui.advance(5000);
  EXPECT_EQ(opens(), 6);
}

TEST_F(sessions, a_session_that_comes_up_during_the_retries_ends_them) {
  CParamBag list = SavedList(L"$_lfc_$", {SavedLocal()});
  list.Set(CParamValue(255, int32_t{10}));
  core.module_message(MSG_SAVED_SESSIONS, list);
  // The session arrives before the first tick. The tick at one second must notice it and end the
  // retries, otherwise the window would open a second session beside the working one.
  give_session(local_id, session_kind_local);
  gui.advance(1000);
  EXPECT_EQ(opens(), 0);
  gui.advance(3000);
  EXPECT_EQ(opens(), 0);
}

TEST_F(sessions, the_cancel_button_stops_the_retries) {
  CParamBag list = SavedList(L"$_lfc_$", {SavedLocal()});
  list.Set(CParamValue(255, int32_t{10}));
  core.module_message(MSG_SAVED_SESSIONS, list);
  // Lets the window finish laying out the connecting view, so that the Cancel button is in place
  // before it is clicked.
  gui.pump();
  click(L"manage_remote_server_connecting_cancel_button");
  // Cancel has to undo both halves of the waiting state: the flag that drives the retries and the
  // busy page. The form then comes back without an error, because the owner chose to stop.
  EXPECT_EQ(dlg()->reconnect_local(), 0);
  EXPECT_FALSE(dlg()->GetPageState(PAGE_MANAGE_REMOTE_SERVER).IsBusy());
  EXPECT_EQ(view(), L"server_options_manage_remote_server_fill_data");
  gui.advance(3000);
  EXPECT_EQ(opens(), 0);
}

}  // namespace
}  // namespace pls
