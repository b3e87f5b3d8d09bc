/*
 * Tests the windowless pane and the radio group through real windows. Each test describes a small
 * tree of elements, builds it under a top container or dialog, and then compares placed
 * rectangles, window styles, focus or pixels with numbers worked out from the description. The
 * fixture supplies the GUI driver, the image engine and the engine root that the trees need. The
 * later tests share one radio group description, which also holds two children the group must
 * refuse.
 */
#include "console/toolkit/panels/pane.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/gui/draw/pixel_pool.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/panels/panel_keys.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

using testing::desc;
using testing::element_test_window;
using testing::layout_state;
using testing::state_item;
using testing::test_top_container;

// Wraps the children in a top element at the origin, so a pane's offsets are also its place in the
// window's client area. The size matters where a test compares pixels right up to the edges.
CParamBag top_of(const std::vector<CParamBag>& children, int w = 300, int h = 200) {
  return desc(element_child_dialog, L"top").offsets(0, 0, w, h).state(0x8).children(children);
}

// Member order counts: root takes the address of images, so images is built before it and
// destroyed after it. SetUp runs ahead of each test body, so the factory is chosen before a tree
// is built.
struct pane_fixture : ::testing::Test {
  gui::testing::gui_driver gui;
  testing::test_image_engine images;
  pls::testing::fake_engine root{&images};
  void SetUp() override { testing::use_test_factory(); }
};

// The offsets read as left, top, width and height: 7 + 50 gives the right edge 57, and 9 + 40
// gives the bottom edge 49. With no parent there is no ancestor window to lend a handle, hence the
// null.
TEST_F(pane_fixture, without_a_parent_it_has_no_window_and_its_placed_rectangle_is_its_host) {
  CPaneTS pane(nullptr, desc(element_pane, L"p").align(0x3).offsets(7, 9, 50, 40).state(0x8), nullptr);
  pane.Place(RECT{0, 0, 200, 100}, FALSE);
  EXPECT_EQ(pane.GetHwnd(), nullptr);
  EXPECT_EQ(pane.GetCtrlId(), 0);
  EXPECT_FALSE(pane.HasWindow());
  const RECT host = pane.GetHostRect();
  EXPECT_EQ(host.left, 7);
  EXPECT_EQ(host.top, 9);
  EXPECT_EQ(host.right, 57);
  EXPECT_EQ(host.bottom, 49);
}

// Compares two things that can differ: whether Windows shows a child window, and the element's own
// show flag. Hiding the pane changes the first for its window children and leaves the second
// alone, which is how showing it again can tell the two windows apart.
TEST_F(pane_fixture, hiding_and_showing_restores_exactly_the_windows_meant_to_be_visible) {
  test_top_container top(
      &root,
      top_of({desc(element_pane, L"outer")
                  .align(0x3)
                  .offsets(20, 30, 200, 100)
                  .state(0x8)
                  .children({
                      desc(element_test_window, L"shown").align(0x3).offsets(5, 5, 20, 20).state(0x8).id(11),
                      desc(element_test_window, L"own_hidden").align(0x3).offsets(30, 5, 20, 20).state(0).id(12),
                      desc(element_pane, L"inner")
                          .align(0x3)
                          .offsets(60, 5, 50, 50)
                          .state(0x8)
                          .children({
                              desc(element_test_window, L"deep").align(0x3).offsets(1, 1, 10, 10).state(0x8).id(13),
                          }),
                  })}));
  // IsWindowVisible also looks at the ancestors, so without this the checks on the children would
  // be false whatever the pane did.
  ShowWindow(top.m_hWnd, SW_SHOW);
  IObjectTS* outer = top.FindChild(L"outer");
  ASSERT_NE(outer, nullptr);
  HWND shown = top.FindChild(L"shown")->GetHwnd();
  HWND own_hidden = top.FindChild(L"own_hidden")->GetHwnd();
  IObjectTS* inner = top.FindChild(L"inner");
  // The pane's window children are children of the ancestor's window.
  EXPECT_EQ(GetParent(shown), top.m_hWnd);
  // The pane has no window, so it answers with its ancestor's.
  EXPECT_EQ(outer->GetHwnd(), top.m_hWnd);
  EXPECT_TRUE(IsWindowVisible(shown));
  EXPECT_FALSE(IsWindowVisible(own_hidden));

  outer->Show(FALSE);
  EXPECT_FALSE(IsWindowVisible(shown));
  EXPECT_FALSE(IsWindowVisible(own_hidden));
  EXPECT_TRUE(top.FindChild(L"shown")->GetShowFlag());  // its own flag is left alone
  EXPECT_FALSE(inner->GetShowFlag());                   // a windowless container's flag is cleared
  EXPECT_FALSE(outer->IsVisible());
  EXPECT_EQ(outer->GetState() & state_visible, 0u);

  outer->Show(TRUE);
  EXPECT_TRUE(IsWindowVisible(shown));
  EXPECT_FALSE(IsWindowVisible(own_hidden)) << "a window hidden by its own flag stays hidden";
  EXPECT_FALSE(inner->GetShowFlag()) << "the nested pane stays hidden once its flag was cleared";
  EXPECT_NE(outer->GetState() & state_visible, 0u);
}

