/*
 * Drives the main window's room and user menus by window messages and checks what comes out at
 * three points: the entries offered, the question asked and the request sent to the core. A test
 * selects a row, opens the menu so that the dialog copies that row, sends a command, and then
 * answers the question it raised. Opening a menu blocks until its loop ends, so the message that
 * closes it has to be posted beforehand. Later commands go on using the copied row until another
 * menu replaces it.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/menus/win_menus.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/tree_messages.h"
#include "console/main/trees/user_tree.h"
#include "console/main/window/room_actions.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/edit.h"

namespace pls {
namespace {

namespace bars = room_bar_names;
namespace commands = room_menu_commands;
using entries = std::vector<std::pair<int, bool>>;

// The window is started in the constructor, so each test begins with a running dialog. EXPECT is
// used there because the ASSERT macros return from the function, which a constructor does not
// allow.
struct room_menus : testing::main_window_fixture {
  room_menus() { EXPECT_TRUE(start()); }

  // On failure the test goes on with a default row; ASSERT cannot be used in a function that
  // returns a value.
  CTreeRoomsItem selected() {
    CTreeRoomsItem row;
    EXPECT_TRUE(dlg()->GetSelectedRoom(row));
    return row;
  }
  // A failed ASSERT leaves only this helper, not the test that called it. The pump lets the window
  // handle what the new text has set off before the test looks at it.
  void set_text(const wchar_t* name, const std::wstring& text) {
    auto* edit = dlg()->Find<CEditTS>(name);
    ASSERT_NE(edit, nullptr);
    edit->SetText(text.c_str());
    gui.pump();
  }
  // Sends what a menu choice would send, without opening a menu. The dialog therefore acts on the
  // row or user its last menu copied, which may be none.
  void command(int id) {
    ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
    gui.pump();
  }
  // The room menu opened and closed again with nothing chosen: the menu room is the selected row.
  void open_room_menu() {
    ::PostMessageW(child_window(main_names::room_tree), WM_CANCELMODE, 0, 0);
    // Key 2, the screen point, is all the dialog reads from this bag, so the tree's name can be
    // left out.
    CParamBag where;
    where.Set(CParamValue(2, point32{50, 50}));
    ::SendMessageW(window(), TRM_ROOM_CONTEXTMENU, reinterpret_cast<WPARAM>(&where), 0);
  }
  // A user put into the user tree and selected.
  void select_user(const std::wstring& nick) {
    // Adds the user as a change to the tree, then walks the top-level rows and selects them one by
    // one until the dialog's own GetSelectedUser reports the nick. Returning at that moment leaves
    // the right row selected for the menu.
    CTreeUsersTS* users = dlg()->GetUsersTree();
    ASSERT_NE(users, nullptr);
    CParamBag change;
    change.Set(CParamValue(1, nick));
    change.Set(CParamValue(2, uint8_t{0}));
    change.Set(CParamValue(3, uint32_t{0}));
    change.Set(CParamValue(4, uint32_t{0}));
    users->ApplyUserChange(change);
    HWND h = users->GetHwnd();
    HTREEITEM item = reinterpret_cast<HTREEITEM>(::SendMessageW(h, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    while (item) {
      CUserItem user;
      ::SendMessageW(h, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
      // The nick is read back through the tree control, so the check covers the same path
      // ShowUserMenu takes.
      if (users->GetSelectedUser(user) && user.nick == nick) return;
      item = reinterpret_cast<HTREEITEM>(::SendMessageW(h, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
    }
    FAIL() << "no row for the user";
  }
};

// edits_filled puts the same text into the sign-on password and both remote fields, so a row shows
// whether the fields matter for its kind at all.
struct menu_case {
  int32_t kind;
  int32_t state;
  bool edits_filled;
  entries expected;  // (command, disabled)
};

// Only session_kind_remote_room gets connect and disconnect; the local and remote kinds share sign
// on and sign off. The connecting rows expect the same entries as online ones. Remove is missing
// wherever a sign off is offered, but stays beside disconnect.
TEST_F(room_menus, the_room_menu_offers_by_kind_and_state) {
  const menu_case cases[] = {
      {session_kind_remote_room, room_state_offline, false, {{commands::connect, true}, {commands::remove, false}}},
      {session_kind_remote_room, room_state_offline, true, {{commands::connect, false}, {commands::remove, false}}},
      {session_kind_remote_room,
       room_state_connecting,
       false,
       {{commands::disconnect, false}, {commands::remove, false}}},
      {session_kind_remote_room, room_state_online, true, {{commands::disconnect, false}, {commands::remove, false}}},
      {session_kind_local, room_state_offline, false, {{commands::sign_on, true}, {commands::remove, false}}},
      {session_kind_local, room_state_offline, true, {{commands::sign_on, false}, {commands::remove, false}}},
      {session_kind_local, room_state_connecting, true, {{commands::sign_off, false}}},
      {session_kind_local, room_state_online, false, {{commands::sign_off, false}}},
      {session_kind_remote, room_state_online, true, {{commands::sign_off, false}}},
      {session_kind_remote, room_state_offline, true, {{commands::sign_on, false}, {commands::remove, false}}},
  };
  for (const menu_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " state " << c.state << " filled " << c.edits_filled);
    CTreeRoomsItem row;
    row.session_kind = c.kind;
    // The rows are handed straight to RoomMenuEntries and never enter the tree, so kind, state and
    // the edits are the only inputs.
    row.state = c.state;
    row.name = L"r";
    const wchar_t* text = c.edits_filled ? L"x" : L"";
    set_text(bars::password, text);
    set_text(bars::remote_address, text);
    set_text(bars::remote_password, text);
    EXPECT_EQ(dlg()->RoomMenuEntries(row), c.expected);
  }
  // One of the remote room's two fields is not enough.
  CTreeRoomsItem remote;
  set_text(bars::remote_address, L"h");
  set_text(bars::remote_password, L"");
  // No kind or state was set on this row. That connect is expected shows that a default row counts
  // as an offline remote room.
  EXPECT_EQ(dlg()->RoomMenuEntries(remote), (entries{{commands::connect, true}, {commands::remove, false}}));
}

// Reads the description back as the menu would: the outer bag holds the count in key 3 and the
// serialized entries in key 4.
TEST_F(room_menus, the_menu_description_carries_texts_pictures_and_flags) {
  const CParamBag d = ContextMenuDescription(&shell, {{commands::sign_on, true}, {commands::sign_off, false}});
  // The number is written out instead of menu_bag_popup, so a changed constant fails here.
  EXPECT_EQ(d.GetCode(), 51);
  EXPECT_EQ(d.Get(3).GetInt(), 2);
  CParamBag table;
  ASSERT_TRUE(table.Parse(d.Get(4).GetBytes()));
  EXPECT_EQ(table.Get(1).GetInt(), commands::sign_on);
  EXPECT_EQ(table.Get(2).GetWString(), L"Sign On");
  // A key of -1 is how Get reports a value that was not set. Sign on has no picture, so key 4 must
  // be absent and not just empty.
  EXPECT_EQ(table.Get(4).GetKey(), -1) << "no picture";
  EXPECT_EQ(table.Get(7).GetInt(), static_cast<int32_t>(MF_DISABLED));
  // The second entry starts after eight keys: 8 + 1 is its command, 8 + 2 its text, 8 + 4 its
  // picture and 8 + 7 its flags.
  EXPECT_EQ(table.Get(9).GetInt(), commands::sign_off);
  EXPECT_EQ(table.Get(10).GetWString(), L"Sign Out");
  EXPECT_FALSE(table.Get(12).GetWString().empty()) << "its picture";
  EXPECT_EQ(table.Get(15).GetInt(), 0);
}

// The menu's own loop: Down, Down and Enter choose the second entry, which comes back as its command.
TEST_F(room_menus, a_choice_in_the_menu_loop_arrives_as_its_command) {
  select_room(session_kind_remote_room, L"far", room_state_offline, -1);
  // With no address the first entry, connect, is disabled. The first Down still stops on it, so it
  // takes the second Down to reach remove.
  set_text(bars::remote_address, L"");
  HWND tree = child_window(main_names::room_tree);
  ASSERT_NE(tree, nullptr);
  ::SetFocus(tree);
  // The keys are queued before the menu opens, because the SendMessage below does not return until
  // the loop has ended. The loop then takes them from the queue.
  for (WPARAM vk : {VK_DOWN, VK_DOWN, VK_RETURN}) ::PostMessageW(tree, WM_KEYDOWN, vk, 0);
  // Ends the loop should the keys go astray.
  ::PostMessageW(tree, WM_CANCELMODE, 0, 0);
  CParamBag where;
  where.Set(CParamValue(1, std::wstring(main_names::room_tree)));
  where.Set(CParamValue(2, point32{100, 100}));
  ::SendMessageW(window(), TRM_ROOM_CONTEXTMENU, reinterpret_cast<WPARAM>(&where), 0);
  EXPECT_EQ(dlg()->popup_menu(), nullptr) << "freed when the loop ends";
  EXPECT_EQ(dlg()->menu_room().name, L"far");
  // The choice comes back as a command after the loop, so the question exists only once the queue
  // has been pumped.
  gui.pump();
  auto asked = questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].id, room_questions::remote_room_remove);
  EXPECT_EQ(asked[0].text, L"Do you really want to remove remote room far from list?");
  EXPECT_EQ(asked[0].attached.Get(3).GetWString(), L"far");

  // A null bag opens nothing.
  ::SendMessageW(window(), TRM_ROOM_CONTEXTMENU, 0, 0);
  // The count is still the one question from before, as PointOf refuses the null pointer.
  EXPECT_EQ(questions().size(), 1u);
}

// The Delete key leads to the same two questions as the menu's remove command, chosen by the kind
// of the selected room.
TEST_F(room_menus, delete_asks_the_remove_question_of_the_rooms_kind) {
  select_room(session_kind_local, L"alpha", room_state_offline, 5);
  key_in(main_names::room_tree, VK_DELETE);
  gui.pump();
  // Answered with no, so that the first question is out of the way before the second is asked.
  // questions() still lists it afterwards, hence the two below.
  answer(room_questions::room_remove, 2);
  select_room(session_kind_remote_room, L"far", room_state_offline, -1);
  key_in(main_names::room_tree, VK_DELETE);
  gui.pump();
  auto asked = questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].id, room_questions::room_remove);
  EXPECT_EQ(asked[0].text, L"Do you really want to delete room alpha from the server?");
  // A room question attaches session id, kind and name under keys 1 to 3. A user question orders
  // its bag differently, with the nick in key 1 and the room after it.
  EXPECT_EQ(asked[0].attached.Get(1).GetInt(), 5);
  EXPECT_EQ(asked[0].attached.Get(2).GetByte(), session_kind_local);
  EXPECT_EQ(asked[0].attached.Get(3).GetWString(), L"alpha");
  EXPECT_EQ(asked[1].id, room_questions::remote_room_remove);
  EXPECT_EQ(asked[1].attached.Get(2).GetByte(), session_kind_remote_room);
}

// Rooms, the room, its General tab, the room again, Delete: the click on the row already selected gave the
// tree the keyboard, and Delete asks to remove the room.
TEST_F(room_menus, delete_after_a_click_on_the_room_already_selected_asks_to_remove_it) {
  select_room(session_kind_local, L"Room3", room_state_offline, 5);
  click(L"settings_general_button");
  HWND tree = child_window(main_names::room_tree);
  ::SetFocus(child_window(L"settings_general_button"));
  pump_loop();
  // Without this check the test would prove nothing: the tree must have lost the keyboard before
  // the click can give it back.
  ASSERT_NE(::GetFocus(), tree);
  CTreeRoomsItem row = selected();
  ASSERT_EQ(row.name, L"Room3");
  // TVM_GETITEMRECT takes the item's handle in the first bytes of the rectangle it then fills, so
  // the handle is written there before the call.
  RECT line{};
  *reinterpret_cast<HTREEITEM*>(&line) = reinterpret_cast<HTREEITEM>(row.tree_item);
  ASSERT_TRUE(::SendMessageW(tree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&line)));
  // The height is the middle of the row's line, so the click hits the row wherever the tree has
  // placed it.
  gui.click(tree, 62, (line.top + line.bottom) / 2);  // on the room's name
  pump_loop();
  EXPECT_EQ(::GetFocus(), tree);
  EXPECT_EQ(selected().name, L"Room3");
  // The key goes in as input and not as a message to the tree, so it reaches whichever window has
  // the focus. That is what ties this step to the click.
  gui::input_key(VK_DELETE, true);
  pump_loop();
  gui::input_key(VK_DELETE, false);
  pump_loop();
  const auto asked = questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].id, room_questions::room_remove);
  EXPECT_EQ(asked[0].attached.Get(3).GetWString(), L"Room3");
}

TEST_F(room_menus, sign_out_and_disconnect_commands_ask_about_the_menu_room) {
  // The menu room as the menu left it.
  select_room(session_kind_remote_room, L"far", room_state_online, 9);
  ::PostMessageW(child_window(main_names::room_tree), WM_CANCELMODE, 0, 0);
  CParamBag where;
  where.Set(CParamValue(2, point32{50, 50}));
  ::SendMessageW(window(), TRM_ROOM_CONTEXTMENU, reinterpret_cast<WPARAM>(&where), 0);
  // Both commands follow a single menu. The second would not be offered for a remote room, but the
  // command handler does not look at the kind, and both must name the copied room.
  command(commands::disconnect);
  command(commands::sign_off);
  auto asked = questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].id, room_questions::disconnect);
  EXPECT_EQ(asked[0].attached.Get(1).GetInt(), 9);
  EXPECT_EQ(asked[1].id, room_questions::sign_off);
  EXPECT_EQ(asked[1].text, L"Do you really want to sign out room far?");
  EXPECT_TRUE(core.requests_of(REQ_DISCONNECT_SESSION).empty()) << "nothing before the answer";
}

// Sign on goes through SelectPageOrAsk first. While the apply button is enabled that asks about
// the settings, and the sign-on button must not be pressed.
TEST_F(room_menus, sign_on_from_the_menu_presses_the_button_after_the_apply_question) {
  select_room(session_kind_local, L"alpha", room_state_offline, 5);
  set_text(bars::password, L"secret");
  enable(L"settings_apply_button", true);
  command(commands::sign_on);
  EXPECT_NE(question(main_codes::sd_apply_settings), nullptr);
  EXPECT_TRUE(core.requests_of(REQ_SIGN_ON_ROOM).empty());
  // Answering with 0 must not carry the sign on through by itself; the test gives the command
  // again below.
  answer(main_codes::sd_apply_settings, 0);

  // With nothing left to apply the same command gets through to the button, and exactly one
  // request goes out.
  enable(L"settings_apply_button", false);
  command(commands::sign_on);
  auto sent = core.requests_of(REQ_SIGN_ON_ROOM);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bag.Get(3).GetWString(), L"secret");
}

// ---- Kick and ban ----

TEST_F(room_menus, kick_and_ban_send_the_nick_and_only_a_ban_its_flag) {
  select_room(session_kind_local, L"alpha", room_state_online, 5);
  CTreeRoomsItem alpha;
  ASSERT_TRUE(dlg()->GetSelectedRoom(alpha));
  dlg()->KickOrBanUsers(alpha, L"alice", 0);
  dlg()->KickOrBanUsers(alpha, L"eve", 1);
  auto sent = core.requests_of(REQ_KICK_BAN_USERS);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bag.Get(1).GetInt(), 5);
  EXPECT_EQ(sent[0].bag.Get(2).GetWString(), L"alpha");
  EXPECT_EQ(sent[0].bag.Get(3).GetWString(), L"alice");
  // A kick is told from a ban by the missing key, not by a zero in it.
  EXPECT_EQ(sent[0].bag.Get(4).GetKey(), -1);
  EXPECT_EQ(sent[1].bag.Get(3).GetWString(), L"eve");
  EXPECT_EQ(sent[1].bag.Get(4).GetByte(), 1);

  // A row without a session has nobody to kick.
  core.clear();
  // This row is in the tree and selected, yet its session id of -1 stops KickOrBanUsers before it
  // looks the room up.
  select_room(session_kind_remote_room, L"far", room_state_offline, -1);
  CTreeRoomsItem far;
  ASSERT_TRUE(dlg()->GetSelectedRoom(far));
  dlg()->KickOrBanUsers(far, L"alice", 1);
  EXPECT_TRUE(core.requests_of(REQ_KICK_BAN_USERS).empty());
}

TEST_F(room_menus, the_user_menu_asks_about_the_user_with_the_nick_attached) {
  select_room(session_kind_local, L"alpha", room_state_online, 5);
  select_user(L"mallory");
  ::PostMessageW(child_window(main_names::users_tree), WM_CANCELMODE, 0, 0);
  CParamBag where;
  where.Set(CParamValue(1, std::wstring(main_names::users_tree)));
  where.Set(CParamValue(2, point32{60, 60}));
  ::SendMessageW(window(), TRM_USER_NOTIFY, reinterpret_cast<WPARAM>(&where), 0);
  EXPECT_EQ(dlg()->menu_user().nick, L"mallory");
  // Both commands use the user copied by the one menu above. AskUserQuestion does not clear the
  // copy, so the second question names the same nick.
  command(commands::kick);
  command(commands::ban);
  auto asked = questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].id, room_questions::user_kick);
  EXPECT_EQ(asked[0].text, L"Do you really want to kick mallory?");
  EXPECT_EQ(asked[0].attached.Get(1).GetWString(), L"mallory");
  EXPECT_EQ(asked[1].id, room_questions::user_ban);
  EXPECT_EQ(asked[1].text, L"Do you really want to ban mallory?");
  EXPECT_TRUE(core.requests_of(REQ_KICK_BAN_USERS).empty()) << "nothing before the answer";
}

// The answers decide: yes kicks or bans the nick the question carried, no and the close box do nothing.
TEST_F(room_menus, only_a_yes_kicks_or_bans) {
  select_room(session_kind_local, L"alpha", room_state_online, 5);
  select_user(L"mallory");
  ::PostMessageW(child_window(main_names::users_tree), WM_CANCELMODE, 0, 0);
  CParamBag where;
  where.Set(CParamValue(2, point32{60, 60}));
  ::SendMessageW(window(), TRM_USER_NOTIFY, reinterpret_cast<WPARAM>(&where), 0);
  // 2 is the answer no and 0 the close box. Kick and ban are both tried with each, so four
  // questions must pass without a request.
  for (int answer_code : {2, 0}) {
    command(commands::kick);
    answer(room_questions::user_kick, answer_code);
    command(commands::ban);
    answer(room_questions::user_ban, answer_code);
  }
  EXPECT_TRUE(core.requests_of(REQ_KICK_BAN_USERS).empty());

  // No menu is opened again: the user copied at the start of the test still serves here. The
  // answer 1 is yes.
  command(commands::kick);
  answer(room_questions::user_kick, 1);
  command(commands::ban);
  answer(room_questions::user_ban, 1);
  auto sent = core.requests_of(REQ_KICK_BAN_USERS);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bag.Get(3).GetWString(), L"mallory");
  // The answer's handler has to keep the two questions apart: kick sends no key 4, ban sends it as
  // 1.
  EXPECT_EQ(sent[0].bag.Get(4).GetKey(), -1);
  EXPECT_EQ(sent[1].bag.Get(3).GetWString(), L"mallory");
  EXPECT_EQ(sent[1].bag.Get(4).GetByte(), 1);
}

// The answer acts on the room the question was about, whatever is selected when it comes, and on nothing
// once that room's row is gone.
TEST_F(room_menus, kick_and_ban_go_to_the_room_asked_about) {
  // remove_asked_room decides whether the row of the room in question is still there when the yes
  // arrives.
  struct answer_case {
    const char* what;
    bool remove_asked_room;
    bool expect_sent;
  } cases[] = {{"another room selected meanwhile", false, true}, {"the asked room removed meanwhile", true, false}};
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases share one window and core, so the request sent in the first would otherwise be
    // counted in the second.
    core.clear();
    // Both rooms have session id 5, so the session alone cannot tell them apart. The request has
    // to name the room that was asked about.
    add_room(session_kind_local, L"Room2", room_state_online, 5);
    select_room(session_kind_local, L"Lobby", room_state_online, 5);
    select_user(L"mallory");
    ::PostMessageW(child_window(main_names::users_tree), WM_CANCELMODE, 0, 0);
    CParamBag where;
    where.Set(CParamValue(2, point32{60, 60}));
    ::SendMessageW(window(), TRM_USER_NOTIFY, reinterpret_cast<WPARAM>(&where), 0);
    command(commands::ban);
    // The yes then finds no row for Lobby and sends nothing, although Room2 is selected and shares
    // its session.
    if (c.remove_asked_room) dlg()->GetRoomTree()->RemoveRoom(session_kind_local, L"Lobby");
    ASSERT_TRUE(dlg()->GetRoomTree()->SelectRoom(session_kind_local, L"Room2"));
    answer(room_questions::user_ban, 1);
    auto sent = core.requests_of(REQ_KICK_BAN_USERS);
    if (!c.expect_sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bag.Get(2).GetWString(), L"Lobby");
    EXPECT_EQ(sent[0].bag.Get(3).GetWString(), L"mallory");
  }
}

// Follows three commands from the row to the request. Sign out and disconnect need a menu opened
// first, so that the room is copied; the removal comes from the Delete key and works on the
// selected row.
TEST_F(room_menus, a_confirmed_sign_out_disconnect_and_remove_reach_the_core) {
  select_room(session_kind_local, L"alpha", room_state_online, 5);
  open_room_menu();
  command(commands::sign_off);
  answer(room_questions::sign_off, 1);
  ASSERT_EQ(core.requests_of(3201).size(), 1u);
  // The sign-out request carries the room's name in key 2, while the removal below has it in key
  // 3.
  EXPECT_EQ(core.requests_of(3201)[0].bag.Get(2).GetWString(), L"alpha");

  select_room(session_kind_remote_room, L"far", room_state_online, 9);
  open_room_menu();
  command(commands::disconnect);
  answer(room_questions::disconnect, 1);
  auto ended = core.requests_of(REQ_DISCONNECT_SESSION);
  ASSERT_EQ(ended.size(), 1u);
  // A disconnect is identified by its session id, here the 9 given to the row.
  EXPECT_EQ(ended[0].bag.Get(1).GetInt(), 9);

  select_room(session_kind_local, L"beta", room_state_offline, 5);
  key_in(main_names::room_tree, VK_DELETE);
  answer(room_questions::room_remove, 1);
  auto removed = core.requests_of(3196);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].bag.Get(3).GetWString(), L"beta");
}

}  // namespace
}  // namespace pls
