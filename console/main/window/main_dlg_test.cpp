// The main window's frame: what its creation sets up (bindings, trees, banner, save boxes, icons,
// keyboard shortcuts), the banner's buttons, closing to the tray, the window menu's About and Exit, the
// queries it answers, and its end on the shell's action thread.
#include "console/main/window/main_dlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "console/core/room_messages.h"
#include "console/engine/action_queue.h"
#include "console/gui/base/handle_ids.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/menus/win_menus.h"
#include "console/gui/window/clipboard.h"
#include "console/gui/window/gui_layer.h"
#include "console/main/factories/control_factories.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/testing/loop_steps.h"

namespace pls {
namespace {

using frame_test = testing::main_window_fixture;

// Numbers the values from 1 in list order: a control takes an odd key and its parameter the even
// key after it. Two pairs fill keys 1 to 4, with the second control at 3 and its parameter at 4.
CParamBag pairs(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> list) {
  CParamBag b;
  int key = 1;
  for (const auto& [control, parameter] : list) {
    b.Set(CParamValue(key++, control));
    b.Set(CParamValue(key++, parameter));
  }
  return b;
}

TEST_F(frame_test, the_skins_bindings_are_kept_once_each) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->bindings().size(), 41u);
  // A pair whose control or parameter is bound already is dropped; a new pair is kept.
  const auto& first = *dlg->bindings().begin();
  // The first two pairs each reuse one half of a pair already bound, so a clash on either side
  // alone is enough to drop a pair. The third shares neither half and goes in.
  dlg->AddBindings(pairs({{first.first.c_str(), L"another_parameter"},
                          {L"another_control", first.second.c_str()},
                          {L"new_control", L"new_parameter"}}));
  // Three pairs were offered and one was kept: 41 + 1 = 42.
  EXPECT_EQ(dlg->bindings().size(), 42u);
  EXPECT_EQ(dlg->bindings().count({L"new_control", L"new_parameter"}), 1u);
  EXPECT_EQ(dlg->bindings().count({first.first, L"another_parameter"}), 0u);
}

TEST_F(frame_test, a_bindings_bag_with_repeats_keeps_the_first_pair) {
  // Taken in order: a_check/key_a goes in; a_check/key_b is dropped for its control; b_edit/key_a
  // is dropped for its parameter; c/key_c goes in. Two of the four pairs remain.
  const CParamBag own =
      pairs({{L"a_check", L"key_a"}, {L"a_check", L"key_b"}, {L"b_edit", L"key_a"}, {L"c", L"key_c"}});
  // Has to be set before open(), because the window takes its bindings while it is being created.
  // The shell is given a pointer, so the bag must stay alive while the window is made.
  shell.bindings = &own;
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  const std::set<std::pair<std::wstring, std::wstring>> expected{{L"a_check", L"key_a"}, {L"c", L"key_c"}};
  EXPECT_EQ(dlg->bindings(), expected);
}

