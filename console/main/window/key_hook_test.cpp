/*
 * Sends keys into the fixture's main window and checks which commands come out: button presses for
 * Ctrl+Tab, Enter and Delete, and accelerator commands for Alt+X, Ctrl+S and Ctrl+A. A test first
 * sets the state the answer depends on (session, selected room, page, layout, enabled buttons),
 * then sends the key and compares the recorded WM_COMMAND ids with the ids of named controls. The
 * state has to be set in that order, because showing a page or laying out the panel touches the
 * apply buttons that Enter depends on. Many cases come in pairs that differ in one condition, so
 * that an expected silence has a known cause.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "console/core/room_messages.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/edit.h"

namespace pls {
namespace {

using gui::testing::message_spy;

// Starts the window once per test and adds the helpers that turn "this key, with the focus here"
// into a list of command ids to compare.
struct key_hook : testing::main_window_fixture {
  // gtest's fatal assertions cannot be used in a constructor, so a failed start is recorded here
  // and the test body still runs.
  key_hook() {
    EXPECT_TRUE(start());
    apply_buttons(false);
  }
  // The pages' own loading leaves their apply buttons disabled until something changes.
  void apply_buttons(bool on) {
    // Both apply buttons are switched, whichever page is on view; a button the window does not
    // have is passed over.
    for (const wchar_t* name : {L"server_options_apply_button", L"settings_apply_button"})
      if (IObjectTS* c = child(name)) c->Enable(on ? TRUE : FALSE);
  }
  // The -1 for an unknown name can never equal a recorded id, which is a LOWORD and so 0 to 65535.
  // A misspelled name therefore fails the comparison instead of matching by chance.
  int id_of(const wchar_t* name) {
    IObjectTS* c = child(name);
    return c ? c->GetCtrlId() : -1;
  }
  // The right-hand panel as the room panel lays it out: its view and the settings bar's, the page's values
  // loaded (apply disabled).
  void room_view(const wchar_t* right, const wchar_t* settings = nullptr) {
    // Without a settings name only the right-hand view changes and the settings bar keeps the
    // layout it had.
    dlg()->GetRightBar()->SetLayoutState(right, TRUE, FALSE);
    if (settings) dlg()->GetSettingsBar()->SetLayoutState(settings, TRUE, FALSE);
    // Runs after the layouts, so a test that needs apply enabled must call apply_buttons(true)
    // after room_view, not before it.
    apply_buttons(false);
    gui.pump();
  }
  // The commands the hook posted to the main window while a key went in.
  std::vector<int> posted_by(const std::wstring& focus, int vk, std::initializer_list<int> modifiers = {}) {
    // The spy is set up before the key goes in and lives only for this call, so commands from
    // earlier set-up are not counted.
    message_spy spy;
    key_in(focus, vk, modifiers);
    std::vector<int> out;
    // Only commands posted to the main window itself count; one that is sent, or that goes to
    // another window, is left out. Ids are kept in order and with repeats, so comparing with a
    // one-element list also proves that the button was pressed once and not twice.
    for (const auto& m : spy.only({WM_COMMAND}))
      if (m.hwnd == window() && m.how == gui::delivery::posted) out.push_back(LOWORD(m.wParam));
    return out;
  }
  // A list rather than a bare id, to compare directly with what posted_by returns.
  std::vector<int> one(const wchar_t* name) { return {id_of(name)}; }
  static std::vector<int> none() { return {}; }
};

// ---- Ctrl+Tab ----

struct tab_case {
  // Page number as ShowPage takes it.
  int page;
  // Whether the window has a session when the key goes in; pages 4 and 8 appear with both values
  // because their answer depends on it.
  bool session;
  const wchar_t* next;  // null: nothing pressed
};

// Goes through a table of page, session and expected button. Page 4 with a session expects the
// server information button, while the same page without one expects no command at all.
TEST_F(key_hook, ctrl_tab_steps_through_the_pages_of_the_server_and_of_adding_rooms) {
  const tab_case cases[] = {
      {1, true, L"server_options_server_settings_button"},
      {2, true, L"server_options_remote_access_button"},
      {3, true, L"server_options_manage_remote_server_button"},
      {4, true, L"server_options_server_info_button"},
      {4, false, nullptr},
      {6, true, L"add_room_main_button"},
      {7, true, L"add_remote_room_main_button"},
      {8, true, L"create_new_room_main_button"},
      {8, false, nullptr},
  };
  for (const tab_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + (c.session ? " with session" : " without session"));
    // Id and kind change together, and before the page is shown, so that the page opens with the
    // session state of this case: 7 and local with a session, -1 and 0 without.
    dlg()->connection().session_id = c.session ? 7 : -1;
    dlg()->connection().kind = c.session ? session_kind_local : 0;
    dlg()->ShowPage(c.page, 1);
    apply_buttons(false);
    // Had the page not opened, an expected "nothing pressed" could pass for the wrong reason, so
    // the test stops here.
    ASSERT_EQ(dlg()->GetCurrentPage(), c.page);
    EXPECT_EQ(posted_by(L"main_servers_tree", VK_TAB, {VK_CONTROL}), c.next ? one(c.next) : none());
  }
  // Tab alone is the dialog's own.
  give_session();
  // With Ctrl held this page does post a command, so the silence below comes from the missing
  // modifier.
  dlg()->ShowPage(PAGE_SERVER_INFO, 1);
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_TAB), none());
}

// Uses three rooms to separate the conditions: a local one that is offline, a remote one that is
// offline and a remote one that is online. The local room steps through its tabs although it is
// offline; of the remote ones only the online room does.
TEST_F(key_hook, ctrl_tab_presses_the_next_room_settings_tab_only_for_a_room_that_has_settings) {
  give_session();
  add_room(session_kind_local, L"alpha", room_state_offline);
  add_room(session_kind_remote_room, L"far", room_state_offline);
  add_room(session_kind_remote_room, L"near", room_state_online);
  room_view(L"room_list_online", L"settings_general_common_online_pro");
  // The next tab depends on a group of pages, not on the page number plus one: 10 and 11 both lead
  // to the profile button, and 14, 15 and 16 all lead to the operator list. Page 19 leads back to
  // the general button.
  const struct {
    int page;
    const wchar_t* next;
  } pages[] = {{10, L"settings_profile_button"},
               {11, L"settings_profile_button"},
               {14, L"settings_operator_list_button"},
               {15, L"settings_operator_list_button"},
               {16, L"settings_operator_list_button"},
               {17, L"settings_ban_list_button"},
               {18, L"settings_message_of_the_day_button"},
               {19, L"settings_general_button"}};
  room_tree()->SelectRoom(session_kind_local, L"alpha");
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    dlg()->SetCurrentPage(p.page);
    // The button to be pressed has to show first; otherwise a missing command would say nothing
    // about the hook's choice.
    ASSERT_TRUE(::IsWindowVisible(child_window(p.next)));
    EXPECT_EQ(posted_by(L"main_servers_tree", VK_TAB, {VK_CONTROL}), one(p.next));
    // Lays the panel out afresh, so the next page starts from the same state whatever the posted
    // command did to it.
    room_view(L"room_list_online", L"settings_general_common_online_pro");
  }
  // A remote room has settings only while it is online.
  room_tree()->SelectRoom(session_kind_remote_room, L"far");
  // Page and layout are the same for "far" and "near" below; only the selected room differs.
  dlg()->SetCurrentPage(PAGE_ROOM_COMMON);
  room_view(L"room_list_online", L"settings_general_common_online_pro");
  // Makes sure that the silence belongs to the offline room and not to a selection that failed to
  // move.
  ASSERT_EQ(dlg()->GetSelectedRoomName(), L"far");
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_TAB, {VK_CONTROL}), none());
  room_tree()->SelectRoom(session_kind_remote_room, L"near");
  dlg()->SetCurrentPage(PAGE_ROOM_COMMON);
  room_view(L"room_list_online", L"settings_general_common_online_pro");
  ASSERT_EQ(dlg()->GetSelectedRoomName(), L"near");
  ASSERT_TRUE(::IsWindowVisible(child_window(L"settings_profile_button")));
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_TAB, {VK_CONTROL}), one(L"settings_profile_button"));
}

// Sends the same key on the same page twice, with synchronizing on and then off. The second half
// shows that the page would have stepped, so the first silence is due to synchronizing alone.
TEST_F(key_hook, ctrl_tab_does_nothing_while_synchronizing) {
  give_session();
  dlg()->ShowPage(PAGE_SERVER_INFO, 1);
  dlg()->SetSynchronizing(1, 1);
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_TAB, {VK_CONTROL}), none());
  dlg()->SetSynchronizing(0, 1);
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_TAB, {VK_CONTROL}), one(L"server_options_server_settings_button"));
}

// The local connect button, clicked, is disabled and then hidden with its page as the session comes up:
// the keyboard goes on to a control that shows, so Ctrl+Tab steps through the server's pages at once,
// with no click to give the window the focus again.
TEST_F(key_hook, ctrl_tab_steps_through_the_pages_right_after_a_local_connect) {
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  click(L"manage_remote_server_fill_data_local_pelorin_server_connect_button");
  // Exactly one request to open a session must have gone out; the core's answers to it are then
  // played by hand below.
  ASSERT_EQ(core.requests_of(REQ_OPEN_SESSION).size(), 1u);
  EXPECT_NE(::GetFocus(), nullptr) << "the disabled button left the focus nowhere";
  CParamBag header;
  // This header goes out as it is with the connecting notification and is copied as the base of
  // the logged-in one, so both name the same session, 7.
  RoomMsgPutHeaderW(header, 7, session_kind_local, L"$_lfc_$");
  core.notify(NTF_SESSION_CONNECTING, header);
  room_info_message_w lobby;
  lobby.session_id = 7;
  lobby.kind = session_kind_local;
  lobby.name = L"Lobby";
  lobby.state = room_state_online;
  // The bags are nested: the room's values are serialized under key 1 of the room list, and the
  // list in turn is serialized into the logged-in message. The list here holds the lobby alone.
  CParamBag room, rooms;
  RoomMsgPutRoomInfoW(room, lobby);
  rooms.Set(CParamValue(1, room.Serialize()));
  CParamBag logged_in = header;
  logged_in.Set(CParamValue(room_msg_key_address, rooms.Serialize()));
  core.notify(NTF_SESSION_LOGGED_IN, logged_in);
  gui.pump();
  ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_INFO);
  const HWND focus = ::GetFocus();
  // The keys below are not aimed at a control, so without a focus they would reach nothing and the
  // loop would fail for a less clear reason.
  ASSERT_NE(focus, nullptr) << "the focus went nowhere as the page switched";
  EXPECT_TRUE(::IsWindowVisible(focus) && ::IsWindowEnabled(focus));
  // Ctrl+Tab as the keyboard gives it, to whatever has the focus now.
  for (int page : {PAGE_SERVER_SETTINGS, PAGE_REMOTE_ACCESS, PAGE_MANAGE_REMOTE_SERVER, PAGE_SERVER_INFO}) {
    // Ctrl goes down before Tab and up after it, so that it is held at the moment Tab arrives.
    gui::input_key(VK_CONTROL, true);
    gui::input_key(VK_TAB, true);
    gui::input_key(VK_TAB, false);
    gui::input_key(VK_CONTROL, false);
    // The hook posts its command, so the message loop has to run before the page can change.
    pump_loop();
    gui.pump();
    // An enabled apply button marks a page as changed; it is cleared so that the next step leaves
    // an unchanged page.
    apply_buttons(false);
    EXPECT_EQ(dlg()->GetCurrentPage(), page);
  }
}

// ---- Enter ----

TEST_F(key_hook, enter_presses_the_pages_default_button_when_it_shows_and_is_enabled) {
  // On the settings and add-room pages the default button is tried both ways: pressed when ready,
  // left alone when it is disabled or hidden. The pages after them check which button is theirs.
  give_session();
  dlg()->ShowPage(PAGE_SERVER_SETTINGS, 1);
  apply_buttons(false);
  EXPECT_EQ(posted_by(L"server_settings_server_listening_edit", VK_RETURN), none());  // disabled
  // Nothing but the button's state differs from the key before, so this shows that the focus and
  // page were right and only the disabled button held Enter back.
  apply_buttons(true);
  EXPECT_EQ(posted_by(L"server_settings_server_listening_edit", VK_RETURN), one(L"server_options_apply_button"));

  dlg()->ShowPage(PAGE_REMOTE_ACCESS, 1);
  apply_buttons(true);
  EXPECT_EQ(posted_by(L"remote_access_user_name_edit", VK_RETURN), one(L"server_options_apply_button"));

  dlg()->ShowPage(PAGE_ADD_ROOM, 1);
  // Enabled directly, so the test does not depend on what the page's fields must hold first.
  enable(L"add_room_fill_data_add_room_button", true);
  EXPECT_EQ(posted_by(L"add_room_fill_data_room_name_edit", VK_RETURN), one(L"add_room_fill_data_add_room_button"));
  // Hidden (the page waits for its answer): not pressed.
  dlg()->SetPageBusy(PAGE_ADD_ROOM, true);
  // Shown again after the busy flag is set, so that the page takes the flag into account and hides
  // its button.
  dlg()->ShowPage(PAGE_ADD_ROOM, 1);
  EXPECT_FALSE(::IsWindowVisible(child_window(L"add_room_fill_data_add_room_button")));
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_RETURN), none());
  // Cleared again so that the busy state does not reach the checks that follow.
  dlg()->SetPageBusy(PAGE_ADD_ROOM, false);

  dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  enable(L"add_remote_room_fill_data_add_remote_room_button", true);
  EXPECT_EQ(posted_by(L"add_remote_room_fill_data_room_name_edit", VK_RETURN),
            one(L"add_remote_room_fill_data_add_remote_room_button"));

  // The manage-remote-server page has no default button of the hook's.
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_RETURN), none());
}

// Both keys meet the same page and the same enabled register button; only the focused field
// differs. Enter in the room name registers, while in the description it posts nothing.
TEST_F(key_hook, enter_in_the_room_description_does_not_register_the_room) {
  give_session();
  dlg()->ShowPage(PAGE_CREATE_ROOM, 1);
  enable(L"create_new_room_fill_data_register_button", true);
  EXPECT_EQ(posted_by(L"create_new_room_fill_data_room_name_edit", VK_RETURN),
            one(L"create_new_room_fill_data_register_button"));
  EXPECT_EQ(posted_by(L"create_new_room_fill_data_discribe_your_video_chat_room_edit", VK_RETURN), none());
}

// For the message of the day and the profile comments, Enter is sent from the long text and then
// from the room tree. The second key presses apply, which proves that the button was ready and
// that the focus alone kept the first key from it.
TEST_F(key_hook, enter_on_room_pages_applies_except_in_their_long_texts) {
  give_session();
  add_room(session_kind_local, L"alpha", room_state_online);
  room_tree()->SelectRoom(session_kind_local, L"alpha");

  dlg()->SetCurrentPage(PAGE_ROOM_MOTD);
  // Comes after SetCurrentPage and before the buttons are enabled, since room_view ends with apply
  // disabled.
  room_view(L"room_list_online", L"settings_message_of_the_day_online_pro");
  apply_buttons(true);
  ASSERT_TRUE(::IsWindowVisible(child_window(L"settings_massage_of_the_day_edit")));
  EXPECT_EQ(posted_by(L"settings_massage_of_the_day_edit", VK_RETURN), none());
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_RETURN), one(L"settings_apply_button"));

  dlg()->SetCurrentPage(PAGE_ROOM_PROFILE_COMMENTS);
  room_view(L"room_list_online", L"settings_profile_comments_enable_pro");
  apply_buttons(true);
  ASSERT_TRUE(::IsWindowVisible(child_window(L"settings_profile_comments_edit")));
  EXPECT_EQ(posted_by(L"settings_profile_comments_edit", VK_RETURN), none());
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_RETURN), one(L"settings_apply_button"));

  dlg()->SetCurrentPage(PAGE_ROOM_OPLIST);
  room_view(L"room_list_online", L"settings_operator_list_enable_pro");
  apply_buttons(true);
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_RETURN), one(L"settings_apply_button"));
  // The focus stays in the tree, so here the disabled button is the only reason for silence.
  apply_buttons(false);
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_RETURN), none());
}

// Sends Enter twice to the same combo. The first key finds the list open and only closes it; the
// second finds it closed and presses apply.
TEST_F(key_hook, enter_in_an_open_combo_list_picks_its_entry_and_presses_no_button) {
  give_session();
  add_room(session_kind_local, L"alpha", room_state_online);
  room_tree()->SelectRoom(session_kind_local, L"alpha");
  dlg()->SetCurrentPage(PAGE_ROOM_COMMON);
  room_view(L"room_list_online", L"settings_general_common_online_pro");
  apply_buttons(true);
  const wchar_t* combo = L"settings_general_common_talk_time_combo";
  ASSERT_TRUE(::IsWindowVisible(child_window(combo)));

  ::SendMessageW(child_window(combo), CB_SHOWDROPDOWN, TRUE, 0);
  // Without a list that is really open, the next check would not test the case at all.
  ASSERT_TRUE(::SendMessageW(child_window(combo), CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(posted_by(combo, VK_RETURN), none());
  EXPECT_FALSE(::SendMessageW(child_window(combo), CB_GETDROPPEDSTATE, 0, 0)) << "the list takes the key";
  // Closed, Enter applies as anywhere else on the page.
  EXPECT_EQ(posted_by(combo, VK_RETURN), one(L"settings_apply_button"));

  // On the create page Enter would register the room with the area the list still showed.
  dlg()->ShowPage(PAGE_CREATE_ROOM, 0);
  gui.pump();
  const wchar_t* area = L"create_new_room_fill_data_georaphic_area_most_of_your_users_combo";
  ASSERT_TRUE(child_window(area));
  ::SendMessageW(child_window(area), CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_EQ(posted_by(area, VK_RETURN), none());
}

// The focus stays in the password field throughout. While sign-on is enabled it wins over the
// page's apply button; once it is disabled, Enter falls through to apply.
TEST_F(key_hook, enter_in_the_room_panels_password_signs_on) {
  give_session();
  add_room(session_kind_local, L"alpha", room_state_offline);
  room_tree()->SelectRoom(session_kind_local, L"alpha");
  dlg()->SetCurrentPage(PAGE_ROOM_COMMON);
  room_view(L"room_list_offline_pro", L"settings_general_common_offline_pro");
  ASSERT_TRUE(::IsWindowVisible(child_window(L"states_offline_sign_on_button")));
  enable(L"states_offline_sign_on_button", true);
  EXPECT_EQ(posted_by(L"states_offline_password_edit", VK_RETURN), one(L"states_offline_sign_on_button"));
  // Disabled: the page's own apply instead.
  enable(L"states_offline_sign_on_button", false);
  apply_buttons(true);
  EXPECT_EQ(posted_by(L"states_offline_password_edit", VK_RETURN), one(L"settings_apply_button"));
}

// Covers both states of the connect button. Disabled, Enter posts nothing and at most moves the
// focus; enabled, it presses connect from either field.
TEST_F(key_hook, enter_in_the_remote_room_fields_connects_or_moves_to_the_other_field) {
  add_room(session_kind_remote_room, L"far", room_state_offline);
  room_tree()->SelectRoom(session_kind_remote_room, L"far");
  dlg()->SetCurrentPage(PAGE_ROOM_COMMON);
  // No settings layout is given, as only the right-hand panel matters for these fields.
  room_view(L"remote_room_list_offline");
  const wchar_t* address = L"remote_states_offline_room_address_edit";
  const wchar_t* password = L"remote_states_offline_password_edit";
  ASSERT_TRUE(::IsWindowVisible(child_window(L"remote_states_offline_connect_button")));

  // Not ready: a filled field hands the focus on; an empty one keeps it.
  enable(L"remote_states_offline_connect_button", false);
  ::SetWindowTextW(child_window(address), L"host:6005");
  EXPECT_EQ(posted_by(address, VK_RETURN), none());
  // The address holds "host:6005", so Enter passes the focus to the password; that field is empty
  // and keeps the focus on the next Enter.
  EXPECT_EQ(::GetFocus(), child_window(password));
  EXPECT_EQ(posted_by(password, VK_RETURN), none());
  EXPECT_EQ(::GetFocus(), child_window(password));

  enable(L"remote_states_offline_connect_button", true);
  EXPECT_EQ(posted_by(address, VK_RETURN), one(L"remote_states_offline_connect_button"));
  EXPECT_EQ(posted_by(password, VK_RETURN), one(L"remote_states_offline_connect_button"));
}

// ---- Delete ----

TEST_F(key_hook, delete_in_the_room_tree_removes_only_an_offline_row) {
  // Selects the online room first and the offline one second, with the same focus and key, so only
  // the room's state can explain the different result.
  give_session();
  add_room(session_kind_local, L"alpha", room_state_offline);
  add_room(session_kind_local, L"bravo", room_state_online);
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);

  room_tree()->SelectRoom(session_kind_local, L"bravo");
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_DELETE), none());
  room_tree()->SelectRoom(session_kind_local, L"alpha");
  // The removal is compared as a plain command number, not looked up from a button's name as in
  // the other tests.
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_DELETE), std::vector<int>{30014});
  // The removal asks first; the box is closed before the next key.
  ASSERT_EQ(shell.dialog_requests().size(), 1u);
  // Key 2 of the request holds the dialog's id, the same 1001 that the answer below has to name.
  EXPECT_EQ(shell.dialog_requests()[0].Get(2).GetInt(), 1001);
  answer(1001, 0);
  // Nothing selected: not the hook's.
  ::SendMessageW(room_tree()->GetHwnd(), TVM_SELECTITEM, TVGN_CARET, 0);
  // The cleared selection leaves the room page through the server options tab, posted.
  pump_loop();
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_DELETE), none());
  // Still one request in all: Delete without a selection has not asked a second time.
  EXPECT_EQ(shell.dialog_requests().size(), 1u);
}

// For the operator list, Delete is tried with the remove button enabled and then disabled, so it
// follows the button's state. The ban list then checks that its own remove button is the one
// pressed.
TEST_F(key_hook, delete_in_the_lists_presses_their_remove_buttons) {
  give_session();
  add_room(session_kind_local, L"alpha", room_state_online);
  room_tree()->SelectRoom(session_kind_local, L"alpha");

  dlg()->SetCurrentPage(PAGE_ROOM_OPLIST);
  room_view(L"room_list_online", L"settings_operator_list_enable_pro");
  enable(L"settings_operator_list_remove_button", true);
  EXPECT_EQ(posted_by(L"settings_operator_list_list", VK_DELETE), one(L"settings_operator_list_remove_button"));
  enable(L"settings_operator_list_remove_button", false);
  EXPECT_EQ(posted_by(L"settings_operator_list_list", VK_DELETE), none());

  dlg()->SetCurrentPage(PAGE_ROOM_BANLIST);
  room_view(L"room_list_online", L"settings_ban_list_online_pro");
  enable(L"settings_ban_list_pro_remove_button", true);
  EXPECT_EQ(posted_by(L"settings_ban_list_pro_list", VK_DELETE), one(L"settings_ban_list_pro_remove_button"));
  // The other list's key on this page is not the hook's.
  EXPECT_EQ(posted_by(L"main_servers_tree", VK_DELETE), none());
}

// ---- Shortcuts ----

std::wstring edit_text_of(HWND edit) {
  // The extra character is room for the terminator, and the resize cuts the string to what was
  // really copied. For "b" the length is 1, the buffer 2 and the result 1 character long.
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(edit)) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Start and end of the selection in characters; equal values mean a bare caret, so {1, 1} is a
// caret after the first character.
std::pair<DWORD, DWORD> selection_of(HWND edit) {
  DWORD from = 0, to = 0;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  return {from, to};
}

// Types one letter first, so that there is a text, a caret position, a page and a message count
// that the shortcuts could disturb, and compares all four afterwards.
TEST_F(key_hook, alt_x_and_ctrl_s_in_an_edit_become_commands_that_change_nothing) {
  const wchar_t* login = L"manage_remote_server_fill_data_login_edit";
  auto* edit = dlg()->Find<CEditTS>(login);
  ASSERT_NE(edit, nullptr);
  key_in(login, 'B');
  ASSERT_EQ(edit->GetText(), L"b");
  const int page = dlg()->GetCurrentPage();
  const size_t messages = shell.messages().size();
  const struct {
    int modifier;
    int vk;
    int command;
  } shortcuts[] = {{VK_MENU, 'X', 32003}, {VK_CONTROL, 'S', 32107}};
  for (const auto& s : shortcuts) {
    SCOPED_TRACE(s.command);
    // A new spy for each shortcut, so the second list cannot contain the first one's command.
    message_spy spy;
    key_in(login, s.vk, {s.modifier});
    std::vector<int> commands;
    // Unlike posted_by, this takes commands however they were delivered, as an accelerator's
    // command is sent and not posted.
    for (const auto& m : spy.only({WM_COMMAND}))
      if (m.hwnd == window()) commands.push_back(LOWORD(m.wParam));
    EXPECT_EQ(commands, std::vector<int>{s.command});
    // The caret still stands behind the one typed letter, with nothing selected.
    EXPECT_EQ(selection_of(child_window(login)), (std::pair<DWORD, DWORD>{1, 1}));
  }
  EXPECT_EQ(edit->GetText(), L"b");
  EXPECT_EQ(dlg()->GetCurrentPage(), page);
  EXPECT_EQ(shell.messages().size(), messages);  // no request, query or question
}

// Ctrl+A still goes through the window's accelerator (its command 32204), which now selects the focused
// edit's whole text, in a one-line field as in a long text, and changes nothing else.
TEST_F(key_hook, ctrl_a_selects_the_whole_text_of_the_focused_edit) {
  // Run once for a one-line field and once for a long text. A failed ASSERT inside leaves only
  // this lambda; the test goes on with its next step.
  const auto select_all = [&](const wchar_t* name, const wchar_t* text) {
    SCOPED_TRACE(std::string(name, name + wcslen(name)));
    HWND h = child_window(name);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(::IsWindowVisible(h));
    ::SetWindowTextW(h, text);
    ::SendMessageW(h, EM_SETSEL, 2, 2);
    // Taken after the text and caret are set, so that only the key itself can change the counts
    // compared at the end.
    const size_t messages = shell.messages().size();
    const int page = dlg()->GetCurrentPage();
    message_spy spy;
    key_in(name, 'A', {VK_CONTROL});
    std::vector<int> commands;
    // The window's commands (a control's notification names the control).
    for (const auto& m : spy.only({WM_COMMAND}))
      if (m.hwnd == window() && m.lParam == 0) commands.push_back(LOWORD(m.wParam));
    EXPECT_EQ(commands, std::vector<int>{32204});
    const std::pair<DWORD, DWORD> selected = selection_of(h);
    // The caret was placed at 2 with nothing selected, so a start of 0 and an end beyond 2 cannot
    // be left over from the set-up.
    EXPECT_EQ(selected.first, 0u);
    EXPECT_GT(selected.second, 2u);
    // What the edit's own select-all selects, the text unchanged.
    const std::wstring typed = edit_text_of(h);
    ::SendMessageW(h, EM_SETSEL, 0, -1);
    // The edit's own select-all serves as the measure, which avoids fixing a length for each text.
    // For "chief" both selections run from 0 to 5.
    EXPECT_EQ(selected, selection_of(h));
    EXPECT_EQ(edit_text_of(h), typed);
    EXPECT_EQ(dlg()->GetCurrentPage(), page);
    EXPECT_EQ(shell.messages().size(), messages);
  };
  // This field is tested before there is a session; the message of the day needs a selected room,
  // so the session and room are set up only afterwards.
  select_all(L"manage_remote_server_fill_data_login_edit", L"chief");

  give_session();
  add_room(session_kind_local, L"alpha", room_state_online);
  room_tree()->SelectRoom(session_kind_local, L"alpha");
  dlg()->SetCurrentPage(PAGE_ROOM_MOTD);
  room_view(L"room_list_online", L"settings_message_of_the_day_online_pro");
  // The line break makes sure that the selection goes past the first line.
  select_all(L"settings_massage_of_the_day_edit", L"first line\r\nsecond line");
}

}  // namespace
}  // namespace pls