// A text, a button and two more texts, each placed after the one before, in a pane 70 pixels from the
// window's left edge.
TEST_F(pane_fixture, a_chain_of_texts_and_a_button_lies_side_by_side_in_a_pane_away_from_the_edge) {
  // Each offset counts from the right edge of the element named in depend. In pane coordinates the
  // label spans 0 to 40, the button 44 to 94, the text after it 98 to 128 and the last one 130 to
  // 160.
  test_top_container top(
      &root, top_of({desc(element_pane, L"row")
                         .align(0x3)
                         .offsets(70, 20, 220, 30)
                         .state(0x8)
                         .children({
                             desc(element_text, L"label").align(0x3).offsets(0, 5, 40, 16).state(0x8).text(L"Port"),
                             desc(element_button, L"button")
                                 .align(0x3)
                                 .offsets(4, 0, 50, 24)
                                 .state(0x8)
                                 .id(21)
                                 .depend(L"label", depend_left),
                             desc(element_text, L"after")
                                 .align(0x3)
                                 .offsets(4, 5, 30, 16)
                                 .state(0x8)
                                 .text(L"to")
                                 .depend(L"button", depend_left),
                             desc(element_text, L"last")
                                 .align(0x3)
                                 .offsets(2, 5, 30, 16)
                                 .state(0x8)
                                 .text(L"end")
                                 .depend(L"after", depend_left),
                         })}));
  ShowWindow(top.m_hWnd, SW_SHOW);
  top.Relayout();
  const RECT label = top.FindChild(L"label")->GetPlacedRect();
  const RECT after = top.FindChild(L"after")->GetPlacedRect();
  const RECT last = top.FindChild(L"last")->GetPlacedRect();
  RECT window{};
  GetWindowRect(top.FindChild(L"button")->GetHwnd(), &window);
  // GetWindowRect answers in screen coordinates, so the corner is converted before it is compared
  // with the pane's place in the window.
  POINT corner{window.left, window.top};
  ScreenToClient(top.m_hWnd, &corner);
  // Texts are in the pane's back-buffer coordinates; the button's window in the window's.
  EXPECT_EQ(label.left, 0);
  EXPECT_EQ(label.right, 40);
  // 114: the pane's left edge, the label's width and the button's own gap. A button placed without
  // the pane's offset would be at 44.
  EXPECT_EQ(corner.x, 70 + 40 + 4);
  EXPECT_EQ(corner.y, 20);
  EXPECT_EQ(after.left, 40 + 4 + 50 + 4);
  EXPECT_EQ(last.left, after.right + 2);
  EXPECT_EQ(last.right, last.left + 30);
}

// The button covers exactly the red text, so its whole background must be red. The text starts at
// (10, 5) in the pane and at (80, 25) in the window; a copy that mixed up the two coordinate
// systems would take pixels from elsewhere.
TEST_F(pane_fixture, a_transparent_window_child_takes_the_pane_pixels_behind_it) {
  test_top_container top(
      &root,
      top_of(
          {desc(element_pane, L"row")
               .align(0x3)
               .offsets(70, 20, 120, 60)
               .state(0x8)
               .children({
                   desc(element_text, L"red").align(0x3).offsets(10, 5, 30, 30).state(0x8).colours(0, RGB(220, 0, 0)),
                   desc(element_button, L"over")
                       .align(0x3)
                       .offsets(10, 5, 30, 30)
                       .state(0x8 | state_transparent)
                       .id(41),
               })}));
  ShowWindow(top.m_hWnd, SW_SHOW);
  top.Relayout();
  IObjectTS* button = top.FindChild(L"over");
  ASSERT_NE(button, nullptr);
  CMemoryDC copy(SIZE{30, 30});
  ASSERT_NE(copy.dc(), nullptr);
  ASSERT_TRUE(button->CopyParentBackground(copy.dc()));
  // The first and last pixels of the 30 by 30 copy, so a shift by even one pixel along a diagonal
  // shows up.
  EXPECT_EQ(GetPixel(copy.dc(), 0, 0), RGB(220, 0, 0));
  EXPECT_EQ(GetPixel(copy.dc(), 29, 29), RGB(220, 0, 0));
}

