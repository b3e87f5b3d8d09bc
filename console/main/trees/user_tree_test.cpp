/*
 * Drives a CTreeUsersTS in a test host: user bags go in through the public methods, time and mouse
 * input are simulated, and the results are read from the control's rows, the pictures drawn and
 * the messages the parent received. List tests depend on the 200 ms timer, so they advance the
 * clock before looking. Mouse tests work out their points from a label's rectangle and the row
 * height, with the first row starting at y 0.
 */
#include "console/main/trees/user_tree.h"

#include <gtest/gtest.h>

#include "console/gui/menus/win_menus.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/gui_layer.h"
#include "console/main/testing/trees_testutil.h"
#include "console/main/trees/tree_checks.h"
#include "console/main/trees/tree_skin.h"

namespace pls {
namespace {

using testing::children_of;
using testing::user_change;
using testing::user_list;

// Bits are numbered from 0, so bit6 is 0x40. friend_bit and owner_bit change the tip only when
// role is set as well.
constexpr uint32_t camera = 0x2, female = 0x4, role = 0x8, friend_bit = 0x10, owner_bit = 0x20, bit6 = 0x40, bot = 0x80,
                   bit8 = 0x100, bit9 = 0x200, pro = 0x800;
constexpr int row_height = 18;

struct user_tree : ::testing::Test {
  user_tree() : tree(host.make_user_tree()) { host.add_pictures(); }

  std::vector<std::wstring> nicks() {
    std::vector<std::wstring> out;
    for (auto& [item, text] : children_of(tree->m_hWnd, TVI_ROOT)) out.push_back(text);
    return out;
  }
  HTREEITEM item_of(const std::wstring& nick) {
    for (auto& [item, text] : children_of(tree->m_hWnd, TVI_ROOT))
      if (text == nick) return item;
    return nullptr;
  }
  std::vector<std::wstring> pictures_on(int row) { return host.pictures_on(tree->m_hWnd, row); }
  // The x of a row's label, inside it.
  int label_x(HTREEITEM item) {
    RECT r{};
    TreeItemRect(tree->m_hWnd, item, r, true);
    return r.left + 3;
  }
  // Adds the user, or updates one already held, and expects success either way. A failed ASSERT
  // leaves only this helper, so the test goes on. The message narrows the nick character by
  // character, which suits the plain ASCII nicks used here.
  void add(const std::wstring& nick, uint32_t flags = 0, uint32_t gifts = 0, uint8_t age = 0) {
    ASSERT_EQ(tree->ApplyUserChange(user_change(nick, flags, gifts, age)), 1) << std::string(nick.begin(), nick.end());
  }