TEST_F(frame_test, creation_sets_tree_rows_save_boxes_page_and_icons) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  ASSERT_NE(dlg->GetRoomTree(), nullptr);
  ASSERT_NE(dlg->GetUsersTree(), nullptr);
  // The height is asked of the native tree control itself, so this checks what the control uses
  // and not a value stored beside it.
  EXPECT_EQ(::SendMessageW(dlg->GetRoomTree()->GetHwnd(), TVM_GETITEMHEIGHT, 0, 0), 18);
  EXPECT_EQ(::SendMessageW(dlg->GetUsersTree()->GetHwnd(), TVM_GETITEMHEIGHT, 0, 0), 18);
  for (const wchar_t* name :
       {L"add_room_fill_data_save_password_chek", L"add_remote_room_fill_data_save_password_chek"}) {
    auto* box = dlg->Find<CButtonTS>(name);
    ASSERT_NE(box, nullptr) << name;
    EXPECT_TRUE(box->GetCheck()) << name;
  }
  EXPECT_EQ(dlg->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  // The state before any connection: session id -1 stands for no session, the same value the room
  // query gives for a room it does not find.
  EXPECT_EQ(dlg->connection().kind, 0);
  EXPECT_EQ(dlg->connection().session_id, -1);
  EXPECT_EQ(dlg->connection().port, 6005);
  EXPECT_EQ(dlg->not_busy(), 1);
  // WM_GETICON gives 0 when no icon was set on the window, so the big and the small icon are
  // checked separately.
  EXPECT_NE(::SendMessageW(window(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(::SendMessageW(window(), WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_NE(dlg->GetRightBar(), nullptr);
  EXPECT_NE(dlg->GetStatesBar(), nullptr);
  EXPECT_NE(dlg->GetSettingsBar(), nullptr);
}

TEST_F(frame_test, the_banner_follows_the_stored_setting_and_its_close_button_stores_it) {
  struct banner_case {
    int stored;
    const wchar_t* state;
  } cases[] = {{0, main_states::banner_with_close}, {1, main_states::no_banner}, {7, main_states::banner_with_close}};
  // The setting is read while the window is created, so each stored value needs a window of its
  // own. Of the values tried, 1 hides the banner, while 0 and 7 both show it.
  for (const auto& c : cases) {
    CParamBag stored;
    stored.Set(CParamValue(1, static_cast<int32_t>(c.stored)));
    core.answer_query(QUERY_HIDE_BANNER, stored);
    CMainDlg* dlg = open();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetLayoutState(), c.state) << c.stored;
    // The module builds no second window while it still holds one, so quit must come before the
    // next open(). Pumping then gives the loop a turn to release the old window object.
    shell.SendMessage(bus_quit, 0, nullptr);
    gui.pump();
  }

  // With no stored answer at all the banner is shown, as it is for a stored 0.
  core.forget_query(QUERY_HIDE_BANNER);
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->GetLayoutState(), main_states::banner_with_close);
  IObjectTS* close = dlg->FindChild(L"down_bar_close_button");
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(::IsWindowVisible(close->GetHwnd()));
  // Forgets what the core module heard while the window was created, so that the count below
  // covers the click alone.
  core.clear();
  RECT r{};
  ::GetClientRect(close->GetHwnd(), &r);
  gui.click(close->GetHwnd(), r.right / 2, r.bottom / 2);
  pump_loop();
  const auto stored = core.queries_of(QUERY_SET_HIDE_BANNER);
  ASSERT_EQ(stored.size(), 1u);
  // The button stores 1, the value that gave the state without a banner in the table above, so the
  // next start leaves the banner out too.
  EXPECT_EQ(stored[0].bag.Get(1).GetInt(), 1);
  EXPECT_EQ(dlg->GetLayoutState(), main_states::no_banner);
  EXPECT_FALSE(::IsWindowVisible(close->GetHwnd()));
}

// The colours down the left edge of `h`'s frame, read back from the window's picture.
std::vector<COLORREF> left_edge(HWND h) {
  RECT r{};
  ::GetWindowRect(h, &r);
  // A window DC covers the frame as well as the client area and has its origin at the window's top
  // left corner, so x = 0 is the outermost column of the border. A client DC would start inside
  // the border and miss it.
  HDC dc = ::GetWindowDC(h);
  std::vector<COLORREF> column;
  // Two rows are left out at each end, where the top and bottom edges cross the left one. A window
  // 100 pixels high gives 96 colours, and index 0 is row 2.
  for (int y = 2; y < r.bottom - r.top - 2; ++y) column.push_back(::GetPixel(dc, 0, y) & 0xFFFFFF);
  ::ReleaseDC(h, dc);
  return column;
}

TEST_F(frame_test, closing_the_banner_draws_the_room_trees_frame_down_to_its_new_bottom) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  ASSERT_EQ(dlg->GetLayoutState(), main_states::banner_with_close);
  // Paints the tree at its old height first. Without this there would be no old bottom edge on the
  // screen that could be left behind when the tree grows.
  gui.pump();
  HWND tree = dlg->GetRoomTree()->GetHwnd();
  // The check rests on the tree having a sunken border; without this style column 0 would not be a
  // frame edge.
  ASSERT_NE(::GetWindowLongW(tree, GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
  RECT before{};
  ::GetWindowRect(tree, &before);
  IObjectTS* close = dlg->FindChild(L"down_bar_close_button");
  ASSERT_NE(close, nullptr);
  RECT r{};
  ::GetClientRect(close->GetHwnd(), &r);
  gui.click(close->GetHwnd(), r.right / 2, r.bottom / 2);
  pump_loop();
  gui.pump();
  RECT after{};
  ::GetWindowRect(tree, &after);
  ASSERT_GT(after.bottom, before.bottom) << "the tree takes the banner's place";
  // A sunken edge is one colour down its whole length: no stale strip where the banner was.
  const std::vector<COLORREF> edge = left_edge(tree);
  ASSERT_FALSE(edge.empty());
  for (size_t y = 0; y < edge.size(); ++y) ASSERT_EQ(edge[y], edge.front()) << "row " << y + 2;
}

TEST_F(frame_test, the_caption_bar_leaves_the_title_to_the_skins_header_and_keeps_it_for_the_window_manager) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  gui.pump();
  // WS_CAPTION is made of two style bits, so the masked style is compared with the whole value. A
  // test for non-zero would also pass for a window with a border and no caption.
  ASSERT_EQ(::GetWindowLongW(window(), GWL_STYLE) & WS_CAPTION, static_cast<LONG>(WS_CAPTION));
  wchar_t title[64] = {};
  ::GetWindowTextW(window(), title, 64);
  // The window text is still set although the caption bar does not draw it, since the window
  // manager reads the title from there.
  EXPECT_NE(std::wstring(title), L"");
  RECT frame{}, client{};
  ::GetWindowRect(window(), &frame);
  ::GetClientRect(window(), &client);
  POINT origin{0, 0};
  ::ClientToScreen(window(), &origin);
  // The caption bar, above the client area, left of its boxes: one colour, no text.
  HDC dc = ::GetWindowDC(window());
  // Rows of the caption bar in window coordinates. If the client area starts 30 pixels below the
  // window's top, bottom is 29 and the loop below looks at rows 4 to 27, clear of the edges.
  const int top = 2, bottom = static_cast<int>(origin.y - frame.top) - 1;
  ASSERT_GT(bottom - top, 8);
  // One pixel near the lower left of the bar gives the background colour. Any drawn letter would
  // differ from it and be counted in other.
  const COLORREF bar = ::GetPixel(dc, 4, bottom - 2);
  int other = 0;
  for (int y = top + 2; y < bottom - 1; ++y)
    for (int x = 4; x < client.right / 2; ++x) other += ::GetPixel(dc, x, y) != bar;
  ::ReleaseDC(window(), dc);
  EXPECT_EQ(other, 0);
}

// The header under the caption bar carries the title users grab: a drag there moves the window as a drag
// of the caption bar does, and a drag below it moves nothing.
TEST_F(frame_test, the_skins_header_drags_the_window_as_the_caption_bar_does) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  gui.pump();
  RECT client{};
  ::GetClientRect(window(), &client);
  POINT origin{0, 0};
  ::ClientToScreen(window(), &origin);
  RECT frame{};
  ::GetWindowRect(window(), &frame);
  // Negative, because client coordinates start below the caption. With a client area 30 pixels
  // below the window's top this is -30 + 4 = -26, a point 4 pixels inside the window.
  const int caption_y = static_cast<int>(frame.top - origin.y) + 4;  // in the caption bar, above the client
  const struct {
    const char* where;
    POINT at;  // client coordinates
    bool moves;
  } rows[] = {
      {"caption bar", {40, caption_y}, true},
      {"the title in the header", {40, 20}, true},
      {"the header right of the title", {static_cast<int>(client.right) - 120, 30}, true},
      {"the panel below the header", {static_cast<int>(client.right) / 2, 300}, false},
  };
  // The window is not put back between rows. That does no harm, because the points are relative to
  // the client area and the rectangle before the drag is read anew for each row.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.where);
    RECT before{};
    ::GetWindowRect(window(), &before);
    gui.move(window(), r.at.x, r.at.y);
    gui.press(window(), r.at.x, r.at.y);
    // The window follows the pointer: positions are taken against the window where it stands now.
    POINT screen{r.at.x + 30, r.at.y + 20};
    ::ClientToScreen(window(), &screen);
    gui::input_mouse_move(screen);
    gui.pump();
    // Ends the drag, so that the next row does not start with the button still held down.
    gui::input_mouse_button(WM_LBUTTONUP, screen);
    gui.pump();
    RECT after{};
    ::GetWindowRect(window(), &after);
    EXPECT_EQ(after.left - before.left, r.moves ? 30 : 0);
    EXPECT_EQ(after.top - before.top, r.moves ? 20 : 0);
  }
}

TEST_F(frame_test, the_banners_second_link_opens_the_languages_address) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  IObjectTS* link = dlg->FindChild(L"down_bar_link_2_button");
  ASSERT_NE(link, nullptr);
  ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(link->GetCtrlId(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(link->GetHwnd()));
  // The expected address is read from the skin's own strings, so the test holds whichever language
  // the skin was loaded in.
  const std::wstring* address = shell.GetSkinEngine()->FindString(L"link_banner_more");
  ASSERT_NE(address, nullptr);
  ASSERT_EQ(shell.urls.size(), 1u);
  EXPECT_EQ(shell.urls[0], *address);
}

TEST_F(frame_test, close_asks_the_shell_to_hide_and_keeps_the_window) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  ::SendMessageW(window(), WM_CLOSE, 0, 0);
  pump_loop();
  // The default handling of WM_CLOSE destroys the window, so the window must take the message
  // itself and turn it into one call to the shell.
  EXPECT_EQ(shell.show_main_dialog_calls, 1);
  EXPECT_TRUE(::IsWindow(window()));
  EXPECT_EQ(main_module->window(), dlg);
}

