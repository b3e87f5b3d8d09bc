/*
 * Exercises a tab control inside a dialog by calling its methods, sending it WM_COMMAND and
 * driving clicks and keys, then reading back its scroll, order, identifiers and buttons. The
 * control comes from make() and is mostly filled by add_tabs, whose keys run t1, t2 and so on.
 * gui.pump() lets queued messages run before results that depend on them are read. Where the
 * outcome is a notice to the dialog or an opening menu, a message observer records it; observers
 * capture locals by reference, so they are removed before the test ends.
 */
#include "console/toolkit/selectors/tab_control.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/testing/tab_fixture_testutil.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using namespace testing;
using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

TEST_F(tab_fixture, the_strip_scrolls_by_whole_tabs_to_a_selection_and_back_with_the_left_button) {
  CTabCtrlExTS* tabs = make();
  ASSERT_TRUE(tabs && tabs->m_hWnd);
  add_tabs(tabs, 5);
  EXPECT_TRUE(side(tabs, L"left_tab_button")->IsVisible());
  EXPECT_TRUE(side(tabs, L"right_tab_button")->IsVisible());
  // The strip starts at 20 while the side buttons show and at 0 when they are hidden. Five tabs of
  // 100 need 500 pixels against 350 visible, so the largest scroll is 150.
  EXPECT_EQ(tabs->strip_left(), 20);
  EXPECT_EQ(tabs->visible_width(), 350);
  tabs->SelectTab(L"t5");
  gui.pump();
  // Selecting t5 scrolls until its right edge meets the strip's: 500 - 350 = 150. The first tab
  // spans 0 to 100 and is then wholly out of view, so its show flag is cleared.
  EXPECT_EQ(tabs->scroll(), 150);
  EXPECT_EQ(tabs->selected(), L"t5");
  EXPECT_TRUE(tabs->button_of(L"t5")->GetCheck());
  EXPECT_FALSE(tabs->button_of(L"t1")->GetShowFlag());
  // The second tab shows its right 50 pixels at the strip's left edge.
  CTabButtonTS* second = tabs->button_of(L"t2");
  EXPECT_TRUE(second->GetShowFlag());
  const RECT face = second->GetFaceRect();
  // The face keeps the full 100 pixels, starting at 100 - 150 = -50, while the placed rectangle is
  // cut to the visible part, 20 to 70.
  EXPECT_EQ(face.left, -50);
  EXPECT_EQ(face.right, 50);
  const RECT placed = second->GetPlacedRect();
  EXPECT_EQ(placed.left, 20);
  EXPECT_EQ(placed.right, 70);
  EXPECT_TRUE(side(tabs, L"left_tab_button")->IsEnabled());
  EXPECT_FALSE(side(tabs, L"right_tab_button")->IsEnabled());
  // Each step left brings a tab's left edge to the strip's left edge: from 150 to the second tab's
  // start at 100, then to the first's at 0.
  command(tabs, tab_left_id);
  EXPECT_EQ(tabs->scroll(), 100);
  command(tabs, tab_left_id);
  EXPECT_EQ(tabs->scroll(), 0);
  EXPECT_FALSE(side(tabs, L"left_tab_button")->IsEnabled());
  command(tabs, tab_right_id);
  EXPECT_EQ(tabs->scroll(), 50);  // the fourth tab's right edge meets the strip's right edge
}

TEST_F(tab_fixture, tabs_that_fit_hide_the_side_buttons_and_keep_no_scroll) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 5);
  tabs->SelectTab(L"t5");
  tabs->RemoveTab(L"t1");
  tabs->RemoveTab(L"t2");
  gui.pump();
  EXPECT_FALSE(side(tabs, L"left_tab_button")->IsVisible());
  EXPECT_FALSE(side(tabs, L"right_tab_button")->IsVisible());
  // Three tabs need only 300 pixels. The scroll of 150 left by selecting t5 has to fall back to 0,
  // or t3 would be placed beyond the left edge.
  EXPECT_EQ(tabs->strip_left(), 0);
  EXPECT_EQ(tabs->scroll(), 0);
  EXPECT_EQ(tabs->button_of(L"t3")->GetPlacedRect().left, 0);
}

