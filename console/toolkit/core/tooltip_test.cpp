/*
 * Checks a tooltip element from its description to its live window, and the placing of a hint
 * without any window. The window tests build an element with no parent, give it a window on the
 * fixture's owner, then drive it through ShowAt, SetText, Hide and button messages while the
 * driver advances the time. The placement test hands plain rectangles to PlaceHintBeside and
 * compares the answer exactly.
 */
#include "console/toolkit/core/tooltip.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/testing/description_builder.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

CParamBag tip_description(uint32_t flags, const std::wstring& text = L"Tip", const std::wstring& title = L"") {
  desc d(element_tooltip, L"tip");
  d.align(0x30).state(0x40).set(toolkit_keys::tooltip_title_icon, 1002u).set(toolkit_keys::tooltip_flags, flags);
  d.set(toolkit_keys::tooltip_text, text);
  // An empty title leaves its key out of the description altogether.
  if (!title.empty()) d.set(toolkit_keys::tooltip_title, title);
  return d;
}

struct tooltip_fixture : ::testing::Test {
  tooltip_fixture() { owner = gui::testing::create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100); }
  ~tooltip_fixture() override { ::DestroyWindow(owner); }
  // Declared before owner, so it is built before the constructor creates the window and goes after
  // the destructor has destroyed it.
  gui_driver gui;
  HWND owner;
};