  // Declared before the tree, because the constructor makes the tree from the host and members are
  // built in this order and destroyed in reverse.
  testing::tree_host host;
  std::unique_ptr<CTreeUsersTS> tree;
};

TEST_F(user_tree, a_whole_list_goes_in_by_fifty_users_a_tick_from_its_end) {
  std::vector<CParamBag> users;
  // Counting from 1000 gives all the nicks four digits, so their text order is also their number
  // order.
  for (int i = 0; i < 120; ++i) users.push_back(user_change(L"user" + std::to_wstring(1000 + i)));
  EXPECT_EQ(tree->SetUserList(user_list(users)), 0);
  host.gui.pump();
  EXPECT_TRUE(tree->users().empty()) << "nothing before the timer";
  // The 120 users go in as 50, 50 and 20. The fourth tick finds a count of 0 and only stops the
  // timer, so it adds no users and posts no message.
  const size_t expected[] = {50, 100, 120, 120};
  for (size_t tick = 0; tick < 4; ++tick) {
    host.parent.clear();
    host.gui.advance(200);
    EXPECT_EQ(tree->users().size(), expected[tick]) << tick;
    EXPECT_EQ(host.parent.messages({TRM_USER_LIST_APPLIED}).size(), tick < 3 ? 1u : 0u) << tick;
  }
  EXPECT_EQ(nicks().front(), L"user1000");
  EXPECT_EQ(CheckUserTree(*tree), "");
}

TEST_F(user_tree, a_newer_list_replaces_what_is_still_waiting) {
  std::vector<CParamBag> first, second;
  for (int i = 0; i < 120; ++i) first.push_back(user_change(L"a" + std::to_wstring(1000 + i)));
  for (int i = 0; i < 10; ++i) second.push_back(user_change(L"b" + std::to_wstring(i)));
  tree->SetUserList(user_list(first));
  // One tick takes the last 50 of 120, a1119 down to a1070, and leaves 70 waiting.
  host.gui.advance(200);
  ASSERT_EQ(tree->users().size(), 50u);
  EXPECT_TRUE(tree->users().get<user_set::ByNick>().count(L"a1119")) << "taken from the end";
  EXPECT_FALSE(tree->users().get<user_set::ByNick>().count(L"a1000"));
  tree->SetUserList(user_list(second));
  host.gui.advance(200);
  // The second list fits in the first of these ticks; the other one would show leftovers of the
  // first list coming in.
  host.gui.advance(200);
  EXPECT_EQ(tree->users().size(), 60u) << "the rest of the first list was dropped; its inserted users stay";
}

TEST_F(user_tree, list_values_that_are_empty_count_and_bad_counts_stop) {
  // A count beyond what the bag holds is cut to the bag: the missing keys cost no ticks.
  for (int32_t count : {60, 2'000'000'000}) {
    tree->Clear();
    // The bag holds three values, the count and two users at keys 5 and 6, so both counts are cut
    // to 3. Uncut, a count of 60 would spend the first tick on keys 64 to 15 and reach neither
    // user.
    CParamBag list = user_list({user_change(L"one"), user_change(L"two")});
    list.Set(CParamValue(4, count));
    tree->SetUserList(list);
    host.parent.clear();
    host.gui.advance(200);
    EXPECT_EQ(tree->users().size(), 2u) << count;
    EXPECT_EQ(tree->pending().Get(4).GetInt(), 0) << count;
    // Five more timer periods, in which a timer still applying the list would post again.
    host.gui.advance(1000);
    EXPECT_EQ(host.parent.messages({TRM_USER_LIST_APPLIED}).size(), 1u) << count << ": nothing left to apply";
  }

  // A negative count stops the timer before any key is read. The largest int is cut to the two
  // values in the bag, so the key arithmetic starts from a small number.
  for (int32_t count : {-5, INT32_MAX}) {
    CParamBag odd = user_list({user_change(L"three")});
    odd.Set(CParamValue(4, count));
    tree->SetUserList(odd);
    host.gui.advance(200);
    EXPECT_EQ(CheckUserTree(*tree), "") << count;
  }
}

TEST_F(user_tree, users_are_listed_by_name_ignoring_case_with_leading_underscores_last) {
  // Added in the reverse of the expected order, so rows simply appended would fail: Bob and then
  // alice each have to go in at the top.
  add(L"_zed");
  add(L"Bob");
  add(L"alice");
  EXPECT_EQ(nicks(), (std::vector<std::wstring>{L"alice", L"Bob", L"_zed"}));
  // The exact search does not find BOB, so this takes the path of a new user, and the set's
  // display order turns it away because of Bob.
  EXPECT_EQ(tree->ApplyUserChange(user_change(L"BOB", 0, 0, 30)), 0) << "a nick NameLess cannot tell apart";
  EXPECT_EQ(tree->users().size(), 3u);
  EXPECT_EQ(CheckUserTree(*tree), "");
}

TEST_F(user_tree, changes_add_unknown_users_with_their_age_and_keep_a_known_users_age) {
  EXPECT_EQ(tree->ApplyUserChange(user_change(L"ann", female, 0, 31)), 1);
  // The age of 99 is sent on purpose: the user is known by now, so the flags and gift points
  // change while 31 stays.
  EXPECT_EQ(tree->ApplyUserChange(user_change(L"ann", female | camera, 50, 99)), 1);
  const CUserItem& ann = *tree->users().get<user_set::ByNick>().find(L"ann");
  EXPECT_EQ(ann.age, 31);
  EXPECT_EQ(ann.flags, female | camera);
  EXPECT_EQ(ann.gift_points, 50u);
}

TEST_F(user_tree, an_update_reinserts_a_row_only_when_its_place_changes) {
  add(L"alice");
  add(L"bob");
  tree->Tree().SelectItem(item_of(L"alice"));
  const HTREEITEM alice = item_of(L"alice");
  // The flags and points really differ, so this is not the early return for an unchanged user. The
  // top row has no previous sibling and its position is again TVI_FIRST, so it is repainted and
  // not inserted anew.
  add(L"alice", bit6, 7);
  EXPECT_EQ(item_of(L"alice"), alice) << "the first row keeps its item";
  EXPECT_EQ(tree->Tree().GetSelectedItem(), alice) << "and its selection";
  EXPECT_EQ(CheckUserTree(*tree), "");
}

TEST_F(user_tree, removing_users_moves_the_selection_only_off_a_removed_selected_row) {
  // Removals leave a, c, d, then a, c, then c. They cover a selected row with a next sibling, a
  // selected last row and an unselected row.
  for (const wchar_t* nick : {L"a", L"b", L"c", L"d"}) add(nick);
  tree->Tree().SelectItem(item_of(L"b"));
  EXPECT_EQ(tree->RemoveUser(L"b"), 1);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), item_of(L"c")) << "the next row";
  tree->Tree().SelectItem(item_of(L"d"));
  EXPECT_EQ(tree->RemoveUser(L"d"), 1);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), item_of(L"c")) << "the last row: the previous one";
  EXPECT_EQ(tree->RemoveUser(L"a"), 1);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), item_of(L"c")) << "an unselected row leaves the selection";
  EXPECT_EQ(tree->RemoveUser(L"zz"), 0);
  CUserItem user;
  ASSERT_EQ(tree->GetSelectedUser(user), 1);
  EXPECT_EQ(user.nick, L"c");
  tree->Clear();
  EXPECT_EQ(tree->GetSelectedUser(user), 0);
  EXPECT_TRUE(nicks().empty());
}

