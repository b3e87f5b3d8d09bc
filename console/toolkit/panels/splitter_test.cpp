/*
 * Checks a two-pane splitter control from outside: where it puts its bar and panes, how drags,
 * resizes, states and new descriptions change them, what it reports to its parent, and what it
 * draws. A test fills a splitter_options, splitter_description turns that into a parameter bag,
 * and the fixture builds a container around it, shows it and looks the splitter up by name. The
 * test then moves the bar by call or by mouse input and reads the result from placed rectangles,
 * recorded messages or pixels. The expected positions count on a bar 4 pixels wide.
 */
#include "console/toolkit/panels/splitter.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "console/gui/draw/pixel_pool.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/panels/panel_keys.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;
using testing::element_test_window;
using testing::list_of;
using testing::test_top_container;

// A pane's children travel as one serialized list inside the pane's own bag. The minimum is
// written even when it is 0, so each pane built here states one.
CParamBag pane_bag(const std::vector<CParamBag>& children, int minimum) {
  CParamBag b;
  b.Set(CParamValue(toolkit_keys::pane_children, list_of(children).Serialize()));
  b.Set(CParamValue(toolkit_keys::pane_min_size, minimum));
  return b;
}

CParamBag label(const std::wstring& name, const std::wstring& words) {
  return desc(element_text, name).align(0x3).offsets(4, 4, 60, 16).state(0x8).text(words).colours(0, 0xFFFFFF);
}

// Tests fill this by position, as in {state, min_lt, min_rb, has_offset, offset}, so a field added
// in the middle would shift their values. With has_offset false the offset key is left out of the
// description altogether, which is a different case from an offset of 0.
struct splitter_options {
  uint32_t state = 0x8 | splitter_vertical | splitter_full_drag;
  int min_lt = 10, min_rb = 10;
  bool has_offset = true;
  int offset = 0;
};

CParamBag splitter_description(const splitter_options& o) {
  desc d(element_splitter, L"split");
  d.align(0x30).offsets(0, 0, 0, 0).state(o.state).id(700);
  d.set(toolkit_keys::splitter_pane_lt,
        pane_bag({label(L"left_text", L"left"),
                  desc(element_test_window, L"left_window").align(0x3).offsets(4, 30, 20, 20).state(0x8).id(701)},
                 o.min_lt));
  d.set(toolkit_keys::splitter_pane_center, pane_bag({}, 0));
  d.set(toolkit_keys::splitter_pane_rb, pane_bag({label(L"right_text", L"right")}, o.min_rb));
  // The offset is stored unsigned and keeps its bits, so INT_MIN goes in as 0x80000000 and the
  // splitter has to read it back as a signed number.
  if (o.has_offset) d.set(toolkit_keys::splitter_offset, static_cast<uint32_t>(o.offset));
  return d;
}

struct splitter_fixture : ::testing::Test {
  // The order of these members matters: they are destroyed from the last to the first, so top goes
  // before the root it points to, and root before the images it points to.
  gui_driver gui;
  testing::test_image_engine images;
  pls::testing::fake_engine root{&images};
  std::unique_ptr<test_top_container> top;
  CSplitterCtrlsTS* split = nullptr;

  void SetUp() override { testing::use_test_factory(); }

