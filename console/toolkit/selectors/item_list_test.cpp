/*
 * Runs the scrolling item list inside a real dialog and drives it with mouse, keyboard and
 * message-loop helpers. The builders turn an item count into a list description with two scroll
 * buttons; the fixture's make() creates the dialog from it and returns the list, which the dialog
 * owns. The tests, except the one on captions, act on that list and check which items show, where
 * they stand, what has the focus and what the parent hears. An initial item's key is ten times its
 * number: number 2 has key 20 and the name L_list_item1101.
 */
#include "console/toolkit/selectors/item_list.h"

#include <gtest/gtest.h>

#include <random>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/core/base_dialog.h"
#include "console/toolkit/selectors/selector_keys.h"
#include "console/toolkit/testing/selectors_testutil.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

// An item pane that hides its children's windows with itself, as the toolkit's windowless pane does.
class item_pane : public testing::test_pane {
 public:
  using test_pane::test_pane;
  void Show(BOOL show) override {
    // The children's windows are not inside a window of the pane, so each has to be shown or
    // hidden by hand. A child whose own show flag is off stays hidden even when the pane is shown.
    for (IObjectTS* child : children_.sequence())
      if (child->HasWindow()) ::ShowWindow(child->GetHwnd(), show && child->GetShowFlag() ? SW_SHOW : SW_HIDE);
    test_pane::Show(show);
  }
};

// Only panes are replaced; other element codes go to the shared test factory. Without this, paging
// would hide a pane and leave its button's window on the screen.
IObjectTS* item_factory(IContainerTS* parent, const CParamBag& d) {
  if (d.GetCode() == element_pane) return new item_pane(parent, d);
  return testing::test_factory(parent, d);
}

constexpr int item_height = 20;
constexpr int scroll_height = 16;

// The face button fills the whole 120 by 20 pane, so a click at (5, 5) in the button is a click on
// the item.
desc item_template() {
  return desc(element_pane, L"")
      .align(0x3)
      .offsets(0, 0, 120, item_height)
      .state(0x8)
      .children({testing::face_button(L"b", 0, 0, 0, 0, 120, item_height)});
}

// The keys run 10, 20, 30 and so differ from the item numbers 1, 2, 3: a mix-up of the two shows
// up in the tests. The item's description travels serialized under 2. With n = 0 the result is an
// empty list.
CParamBag items(int n) {
  std::vector<CParamBag> list;
  for (int i = 1; i <= n; ++i) {
    CParamBag entry;
    entry.Set(CParamValue(1, static_cast<int32_t>(10 * i)));
    entry.Set(CParamValue(2, item_template().bag().Serialize()));
    list.push_back(entry);
  }
  return testing::list_of(list);
}

// The described height is 0; the list works out its own from the items and scroll buttons it
// shows. Both the template for later AddItem calls and the initial items come from
// item_template(), so they are equally high.
desc item_list(int n, uint32_t state = 0) {
  desc up = testing::face_button(L"up_button", item_list_up_id, 0, 0, 0, 120, scroll_height);
  desc down = testing::face_button(L"down_button", item_list_down_id, 0, 0, scroll_height, 120, scroll_height);
  down.align(0x1 | 0x8);
  return desc(element_item_list, L"L")
      .align(0x3)
      .offsets(10, 10, 120, 0)
      .state(0x8 | state)
      .id(77)
      .children({up, down})
      .set(item_list_template, item_template())
      .set(item_list_items, items(n));
}