TEST_F(frame_test, the_window_menu_holds_about_and_exit_which_the_shells_window_carries_out) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  // Stands in for the shell's own window, which is where the commands from the window menu are
  // expected to arrive.
  HWND hidden = gui::testing::create_test_window(WS_POPUP, 0, 0, 10, 10);
  shell.hidden_window = hidden;
  // FALSE asks for the menu in use. TRUE would reset it to the standard one and lose the added
  // entries.
  HMENU menu = ::GetSystemMenu(window(), FALSE);
  ASSERT_NE(menu, nullptr);
  const int count = ::GetMenuItemCount(menu);
  ASSERT_GE(count, 3);
  // The entries are counted from the end, so the number of standard entries above them does not
  // matter: About is second to last and Exit is last.
  EXPECT_EQ(::GetMenuItemID(menu, count - 2), static_cast<UINT>(main_codes::window_menu_about));
  EXPECT_EQ(::GetMenuItemID(menu, count - 1), static_cast<UINT>(main_codes::window_menu_exit));
  wchar_t text[64] = {};
  ::GetMenuStringW(menu, count - 1, text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text), *shell.GetSkinEngine()->FindString(L"str_menu_exit"));
  ::GetMenuStringW(menu, count - 2, text, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(text), *shell.GetSkinEngine()->FindString(L"str_menu_about"));

  // Alt+Space opens it; Up and Enter pick the last entry, Exit.
  gui::testing::message_spy spy;
  ::SetFocus(window());
  // Alt goes down before Space and comes up after it, so Space is pressed and released while Alt
  // is held.
  for (int vk : {VK_MENU, VK_SPACE}) gui::input_key(vk, true);
  for (int vk : {VK_SPACE, VK_MENU}) gui::input_key(vk, false);
  for (int vk : {VK_UP, VK_RETURN}) {
    gui::input_key(vk, true);
    gui::input_key(vk, false);
  }
  pump_loop();
  // About chosen as a system command.
  ::SendMessageW(window(), WM_SYSCOMMAND, main_codes::window_menu_about, 0);
  pump_loop();
  std::vector<WPARAM> commands;
  for (const auto& m : spy.only({WM_COMMAND}))
    if (m.hwnd == hidden) commands.push_back(m.wParam);
  // The order shows which is which: Exit was picked first from the keyboard and gives 31100, then
  // About was sent and gives 31200.
  EXPECT_EQ(commands, (std::vector<WPARAM>{31100, 31200}));
  // The frame's own commands go on as before.
  ::SendMessageW(window(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(::IsIconic(window()));
  ::SendMessageW(window(), WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(::IsWindow(window()));
  ::DestroyWindow(hidden);
}

TEST_F(frame_test, shortcuts_typed_into_an_edit_become_commands_and_only_ctrl_a_selects_its_text) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  // Any edit of the manage-remote-server page's fill-in view.
  ASSERT_NE(dlg->GetRightBar(), nullptr);
  dlg->GetRightBar()->SetLayoutState(L"server_options_manage_remote_server_fill_data", TRUE, FALSE);
  CEditTS* edit = nullptr;
  // Takes the first edit in the registry that has a window and is visible, because an edit on a
  // hidden page could not receive the focus and the keys.
  for (IObjectTS* e : dlg->registry().sequence())
    if (auto* candidate = dynamic_cast<CEditTS*>(e); candidate && candidate->GetHwnd() && candidate->IsVisible()) {
      edit = candidate;
      break;
    }
  ASSERT_NE(edit, nullptr);
  edit->SetText(L"keep");
  ::SetFocus(edit->GetHwnd());
  ::SendMessageW(edit->GetHwnd(), EM_SETSEL, 4, 4);
  ASSERT_EQ(::GetFocus(), edit->GetHwnd());
  struct shortcut {
    int modifier;
    int key;
    int command;
  } cases[] = {{VK_MENU, 'X', main_codes::command_alt_x},
               {VK_CONTROL, 'S', main_codes::command_ctrl_s},
               {VK_CONTROL, 'A', main_codes::command_ctrl_a}};
  // Ctrl+A has to stay last. It leaves characters 0 to 4 selected, while the other rows expect the
  // caret still at 4, where it was put before the loop.
  for (const auto& c : cases) {
    // Emptied for each row, so that text found there afterwards must come from this row's
    // shortcut.
    gui::put_selection(gui::selection_kind::primary, L"");
    gui::testing::message_spy spy;
    gui::input_key(c.modifier, true);
    // The modifier is handled before the key follows, so it already counts as down when the key is
    // looked at.
    pump_loop();
    testing::press_key(loop, c.key);
    gui::input_key(c.modifier, false);
    pump_loop();
    std::vector<WORD> commands;
    for (const auto& m : spy.only({WM_COMMAND}))
      if (m.hwnd == window()) commands.push_back(LOWORD(m.wParam));
    EXPECT_EQ(commands, std::vector<WORD>{static_cast<WORD>(c.command)}) << c.command;
    // The shortcut's letter must not reach the edit as typed text, nor may the selected text be
    // replaced by it.
    EXPECT_EQ(edit->GetText(), L"keep") << c.command;
    EXPECT_TRUE(::IsWindow(window()));
    // Ctrl+A selects the edit's whole text; the other two leave the caret where it was.
    DWORD from = 0, to = 0;
    ::SendMessageW(edit->GetHwnd(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    const bool all = c.command == main_codes::command_ctrl_a;
    EXPECT_EQ(from, all ? 0u : 4u) << c.command;
    EXPECT_EQ(to, 4u) << c.command;
    // The text Ctrl+A selects is offered to other programs, as a selection with Shift+Home is.
    EXPECT_EQ(gui::get_selection(gui::selection_kind::primary), all ? L"keep" : L"") << c.command;
  }
}

TEST_F(frame_test, the_selection_query_answers_the_connections_header) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  // The connection is filled in by hand; the query reads these fields, so no session has to be
  // opened for it.
  dlg->connection().session_id = 12;
  dlg->connection().kind = 3;
  dlg->connection().name = L"$_rfc_host.example:6005";
  CParamBag q(QUERY_SELECTION);
  shell.SendMessage(bus_query, QUERY_SELECTION, &q);
  EXPECT_EQ(q.Get(1).GetInt(), 12);
  EXPECT_EQ(q.Get(2).GetByte(), 3);
  // The name is stored as wide text and comes back here as narrow text, while the kind under key 2
  // travels as a single byte.
  EXPECT_EQ(q.Get(3).GetString(), "$_rfc_host.example:6005");
}

TEST_F(frame_test, the_room_query_answers_the_trees_row_or_a_default_and_selects_nothing) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  CTreeRoomsTS* tree = dlg->GetRoomTree();
  ASSERT_NE(tree, nullptr);
  RoomInfoValues v;
  // Session id and kind are given different numbers, 3 and 4, so an answer that mixed them up
  // would show.
  v.session_id = 3;
  v.session_kind = 4;
  v.name = L"Lobby";
  v.address = L"host.example";
  v.port = 6010;
  v.state = room_state_online;
  v.user_count = 9;
  tree->AddRoom(v);

  CParamBag q(QUERY_ROOM_INFO);
  // The room is looked for by session kind under key 2 and name under key 3. The answer is written
  // into the same bag, from which the values are read back.
  q.Set(CParamValue(2, static_cast<uint8_t>(4)));
  q.Set(CParamValue(3, L"Lobby"));
  shell.SendMessage(bus_query, QUERY_ROOM_INFO, &q);
  const RoomInfoValues got = RoomMsgReadRoomValues(q);
  EXPECT_EQ(got.session_id, 3);
  EXPECT_EQ(got.state, room_state_online);
  EXPECT_EQ(got.user_count, 9);
  EXPECT_FALSE(tree->IsRoomSelected());

  CParamBag missing(QUERY_ROOM_INFO);
  missing.Set(CParamValue(2, static_cast<uint8_t>(4)));
  missing.Set(CParamValue(3, L"Elsewhere"));
  shell.SendMessage(bus_query, QUERY_ROOM_INFO, &missing);
  // A room that is not in the tree still gets a complete answer: session id -1 and the offline
  // state.
  EXPECT_EQ(RoomMsgReadRoomValues(missing).session_id, -1);
  EXPECT_EQ(RoomMsgReadRoomValues(missing).state, room_state_offline);
}

TEST_F(frame_test, the_popup_setting_is_asked_of_the_core_module) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  CParamBag on;
  // Key 3 carries the answer, 1 for on and 0 for off. Keys 1 and 2 carry the question: the session
  // kind and the room's name.
  on.Set(CParamValue(3, static_cast<uint8_t>(1)));
  core.answer_query(QUERY_POPUP_NOTIFICATION, on);
  EXPECT_TRUE(dlg->IsPopupEnabled(4, L"Lobby"));
  const auto asked = core.queries_of(QUERY_POPUP_NOTIFICATION);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].bag.Get(1).GetByte(), 4);
  EXPECT_EQ(asked[0].bag.Get(2).GetWString(), L"Lobby");
  CParamBag off;
  off.Set(CParamValue(3, static_cast<uint8_t>(0)));
  core.answer_query(QUERY_POPUP_NOTIFICATION, off);
  EXPECT_FALSE(dlg->IsPopupEnabled(2, L"Lobby"));
}