  void make(const splitter_options& o, int width, int height = 120) { show(splitter_description(o), width, height); }
  // 400 wide, in the look given, the bar moved to 150.
  void make_with_bar_at_150(uint32_t look) {
    // The bar is put at 150 by a call and not by the description, and the pump lets pending paints
    // finish, so the buffer and the window are settled when the caller reads pixels.
    splitter_options o;
    o.state |= look;
    make(o, 400);
    split->SetSplitterPos(150, true);
    gui.pump();
  }
  // Builds the new container before the old one is released, then looks the splitter up again.
  // Pointers, panes and device contexts taken from an earlier splitter are dead after this. A
  // failed ASSERT in here ends this helper, not the test that called it.
  void show(const CParamBag& splitter, int width, int height = 120) {
    top = std::make_unique<test_top_container>(
        &root, desc(element_child_dialog, L"top").offsets(0, 0, width, height).state(0x8).children({splitter}));
    ShowWindow(top->m_hWnd, SW_SHOW);
    gui.pump();
    split = dynamic_cast<CSplitterCtrlsTS*>(top->FindChild(L"split"));
    ASSERT_NE(split, nullptr);
    ASSERT_NE(split->m_hWnd, nullptr);
  }
  // Sizes the top window, not the splitter, which has to follow because its description makes it
  // fill the parent.
  void resize(int width, int height = 120) {
    SetWindowPos(top->m_hWnd, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    gui.pump();
  }
  // Counts the reports that reached the top window, so a report sent elsewhere does not show up
  // here.
  int moved(const message_spy& spy) const {
    return static_cast<int>(spy.messages_of(top->m_hWnd, {WM_SPLITTER_MOVED}).size());
  }
  // Measures left to right, which suits a vertical bar. The test of a horizontal bar reads top and
  // bottom from the placed rectangles instead.
  int pane_width(int index) const {
    const RECT r = split->pane(index)->GetPlacedRect();
    return r.right - r.left;
  }
};

TEST_F(splitter_fixture, builds_three_panes_fills_its_parent_and_announces_the_panes_children) {
  make({}, 400);
  RECT client{};
  GetClientRect(split->m_hWnd, &client);
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 120);
  // The count includes the centre pane, but pane() numbers the outer two: 0 is left or top and 1
  // is right or bottom. The centre one is reached by name.
  EXPECT_EQ(split->GetChildCount(), 3);
  EXPECT_EQ(split->pane(0)->GetName(), L"splitter_pane_lt");
  EXPECT_EQ(split->pane(1)->GetName(), L"splitter_pane_rb");
  EXPECT_NE(split->FindChild(L"splitter_pane_center"), nullptr);
  // The panes' children are found from the top; the panes themselves are not announced.
  EXPECT_NE(top->FindChild(L"left_text"), nullptr);
  EXPECT_NE(top->FindChild(L"right_text"), nullptr);
  EXPECT_EQ(top->FindChild(L"splitter_pane_lt"), nullptr);
  EXPECT_EQ(split->FindPaneChild(0, L"left_text"), top->FindChild(L"left_text"));
  EXPECT_EQ(split->FindPaneChild(1, L"left_text"), nullptr);
  // The style gets SS_NOTIFY so the mouse reaches it; the window children of the panes are its children.
  EXPECT_NE(GetWindowLongW(split->m_hWnd, GWL_STYLE) & SS_NOTIFY, 0);
  EXPECT_EQ(GetParent(top->FindChild(L"left_window")->GetHwnd()), split->m_hWnd);
  // The message has to hand out the very device context that GetMemDC returns, not a copy of it.
  EXPECT_EQ(SendMessageW(split->m_hWnd, WM_TS_GET_MEMDC, 0, 0), reinterpret_cast<LRESULT>(split->GetMemDC()));
}

// One layout and what it must give. The proportional field has two meanings: ten-thousandths of
// the free length for an ordinary splitter, and the size of pane 1 in pixels for one with
// splitter_right_bottom.
struct position_case {
  const char* what;
  splitter_options options;
  int width;
  int resized_to;  // 0: no resize
  int pos, proportional, pane1;
};

TEST_F(splitter_fixture, keeps_its_bar_by_proportion_or_by_the_right_pane_size) {
  const uint32_t vertical = 0x8 | splitter_vertical | splitter_full_drag;
  // Worked numbers: 1000 pixels less the bar leave 996, and 200 * 10000 / 996 is 2008. At 2000
  // pixels, 2008 ten-thousandths of 1996 are 400.8, expected as 401. Right-aligned, pane 1 keeps
  // its 300, so the bar stands at 1000 - 300 - 4 = 696 and moves to 496 when the width drops to
  // 800. Without an offset the proportion stays 0, and the left minimum of 10 decides the position
  // at each width.
  const position_case cases[] = {
      {"offset 200 in 1000 pixels stores 2008", {vertical, 200, 750, true, 200}, 1000, 0, 200, 2008, 1000 - 204},
      {"then 2000 pixels give 401", {vertical, 200, 750, true, 200}, 1000, 2000, 401, 2008, 2000 - 405},
      {"no offset: the left minimum, proportion 0", {vertical, 10, 10, false, 0}, 600, 0, 10, 0, 600 - 14},
      {"no offset stays at the minimum on resize", {vertical, 10, 10, false, 0}, 600, 900, 10, 0, 900 - 14},
      {"right-aligned keeps pane 1 at 300",
       {vertical | splitter_right_bottom, 10, 10, true, 300},
       1000,
       0,
       696,
       300,
       300},
      {"right-aligned after narrowing",
       {vertical | splitter_right_bottom, 10, 10, true, 300},
       1000,
       800,
       496,
       300,
       300},
      {"right-aligned after widening",
       {vertical | splitter_right_bottom, 10, 10, true, 300},
       1000,
       1300,
       996,
       300,
       300},
  };
  // Each case gets a fresh splitter, so no proportion carries over from the case before. Pane 0
  // must be as wide as the bar position, because the bar starts where that pane ends.
  for (const auto& c : cases) {
    make(c.options, c.width);
    if (c.resized_to) resize(c.resized_to);
    EXPECT_EQ(split->GetSplitterPos(), c.pos) << c.what;
    EXPECT_EQ(split->proportional_pos(), c.proportional) << c.what;
    EXPECT_EQ(pane_width(1), c.pane1) << c.what;
    EXPECT_EQ(pane_width(0), c.pos) << c.what;
  }
}