struct item_list_fixture : ::testing::Test {
  item_list_fixture() {
    // Has to be in place before make(), since the elements are created through it.
    SetDefaultChildCreator(&item_factory);
    testing::add_face_pictures(images, 120, 20);
  }
  // Room below the list for three items and the two scroll buttons.
  CListObjectsTS* make(int n, uint32_t state = 0, int client_height = 110) {
    // The list starts at y = 10, so a client height of 110 leaves 100 pixels: three items and two
    // buttons take 3 * 20 + 2 * 16 = 92, while a fourth item would need 112.
    dialog = std::make_unique<CBaseDlgTS>(
        nullptr, &engine,
        testing::top_window(300, client_height,
                            {item_list(n, state), testing::face_button(L"other", 55, 0, 200, 10, 60, 24)}),
        nullptr);
    // Set before the windows are made, because the list is a filter of this loop while its window
    // lives.
    dialog->SetMessageLoop(&loop);
    dialog->CreateDialogWindow(nullptr, 0);
    ::ShowWindow(dialog->m_hWnd, SW_SHOW);
    gui::input_focus_changed(dialog->m_hWnd);
    gui.pump();
    auto* list = dynamic_cast<CListObjectsTS*>(dialog->FindChild(L"L"));
    // Shown again once placed, so the room below it is measured from where it stands.
    list->Show(FALSE);
    list->Show(TRUE);
    testing::pump_loop(loop);
    return list;
  }
  IObjectTS* item(CListObjectsTS* list, int number) {
    return list->FindChild(L"L_list_item" + std::to_wstring(1099 + number));
  }
  HWND button_of(CListObjectsTS* list, int number) {
    return dynamic_cast<IContainerTS*>(item(list, number))->GetChildAt(0)->GetHwnd();
  }
  // Reads the number back from the name, so L_list_item1102 gives 3. The number stays with the
  // item when others are removed; it is not a place in the list.
  std::vector<int> shown(CListObjectsTS* list) {
    std::vector<int> numbers;
    for (int i = list->fixed_child_count(); i < list->GetChildCount(); ++i)
      if (list->GetChildAt(i)->GetShowFlag())
        numbers.push_back(std::stoi(list->GetChildAt(i)->GetName().substr(std::wstring(L"L_list_item").size())) - 1099);
    return numbers;
  }
  int list_height(CListObjectsTS* list) {
    RECT r{};
    ::GetClientRect(list->m_hWnd, &r);
    return r.bottom;
  }

  // Members are destroyed in reverse order: the dialog and its list go first, while the loop and
  // the engine they use still exist, and the engine goes before the images it points to.
  gui_driver gui;
  testing::test_image_engine images;
  CMessageLoop loop;
  testing::fake_engine engine{&images};
  std::unique_ptr<CBaseDlgTS> dialog;
};