TEST_F(tab_fixture, removed_identifiers_are_reused_first_in_first_out_and_the_98th_tab_gets_none) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 3);
  EXPECT_EQ(tabs->button_of(L"t1")->GetCtrlId(), 200);
  EXPECT_EQ(tabs->button_of(L"t3")->GetCtrlId(), 202);
  tabs->RemoveTab(L"t2");
  tabs->RemoveTab(L"t1");
  // The removals freed 201 and then 200, so d takes 201 and e takes 200. With no freed identifier
  // left, f gets the next unused one, 203.
  EXPECT_EQ(tabs->InsertTab(L"d", L"D", L"", 0), 0);
  EXPECT_EQ(tabs->button_of(L"d")->GetCtrlId(), 201);
  // An index past the end is clamped: with d and t3 present, 99 becomes position 2.
  EXPECT_EQ(tabs->InsertTab(L"e", L"E", L"", 99), 2);
  EXPECT_EQ(tabs->button_of(L"e")->GetCtrlId(), 200);
  EXPECT_EQ(tabs->AppendTab(L"f", L"F", L""), 3);
  EXPECT_EQ(tabs->button_of(L"f")->GetCtrlId(), 203);
  EXPECT_EQ(tabs->order(), (std::deque<std::wstring>{L"d", L"t3", L"e", L"f"}));
  // Buttons are named after the control and a counter that never goes back.
  EXPECT_EQ(tabs->button_of(L"f")->GetName(), L"tabs_6");
  // The dialog can find tab buttons by name as well, and a removed tab's name is gone from there.
  // The counter gave 1 to 3 to the first tabs, 4 and 5 to d and e, and 6 to f.
  EXPECT_EQ(dialog->FindChild(L"tabs_6"), tabs->button_of(L"f"));
  EXPECT_EQ(dialog->FindChild(L"tabs_1"), nullptr);
}

TEST_F(tab_fixture, ninety_seven_tabs_take_every_identifier_and_the_next_answers_minus_one) {
  CTabCtrlExTS* tabs = make();
  for (int i = 0; i < 97; ++i) ASSERT_EQ(tabs->AppendTab(L"k" + std::to_wstring(i), L"", L""), i);
  // Identifiers 200 to 296 make 97, so this append fails and must leave no record behind.
  EXPECT_EQ(tabs->AppendTab(L"one too many", L"", L""), -1);
  EXPECT_EQ(tabs->tabs().size(), 97u);
  std::set<int> ids;
  for (const auto& [key, tab] : tabs->tabs()) ids.insert(tab.button->GetCtrlId());
  EXPECT_EQ(ids.size(), 97u);
  EXPECT_EQ(*ids.rbegin(), tab_last_id);
  // Removing one tab leaves 96 and frees one identifier, so the next append succeeds at position
  // 96.
  tabs->RemoveTab(L"k40");
  EXPECT_EQ(tabs->AppendTab(L"again", L"", L""), 96);
}

TEST_F(tab_fixture, texts_and_icons_reach_both_sides_of_the_tab_buttons) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 2);
  tabs->SetTabText(L"t2", L"Renamed");
  tabs->SetTabIcon(L"t2", L"skin:other.png");
  // A key without a tab must leave the existing tabs alone; t1 is checked for its old text below.
  tabs->SetTabText(L"nobody", L"x");
  CTabButtonTS* b = tabs->button_of(L"t2");
  EXPECT_EQ(b->GetCaption(FALSE)->GetText(), L"Renamed");
  EXPECT_EQ(b->GetCaption(TRUE)->GetText(), L"Renamed");
  EXPECT_EQ(b->GetStateImage(FALSE, 2, L"tab_icon")->GetPath(), L"skin:other.png");
  EXPECT_EQ(b->GetStateImage(TRUE, 8, L"tab_icon")->GetPath(), L"skin:other.png");
  EXPECT_EQ(tabs->button_of(L"t1")->GetCaption(FALSE)->GetText(), L"Tab 1");
}

TEST_F(tab_fixture, a_click_on_a_tab_selects_it_and_tells_the_parent_its_key) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 3);
  std::vector<std::wstring> selected;
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM, LPARAM lParam, gui::delivery) {
    // The key is copied out of lParam during delivery, so the later check does not depend on that
    // memory. Comparing the window keeps messages sent elsewhere out of the record.
    if (h == dialog->m_hWnd && msg == WM_TAB_SELECTED) selected.push_back(reinterpret_cast<const wchar_t*>(lParam));
  });
  gui.click(tabs->button_of(L"t2")->m_hWnd, 20, 10);
  gui::remove_message_observer(observer);
  // Exactly one entry is expected: a click must not notify the dialog twice.
  EXPECT_EQ(selected, (std::vector<std::wstring>{L"t2"}));
  EXPECT_EQ(tabs->selected(), L"t2");
  EXPECT_TRUE(tabs->button_of(L"t2")->GetCheck());
  EXPECT_FALSE(tabs->button_of(L"t1")->GetCheck());
}