TEST_F(splitter_fixture, set_position_centres_on_minus_one_and_clamps_to_the_minimums) {
  // The odd width shows the rounding: 501 - 4 = 497, and half of that is cut to 248.
  make({}, 501);
  EXPECT_EQ(split->bar_width(), 4);
  EXPECT_EQ(split->bar_edge(), 0);
  // Moves the bar away first, so that centring is a real change and the call has a reason to
  // return true. The same position asked for again returns false.
  split->SetSplitterPos(30, false);
  EXPECT_TRUE(split->SetSplitterPos(-1, true));
  EXPECT_EQ(split->GetSplitterPos(), (501 - 0 - 4) / 2);
  EXPECT_EQ(split->GetSplitterPos(), 248);
  EXPECT_FALSE(split->SetSplitterPos(248, true)) << "no change";

  // The minimums do not fit here: 200 + 750 + 4 is more than 900. A request of 500 passes the
  // right limit and lands on it, at 146, although that is below the left minimum. A request of 150
  // is below the left minimum and is raised to 200, past the right limit. So a request is held to
  // one limit and not checked again against the other.
  make({0x8 | splitter_vertical | splitter_full_drag, 200, 750, true, 200}, 900);
  split->SetSplitterPos(500, false);
  EXPECT_EQ(split->GetSplitterPos(), 900 - 750 - 4);  // the right limit lies left of the left minimum
  split->SetSplitterPos(150, false);
  EXPECT_EQ(split->GetSplitterPos(), 200);
}

TEST_F(splitter_fixture, pane_bar_and_hit_rectangles_follow_the_position) {
  make({}, 400);
  split->SetSplitterPos(100, true);
  RECT r{};
  ASSERT_TRUE(split->GetPaneRect(0, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 100);
  ASSERT_TRUE(split->GetBarRect(&r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 104);
  ASSERT_TRUE(split->GetPaneRect(1, &r));
  EXPECT_EQ(r.left, 104);
  EXPECT_EQ(r.right, 400);
  // Index 2 is refused: the centre pane has no rectangle to give.
  EXPECT_FALSE(split->GetPaneRect(2, &r));
  // The bar covers 100 up to but not including 104. For a vertical bar the y value does not count,
  // so even -1 is a hit.
  EXPECT_FALSE(split->IsOverSplitterBar(99, 10));
  EXPECT_TRUE(split->IsOverSplitterBar(100, 10));
  EXPECT_TRUE(split->IsOverSplitterBar(103, -1));
  EXPECT_FALSE(split->IsOverSplitterBar(104, 10));
  // Unlike the bar test, this one takes in the right and bottom edges: 400 and 120 are still
  // inside, 401 is not.
  EXPECT_TRUE(split->IsOverSplitterRect(400, 120));
  EXPECT_FALSE(split->IsOverSplitterRect(401, 0));
  // The window child of the left pane stays where its pane puts it.
  RECT w{};
  GetWindowRect(top->FindChild(L"left_window")->GetHwnd(), &w);
  POINT corner{w.left, w.top};
  ScreenToClient(split->m_hWnd, &corner);
  EXPECT_EQ(corner.x, 4);
  EXPECT_EQ(corner.y, 30);
}

TEST_F(splitter_fixture, a_horizontal_bar_divides_top_from_bottom) {
  // Leaving out splitter_vertical gives the horizontal bar; the same position, minimums and drag
  // then work on y. The press at 101 holds the bar one pixel below its top edge, so a move to 151
  // puts it at 150.
  make({0x8 | splitter_full_drag, 10, 10, true, 100}, 400, 300);
  EXPECT_EQ(split->GetSplitterPos(), 100);
  RECT r{};
  ASSERT_TRUE(split->GetBarRect(&r));
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.bottom, 104);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 400);
  const RECT top_pane = split->pane(0)->GetPlacedRect();
  const RECT bottom_pane = split->pane(1)->GetPlacedRect();
  EXPECT_EQ(top_pane.bottom - top_pane.top, 100);
  EXPECT_EQ(bottom_pane.top, 104);
  EXPECT_EQ(bottom_pane.bottom, 300);
  gui.move(split->m_hWnd, 200, 101);
  EXPECT_EQ(gui::system_cursor_of(GetCursor()), 32645u);  // IDC_SIZENS
  gui.press(split->m_hWnd, 200, 101);
  gui.move(split->m_hWnd, 200, 151);
  gui.release(split->m_hWnd, 200, 151);
  EXPECT_EQ(split->GetSplitterPos(), 150);
}