// A pane's picture with a window child drawn into it (a button), painted into a DC at the pane's place
// and moved, and into one that has a clip of its own: the same picture lands at the moved place and only
// inside the clip, nothing outside the pane, and no surface of the pane's size is made for it (one would
// be left in the pixel pool when freed).
TEST_F(pane_fixture, a_pane_paints_its_picture_and_drawn_in_buttons_in_place_without_a_surface_of_its_size) {
  images.add(L"skin:on.png", 12, 12, RGB(60, 180, 60), RGB(20, 80, 20));
  desc push(element_button, L"push");
  // In the window the button covers x 170 to 210 and y 70 to 90: the pane's corner (20, 30) plus
  // these offsets.
  push.align(0x3).offsets(150, 40, 40, 20).state(0x8).id(51);
  const CParamBag face = testing::picture_at(L"n", L"skin:on.png", 2, 3);
  // The same face is given for all four entries, so the green of the picture is expected whichever
  // one the button draws.
  testing::button_side(push, toolkit_keys::button_uncheck_side, CParamBag(), CParamBag(),
                       {{face}, {face}, {face}, {face}});
  test_top_container top(
      &root,
      top_of(
          {desc(element_pane, L"row")
               .align(0x3)
               .offsets(20, 30, 300, 120)
               .state(0x8)
               .children(
                   {desc(element_text, L"red").align(0x3).offsets(10, 5, 30, 30).state(0x8).colours(0, RGB(220, 0, 0)),
                    push})},
          400, 200));
  ShowWindow(top.m_hWnd, SW_SHOW);
  top.Relayout();
  auto* pane = dynamic_cast<IContainerTS*>(top.FindChild(L"row"));
  ASSERT_NE(pane, nullptr);
  // A colour that neither the text nor the picture uses, so an untouched pixel can be told from a
  // painted one.
  const COLORREF blank = RGB(1, 2, 3);
  // Paints the pane into a fresh 400 by 200 DC filled with the blank colour and returns its pixels
  // row by row: (2, 1) is at index 402. The optional clip is set after the fill, so it limits the
  // pane and not the background.
  auto paint = [&](int dx, int dy, const RECT* clip) {
    CMemoryDC dc(SIZE{400, 200});
    std::vector<COLORREF> out;
    // The ASSERT macros need a function returning void, so a failure is reported as an empty
    // vector, which the callers' size checks catch.
    if (!dc.dc()) return out;
    HBRUSH fill = CreateSolidBrush(blank);
    const RECT all{0, 0, 400, 200};
    FillRect(dc.dc(), &all, fill);
    DeleteObject(fill);
    if (clip) IntersectClipRect(dc.dc(), clip->left, clip->top, clip->right, clip->bottom);
    // The pool is shared and may hold surfaces from building the window. Clearing it here makes
    // the count below cover this one painting.
    gui::shared_pixel_pool().clear();
    pane->PaintRegion(dc.dc(), dx, dy, FALSE);
    EXPECT_EQ(gui::shared_pixel_pool().stores(), 0u);
    // GetPixel gives CLR_INVALID outside the clip, so the clip is removed before the pixels are
    // read.
    SelectClipRgn(dc.dc(), nullptr);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 400; ++x) out.push_back(GetPixel(dc.dc(), x, y));
    return out;
  };
  // Coordinates outside the DC give CLR_INVALID instead of reading past the vector, which a
  // shifted lookup would otherwise do: x = 0 with a move of 37 asks for column -37.
  auto at = [](const std::vector<COLORREF>& v, int x, int y) {
    return x < 0 || y < 0 || x >= 400 || y >= 200 ? CLR_INVALID : v[static_cast<size_t>(y) * 400 + x];
  };
  const std::vector<COLORREF> placed = paint(0, 0, nullptr);
  ASSERT_EQ(placed.size(), 400u * 200u);
  int red = 0, green = 0, outside = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x) {
      const COLORREF c = at(placed, x, y);
      red += c == RGB(220, 0, 0);
      green += c == RGB(60, 180, 60);
      // The pane covers x 20 to 320 and y 30 to 150, its offsets plus its size of 300 by 120; the
      // far edges are not part of it.
      if (x < 20 || x >= 320 || y < 30 || y >= 150) outside += c != blank;
    }
  // Both colours must appear first, or the comparisons below could pass on a pane that painted
  // nothing.
  EXPECT_GT(red, 0);
  EXPECT_GT(green, 0);
  EXPECT_EQ(outside, 0);

  struct move_case {
    int dx, dy;
    RECT clip;
  };
  // The first case moves the pane left and down under a clip covering the whole DC. The second
  // leaves it in place and cuts it at x = 150. The third moves it to x 57 to 357 and y 9 to 129,
  // where the clip cuts all four sides.
  for (const move_case& m : {move_case{-15, 10, {0, 0, 400, 200}}, move_case{0, 0, {0, 0, 150, 200}},
                             move_case{37, -21, {60, 40, 250, 120}}}) {
    SCOPED_TRACE(::testing::Message() << m.dx << "," << m.dy);
    const std::vector<COLORREF> moved = paint(m.dx, m.dy, &m.clip);
    ASSERT_EQ(moved.size(), placed.size());
    int differ = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 400; ++x) {
        const POINT p{x, y};
        // A pixel of the moved picture comes from the unmoved one at the place it had before: with
        // the move (37, -21), (60, 40) is compared with (23, 61).
        const COLORREF from = at(placed, x - m.dx, y - m.dy);
        // Where the moved pane has no picture of its own (off the placed DC) or the clip cuts, the DC keeps its
        // pixels.
        const bool inside =
            PtInRect(&m.clip, p) && x - m.dx >= 20 && x - m.dx < 320 && y - m.dy >= 30 && y - m.dy < 150;
        // Differences are counted and checked once after the loops, so a failure gives one message
        // instead of up to 80000.
        differ += at(moved, x, y) != (inside ? from : blank);
      }
    EXPECT_EQ(differ, 0);
  }
}