// The shell's own action queue behind PostAction.
class queued_shell : public testing::main_window_shell {
 public:
  // Started with the shell, so the queue is already running when the window posts its first
  // action.
  queued_shell() { queue.Start(); }
  void PostAction(ISelfDestroyerGUIEngine* action) override { queue.Post(action); }
  action_queue queue;
};

// Tells which thread deleted it.
class probe_dlg : public CMainDlg {
 public:
  probe_dlg(const CParamBag& d, IPLSEngine* e, std::promise<std::thread::id>* gone) : CMainDlg(d, e), gone_(gone) {}
  // This body runs before the base class destructor, so a ready future says that the deletion has
  // begun and on which thread, not that it has finished.
  ~probe_dlg() override { gone_->set_value(std::this_thread::get_id()); }

 private:
  std::promise<std::thread::id>* gone_;
};

TEST(main_dlg_end, after_its_window_is_destroyed_the_object_is_deleted_on_the_action_thread) {
  gui::testing::gui_driver gui;
  UseSkinControls();
  CMessageLoop loop;
  _Module.AddMessageLoop(&loop);
  {
    queued_shell shell;
    std::promise<std::thread::id> gone;
    // Nothing here deletes the object: it frees itself once its window is gone. The promise it
    // points to is a local of this block and has to outlive it.
    auto* dlg = new probe_dlg(shell.Description(main_codes::main_window_description), &shell, &gone);
    HWND h = dlg->CreateDialogWindow(nullptr, 0);
    ASSERT_TRUE(h);
    ::ShowWindow(h, SW_SHOWNORMAL);
    gui.pump();
    ::DestroyWindow(h);
    // The next turn of the loop gives back what it held in the GUI layer, then hands it over.
    gui.advance(100);
    // Zero before the deletion is waited for: by now the object has left the waiting list and
    // belongs to the action queue.
    EXPECT_EQ(WaitingForRelease(), 0);
    auto deleted = gone.get_future();
    // The limit turns an object that is never deleted into a failed test instead of one that
    // hangs.
    ASSERT_EQ(deleted.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(deleted.get(), std::this_thread::get_id());
    // The GUI thread goes on with windows of its own meanwhile.
    HWND other = gui::testing::create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100);
    gui.pump();
    ::DestroyWindow(other);
    // The queue is stopped while the shell and the promise still exist, since both are used by
    // work done on its thread.
    shell.queue.Stop();
  }
  // The loop lives on this function's stack, so the module has to forget it before the function
  // returns.
  _Module.RemoveMessageLoop();
}

}  // namespace
}  // namespace pls