TEST_F(splitter_fixture, single_pane_mode_fills_the_client_area_and_refuses_other_panes) {
  make({}, 400);
  split->SetSplitterPos(100, true);
  // Made after the bar was placed, so that the counts below cover the mode changes alone.
  message_spy spy;
  // An index that names no outer pane returns false, changes nothing and sends no report.
  EXPECT_FALSE(split->SetSinglePaneMode(2));
  EXPECT_EQ(moved(spy), 0);
  EXPECT_EQ(split->GetSinglePaneMode(), -1);

  EXPECT_TRUE(split->SetSinglePaneMode(1));
  EXPECT_EQ(moved(spy), 1);
  RECT r{};
  // With one pane shown there is no bar, and the hidden pane has no rectangle either, so both
  // calls return false.
  EXPECT_FALSE(split->GetBarRect(&r));
  EXPECT_FALSE(split->GetPaneRect(0, &r));
  ASSERT_TRUE(split->GetPaneRect(1, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(pane_width(1), 400);
  EXPECT_FALSE(split->pane(0)->IsVisible());
  // Hiding a pane must also hide the real windows inside it, since they are children of the
  // splitter's window and would otherwise stay on screen.
  EXPECT_FALSE(IsWindowVisible(top->FindChild(L"left_window")->GetHwnd()));

  // Going back to -1 shows both panes again with the bar at its old 100: the position survives
  // single pane mode.
  EXPECT_TRUE(split->SetSinglePaneMode(-1));
  EXPECT_TRUE(split->pane(0)->IsVisible());
  EXPECT_TRUE(IsWindowVisible(top->FindChild(L"left_window")->GetHwnd()));
  EXPECT_EQ(pane_width(0), 100);
}

// The single pane bit works through ApplyState. The description also carries a state list that
// names the left pane, and having that list must not switch the mode by itself.
TEST_F(splitter_fixture, a_layout_state_with_the_single_panel_bit_shows_pane_zero_alone) {
  splitter_options o;
  top = std::make_unique<test_top_container>(
      &root, desc(element_child_dialog, L"top").offsets(0, 0, 300, 100).state(0x8).children({[&] {
        CParamBag d = splitter_description(o);
        d.Set(CParamValue(
            toolkit_keys::splitter_states,
            list_of({testing::layout_state(L"alone", {testing::state_item(L"splitter_pane_lt", 0x8)})}).Serialize()));
        return d;
      }()}));
  split = dynamic_cast<CSplitterCtrlsTS*>(top->FindChild(L"split"));
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->GetSinglePaneMode(), -1) << "the description alone switches nothing";
  desc item = testing::state_item(L"split", 0x8 | splitter_single_panel);
  item.set(toolkit_keys::item_nomove, 1u);
  split->ApplyState(item, TRUE);
  EXPECT_EQ(split->GetSinglePaneMode(), 0);
}

TEST_F(splitter_fixture, a_full_drag_lays_out_at_every_move_and_reports_each) {
  make({}, 400);
  split->SetSplitterPos(100, true);
  message_spy spy;
  gui.move(split->m_hWnd, 101, 50);
  gui.press(split->m_hWnd, 101, 50);
  EXPECT_EQ(GetCapture(), split->m_hWnd);
  // The press was one pixel into the bar, and that distance is kept during the drag: mouse
  // positions 121, 141 and 161 give 120, 140 and 160.
  for (int x : {121, 141, 161}) {
    gui.move(split->m_hWnd, x, 50);
    EXPECT_EQ(split->GetSplitterPos(), x - 1);
    EXPECT_EQ(pane_width(0), x - 1) << "the panes follow at once";
  }
  EXPECT_EQ(moved(spy), 3);
  gui.release(split->m_hWnd, 161, 50);
  // The release sends one more report than the moves did, even though the position is the same as
  // after the last move.
  EXPECT_EQ(moved(spy), 4);
  EXPECT_NE(GetCapture(), split->m_hWnd);
}

// SetSplitterPos takes -1 as a request to centre, which here would be (400 - 4) / 2 = 198. A drag
// can arrive at -1 by plain subtraction, so it has to be clamped before it can be read as that
// request.
TEST_F(splitter_fixture, a_drag_that_computes_minus_one_ends_at_the_minimum_not_the_centre) {
  make({}, 400);
  split->SetSplitterPos(100, true);
  gui.move(split->m_hWnd, 102, 50);
  gui.press(split->m_hWnd, 102, 50);  // two pixels into the bar
  gui.move(split->m_hWnd, 1, 50);     // 1 - 2 = -1
  EXPECT_EQ(split->GetSplitterPos(), 10);
  gui.release(split->m_hWnd, 1, 50);
}

// A parent cannot take a report as proof that the bar moved: a click in a pane sends one too, with
// the position unchanged.
TEST_F(splitter_fixture, a_click_off_the_bar_still_reports_and_starts_no_drag) {
  make({}, 400);
  split->SetSplitterPos(100, true);
  message_spy spy;
  gui.click(split->m_hWnd, 300, 60);
  EXPECT_EQ(moved(spy), 1);
  EXPECT_EQ(split->GetSplitterPos(), 100);
}

// Reads what is on the window now, including a ghost that was drawn straight onto it and is not in
// the back buffer. The coordinates count from the corner of the window.
COLORREF pixel_of(HWND h, int x, int y) {
  HDC dc = GetWindowDC(h);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

TEST_F(splitter_fixture, a_ghost_drag_inverts_the_bar_and_lays_out_only_when_the_capture_ends) {
  // The state has no splitter_full_drag, which selects the ghost drag.
  make({0x8 | splitter_vertical, 10, 10, true, 100}, 400);
  ASSERT_FALSE(split->full_drag());
  ASSERT_EQ(split->GetSplitterPos(), 100);
  UpdateWindow(split->m_hWnd);
  gui.pump();
  // Both points lie inside the bar, which covers 100 to 103. They are read before the press, so
  // the later checks can tell whether the ghost was put on and taken off again.
  const COLORREF at_bar = pixel_of(split->m_hWnd, 101, 60);
  const COLORREF at_bar_next = pixel_of(split->m_hWnd, 102, 60);
  const COLORREF at_target = pixel_of(split->m_hWnd, 141, 60);
  const std::optional<std::string> before = gui::png_of_window(split->m_hWnd);

  // At each 1584 the parent sees the panes where they were.
  std::vector<int> widths_at_report;
  // The lambda holds references to widths_at_report and to the fixture, so the observer has to be
  // removed before this test returns. The checks up to that removal are EXPECTs; an ASSERT among
  // them could leave early with the observer still in place.
  const int observer = gui::add_message_observer([&](HWND h, UINT m, WPARAM, LPARAM, gui::delivery) {
    if (h == top->m_hWnd && m == WM_SPLITTER_MOVED) widths_at_report.push_back(pane_width(0));
  });
  gui.move(split->m_hWnd, 101, 60);
  gui.press(split->m_hWnd, 101, 60);
  EXPECT_TRUE(split->ghost_drawn());
  // A halftone inversion: of two neighbours one changed.
  EXPECT_TRUE(pixel_of(split->m_hWnd, 101, 60) != at_bar || pixel_of(split->m_hWnd, 102, 60) != at_bar_next);

  gui.move(split->m_hWnd, 141, 60);
  // During a ghost drag the position runs ahead of the panes: GetSplitterPos already says 140
  // while pane 0 is still 100 wide.
  EXPECT_EQ(split->GetSplitterPos(), 140);
  EXPECT_EQ(pane_width(0), 100) << "no layout while the ghost moves";
  EXPECT_EQ(pixel_of(split->m_hWnd, 101, 60), at_bar) << "the old ghost is inverted back";
  EXPECT_EQ(pixel_of(split->m_hWnd, 102, 60), at_bar_next);
  (void)at_target;

  gui.move(split->m_hWnd, 101, 60);  // back where it started: two inversions at each place
  EXPECT_EQ(split->GetSplitterPos(), 100);
  const std::optional<std::string> during = gui::png_of_window(split->m_hWnd);
  gui.move(split->m_hWnd, 141, 60);
  gui.release(split->m_hWnd, 141, 60);
  gui::remove_message_observer(observer);
  EXPECT_FALSE(split->ghost_drawn());
  // One report for the whole drag, where a full drag would have sent one for each move as well.
  ASSERT_EQ(widths_at_report.size(), 1u);
  EXPECT_EQ(widths_at_report[0], 100) << "1584 comes before the layout";
  EXPECT_EQ(pane_width(0), 140) << "the capture's end lays out";
  ASSERT_TRUE(before && during);
  EXPECT_NE(*before, *during) << "the ghost is on the window while dragging";

  // Two inversions at one place leave the bytes as they were.
  split->SetSplitterPos(100, true);
  UpdateWindow(split->m_hWnd);
  gui.pump();
  const std::optional<std::string> settled = gui::png_of_window(split->m_hWnd);
  // A press and release without a move still draws the ghost and takes it off. Comparing whole
  // pictures finds a pixel left inverted anywhere, not just at the points probed above.
  gui.move(split->m_hWnd, 101, 60);
  gui.press(split->m_hWnd, 101, 60);
  gui.release(split->m_hWnd, 101, 60);
  EXPECT_EQ(split->GetSplitterPos(), 100);
  const std::optional<std::string> after = gui::png_of_window(split->m_hWnd);
  ASSERT_TRUE(settled && after);
  EXPECT_TRUE(*settled == *after);
}

TEST_F(splitter_fixture, painting_over_a_ghost_draws_it_again) {
  make({0x8 | splitter_vertical, 10, 10, true, 100}, 400);
  gui.move(split->m_hWnd, 101, 60);
  gui.press(split->m_hWnd, 101, 60);
  ASSERT_TRUE(split->ghost_drawn());
  // The forced paint covers the inverted pixels. If the ghost were not drawn again, the inversion
  // at the release would put a ghost on the window instead of removing it.
  InvalidateRect(split->m_hWnd, nullptr, TRUE);
  UpdateWindow(split->m_hWnd);
  gui.pump();
  EXPECT_TRUE(split->ghost_drawn());
  gui.release(split->m_hWnd, 101, 60);
  EXPECT_FALSE(split->ghost_drawn());
}

// The description asks for a ghost drag. The setting change makes the splitter read the system's
// value, which is full drag in this environment, and that value wins.
TEST_F(splitter_fixture, the_system_setting_replaces_the_descriptions_drag_kind_on_a_setting_change) {
  make({0x8 | splitter_vertical, 10, 10, true, 100}, 400);
  EXPECT_FALSE(split->full_drag());
  SendMessageW(split->m_hWnd, WM_SETTINGCHANGE, 0, 0);
  EXPECT_TRUE(split->full_drag());
}

TEST_F(splitter_fixture, the_resize_cursor_shows_over_the_bar_and_never_in_single_pane_mode) {
  make({}, 400);
  split->SetSplitterPos(100, true);
  // The mouse goes off the bar first, so that the move onto it has to set the cursor anew.
  gui.move(split->m_hWnd, 300, 60);
  gui.move(split->m_hWnd, 101, 60);
  EXPECT_EQ(gui::system_cursor_of(GetCursor()), 32644u);  // IDC_SIZEWE
  gui.move(split->m_hWnd, 300, 60);

  // The mouse is still off the bar when the mode changes. The same point that gave the resize
  // cursor before must now be treated as part of the pane.
  split->SetSinglePaneMode(0);
  gui.move(split->m_hWnd, 101, 60);
  EXPECT_NE(gui::system_cursor_of(GetCursor()), 32644u);
  gui.press(split->m_hWnd, 101, 60);
  EXPECT_NE(GetCapture(), split->m_hWnd) << "no drag starts";
  gui.release(split->m_hWnd, 101, 60);
}

// Controls in the panes send their messages to the splitter's window, because that is their parent
// window. The dialog hears of them only if the splitter passes them on.
TEST_F(splitter_fixture, controls_reports_pass_on_to_the_parent_window) {
  make({}, 400);
  message_spy spy;
  SendMessageW(split->m_hWnd, WM_COMMAND, MAKEWPARAM(5, 0), 0);
  SendMessageW(split->m_hWnd, 1600, 1, 2);
  SendMessageW(split->m_hWnd, WM_VSCROLL, 0, 0);
  EXPECT_EQ(spy.messages_of(top->m_hWnd, {WM_COMMAND, 1600, WM_VSCROLL}).size(), 3u);
}

TEST_F(splitter_fixture, a_radio_button_in_a_pane_is_checked_through_the_dialog_that_holds_the_splitter) {
  desc d(element_splitter, L"split");
  d.align(0x30).offsets(0, 0, 0, 0).state(0x8 | splitter_vertical).id(700).set(toolkit_keys::splitter_offset, 150u);
  d.set(toolkit_keys::splitter_pane_lt,
        pane_bag(
            {desc(element_radio_group, L"group")
                 .align(0x3)
                 .offsets(5, 5, 120, 60)
                 .state(0x8)
                 .set(toolkit_keys::radio_active, std::wstring(L"a"))
                 .children({desc(element_button, L"a").align(0x3).offsets(0, 0, 60, 20).state(0x8 | 0x400).id(801),
                            desc(element_button, L"b").align(0x3).offsets(0, 30, 60, 20).state(0x8 | 0x400).id(802)})},
            10));
  // This test holds its own dialog and does not call make or show, so top and split stay null and
  // the helpers that use them cannot be used here.
  auto dialog = testing::make_top_dialog(
      &root,
      desc(element_child_dialog, L"top").state(0x8).size(toolkit_keys::dialog_default_size, 400, 150).children({d}));
  gui.pump();
  auto* group = dynamic_cast<CRadioGroupTS*>(dialog->FindChild(L"group"));
  ASSERT_NE(group, nullptr);
  HWND b = dialog->FindChild(L"b")->GetHwnd();
  ASSERT_NE(b, nullptr);
  // The button's parent window is the splitter, not the group, so the click's WM_COMMAND has to
  // pass through the splitter before the dialog can check the button.
  EXPECT_EQ(GetParent(b), dialog->FindChild(L"split")->GetHwnd());
  message_spy spy;
  gui.click(b, 5, 5);
  EXPECT_EQ(group->GetCheckedName(), L"b");
  EXPECT_FALSE(spy.messages_of(dialog->m_hWnd, {WM_COMMAND}).empty()) << "the click's report reached the dialog";
}

// Extreme values must not wrap round. An offset of INT_MAX has to end between 0 and 396, and for
// the right-aligned splitter, where the offset is subtracted from the width, INT_MIN has to end
// between 10 and 386.
TEST_F(splitter_fixture, negative_minimums_count_as_zero_and_a_huge_offset_is_clamped) {
  make({0x8 | splitter_vertical | splitter_full_drag, -50, -70, true, INT_MAX}, 400);
  EXPECT_EQ(split->min_left_top(), 0);
  EXPECT_EQ(split->min_right_bottom(), 0);
  EXPECT_GE(split->GetSplitterPos(), 0);
  EXPECT_LE(split->GetSplitterPos(), 400 - 4);
  split->SetSplitterPos(-20, false);
  EXPECT_EQ(split->GetSplitterPos(), 0);
  // The setter applies the same rule as the description: a negative minimum counts as 0.
  split->SetPaneMinSizes(-1, -1);
  EXPECT_EQ(split->min_left_top(), 0);

  make({0x8 | splitter_vertical | splitter_right_bottom, 10, 10, true, INT_MIN}, 400);
  EXPECT_GE(split->GetSplitterPos(), 10);
  EXPECT_LE(split->GetSplitterPos(), 400 - 14);
}

TEST_F(splitter_fixture, a_new_description_is_applied_to_the_panes_in_place) {
  make({}, 400);
  split->SetSplitterPos(150, true);
  CPaneTS* left = split->pane(0);
  CPaneTS* right = split->pane(1);
  splitter_options o;
  o.min_lt = 20;
  // Gives neither an offset nor a centre pane. The bar must stay at 150 and all three panes must
  // remain, so a missing key leaves those as they are, while a child missing from a pane's list is
  // removed.
  desc changed(element_splitter, L"split");
  changed.align(0x30).offsets(0, 0, 0, 0).state(o.state).id(700);
  changed.set(toolkit_keys::splitter_pane_lt,
              pane_bag({desc(element_text, L"left_text").align(0x3).offsets(4, 4, 60, 16).state(0x8).text(L"again"),
                        label(L"added", L"new")},
                       20));
  changed.set(toolkit_keys::splitter_pane_rb, pane_bag({}, 30));
  split->ApplyDescription(changed);
  // The pane objects themselves must survive, so pointers to them stay good across
  // ApplyDescription.
  EXPECT_EQ(split->pane(0), left);
  EXPECT_EQ(split->pane(1), right);
  EXPECT_EQ(split->GetChildCount(), 3);
  EXPECT_EQ(split->min_left_top(), 20);
  EXPECT_EQ(split->min_right_bottom(), 30);
  EXPECT_EQ(split->GetSplitterPos(), 150);
  auto* text = dynamic_cast<CTextTS*>(top->FindChild(L"left_text"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetText(), L"again");
  EXPECT_EQ(split->FindPaneChild(0, L"added"), top->FindChild(L"added"));
  // What the new description leaves out is gone, also from the registry.
  EXPECT_EQ(top->FindChild(L"right_text"), nullptr);
  EXPECT_EQ(top->FindChild(L"left_window"), nullptr);
  // Calling GetName on each entry also touches each registered element, so an entry left behind
  // for a deleted child would be used here.
  for (const auto& [name, element] : top->registry()) EXPECT_EQ(element->GetName(), name);
}

TEST_F(splitter_fixture, an_opaque_splitter_fills_its_panes_with_the_face_colour_not_black) {
  make({}, 400);
  split->SetSplitterPos(150, true);
  gui.pump();
  // Inside the left pane, below and right of its children: only the splitter's own fill is there.
  HDC memory = split->GetMemDC();
  ASSERT_NE(memory, nullptr);
  // One point in each pane, on either side of the bar at 150. Both are read from the back buffer,
  // not from the window.
  EXPECT_EQ(GetPixel(memory, 100, 100), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetPixel(memory, 300, 100), GetSysColor(COLOR_BTNFACE));
}

std::vector<COLORREF> pixels(HDC dc, int width, int height) {
  std::vector<COLORREF> out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(GetPixel(dc, x, y));
  return out;
}

TEST_F(splitter_fixture, a_relayout_draws_the_same_picture_whatever_its_back_buffer_held_before) {
  // Runs once opaque and once transparent, since the background under the panes comes about
  // differently. The trace names the look that failed.
  for (uint32_t look : {0u, static_cast<uint32_t>(state_transparent)}) {
    SCOPED_TRACE(look);
    make_with_bar_at_150(look);
    HDC memory = split->GetMemDC();
    ASSERT_NE(memory, nullptr);
    const std::vector<COLORREF> fresh = pixels(memory, 400, 120);
    // Stale pixels of another picture must not show through anywhere.
    PatBlt(memory, 0, 0, 400, 120, WHITENESS);
    // The same device context is read before and after, so the test also expects a layout at an
    // unchanged size to keep its back buffer.
    split->Relayout();
    EXPECT_EQ(pixels(memory, 400, 120), fresh);
  }
}

// A paint puts the picture together in the window itself: the same pixels as the back buffer holds, with
// no surface of the splitter's size made for it (one would be left in the pixel pool when freed).
TEST_F(splitter_fixture, a_paint_shows_the_back_buffer_without_a_surface_of_its_size) {
  for (uint32_t look : {0u, static_cast<uint32_t>(state_transparent)}) {
    SCOPED_TRACE(look);
    make_with_bar_at_150(look);
    // Emptied just before the paint, so that the count of 0 speaks of this paint and not of the
    // layout that came before it.
    gui::shared_pixel_pool().clear();
    RedrawWindow(split->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    EXPECT_EQ(gui::shared_pixel_pool().stores(), 0u);
    HDC memory = split->GetMemDC();
    HDC window = GetDC(split->m_hWnd);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(window, nullptr);
    RECT child{};
    HWND covered = top->FindChild(L"left_window")->GetHwnd();
    GetWindowRect(covered, &child);
    MapWindowPoints(nullptr, split->m_hWnd, reinterpret_cast<POINT*>(&child), 2);
    // Differences are added up and checked once, as a check for each of the 48000 pixels could
    // flood the log. The area of the child window is skipped, because that window paints itself
    // over what the back buffer holds there.
    int differ = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 400; ++x) {
        const POINT p{x, y};
        if (!PtInRect(&child, p)) differ += GetPixel(window, x, y) != GetPixel(memory, x, y);
      }
    ReleaseDC(split->m_hWnd, window);
    EXPECT_EQ(differ, 0);
  }
}

// The right pane holds a window that follows the bar and stretches with the pane: a drag moves and sizes it
// without redrawing, so what it newly covers must be drawn again or it shows what its old place held.
TEST_F(splitter_fixture, a_drag_there_and_back_leaves_the_screen_of_a_fresh_layout) {
  desc d(element_splitter, L"split");
  d.align(0x30).offsets(0, 0, 0, 0).state(0x8 | splitter_vertical | splitter_full_drag).id(700);
  d.set(toolkit_keys::splitter_pane_lt, pane_bag({label(L"left_text", L"left")}, 10));
  d.set(toolkit_keys::splitter_pane_center, pane_bag({}, 0));
  d.set(
      toolkit_keys::splitter_pane_rb,
      pane_bag({desc(element_test_window, L"right_window").align(0x12).offsets(4, 30, 4, 40).state(0x8).id(702)}, 10));
  d.set(toolkit_keys::splitter_offset, static_cast<uint32_t>(100));
  show(d, 400);
  ASSERT_NE(split, nullptr);
  // A frame, as an edit box has: its edges move with the window's size.
  auto* framed = dynamic_cast<testing::test_window_element*>(top->FindChild(L"right_window"));
  ASSERT_NE(framed, nullptr);
  SetWindowLongW(framed->m_hWnd, GWL_STYLE, GetWindowLongW(framed->m_hWnd, GWL_STYLE) | WS_BORDER);
  // A border style set on a live window takes effect once SWP_FRAMECHANGED makes the system work
  // out the frame again; the other flags keep place, size and order.
  SetWindowPos(framed->m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  RedrawWindow(top->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  split->SetSplitterPos(100, true);
  UpdateWindow(top->m_hWnd);
  gui.pump();
  const std::optional<std::string> fresh = gui::png_of_screen();

  // Out, the bar goes to 139, 179 and 219, one less than the mouse. The next press at 220 is again
  // one pixel into the bar, so the way back ends at 101 - 1 = 100, where the picture was taken.
  for (int round = 0; round < 2; ++round) {
    gui.move(split->m_hWnd, 101, 10);
    gui.press(split->m_hWnd, 101, 10);
    for (int x : {140, 180, 220}) gui.move(split->m_hWnd, x, 10);
    gui.release(split->m_hWnd, 220, 10);
    gui.move(split->m_hWnd, 220, 10);
    gui.press(split->m_hWnd, 220, 10);
    for (int x : {180, 140, 101}) gui.move(split->m_hWnd, x, 10);
    gui.release(split->m_hWnd, 101, 10);
  }
  gui.pump();
  ASSERT_EQ(split->GetSplitterPos(), 100);
  const std::optional<std::string> after = gui::png_of_screen();
  ASSERT_TRUE(fresh && after);
  EXPECT_TRUE(*fresh == *after) << "the screen after the drags differs from a fresh layout";
}

}  // namespace
}  // namespace pls