// The parent hears of a click after the button's handler returned, so it may remove the clicked tab.
TEST_F(tab_fixture, a_parent_removing_the_clicked_tab_when_told_leaves_the_strip_sound) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 3);
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM, LPARAM lParam, gui::delivery) {
    // The removal runs during delivery of the notice itself, not after the click has been fully
    // processed.
    if (h == dialog->m_hWnd && msg == WM_TAB_SELECTED) tabs->RemoveTab(reinterpret_cast<const wchar_t*>(lParam));
  });
  gui.click(tabs->button_of(L"t2")->m_hWnd, 20, 10);
  gui.pump();
  gui::remove_message_observer(observer);
  EXPECT_EQ(tabs->tabs().size(), 2u);
  EXPECT_EQ(tabs->button_of(L"t2"), nullptr);
  EXPECT_EQ(tabs->selected(), L"");
}

TEST_F(tab_fixture, removing_the_selected_tab_clears_the_selection) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 3);
  tabs->SelectTab(L"t2");
  tabs->RemoveTab(L"t2");
  EXPECT_EQ(tabs->selected(), L"");
  std::vector<std::wstring> selected;
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM, LPARAM lParam, gui::delivery) {
    if (h == dialog->m_hWnd && msg == WM_TAB_SELECTED) selected.push_back(reinterpret_cast<const wchar_t*>(lParam));
  });
  ::SendMessageW(tabs->m_hWnd, WM_COMMAND, MAKEWPARAM(250, 0), 0);  // no tab has it
  gui.pump();
  gui::remove_message_observer(observer);
  // Identifier 250 lies in the tab range but belongs to no tab. The dialog still gets one notice,
  // carrying the empty selection and not the removed t2.
  EXPECT_EQ(selected, (std::vector<std::wstring>{L""}));
}

TEST_F(tab_fixture, the_tab_list_marks_the_selected_tab_with_0x80000_and_its_choice_selects_by_the_buttons_identifier) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 3);
  tabs->SelectTab(L"t3");
  std::vector<bool> marked;
  std::vector<UINT> ids;
  int pick = 0;
  const int observer = gui::add_message_observer([&](HWND, UINT msg, WPARAM wParam, LPARAM, gui::delivery) {
    if (msg != WM_INITMENUPOPUP) return;
    HMENU menu = reinterpret_cast<HMENU>(wParam);
    // Both lists restart at each opening, so the checks after a command describe the latest menu
    // only.
    marked.clear();
    ids.clear();
    ASSERT_NE(tabs->list_menu(), nullptr);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      marked.push_back(tabs->list_menu()->entry(static_cast<size_t>(i))->bold());
      ids.push_back(GetMenuItemID(menu, i));
    }
    // The choice is queued while the menu opens because the checks right after command() expect it
    // to have been made already.
    if (pick == 1)
      testing::queue_keys({VK_DOWN, VK_RETURN});
    else
      testing::queue_keys({VK_DOWN, VK_DOWN, VK_RETURN});
  });
  pick = 1;
  command(tabs, tab_list_id);
  // The marks were recorded before the choice, when t3 was still selected; picking the first entry
  // then moves the selection to t1.
  EXPECT_EQ(marked, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(tabs->selected(), L"t1");
  // With the first tab gone, the second entry is the third tab, whose button keeps identifier 202.
  tabs->RemoveTab(L"t1");
  pick = 2;
  command(tabs, tab_list_id);
  gui::remove_message_observer(observer);
  EXPECT_EQ(ids, (std::vector<UINT>{201, 202}));
  EXPECT_EQ(tabs->selected(), L"t3");
}

TEST_F(tab_fixture, enabling_the_tab_control_reaches_only_its_children) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 2);
  tabs->Enable(FALSE);
  EXPECT_FALSE(tabs->button_of(L"t1")->IsEnabled());
  EXPECT_FALSE(side(tabs, L"down_tab_button")->IsEnabled());
  EXPECT_TRUE(::IsWindowEnabled(tabs->m_hWnd));
  tabs->Enable(TRUE);
  EXPECT_TRUE(tabs->button_of(L"t1")->IsEnabled());
}