TEST_F(tooltip_fixture, keys_16_to_19_and_the_window_with_its_one_tool) {
  CToolTipTS tip(nullptr, tip_description(TTF_TRACK, L"Refused", L"Warning"));
  EXPECT_EQ(tip.GetText(), L"Refused");
  EXPECT_EQ(tip.GetTitle(), L"Warning");
  EXPECT_EQ(tip.GetToolFlags(), TTF_TRACK);
  EXPECT_EQ(tip.m_hWnd, nullptr);
  tip.CreateTooltipWindow(owner, TRUE);
  ASSERT_TRUE(::IsWindow(tip.m_hWnd));
  EXPECT_EQ(::SendMessageW(tip.m_hWnd, TTM_GETTOOLCOUNT, 0, 0), 1);
  EXPECT_EQ(::SendMessageW(tip.m_hWnd, TTM_GETMAXTIPWIDTH, 0, 0), tooltip_max_width);
  // CreateTooltipWindow does not name TTS_BALLOON itself: the bit has to arrive through state_,
  // which is or-ed into the style.
  const DWORD style = static_cast<DWORD>(::GetWindowLongW(tip.m_hWnd, GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP | TTS_BALLOON),
            WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP | TTS_BALLOON);
  const DWORD ex = static_cast<DWORD>(::GetWindowLongW(tip.m_hWnd, GWL_EXSTYLE));
  EXPECT_EQ(ex & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  // A second call changes nothing.
  HWND first = tip.m_hWnd;
  // FALSE would deactivate the tip if the call got as far as TTM_ACTIVATE; the live window makes
  // it return before that and before a second TTM_ADDTOOLW.
  tip.CreateTooltipWindow(owner, FALSE);
  EXPECT_EQ(tip.m_hWnd, first);
  EXPECT_EQ(::SendMessageW(tip.m_hWnd, TTM_GETTOOLCOUNT, 0, 0), 1);
}

TEST_F(tooltip_fixture, set_text_recreates_the_window_only_on_a_change) {
  CToolTipTS tip(nullptr, tip_description(TTF_SUBCLASS));
  tip.SetText(L"Before a window");
  EXPECT_EQ(tip.m_hWnd, nullptr);
  EXPECT_EQ(tip.GetText(), L"Before a window");
  tip.CreateTooltipWindow(owner, TRUE);
  HWND first = tip.m_hWnd;
  tip.SetText(L"Before a window");
  EXPECT_EQ(tip.m_hWnd, first);
  // The window is replaced rather than updated, so a handle kept from before is dead afterwards.
  // The new one gets the same owner, which SetText reads from owner_ before it destroys the old
  // window.
  tip.SetText(L"Changed");
  EXPECT_FALSE(::IsWindow(first));
  EXPECT_TRUE(::IsWindow(tip.m_hWnd));
  EXPECT_EQ(tip.GetOwnerWindow(), owner);
}

TEST_F(tooltip_fixture, a_tracking_tip_hides_after_its_time_or_a_click_and_minus_one_sets_no_timer) {
  CToolTipTS tip(nullptr, tip_description(TTF_TRACK));
  tip.ShowAt(10, 10, 500);  // no window yet: nothing
  EXPECT_FALSE(tip.IsShown());
  tip.CreateTooltipWindow(owner, TRUE);
  tip.ShowAt(50, 60, 500);
  EXPECT_TRUE(tip.IsShown());
  EXPECT_TRUE(::IsWindowVisible(tip.m_hWnd));
  // One millisecond short of the limit the tip is still up; the next one fires the hide timer, and
  // OnTimer calls Hide because shown_ is set.
  gui.advance(499);
  EXPECT_TRUE(tip.IsShown());
  gui.advance(1);
  EXPECT_FALSE(tip.IsShown());
  EXPECT_FALSE(::IsWindowVisible(tip.m_hWnd));

  // An elapse of -1 skips SetTimer, and the earlier Hide has killed the first timer, so a minute
  // changes nothing. The button release then hides the tip, as its flags lack TTF_SUBCLASS.
  tip.ShowAt(50, 60, -1);
  gui.advance(60000);
  EXPECT_TRUE(tip.IsShown());
  ::SendMessageW(tip.m_hWnd, WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(tip.IsShown());
}

TEST_F(tooltip_fixture, a_click_on_a_hover_tip_does_not_hide_it) {
  // TTF_SUBCLASS decides: with it set, OnLButtonUp skips Hide even though TTF_TRACK is there too.
  // A direct Hide still works.
  CToolTipTS tip(nullptr, tip_description(TTF_SUBCLASS | TTF_TRACK));
  tip.CreateTooltipWindow(owner, TRUE);
  tip.ShowAt(5, 5, -1);
  ::SendMessageW(tip.m_hWnd, WM_LBUTTONUP, 0, 0);
  EXPECT_TRUE(tip.IsShown());
  tip.Hide();
  EXPECT_FALSE(tip.IsShown());
}

// Around an edit at 100,100-200,120 in a window 0,0-400,300, a hint of 60 x 30.
TEST(hint_place, the_first_free_side_inside_the_window_then_the_least_covered) {
  const RECT anchor{100, 100, 200, 120};
  const SIZE size{60, 30};
  const RECT window{0, 0, 400, 300};
  const int g = tooltip_hint_gap;
  const RECT right{200 + g, 100, 260 + g, 130};
  const RECT above{100, 100 - g - 30, 160, 100 - g};
  const RECT below{100, 120 + g, 160, 150 + g};
  const RECT left{100 - g - 60, 100, 100 - g, 130};
  const RECT next_field{100, 128, 200, 148};  // the field under the edit
  struct place_case {
    const char* what;
    RECT bounds;
    std::vector<RECT> others;
    RECT want;
  };
  // With the gap of 4 the first candidate is 204,100-264,130. In the least-covered case the strip
  // at x 206-208 takes 2 x 30 = 60 pixels of it, above loses 60 x 14 = 840, below 60 x 26 = 1560
  // and left 59 x 1 = 59, so left wins by one pixel. In the last case the hint is taller than the
  // bounds: it moves left by 14 and down by 10, and because the top edge is corrected last, its
  // bottom ends at 140, past 135.
  const place_case cases[] = {
      {"right when free", window, {next_field}, right},
      {"right reaching up when the row below is taken on the right",
       window,
       {next_field, {204, 125, 300, 140}},
       {200 + g, 90, 260 + g, 120}},
      {"above when the right is taken", window, {next_field, {230, 90, 300, 140}}, above},
      {"below when right and above are taken", window, {{230, 90, 300, 140}, {100, 60, 200, 95}}, below},
      {"left when only the left is free", window, {next_field, {230, 90, 300, 140}, {100, 60, 200, 95}}, left},
      {"right is outside a narrow window", {0, 0, 250, 300}, {next_field}, above},
      {"the least covered when none is free",
       window,
       {{100, 128, 200, 300}, {206, 0, 208, 300}, {0, 0, 400, 80}, {0, 100, 95, 101}},
       left},
      {"pushed inside when nothing fits", {150, 110, 250, 135}, {}, {190, 110, 250, 140}},
  };
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.what);
    const RECT got = PlaceHintBeside(anchor, size, c.bounds, c.others);
    EXPECT_TRUE(::EqualRect(&got, &c.want)) << got.left << "," << got.top << "-" << got.right << "," << got.bottom;
  }
}

TEST_F(tooltip_fixture, deleting_the_element_destroys_its_window) {
  auto tip = std::make_unique<CToolTipTS>(nullptr, tip_description(TTF_SUBCLASS));
  tip->CreateTooltipWindow(owner, TRUE);
  // Copied out because m_hWnd goes with the element at the reset.
  HWND window = tip->m_hWnd;
  ASSERT_TRUE(::IsWindow(window));
  tip.reset();
  EXPECT_FALSE(::IsWindow(window));
  gui.move(owner, 20, 20);
  gui.advance(5000);  // the owner's watched procedure must not reach the gone tip
}

}  // namespace
}  // namespace pls
