/*
 * Drives the operator list page of the main window through its controls and checks the rows, the
 * selection, the button states and the requests that reach the core. A test usually selects a
 * room, fills ops and calls load_ops, and then acts as a user would or calls the dialog directly.
 * Bags built by hand go to FillOperatorList, and notifications go through core, to reach states
 * that clicking does not produce. One test covers the ban list page as well, because enabling and
 * disabling go through the same call for both pages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <utility>
#include <vector>

#include "console/gui/draw/canvas_testutil.h"
#include "console/main/testing/list_pages_fixture_testutil.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/edit.h"

namespace pls {
namespace {

constexpr const wchar_t* list = L"settings_operator_list_list";
constexpr const wchar_t* nick_edit = L"settings_operator_list_nickname_edit";
constexpr const wchar_t* role_combo = L"settings_operator_list_role_combo";
constexpr const wchar_t* add_button = L"settings_operator_list_add_button";
constexpr const wchar_t* remove_button = L"settings_operator_list_remove_button";

// What a bar's back buffer holds now.
std::vector<uint32_t> picture_of(IContainerTS* bar) {
  // An empty host rectangle still gives a 1 by 1 canvas. The pixels come from the bar's memory DC,
  // so windows lying over the bar do not affect the picture.
  const RECT r = bar->GetHostRect();
  gui::testing::canvas shot(std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top));
  ::BitBlt(shot.dc, 0, 0, shot.width, shot.height, bar->GetMemDC(), 0, 0, SRCCOPY);
  return shot.snapshot();
}

struct operator_list : testing::list_pages_fixture {
  // Column 0 holds the nickname and column 1 the role text.
  std::wstring nick_at(int row) { return cell(list, row, 0); }
};

TEST_F(operator_list, the_view_shows_each_row_with_its_role_text) {
  select_room(L"Lobby");
  ops = {{L"amy", 1}, {L"bob", 2}, {L"cy", 3}, {L"dee", 4}, {L"eve", 0}, {L"fay", 9}};
  load_ops();
  ASSERT_EQ(rows(list), 6);
  // Roles 1 to 4 have a text. Both 0 and 9 lie outside that range and must leave the cell empty
  // while the row itself stays.
  const wchar_t* roles[] = {L"Friend", L"Operator", L"Operator+", L"Owner", L"", L""};
  for (int row = 0; row < 6; ++row) {
    EXPECT_EQ(nick_at(row), ops[static_cast<size_t>(row)].nick);
    EXPECT_EQ(cell(list, row, 1), roles[row]) << row;
  }
}

TEST_F(operator_list, every_role_and_the_nickname_column_show_whole_at_the_windows_size) {
  select_room(L"Lobby");
  ops = {{L"amy", 1}, {L"bob", 2}, {L"cy", 3}, {L"dee", 4}, {L"a_rather_long_nick_name", 3}};
  dlg()->ShowRoomPage(PAGE_ROOM_OPLIST, 0);
  gui.pump();
  load_ops();
  // Each wide character is narrowed on its own, so the failure message is readable only for ASCII
  // texts like the ones used here.
  for (const std::wstring& cut : cut_cells(list)) ADD_FAILURE() << std::string(cut.begin(), cut.end());
}

TEST_F(operator_list, adding_a_listed_nickname_changes_its_role_and_keeps_the_selection) {
  select_room(L"Lobby");
  ops = {{L"alice", 2}, {L"bob", 1}};
  load_ops();
  // The row is selected before anything is typed, because selecting a row fills the nickname and
  // role fields and would overwrite the input.
  select_row(list, 1);
  type(nick_edit, L"Alice");
  // Combo items count from 0 and roles from 1, so item 3 is sent as role 4, which the list shows
  // as Owner.
  select_combo(role_combo, 3);
  ASSERT_TRUE(enabled(add_button));
  press(add_button);

  const auto adds = core.requests_of(REQ_OPLIST_ADD);
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].bag.Get(1).GetInt(), session_id);
  EXPECT_EQ(adds[0].bag.Get(2).GetWString(), L"Lobby");
  EXPECT_EQ(adds[0].bag.Get(3).GetWString(), L"Alice");
  EXPECT_EQ(adds[0].bag.Get(4).GetInt(), 4);
  ASSERT_EQ(rows(list), 2);
  // The match ignores case: the request carries "Alice" as typed, while the existing row keeps its
  // own spelling and no third row appears.
  EXPECT_EQ(nick_at(0), L"alice");
  EXPECT_EQ(cell(list, 0, 1), L"Owner");
  EXPECT_EQ(selected(list), 1) << "the row that was selected stays selected";
}

TEST_F(operator_list, a_row_selected_fills_the_fields_and_the_role_maps_to_its_item) {
  select_room(L"Lobby");
  ops = {{L"amy", 1}, {L"bob", 3}, {L"odd", 0}};
  load_ops();
  // An item is the role minus one: role 1 gives 0 and role 3 gives 2. Role 0 has no item and falls
  // back to 0; since the row before left the combo at 2, this also shows that the old choice is
  // not kept.
  const int expected_items[] = {0, 2, 0};
  for (int row = 0; row < 3; ++row) {
    select_row(list, row);
    EXPECT_EQ(dlg()->Find<CEditTS>(nick_edit)->GetText(), ops[static_cast<size_t>(row)].nick);
    EXPECT_EQ(combo_selection(role_combo), expected_items[row]);
    EXPECT_TRUE(enabled(remove_button));
  }
}

struct removal {
  std::vector<std::wstring> before;
  int removed;
  int selected_after;  // -1: none
  // Compared only when selected_after is not -1.
  std::wstring nick_after;
};

TEST_F(operator_list, removing_a_row_selects_the_one_that_takes_its_place_or_the_one_before) {
  // The expected row is the smaller of the removed index and the new last index. Removing row 2 of
  // 3 gives min(2, 1) = 1, and removing the only row gives min(0, -1) = -1, no selection.
  const removal cases[] = {
      {{L"a", L"b", L"c"}, 2, 1, L"b"},  // the last row: the new last
      {{L"a", L"b", L"c"}, 1, 1, L"c"},  // a middle row: the row moving up
      {{L"a", L"b", L"c"}, 0, 0, L"b"},
      {{L"a"}, 0, -1, L""},  // the only row: nothing
  };
  select_room(L"Lobby");
  for (const removal& c : cases) {
    ops.clear();
    for (const auto& n : c.before) ops.push_back({n, 2});
    load_ops();
    select_row(list, c.removed);
    press(remove_button);
    EXPECT_EQ(rows(list), static_cast<int>(c.before.size()) - 1);
    EXPECT_EQ(selected(list), c.selected_after) << "removed row " << c.removed;
    if (c.selected_after >= 0) {
      EXPECT_EQ(nick_at(c.selected_after), c.nick_after);
    }
  }
}

TEST_F(operator_list, remove_without_a_selection_sends_nothing) {
  select_room(L"Lobby");
  ops = {{L"a", 2}};
  load_ops();
  core.clear();
  // Called directly rather than through the button, so the handler's own check for a selection is
  // what gets tested.
  dlg()->RemoveOperator();
  EXPECT_TRUE(core.requests_of(REQ_OPLIST_REMOVE).empty());
}

TEST_F(operator_list, the_first_view_offers_no_button_until_a_nickname_or_row_is_there) {
  constexpr const wchar_t* update_button = L"settings_operator_list_update_button";
  // Result under key 255 for a list that is still on its way; the rows then arrive with
  // NTF_OPLIST.
  constexpr int32_t data_requested = 16;
  // The list comes at once (the core module holds it) or after the server sends it.
  for (bool comes_later : {true, false}) {
    SCOPED_TRACE(comes_later ? "the list comes later" : "the list is there");
    select_room(comes_later ? L"Lobby" : L"Other");
    ops = {{L"amy", 2}};
    if (comes_later)
      core.answer(REQ_GET_OPLIST, [](CParamBag& bag) { bag.Set(CParamValue(255, data_requested)); });
    else
      core.answer(REQ_GET_OPLIST, [this](CParamBag& bag) {
        // This local hides the control name list inside the lambda only. The values are copied one
        // by one into the answer's bag, each carrying its own key.
        const CParamBag list = op_bag();
        for (const auto& [key, value] : list.Values()) bag.Set(value);
      });
    // The first pass ends on the operator list page, so going to General first makes the next
    // click a change of page in both passes.
    click(L"settings_general_button");
    click(L"settings_operator_list_button");
    gui.pump();
    ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_OPLIST);
    if (comes_later) {
      CParamBag sent = op_bag();
      // The room goes under key 2, since a list that names another room does not refill the page.
      sent.Set(CParamValue(2, room));
      core.notify(NTF_OPLIST, sent);
      gui.pump();
    }
    ASSERT_EQ(rows(list), 1);
    EXPECT_EQ(selected(list), -1);
    for (const wchar_t* button : {add_button, update_button, remove_button})
      EXPECT_FALSE(enabled(button)) << std::string(button, button + std::wcslen(button));

    // Add with no nickname names nobody: nothing is sent and the list stays.
    core.clear();
    press(add_button);
    // The direct call does not depend on the button's state, so the check for an empty nickname is
    // reached even while the button is disabled.
    dlg()->AddOperator();
    EXPECT_TRUE(core.requests_of(REQ_OPLIST_ADD).empty());
    EXPECT_EQ(rows(list), 1);
  }
}

// A typed nickname and a selected row are what enable these buttons in an online room, so here
// only the offline state can keep them off.
TEST_F(operator_list, an_offline_room_keeps_add_and_remove_off) {
  select_room(L"Lobby", false);
  ops = {{L"a", 2}};
  load_ops();
  type(nick_edit, L"zed");
  EXPECT_FALSE(enabled(add_button));
  select_row(list, 0);
  EXPECT_FALSE(enabled(remove_button));
}

TEST_F(operator_list, an_online_room_enables_add_once_a_nickname_is_typed) {
  select_room(L"Lobby");
  load_ops();
  EXPECT_FALSE(enabled(add_button));
  type(nick_edit, L"zed");
  EXPECT_TRUE(enabled(add_button));
  type(nick_edit, L"");
  EXPECT_FALSE(enabled(add_button));
}

TEST_F(operator_list, a_failed_list_leaves_the_page_empty_and_its_fields_disabled) {
  select_room(L"Lobby");
  ops = {{L"a", 2}};
  list_result = 2;
  CParamBag bag(REQ_GET_OPLIST);
  bag.Set(CParamValue(3, int32_t{0}));
  // The count of 0 alone would also leave no rows; the disabled fields are what show that result 2
  // was taken as a failure.
  bag.Set(CParamValue(255, int32_t{2}));
  dlg()->FillOperatorList(&bag, nullptr, 1);
  EXPECT_EQ(rows(list), 0);
  EXPECT_FALSE(enabled(nick_edit));
  EXPECT_FALSE(enabled(add_button));
}

// The bar is drawn again only when a control on view changed its enabled state: the picture after each change,
// and after each call that changes nothing, is the one laying the bar out anew draws.
TEST_F(operator_list, both_list_pages_enabled_or_disabled_on_view_are_drawn_as_a_new_layout_draws_them) {
  select_room(L"Lobby");
  ops = {{L"amy", 1}};
  IContainerTS* settings = dlg()->GetSettingsBar();
  ASSERT_TRUE(settings);
  for (auto [page, bar_name] : {std::pair{PAGE_ROOM_OPLIST, L"settings_operator_list_bar"},
                                std::pair{PAGE_ROOM_BANLIST, L"settings_ban_list_pro_bar"}}) {
    dlg()->ShowRoomPage(page, 0);
    gui.pump();
    auto* bar = dlg()->Find<IContainerTS>(bar_name);
    ASSERT_TRUE(bar);
    std::vector<uint32_t> enabled_picture, disabled_picture;
    // The repeated values cover calls that change nothing, next to a change in each direction.
    for (bool enable : {true, false, false, true, true}) {
      dlg()->EnableListPageControls(page, enable);
      gui.pump();
      // Both pictures must be taken before the Relayout calls, or the new drawing would be
      // compared with itself.
      const std::vector<uint32_t> shown = picture_of(bar), shown_settings = picture_of(settings);
      settings->Relayout();
      bar->Relayout();
      gui.pump();
      EXPECT_EQ(shown, picture_of(bar)) << page << " " << enable;
      EXPECT_EQ(shown_settings, picture_of(settings)) << page << " " << enable;
      (enable ? enabled_picture : disabled_picture) = shown;
    }
    // The page's own texts show the change.
    EXPECT_NE(enabled_picture, disabled_picture) << page;
  }
}

TEST_F(operator_list, a_count_beyond_the_entries_costs_no_more_than_the_bag) {
  select_room(L"Lobby");
  CParamBag bag(REQ_GET_OPLIST);
  // Key 3 is the count; entry i has its nickname at key 4 + 2i and its role at 5 + 2i. Only keys 4
  // and 5 are present, so one row must result, whatever the count says.
  bag.Set(CParamValue(3, int32_t{2'000'000'000}));
  bag.Set(CParamValue(4, L"only"));
  bag.Set(CParamValue(5, int32_t{2}));
  dlg()->FillOperatorList(&bag, nullptr, 1);
  ASSERT_EQ(rows(list), 1);
  EXPECT_EQ(nick_at(0), L"only");
  // A missing entry between present keys still reads as an empty row.
  bag.Set(CParamValue(3, int32_t{3}));
  // Key 8 is the nickname of entry 2 (4 + 2 * 2). Keys 6 and 7 are absent, so row 1 is the empty
  // one.
  bag.Set(CParamValue(8, L"third"));
  dlg()->FillOperatorList(&bag, nullptr, 1);
  ASSERT_EQ(rows(list), 3);
  EXPECT_EQ(nick_at(1), L"");
  EXPECT_EQ(nick_at(2), L"third");
}

TEST_F(operator_list, the_kept_nickname_is_matched_exactly) {
  select_room(L"Lobby");
  ops = {{L"bob", 2}, {L"Bob", 2}};
  load_ops();
  CParamBag bag = op_bag();
  // A match ignoring case would stop at "bob" in row 0. Adding an operator does ignore case, so
  // the two comparisons must not be merged.
  dlg()->FillOperatorList(&bag, L"Bob", 1);
  EXPECT_EQ(selected(list), 1);
  dlg()->FillOperatorList(&bag, L"BOB", 1);
  EXPECT_EQ(selected(list), -1);
}

TEST_F(operator_list, a_new_op_list_refills_the_page_only_for_its_room_while_the_page_is_shown) {
  select_room(L"Lobby");
  ops = {{L"a", 2}};
  load_ops();
  // The page still shows the single old row, so a count of 2 later can only come from an accepted
  // notification.
  ops = {{L"x", 1}, {L"y", 1}};
  CParamBag notification = op_bag();
  notification.Set(CParamValue(1, session_id));
  notification.Set(CParamValue(2, L"Other"));
  dlg()->SetCurrentPage(PAGE_ROOM_OPLIST);
  core.notify(3178, notification);
  EXPECT_EQ(rows(list), 1) << "another room's list";
  // Now the room fits but the page does not, so each condition is seen to block the refill by
  // itself before both hold.
  notification.Set(CParamValue(2, L"Lobby"));
  dlg()->SetCurrentPage(PAGE_ROOM_BANLIST);
  core.notify(3178, notification);
  EXPECT_EQ(rows(list), 1) << "another page shown";
  dlg()->SetCurrentPage(PAGE_ROOM_OPLIST);
  core.notify(3178, notification);
  ASSERT_EQ(rows(list), 2);
  EXPECT_EQ(nick_at(1), L"y");
}

}  // namespace
}  // namespace pls