// The four digits of a status name are the kind, a fixed 0, the badge and the camera. For female
// with camera that is 2, 0, 1, 1; a bot shows kind 3 and no camera even with the camera bit set.
TEST_F(user_tree, status_and_gift_pictures_of_a_row) {
  const struct {
    uint32_t flags, gifts;
    std::vector<std::wstring> pictures;
  } cases[] = {
      {female | camera, 0, {L"status:2011"}},
      {0, 10, {L"vgift_star_y_16", L"status:1010"}},
      {0, 11, {L"vgift_star_b_16", L"status:1010"}},
      {bit8, 1000, {L"vgift_crown_16", L"status:1040"}},
      {bit8 | bit9, 1001, {L"vgift_flame_16", L"status:1000"}},
      {bit8 | bit6 | camera, 10000, {L"vgift_flame_16b", L"status:1001"}},
      {bot | camera | bit8, 10001, {L"vgift_flame_16g", L"status:3010"}},
  };
  for (const auto& c : cases) {
    tree->Clear();
    add(L"someone", c.flags, c.gifts);
    EXPECT_EQ(pictures_on(0), c.pictures) << std::hex << c.flags << " " << std::dec << c.gifts;
  }
  // Both pictures sit left of the label: status at label - height - 2, gift before it.
  pictures_on(0);
  RECT label{};
  TreeItemRect(tree->m_hWnd, item_of(L"someone"), label, true);
  const auto& draws = host.images.draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[1].x, label.left - row_height - 2);
  // The first row starts at 0 and the status picture is drawn one pixel below the row's top.
  EXPECT_EQ(draws[1].y, 1);
  // The host's gift picture is 10 wide, so its left edge is 18 + 10 + 4 = 32 pixels left of the
  // label.
  EXPECT_EQ(draws[0].x, label.left - row_height - 10 - 4);
}

