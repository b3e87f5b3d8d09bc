// A window the user just asked for takes the keyboard while another program is active: a click on one of the
// program's own unmanaged windows (a tray menu's item, the tray icon) opens a window, and the manager lets it
// be active rather than keeping the other program in front. Under icewm and openbox, each on a private Xvfb,
// and without a manager; driven by xdotool. Skipped where a manager is not installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/x11/x11_desktop_fixture_testutil.h"
// Last: Xutil's macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

class x11_user_time : public x11_desktop_fixture {
 protected:
  void TearDown() override {
    for (HWND h : {opened, menu, main})
      if (h && IsWindow(h)) DestroyWindow(h);
    x11_desktop_fixture::TearDown();
  }

  // Another program takes the keyboard: the user's click on it under a manager, which the manager sees and
  // times; its own focus request without one.
  void leave(Window foreign) {
    if (manager) {
      ASSERT_TRUE(xdotool({"mousemove", "800", "650", "click", "1"}));
      // As most programs do, the other one tells the manager when the user last used it.
      XEvent press{};
      ASSERT_TRUE(run_display_until(
          [&] { return XCheckTypedWindowEvent(server.client(), foreign, ButtonPress, &press); }, 5000));
      const unsigned long at = foreign_used_at = press.xbutton.time;
      XChangeProperty(server.client(), foreign, XInternAtom(server.client(), "_NET_WM_USER_TIME", False), XA_CARDINAL,
                      32, PropModeReplace, reinterpret_cast<const unsigned char*>(&at), 1);
    } else
      XSetInputFocus(server.client(), foreign, RevertToParent, CurrentTime);
    XSync(server.client(), False);
    ASSERT_TRUE(run_display_until([&] { return focus_window() == foreign && GetActiveWindow() == nullptr; }))
        << "the other program did not get the keyboard";
    if (manager) {
      ASSERT_TRUE(run_display_until([&] { return manager->active() == foreign; }, 5000));
    }
  }

  HWND menu = nullptr, opened = nullptr, main = nullptr;
  unsigned long foreign_used_at = 0;  // the X server time of the user's last click on the other program
};

// As the tray menu's About: the menu is a window of the program's own the manager does not manage, so the
// manager sees no click of the user's on the program before the window it opens.
TEST_P(x11_user_time, a_window_opened_by_a_click_on_a_menu_takes_the_keyboard_from_another_program) {
  const Window foreign = open_foreign_window(server.client(), 600, 500, 400, 300, "another program");
  XSelectInput(server.client(), foreign, ButtonPressMask);
  if (manager) {
    ASSERT_TRUE(manager->shows(foreign));
  }
  // The program's main window, shown behind the other program: the box opened is asked over it.
  main = solid_window(RECT{50, 300, 500, 700}, RGB(200, 0, 0), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
  run_display_for(300);
  bool owned = false;
  menu = create_test_window(WS_POPUP, 100, 100, 160, 120);
  set_behaviour(menu, [&](HWND self, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_LBUTTONUP) return std::nullopt;
    ShowWindow(self, SW_HIDE);
    opened = solid_window(RECT{300, 200, 700, 450}, RGB(0, 120, 0), WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                          owned ? main : nullptr);
    return 0;
  });
  // The manager's rule may let some tries through by chance; every one of several in a row must hold, for a
  // window of its own and for a box over the main window.
  for (int round = 0; round < 6; ++round) {
    owned = round % 2 == 1;
    SCOPED_TRACE("try " + std::to_string(round + 1) + (owned ? ", a box over the main window" : ", a window"));
    ASSERT_NO_FATAL_FAILURE(leave(foreign));
    ShowWindow(menu, SW_SHOWNA);
    run_display_for(100);
    ASSERT_TRUE(xdotool({"mousemove", "180", "160", "click", "1"}));
    ASSERT_TRUE(run_display_until([&] { return opened != nullptr && x11::window_of(opened) != 0; }, 5000))
        << "the click did not reach the menu";
    const Window opened_x = x11::window_of(opened);
    EXPECT_TRUE(run_display_until([&] { return focus_window() == opened_x && GetActiveWindow() == opened; }, 5000))
        << "the keyboard is on " << focus_window() << ", the window opened " << opened_x << ", the other program "
        << foreign;
    if (manager) {
      // What the manager weighs against the other program's use: the window was asked for after it.
      const std::vector<unsigned long> asked = window_property(server.client(), opened_x, "_NET_WM_USER_TIME");
      EXPECT_TRUE(asked.size() == 1 && asked[0] > foreign_used_at)
          << "the window opened tells the manager no use after the other program's at " << foreign_used_at;
      EXPECT_TRUE(run_display_until([&] { return manager->active() == opened_x; }, 5000))
          << "the manager's active window is " << manager->active() << ", the window opened " << opened_x;
      // Still so a moment later: a manager that refuses the window gives the keyboard back to the other.
      run_display_for(300);
      EXPECT_EQ(manager->active(), opened_x);
      EXPECT_EQ(focus_window(), opened_x);
    }
    if (HasFailure()) server.save_root_png(std::string("user_time_under_") + GetParam() + ".png", 0, 0, 1280, 1024);
    DestroyWindow(opened);
    opened = nullptr;
    run_display_for(100);
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(managers, x11_user_time, ::testing::Values("icewm", "openbox", "none"), desktop_name);

}  // namespace
