/*
 * Exercises monitor lookup, window placement and animation through the public window calls,
 * comparing results with the screen metrics and work area rather than fixed sizes. The first test
 * needs no window. The other two create a gui_driver before their window and destroy the window at
 * the end, stepping it through state changes and reading back its rectangle, visibility or
 * activation after each one.
 */
#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

TEST(monitors, one_monitor_covers_the_screen_and_the_flags_decide_off_screen) {
  HMONITOR m = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(m, nullptr);
  // The point lies five pixels left of the screen, so the flag alone decides between null and the
  // monitor.
  EXPECT_EQ(MonitorFromPoint(POINT{-5, 10}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(POINT{-5, 10}, MONITOR_DEFAULTTONEAREST), m);
  MONITORINFO info{};
  EXPECT_FALSE(GetMonitorInfoW(m, &info));  // size not set
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(m, &info));
  EXPECT_EQ(info.rcMonitor.right, GetSystemMetrics(SM_CXSCREEN));
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_TRUE(EqualRect(&info.rcWork, &work));
  // Looked up by name, as the popups do.
  using info_call = BOOL (*)(HMONITOR, MONITORINFO*);
  auto by_name = reinterpret_cast<info_call>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"user32.dll"), "GetMonitorInfoA")));
  ASSERT_NE(by_name, nullptr);
  // cbSize is still set from the calls above, which the size check requires.
  EXPECT_TRUE(by_name(m, &info));
}

TEST(monitors, placement_keeps_the_normal_rectangle_of_a_maximized_window) {
  gui_driver gui;
  HWND w = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 300, 200);
  ShowWindow(w, SW_MAXIMIZE);
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  ASSERT_TRUE(GetWindowPlacement(w, &p));
  EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // Left 50 plus width 300 gives right 350, and top 60 plus height 200 gives bottom 260.
  RECT normal{50, 60, 350, 260};
  EXPECT_TRUE(EqualRect(&p.rcNormalPosition, &normal));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
  ShowWindow(w, SW_RESTORE);
  GetWindowRect(w, &r);
  EXPECT_TRUE(EqualRect(&r, &normal));
  DestroyWindow(w);
}

TEST(monitors, animation_ends_shown_or_hidden_at_once) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10, nullptr, WS_EX_TOOLWINDOW);
  EXPECT_TRUE(AnimateWindow(w, 250, AW_SLIDE | AW_VER_NEGATIVE));
  EXPECT_TRUE(IsWindowVisible(w));
  // Without AW_ACTIVATE the window is shown but must not become the active one.
  EXPECT_NE(GetActiveWindow(), w);
  EXPECT_FALSE(AnimateWindow(w, 250, AW_SLIDE));  // already shown
  EXPECT_TRUE(AnimateWindow(w, 250, AW_HIDE | AW_BLEND));
  EXPECT_FALSE(IsWindowVisible(w));
  DestroyWindow(w);
}

}  // namespace
}  // namespace pls::gui::testing