TEST_F(user_tree, info_tips) {
  // Camera, role, gifts and age are all set to show that a bot's tip leaves them out.
  add(L"robo", bot | camera | role | owner_bit, 5, 40);
  add(L"ann", female | camera | role | owner_bit | pro, 0, 25);
  // Age 0 drops the age line, and the gift points add a last line of their own.
  add(L"ben", role | friend_bit, 10001, 0);
  add(L"cid", role);
  EXPECT_EQ(tree->BuildToolTipText(item_of(L"robo")), L"Status : Bot");
  EXPECT_EQ(tree->BuildToolTipText(item_of(L"ann")),
            L"Nickname : ann\nSex : Female\nCamera : Yes\nStatus : Owner\nAge : 25\nPro user : Yes");
  EXPECT_EQ(tree->BuildToolTipText(item_of(L"ben")),
            L"Nickname : ben\nSex : Male\nCamera : No\nStatus : Friend\nPro user : No\nVirtual Gifts : 10001 points");
  EXPECT_EQ(tree->BuildToolTipText(item_of(L"cid")),
            L"Nickname : cid\nSex : Male\nCamera : No\nStatus : Operator\nPro user : No");
  EXPECT_EQ(tree->BuildToolTipText(nullptr), L"Nickname : \nSex : Male\nCamera : No\nStatus : User\nPro user : No");

  // The notification's buffer takes what fits, ended.
  std::wstring buffer(20, L'#');
  NMTVGETINFOTIPW nm{};
  nm.hdr = NMHDR{tree->m_hWnd, 301, TVN_GETINFOTIPW};
  nm.pszText = buffer.data();
  // Sixteen characters hold 15 of text and the terminating null. "Nickname : ann" and its line
  // break are exactly 15, so the sex line is cut off and the four characters past the limit must
  // stay untouched.
  nm.cchTextMax = 16;
  nm.hItem = item_of(L"ann");
  // Sent to the parent, because a common control sends its notifications there.
  SendMessageW(host.parent.hwnd(), WM_NOTIFY, 301, reinterpret_cast<LPARAM>(&nm));
  EXPECT_EQ(std::wstring(buffer.c_str()), L"Nickname : ann\n");
  EXPECT_EQ(buffer.substr(16), L"####");
}

// What a menu's loop saw of a tip window: whether it showed while the menu was open.
HWND tip_under_menu = nullptr;
// Kept outside the test because a hook procedure is a plain function and gets no pointer of the
// caller's.
bool tip_showed_under_menu = false;
LRESULT CALLBACK look_under_menu(int code, WPARAM, LPARAM) {
  if (code == MSGF_MENU) {
    tip_showed_under_menu = (GetWindowLongW(tip_under_menu, GWL_STYLE) & WS_VISIBLE) != 0;
    // Ends the menu's own loop; without it TrackPopupMenu would wait for input and not return.
    EndMenu();
  }
  return 0;
}

// The user's details tip, up over a row, goes away when the row's context menu opens over it.
TEST_F(user_tree, info_tip_is_put_away_by_a_context_menu) {
  add(L"alice");
  add(L"bob");
  gui::testing::message_spy spy;
  host.gui.move(tree->m_hWnd, label_x(item_of(L"bob")), row_height + 4);
  // A tooltip's default initial delay is the double-click time, so the tip is up after this.
  host.gui.advance(GetDoubleClickTime());
  auto shown = spy.only({TTM_TRACKACTIVATE});
  ASSERT_FALSE(shown.empty());
  // The tip's window is learnt from the activation message sent to it.
  tip_under_menu = shown[0].hwnd;
  ASSERT_TRUE(GetWindowLongW(tip_under_menu, GWL_STYLE) & WS_VISIBLE);

  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, L"Private chat");
  HHOOK hook = SetWindowsHookExW(WH_MSGFILTER, look_under_menu, nullptr, GetCurrentThreadId());
  PostMessageW(tree->m_hWnd, WM_NULL, 0, 0);  // the loop's first message
  POINT at{label_x(item_of(L"bob")), row_height + 4};
  ClientToScreen(tree->m_hWnd, &at);
  // Starts as true, so the test also fails if the hook never runs and nothing was looked at.
  tip_showed_under_menu = true;
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, host.parent.hwnd(), nullptr);
  UnhookWindowsHookEx(hook);
  DestroyMenu(menu);
  EXPECT_FALSE(tip_showed_under_menu);
}

TEST_F(user_tree, hover_follows_rows_and_is_gone_with_its_row) {
  add(L"alice");
  add(L"bob");
  host.gui.move(tree->m_hWnd, label_x(item_of(L"bob")), row_height + 9);
  EXPECT_EQ(tree->hover_item(), item_of(L"bob"));
  EXPECT_EQ(host.parent.messages({TRM_USER_HOVER}).size(), 1u);
  // Five rows down is below both users, so the hit test finds no row there and the hover stays.
  host.gui.move(tree->m_hWnd, label_x(item_of(L"bob")), 5 * row_height);
  EXPECT_EQ(tree->hover_item(), item_of(L"bob")) << "empty space keeps the row hovered";
  tree->RemoveUser(L"bob");
  EXPECT_EQ(tree->hover_item(), nullptr);
  pictures_on(1);  // no stale handle is painted (the sanitizer build checks)

  host.gui.move(tree->m_hWnd, label_x(item_of(L"alice")), 9);
  ASSERT_EQ(tree->hover_item(), item_of(L"alice"));
  host.parent.clear();
  // Takes the pointer out of the window, which unlike empty space inside it does end the hover.
  gui::input_pointer_left();
  host.gui.pump();
  EXPECT_EQ(tree->hover_item(), nullptr);
  EXPECT_EQ(host.parent.messages({TRM_USER_HOVER_LEFT}).size(), 1u);
}