TEST_F(tab_fixture, applying_a_description_again_keeps_the_tabs) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 3);
  CTabButtonTS* first = tabs->button_of(L"t1");
  tabs->ApplyDescription(tab_control());
  gui.pump();
  // Comparing pointers shows that the same button object survived; a rebuilt one would leave the
  // tab record pointing at a deleted object.
  EXPECT_EQ(tabs->button_of(L"t1"), first);
  EXPECT_EQ(tabs->FindChild(first->GetName()), first);
  EXPECT_NE(side(tabs, L"down_tab_button"), nullptr);
  EXPECT_EQ(tabs->FindChild(L"tab_button"), nullptr);
  // Three tab buttons plus the left, right and down buttons make 6; the tab_button template must
  // not become a seventh child.
  EXPECT_EQ(tabs->GetChildCount(), 6);
}

TEST_F(tab_fixture, the_dialogs_description_applied_again_keeps_the_tabs_in_its_registry) {
  CTabCtrlExTS* tabs = make();
  add_tabs(tabs, 2);
  CTabButtonTS* first = tabs->button_of(L"t1");
  // The dialog also finds the tab buttons by name and by window, so applying its own description
  // must not drop these entries for its child's children.
  dialog->ApplyDescription(testing::top_window(500, 120, {tab_control()}));
  gui.pump();
  ASSERT_EQ(dialog->FindChild(L"tabs"), tabs);
  EXPECT_EQ(dialog->FindChild(first->GetName()), first);
  EXPECT_EQ(dialog->FindChildByHwnd(first->m_hWnd), first);
}

// Random inserts, removals, selections and scrolls keep the records, the order and the identifiers in
// step and the scroll inside the strip.
TEST_F(tab_fixture, random_operations_keep_records_order_identifiers_and_scroll_consistent) {
  CTabCtrlExTS* tabs = make();
  // The fixed seed repeats the same sequence on every run, so a step number printed by a failure
  // can be reached again.
  std::mt19937 random(20261214);
  for (int step = 0; step < 400; ++step) {
    // Only 40 keys are drawn over 400 steps, so inserts also meet keys that already exist, and
    // removals and selections meet keys that do not.
    const std::wstring key = L"k" + std::to_wstring(random() % 40);
    switch (random() % 6) {
      case 0:
      // The index runs from -5 to 44, which covers negative positions and ones past the end.
      case 1: tabs->InsertTab(key, key, L"", static_cast<int>(random() % 50) - 5); break;
      case 2: tabs->RemoveTab(key); break;
      case 3: tabs->SelectTab(key); break;
      case 4: command(tabs, random() % 2 ? tab_left_id : tab_right_id); break;
      // This acts as a click on any identifier from 200 to 296, whether or not a tab holds it.
      default: ::SendMessageW(tabs->m_hWnd, WM_COMMAND, MAKEWPARAM(200 + random() % 97, 0), 0); break;
    }
    ASSERT_EQ(tabs->order().size(), tabs->tabs().size()) << step;
    std::set<int> ids;
    int total = 0;
    for (const std::wstring& k : tabs->order()) {
      auto it = tabs->tabs().find(k);
      ASSERT_NE(it, tabs->tabs().end()) << step;
      const int id = it->second.button->GetCtrlId();
      ASSERT_TRUE(id >= tab_first_id && id <= tab_last_id) << step;
      // insert reports false for a value already in the set, which here means two tabs share an
      // identifier.
      ASSERT_TRUE(ids.insert(id).second) << step;
      ASSERT_EQ(tabs->FindChild(it->second.button->GetName()), it->second.button) << step;
      total += it->second.width;
    }
    ASSERT_GE(tabs->scroll(), 0) << step;
    // When the tabs fit, the difference is zero or negative and the only allowed scroll is 0.
    ASSERT_LE(tabs->scroll(), std::max(0, total - tabs->visible_width())) << step;
    // A selection must be empty or name a live tab, so removals may not leave a stale key.
    ASSERT_TRUE(tabs->selected().empty() || tabs->tabs().count(tabs->selected())) << step;
  }
}

}  // namespace
}  // namespace pls