// A radio button 40 wide and 20 high at the given x; callers step x by 50, which leaves gaps of
// 10.
desc radio(const std::wstring& name, int id, int x) {
  desc b(element_button, name);
  b.align(0x3).offsets(x, 0, 40, 20).state(0x8 | button_radio).id(id);
  return b;
}

// Three radio buttons, a push button and a text that the group accepts, followed by a test window
// and a nested pane that it refuses. The name passed in becomes the item checked at the start.
CParamBag radio_group(const std::wstring& active) {
  return desc(element_radio_group, L"group")
      .align(0x3)
      .offsets(10, 10, 250, 30)
      .state(0x8)
      .set(toolkit_keys::radio_active, active)
      .children({
          radio(L"one", 31, 0),
          radio(L"two", 32, 50),
          radio(L"three", 33, 100),
          desc(element_button, L"push").align(0x3).offsets(150, 0, 40, 20).state(0x8).id(34),
          desc(element_text, L"note").align(0x3).offsets(200, 0, 40, 20).state(0x8).text(L"note"),
          desc(element_test_window, L"stranger").align(0x3).offsets(0, 0, 5, 5).state(0x8).id(35),
          desc(element_pane, L"nested").align(0x3).offsets(0, 0, 5, 5).state(0x8),
      });
}

// Reads the window's real style rather than a flag of the element, so the element must have a
// window of its own; a windowless one would answer for its ancestor.
bool tab_stop(IObjectTS* e) { return (GetWindowLongW(e->GetHwnd(), GWL_STYLE) & WS_TABSTOP) != 0; }
// The element must be a button, as the cast's result is used directly.
bool checked(IObjectTS* e) { return dynamic_cast<CButtonTS*>(e)->GetCheck() != 0; }