TEST_F(user_tree, context_menu_requests_by_mouse_and_by_key) {
  add(L"alice");
  add(L"bob");
  auto context_menu = [&](int x, int y) {
    POINT p{x, y};
    // WM_CONTEXTMENU carries screen coordinates. The pair -1, -1 stands for the keyboard and must
    // go through unconverted.
    if (x != -1) ClientToScreen(tree->m_hWnd, &p);
    SendMessageW(tree->m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(tree->m_hWnd), MAKELPARAM(p.x, p.y));
  };
  context_menu(5, 4 * row_height);
  context_menu(-1, -1);
  EXPECT_TRUE(host.parent.messages({TRM_USER_NOTIFY}).empty()) << "empty space; the key without a selection";

  const int x = label_x(item_of(L"bob"));
  context_menu(x, row_height + 4);
  ASSERT_EQ(host.parent.messages({TRM_USER_NOTIFY}).size(), 1u);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), item_of(L"bob"));
  const CParamBag& bag = *host.parent.reports().back().bag;
  EXPECT_EQ(bag.Get(1).GetWString(), L"states_online_users_tree");
  // The request gives the point in screen coordinates, ready for opening a menu there.
  POINT at{x, row_height + 4};
  ClientToScreen(tree->m_hWnd, &at);
  EXPECT_EQ(bag.Get(2).GetPoint(), (point32{at.x, at.y}));

  host.parent.clear();
  // The key needs a selected row, which the mouse request above left behind. Its point is the top
  // left corner of that row's label, as there is no mouse position to use.
  context_menu(-1, -1);
  ASSERT_EQ(host.parent.messages({TRM_USER_NOTIFY}).size(), 1u);
  RECT text{};
  TreeItemRect(tree->m_hWnd, item_of(L"bob"), text, true);
  POINT corner{text.left, text.top};
  ClientToScreen(tree->m_hWnd, &corner);
  EXPECT_EQ(host.parent.reports().back().bag->Get(2).GetPoint(), (point32{corner.x, corner.y}));
}

TEST_F(user_tree, clicks_select_only_on_a_rows_label_and_the_right_button_never) {
  add(L"alice");
  // x 2 lies in the indent, left of the label. The left click on the label comes last, so the
  // checks before it start with nothing selected.
  host.gui.click(tree->m_hWnd, 2, 9);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), nullptr);
  host.gui.press(tree->m_hWnd, label_x(item_of(L"alice")), 9, WM_RBUTTONDOWN);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), nullptr);
  host.gui.click(tree->m_hWnd, label_x(item_of(L"alice")), 9);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), item_of(L"alice"));
}

// A click on the selected user or beside the rows takes the keyboard.
TEST_F(user_tree, a_click_takes_the_keyboard_on_a_selected_row_and_beside_the_rows) {
  add(L"alice");
  ASSERT_TRUE(tree->Tree().SelectItem(item_of(L"alice")));
  // Once on the label and once in the indent, where the click must take the focus but leave the
  // selection alone.
  for (int x : {label_x(item_of(L"alice")), 2}) {
    SCOPED_TRACE(x);
    // The focus is moved away in each round, or the second would pass on what the first one left.
    SetFocus(host.parent.hwnd());
    host.gui.click(tree->m_hWnd, x, 9);
    EXPECT_EQ(GetFocus(), tree->m_hWnd);
    EXPECT_EQ(tree->Tree().GetSelectedItem(), item_of(L"alice"));
  }
}

TEST_F(user_tree, the_list_timer_dies_with_the_window) {
  tree->SetUserList(user_list({user_change(L"late")}));
  // Only the window goes; the tree object lives on, so its users can still be read below.
  DestroyWindow(tree->m_hWnd);
  gui::testing::message_spy spy;
  // Two timer periods, enough for a surviving timer to show itself.
  host.gui.advance(400);
  EXPECT_TRUE(spy.only({WM_TIMER}).empty());
  EXPECT_TRUE(tree->users().empty());
}

}  // namespace
}  // namespace pls