TEST_F(item_list_fixture, five_items_with_room_for_three_page_with_the_scroll_buttons) {
  CListObjectsTS* list = make(5);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->page_size(), 3);
  EXPECT_EQ(shown(list), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(list->FindChild(L"up_button")->IsVisible());
  EXPECT_TRUE(list->FindChild(L"down_button")->IsVisible());
  EXPECT_EQ(list_height(list), 3 * item_height + 2 * scroll_height);
  EXPECT_EQ(item(list, 1)->GetPlacedRect().top, scroll_height);
  HWND down = list->FindChild(L"down_button")->GetHwnd();
  gui.click(down, 5, 5);
  EXPECT_EQ(shown(list), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(item(list, 2)->GetPlacedRect().top, scroll_height);
  gui.click(down, 5, 5);
  EXPECT_EQ(shown(list), (std::vector<int>{3, 4, 5}));
  // With five items and a page of three the last position is 2, reached after two clicks; a third
  // one must change nothing, or the single click up below would not bring back 2, 3, 4.
  gui.click(down, 5, 5);
  EXPECT_EQ(shown(list), (std::vector<int>{3, 4, 5}));
  gui.click(list->FindChild(L"up_button")->GetHwnd(), 5, 5);
  EXPECT_EQ(shown(list), (std::vector<int>{2, 3, 4}));
}

TEST_F(item_list_fixture, with_room_to_spare_the_list_is_exactly_its_items_high_without_scroll_buttons) {
  CListObjectsTS* list = make(2);
  EXPECT_EQ(shown(list), (std::vector<int>{1, 2}));
  EXPECT_FALSE(list->FindChild(L"up_button")->IsVisible());
  EXPECT_FALSE(list->FindChild(L"down_button")->IsVisible());
  EXPECT_EQ(list_height(list), 2 * item_height);
  EXPECT_EQ(item(list, 1)->GetPlacedRect().top, 0);
}

TEST_F(item_list_fixture, re_described_the_list_keeps_its_items_after_the_fixed_children) {
  CListObjectsTS* list = make(2);
  list->AddItem(nullptr, 99);
  // Without the scroll buttons, then with them again: made anew, they must not count as items.
  for (bool buttons : {false, true}) {
    // This description has no items of its own, so the three counted below can only be those the
    // list kept.
    desc again = item_list(0);
    if (!buttons) again.children({});
    list->ApplyDescription(again.bag());
    ASSERT_EQ(list->items().size(), 3u) << buttons;
    EXPECT_EQ(list->fixed_child_count(), buttons ? 2 : 0);
    EXPECT_EQ(list->GetChildCount() - list->fixed_child_count(), 3) << buttons;
    for (int number : {1, 2, 3}) EXPECT_NE(item(list, number), nullptr) << number;
  }
  list->Show(FALSE);
  list->Show(TRUE);
  EXPECT_EQ(shown(list), (std::vector<int>{1, 2, 3}));
}

TEST_F(item_list_fixture, items_are_named_after_the_list_and_numbered_from_1100_again_after_clearing) {
  CListObjectsTS* list = make(2);
  EXPECT_NE(list->FindChild(L"L_list_item1100"), nullptr);
  EXPECT_NE(list->FindChild(L"L_list_item1101"), nullptr);
  list->AddItem(nullptr, 99);
  EXPECT_NE(list->FindChild(L"L_list_item1102"), nullptr);
  list->ClearItems();
  EXPECT_TRUE(list->items().empty());
  EXPECT_EQ(list->GetChildCount(), list->fixed_child_count());
  list->AddItem(nullptr, 5);
  ASSERT_NE(list->FindChild(L"L_list_item1100"), nullptr);
  // With no item before it, the first item hangs below the up button.
  EXPECT_EQ(list->FindChild(L"L_list_item1100")->GetDependId(), L"up_button");
}

TEST_F(item_list_fixture, arrow_keys_scroll_at_the_ends_and_go_round_the_list) {
  CListObjectsTS* list = make(5);
  HWND down = list->FindChild(L"down_button")->GetHwnd();
  ::SetFocus(button_of(list, 3));
  testing::press_key(loop, VK_DOWN);  // the last shown item: scroll by one
  EXPECT_EQ(shown(list), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(::GetFocus(), button_of(list, 4));
  // Focus goes from item 4 to item 5 and the page moves to 3, 4, 5, so the next press starts from
  // the very end.
  testing::press_key(loop, VK_DOWN);
  testing::press_key(loop, VK_DOWN);  // the last item of the list: back to the top
  EXPECT_EQ(shown(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(::GetFocus(), button_of(list, 1));
  testing::press_key(loop, VK_UP);  // the first item at the top: to the end
  EXPECT_EQ(shown(list), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(::GetFocus(), button_of(list, 5));
  ::SetFocus(down);
  testing::press_key(loop, VK_DOWN);  // from a scroll button, past the other one
  // The page still starts at item 3, which is therefore the first item after the up button is
  // skipped.
  EXPECT_EQ(::GetFocus(), button_of(list, 3));
}

TEST_F(item_list_fixture, hover_moves_the_focus_only_after_the_mouse_moved_since_the_last_arrow_key) {
  CListObjectsTS* list = make(5);
  ::SetFocus(button_of(list, 1));
  testing::press_key(loop, VK_DOWN);
  ASSERT_EQ(::GetFocus(), button_of(list, 2));
  ::SendMessageW(list->m_hWnd, WM_BTN_HOVER, reinterpret_cast<WPARAM>(button_of(list, 3)), 1);
  EXPECT_EQ(::GetFocus(), button_of(list, 2));
  gui::input_mouse_move(POINT{40, 60});
  // The move has to pass through the loop, where the list filters messages, before a hover counts
  // again.
  testing::pump_loop(loop);
  ::SendMessageW(list->m_hWnd, WM_BTN_HOVER, reinterpret_cast<WPARAM>(button_of(list, 3)), 1);
  EXPECT_EQ(::GetFocus(), button_of(list, 3));
}

TEST_F(item_list_fixture, a_click_on_an_items_button_sends_the_parent_a_bag_with_list_item_and_button) {
  CListObjectsTS* list = make(3);
  std::vector<std::wstring> seen;
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, gui::delivery) {
    if (h != dialog->m_hWnd || msg != WM_LIST_ITEM_CLICKED) return;
    const auto* bag = reinterpret_cast<const CParamBag*>(lParam);
    // The text is copied out during delivery, as lParam is only a pointer to the sender's bag. The
    // expected "77 L 20 b" is the list's id, its name, the key of item 2 and the button's name.
    seen.push_back(std::to_wstring(wParam) + L" " + bag->Get(1).GetWString() + L" " +
                   std::to_wstring(bag->Get(2).GetInt()) + L" " + bag->Get(3).GetWString());
  });
  message_spy spy;
  gui.click(button_of(list, 2), 5, 5);
  testing::pump_loop(loop);
  // Removed before the locals it captures by reference go out of scope.
  gui::remove_message_observer(observer);
  EXPECT_EQ(seen, (std::vector<std::wstring>{L"77 L 20 b"}));
  // The parent answered 0: the command ends there.
  for (const auto& m : spy.only({WM_COMMAND}))
    EXPECT_FALSE(m.hwnd == dialog->m_hWnd && m.lParam == reinterpret_cast<LPARAM>(button_of(list, 2)));
}

TEST_F(item_list_fixture, a_popup_list_hides_on_an_outside_click_that_still_arrives_and_tells_the_parent) {
  CListObjectsTS* list = make(3, item_list_popup | item_list_notify_hidden);
  HWND other = dialog->FindChild(L"other")->GetHwnd();
  // Started after make(), so the hiding and showing done there do not count among the hidden
  // messages.
  message_spy spy;
  gui::input_mouse_move(POINT{0, 0});
  POINT at{5, 5};
  ::ClientToScreen(other, &at);
  gui::input_mouse_move(at);
  gui::input_mouse_button(WM_LBUTTONDOWN, at);
  gui::input_mouse_button(WM_LBUTTONUP, at);
  testing::pump_loop(loop);
  EXPECT_FALSE(list->IsVisible());
  // The click that closes the popup is not swallowed: the other button gets it exactly once.
  EXPECT_EQ(spy.messages_of(other, {WM_LBUTTONDOWN}).size(), 1u);
  std::vector<WPARAM> hidden;
  for (const auto& m : spy.only({WM_LIST_HIDDEN}))
    if (m.hwnd == dialog->m_hWnd) hidden.push_back(m.wParam);
  EXPECT_EQ(hidden, (std::vector<WPARAM>{77}));
  list->Show(TRUE);
  testing::pump_loop(loop);
  ::SetFocus(button_of(list, 1));
  testing::press_key(loop, VK_ESCAPE);
  EXPECT_FALSE(list->IsVisible());
}

// The parent may clear the list when it hears a click: the clicked button's handler has returned by then.
TEST_F(item_list_fixture, a_parent_clearing_the_list_on_a_click_leaves_the_clicked_button_safe) {
  CListObjectsTS* list = make(3);
  // Kept now, because the item can no longer be looked up by number once the list is cleared.
  HWND clicked = button_of(list, 2);
  int heard = 0;
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM, LPARAM, gui::delivery) {
    if (h != dialog->m_hWnd || msg != WM_LIST_ITEM_CLICKED) return;
    ++heard;
    list->ClearItems();
  });
  gui.click(clicked, 5, 5);
  // The list tells its parent through a message to itself, so the loop must run before the result
  // is checked.
  testing::pump_loop(loop);
  gui::remove_message_observer(observer);
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(list->items().empty());
  EXPECT_FALSE(::IsWindow(clicked));
}

TEST_F(item_list_fixture, removing_a_middle_item_puts_the_next_under_its_predecessor) {
  CListObjectsTS* list = make(3, 0, 200);
  list->RemoveItem(20);
  list->RemoveItem(12345);  // unknown: nothing
  list->Show(FALSE);
  list->Show(TRUE);
  EXPECT_EQ(item(list, 3)->GetDependId(), L"L_list_item1100");
  EXPECT_EQ(item(list, 3)->GetPlacedRect().top, item(list, 1)->GetPlacedRect().bottom);
  list->RemoveItem(30);  // the last one: the next item goes under the first
  list->AddItem(nullptr, 40);
  // Numbers freed by RemoveItem are not used again: 1101 and 1102 are gone, yet the new item is
  // 1103. Only clearing starts over at 1100.
  EXPECT_EQ(list->FindChild(L"L_list_item1103")->GetDependId(), L"L_list_item1100");
}

TEST_F(item_list_fixture, item_state_sets_and_reads_the_first_buttons_check_and_enabled_flags) {
  CListObjectsTS* list = make(2);
  CParamBag set;
  set.Set(CParamValue(1, static_cast<int32_t>(20)));
  set.Set(CParamValue(2, static_cast<int32_t>(1)));
  set.Set(CParamValue(3, static_cast<int32_t>(0)));
  list->SetItemState(set);
  CParamBag get;
  get.Set(CParamValue(1, static_cast<int32_t>(20)));
  list->GetItemState(get);
  EXPECT_EQ(get.Get(2).GetInt(), 1);
  EXPECT_EQ(get.Get(3).GetInt(), 0);
  CParamBag unknown;
  unknown.Set(CParamValue(1, static_cast<int32_t>(3)));
  list->GetItemState(unknown);
  // No item has key 3, so the bag comes back without a checked value; a key of -1 marks a value
  // that is absent.
  EXPECT_EQ(unknown.Get(2).GetKey(), -1);
}

TEST_F(item_list_fixture, the_item_template_gets_the_captions_of_both_sides) {
  CParamBag data;
  data.Set(CParamValue(1, std::wstring(L"Off text")));
  data.Set(CParamValue(2, std::wstring(L"On text")));
  CParamBag description = item_template();
  CListObjectsTS::FillItemTemplate(description, data);
  // Entry 1 of the children is the item's first child, the button whose two sides carry the
  // captions.
  const CParamBag button = description.Get(toolkit_keys::children).GetBag().Get(1).GetBag();
  EXPECT_EQ(button.Get(toolkit_keys::button_uncheck_side).GetBag().Get(toolkit_keys::text).GetWString(), L"Off text");
  EXPECT_EQ(button.Get(toolkit_keys::button_check_side).GetBag().Get(toolkit_keys::text).GetWString(), L"On text");
}

TEST_F(item_list_fixture, deleting_the_list_while_its_window_lives_leaves_the_loop) {
  CListObjectsTS* list = make(2);
  // Converted while the list is alive; after the deletion only the address is compared.
  CMessageFilter* filter = list;
  // A successful removal proves that the list had joined the loop. The filter is put back at once,
  // so that the list itself has something to take out when it is deleted.
  EXPECT_TRUE(loop.RemoveMessageFilter(filter));
  loop.AddMessageFilter(filter);
  dialog->UnregisterObject(L"L");
  dialog->RemoveChild(L"L", TRUE);
  EXPECT_FALSE(loop.RemoveMessageFilter(filter));
}

// Random adds, removals, clears and scrolls: every shown item stands right under the one shown before it.
TEST_F(item_list_fixture, random_operations_keep_each_item_under_its_predecessor) {
  CListObjectsTS* list = make(4, 0, 200);
  // The fixed seed gives the same steps on every run, so a failing step number can be reproduced.
  std::mt19937 random(48);
  // Starts above the initial keys 10 to 40 and only grows, so no two items share a key.
  int next_key = 100;
  for (int step = 0; step < 300; ++step) {
    switch (random() % 8) {
      case 0:
      case 1:
      case 2: list->AddItem(nullptr, next_key++); break;
      case 3:
      case 4:
        // The empty check comes first, as it also guards the remainder against a division by zero.
        if (!list->items().empty()) list->RemoveItem(list->items()[random() % list->items().size()].key);
        break;
      case 5:
        if (random() % 4 == 0) list->ClearItems();
        break;
      case 6: list->ScrollDown(); break;
      default: list->ScrollUp(); break;
    }
    // Hiding and showing makes the list lay itself out anew before the positions are checked.
    list->Show(FALSE);
    list->Show(TRUE);
    ASSERT_EQ(static_cast<int>(list->items().size()), list->GetChildCount() - list->fixed_child_count()) << step;
    // Follows the shown items only: with the up button shown their tops must be 16, 36, 56 and so
    // on, and without it 0, 20, 40. Items scrolled out of the page are skipped and take no room.
    int expected_top = list->FindChild(L"up_button")->GetShowFlag() ? scroll_height : 0;
    for (int i = list->fixed_child_count(); i < list->GetChildCount(); ++i) {
      IObjectTS* element = list->GetChildAt(i);
      if (!element->GetShowFlag()) continue;
      ASSERT_EQ(element->GetPlacedRect().top, expected_top) << step;
      expected_top += item_height;
    }
  }
}

}  // namespace
}  // namespace pls