// Seven children are described and five remain: the three radio buttons, the push button and the
// text.
TEST_F(pane_fixture, a_radio_group_checks_its_starting_item_and_keeps_only_texts_pictures_and_buttons) {
  test_top_container top(&root, top_of({radio_group(L"two")}));
  auto* group = dynamic_cast<CRadioGroupTS*>(top.FindChild(L"group"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetChildCount(), 5);
  EXPECT_EQ(group->FindChild(L"stranger"), nullptr);
  EXPECT_EQ(group->FindChild(L"nested"), nullptr);
  EXPECT_EQ(group->GetCheckedName(), L"two");
  EXPECT_FALSE(checked(top.FindChild(L"one")));
  EXPECT_TRUE(tab_stop(top.FindChild(L"two")));
  EXPECT_FALSE(tab_stop(top.FindChild(L"one")));
  EXPECT_FALSE(tab_stop(top.FindChild(L"three")));
  // The push button is no radio button: its tab stop stays.
  EXPECT_TRUE(tab_stop(top.FindChild(L"push")));
}

// Follows one group through three direct calls and a layout state: with the focus inside the
// group, with it outside, with an unknown name, and last through the window's state.
TEST_F(pane_fixture, checking_an_item_moves_the_check_the_tab_stop_and_the_focus_and_redraws_the_window) {
  // The window's layout state names the item its radio group checks.
  CParamBag window = top_of({radio_group(L"one")});
  window.Set(CParamValue(
      toolkit_keys::layout_states,
      testing::list_of({layout_state(L"second", {state_item(L"group", 0x8)
                                                     .set(toolkit_keys::item_nomove, 1u)
                                                     .set(toolkit_keys::item_radio_check, std::wstring(L"two"))})})
          .Serialize()));
  test_top_container top(&root, window);
  ShowWindow(top.m_hWnd, SW_SHOW);
  auto* group = dynamic_cast<CRadioGroupTS*>(top.FindChild(L"group"));
  ASSERT_NE(group, nullptr);
  SetFocus(top.FindChild(L"one")->GetHwnd());
  // The count is taken after building and showing, which may lay out on their own. A call with
  // TRUE must add exactly one, and the later calls with FALSE none.
  const int relayouts = top.relayouts;
  group->CheckItem(L"three", TRUE);
  EXPECT_EQ(group->GetCheckedName(), L"three");
  EXPECT_TRUE(checked(top.FindChild(L"three")));
  EXPECT_FALSE(checked(top.FindChild(L"one")));
  EXPECT_TRUE(tab_stop(top.FindChild(L"three")));
  EXPECT_FALSE(tab_stop(top.FindChild(L"one")));
  EXPECT_EQ(GetFocus(), top.FindChild(L"three")->GetHwnd());
  EXPECT_EQ(top.relayouts, relayouts + 1);

  // With the focus outside the group, it stays where it is.
  SetFocus(top.m_hWnd);
  group->CheckItem(L"one", FALSE);
  EXPECT_EQ(GetFocus(), top.m_hWnd);
  EXPECT_EQ(top.relayouts, relayouts + 1);

  // A name no child has unchecks every radio button.
  group->CheckItem(L"nobody", FALSE);
  EXPECT_EQ(group->GetCheckedName(), L"");
  for (const wchar_t* name : {L"one", L"two", L"three"}) {
    EXPECT_FALSE(checked(top.FindChild(name))) << name;
    EXPECT_FALSE(tab_stop(top.FindChild(name))) << name;
  }

  // The state's item for the group carries the name to check, so ApplyState passes it on to
  // CheckItem. Nothing is checked at this point, so the result can only come from the state.
  top.SetLayoutState(L"second", TRUE, FALSE);
  EXPECT_EQ(group->GetCheckedName(), L"two");
}

// Uses a real dialog and a driven click instead of calling CheckItem, so the way from the button's
// click to its group is tested too.
TEST_F(pane_fixture, a_click_on_a_radio_button_checks_it_in_its_group) {
  auto dialog = testing::make_top_dialog(&root, desc(element_child_dialog, L"top")
                                                    .state(0x8)
                                                    .size(toolkit_keys::dialog_default_size, 300, 100)
                                                    .children({radio_group(L"one")}));
  // Messages left over from creation are handled before the click, and the click's own ones before
  // the checks.
  gui.pump();
  auto* group = dynamic_cast<CRadioGroupTS*>(dialog->FindChild(L"group"));
  ASSERT_NE(group, nullptr);
  // The point (5, 5) lies within the 40 by 20 button.
  gui.click(dialog->FindChild(L"three")->GetHwnd(), 5, 5);
  gui.pump();
  EXPECT_EQ(group->GetCheckedName(), L"three");
  EXPECT_FALSE(checked(dialog->FindChild(L"one")));
}

// The buttons are checked through their windows, and the text, which has none, through its
// element. The group itself must stay enabled throughout, because Enable is handed to the children
// alone.
TEST_F(pane_fixture, enabling_a_radio_group_enables_its_items_and_leaves_its_own_state) {
  test_top_container top(&root, top_of({radio_group(L"one")}));
  auto* group = dynamic_cast<CRadioGroupTS*>(top.FindChild(L"group"));
  ASSERT_NE(group, nullptr);
  group->Enable(FALSE);
  EXPECT_FALSE(IsWindowEnabled(top.FindChild(L"one")->GetHwnd()));
  EXPECT_FALSE(IsWindowEnabled(top.FindChild(L"push")->GetHwnd()));
  EXPECT_FALSE(top.FindChild(L"note")->IsEnabled());
  EXPECT_TRUE(group->IsEnabled());
  group->Enable(TRUE);
  EXPECT_TRUE(IsWindowEnabled(top.FindChild(L"one")->GetHwnd()));
}

}  // namespace
}  // namespace pls
