// The X11 backend follows what the desktop shows of a window, whoever changed it: show desktop, an iconify
// asked for by another program, the task bar's restore, a workspace switch, a map by another program. A
// window the screen shows is painted; one the layer does not show stays off the screen and takes no keys.
// Each under icewm and openbox (skipped where one is not installed), and without a window manager where
// that applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/x11/x11_desktop_fixture_testutil.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/gui/x11/x11_testutil.h"
// Last: Xutil's macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

constexpr COLORREF content = RGB(0, 160, 0);

class x11_desktop_state : public x11_desktop_fixture {
 protected:
  void SetUp() override {
    x11_desktop_fixture::SetUp();
    if (!set_up()) return;
    main = solid_window(RECT{100, 100, 600, 450}, content,
                        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE);
    InvalidateRect(main, nullptr, TRUE);
    run_display_for(300);
    x = x11::window_of(main);
    ASSERT_NE(x, 0u);
    if (managed()) {
      ASSERT_TRUE(manager->shows(x));
    }
    ASSERT_TRUE(painted()) << "the window never showed its content";
  }
  void TearDown() override {
    if (IsWindow(main)) DestroyWindow(main);
    x11_desktop_fixture::TearDown();
  }

  bool viewable() const {
    XWindowAttributes a;
    return XGetWindowAttributes(server.client(), x, &a) && a.map_state == IsViewable;
  }
  // The window is on the screen with its content at its client area's middle, not the X window's black.
  bool shows_content() const {
    POINT middle{250, 175};
    ClientToScreen(main, &middle);
    return viewable() && server.root_pixel(middle.x, middle.y) == 0x00A000u;
  }
  bool painted() {
    return run_display_until([&] { return shows_content(); });
  }
  bool off_screen() {
    return run_display_until([&] { return !viewable(); });
  }

  // A message to the root window as a desktop's tool sends it (a task bar, a pager, a panel's button).
  void tell_desktop(Window about, const char* type, std::initializer_list<long> data) {
    Display* d = server.client();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = about;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    int i = 0;
    for (long v : data) e.xclient.data.l[i++] = v;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
  }
  void show_desktop(bool on) { tell_desktop(DefaultRootWindow(server.client()), "_NET_SHOWING_DESKTOP", {on ? 1 : 0}); }
  void iconify_from_another_program() { tell_desktop(x, "WM_CHANGE_STATE", {IconicState}); }
  // The task bar's click on the window's entry: an activation from a pager.
  void task_bar_click() { tell_desktop(x, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0}); }
  // What the tray's toggle does to bring the window back.
  void bring_back() {
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
  }
  bool listed_by_manager() const {
    std::vector<unsigned long> list =
        window_property(server.client(), DefaultRootWindow(server.client()), "_NET_CLIENT_LIST");
    return std::find(list.begin(), list.end(), x) != list.end();
  }
  // Another program's plain window where asked; `above_others` asks the manager to keep it on top.
  Window foreign_window(int left, int top, int width, int height, bool above_others = false) {
    Display* d = server.client();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), left, top, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0x4080C0);
    XStoreName(d, w, "another program");
    XSizeHints place{};
    place.flags = USPosition;
    place.x = left;
    place.y = top;
    XSetWMNormalHints(d, w, &place);
    if (above_others) {
      Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
      XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&above), 1);
    }
    XMapRaised(d, w);
    XSync(d, False);
    return w;
  }
  void picture(const std::string& name) {
    server.save_root_png(name + "_under_" + GetParam() + ".png", 0, 0, 1024, 768);
  }

  HWND main = nullptr;
  Window x = 0;
};

class x11_desktop_state_managed : public x11_desktop_state {};

// Show desktop or an iconify from a pager: the layer has the window minimised, so the tray's toggle
// brings it back (before, the toggle took the window for shown and hid it), and it comes back painted.
TEST_P(x11_desktop_state_managed, a_window_the_desktop_minimised_is_minimised_and_comes_back_painted) {
  const struct {
    const char* how;
    bool show_desktop;
  } ways[] = {{"show desktop", true}, {"an iconify from another program", false}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    if (way.show_desktop)
      show_desktop(true);
    else
      iconify_from_another_program();
    EXPECT_TRUE(off_screen());
    EXPECT_TRUE(run_display_until([&] { return IsIconic(main) != FALSE; }))
        << "the desktop took the window off the screen; the layer has it shown";
    EXPECT_TRUE(IsWindowVisible(main));
    picture("desktop_minimised");
    bring_back();
    EXPECT_TRUE(painted()) << "brought back, the window is not on the screen with its content";
    EXPECT_FALSE(IsIconic(main));
    picture("brought_back");
    show_desktop(false);
    run_display_for(200);
  }
}

// The desktop brings back what it minimised: the task bar's entry, or show desktop turned off.
TEST_P(x11_desktop_state_managed, the_desktops_restore_of_a_window_it_minimised_restores_it_in_the_layer) {
  const struct {
    const char* how;
    bool task_bar;
  } ways[] = {{"the task bar", true}, {"show desktop turned off", false}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    show_desktop(true);
    ASSERT_TRUE(run_display_until([&] { return IsIconic(main) != FALSE; }));
    if (way.task_bar)
      task_bar_click();
    else
      show_desktop(false);
    EXPECT_TRUE(run_display_until([&] { return !IsIconic(main); })) << "the desktop restored it; the layer did not";
    EXPECT_TRUE(painted());
    show_desktop(false);
    run_display_for(200);
  }
}

// A window the layer hides while the desktop holds it minimised leaves the task bar: before, its entry
// stayed, and a click on it mapped a window nobody painted, which took the keys.
TEST_P(x11_desktop_state_managed, a_window_hidden_while_minimised_leaves_the_task_bar_and_no_black_window_comes) {
  const struct {
    const char* how;
    bool by_the_program;
  } ways[] = {{"minimised by the program", true}, {"minimised from another program", false}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    if (way.by_the_program)
      ShowWindow(main, SW_MINIMIZE);
    else
      iconify_from_another_program();
    ASSERT_TRUE(off_screen());
    // The manager must have it iconic before the hide, or there is nothing to keep.
    ASSERT_TRUE(run_display_until([&] {
      std::vector<unsigned long> state = window_property(server.client(), x, "WM_STATE");
      return !state.empty() && state[0] == IconicState;
    }));
    // The tray's toggle hides a window: minimised, then hidden.
    ShowWindow(main, SW_MINIMIZE);
    ShowWindow(main, SW_HIDE);
    EXPECT_TRUE(run_display_until([&] { return !listed_by_manager(); })) << "a hidden window kept its task bar entry";
    task_bar_click();
    run_display_for(500);
    EXPECT_FALSE(viewable() && !shows_content()) << "a black window is on the screen";
    EXPECT_FALSE(IsWindowVisible(main));
    picture("hidden_then_task_bar");
    // The tray's toggle shows it again.
    bring_back();
    EXPECT_TRUE(painted());
    ASSERT_TRUE(manager->shows(x));
  }
}

// A workspace switch takes the window off the screen without minimising it: the layer leaves it as it is,
// and it is painted on the way back. Also after show desktop was ended by the task bar, which leaves some
// managers saying the desktop is shown.
TEST_P(x11_desktop_state_managed, a_workspace_switch_leaves_the_window_shown_and_it_comes_back_painted) {
  for (bool after_show_desktop : {false, true}) {
    SCOPED_TRACE(after_show_desktop ? "after show desktop" : "first");
    if (after_show_desktop) {
      show_desktop(true);
      ASSERT_TRUE(run_display_until([&] { return IsIconic(main) != FALSE; }));
      task_bar_click();
      ASSERT_TRUE(run_display_until([&] { return !IsIconic(main) && shows_content(); }));
    }
    ASSERT_TRUE(server.xdotool({"set_desktop", "1"}));
    EXPECT_TRUE(off_screen());
    run_display_for(300);
    EXPECT_FALSE(IsIconic(main)) << "the window is on another workspace, not minimised";
    ASSERT_TRUE(server.xdotool({"set_desktop", "0"}));
    EXPECT_TRUE(painted());
    EXPECT_FALSE(IsIconic(main));
  }
}

// The manager ends while the window is on another workspace: it puts the window back on the screen and
// leaves its last state on it, which nobody keeps any more. The window is shown, not minimised.
TEST_P(x11_desktop_state_managed, a_window_the_manager_puts_back_at_its_end_is_shown_not_minimised) {
  ASSERT_TRUE(server.xdotool({"set_desktop", "1"}));
  ASSERT_TRUE(off_screen());
  manager.reset();
  EXPECT_TRUE(painted()) << "the ended manager's window is not on the screen with its content";
  run_display_for(300);
  EXPECT_FALSE(IsIconic(main)) << "the window is on the screen; the layer has it minimised";
  EXPECT_TRUE(shows_content());
}

// A window on a workspace not shown is kept from view; brought to the front, it is on the screen,
// painted, and has the keyboard.
TEST_P(x11_desktop_state_managed, a_window_on_another_workspace_is_kept_from_view_and_comes_to_the_front_painted) {
  ASSERT_TRUE(server.xdotool({"set_desktop", "1"}));
  ASSERT_TRUE(off_screen());
  run_display_for(200);
  ASSERT_FALSE(IsIconic(main));
  EXPECT_TRUE(kept_from_view_by_desktop(main)) << "the window is on another workspace; the layer takes it for shown";
  bring_back();
  EXPECT_TRUE(painted()) << "brought to the front, the window is not on the screen";
  EXPECT_TRUE(run_display_until([&] { return manager->active() == x; })) << "the window has not the keyboard";
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_FALSE(kept_from_view_by_desktop(main));
  picture("from_another_workspace");
}

INSTANTIATE_TEST_SUITE_P(managers, x11_desktop_state_managed, ::testing::Values("icewm", "openbox"), desktop_name);

// Another program maps a window the layer hides and gives it the keyboard: the window goes off the screen
// again and the typed keys reach no window of the layer.
TEST_P(x11_desktop_state, a_hidden_window_another_program_maps_goes_off_the_screen_and_takes_no_keys) {
  register_common_controls();
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, main, nullptr, nullptr, nullptr);
  ASSERT_TRUE(edit);
  SetFocus(edit);
  ShowWindow(main, SW_HIDE);
  ASSERT_TRUE(off_screen());
  message_spy spy;
  XMapWindow(server.client(), x);
  XSync(server.client(), False);
  server.xdotool({"windowfocus", std::to_string(x)});  // fails once the window is off the screen again
  ASSERT_TRUE(server.xdotool({"type", "ab"}));
  run_display_for(300);
  EXPECT_TRUE(off_screen()) << "the window the layer hides stays on the screen";
  for (UINT kind : {WM_KEYDOWN, WM_CHAR})
    for (const spied_message& m : spy.only({kind}))
      EXPECT_FALSE(m.hwnd == main || IsChild(main, m.hwnd)) << "a key reached the hidden window: " << m.message;
  wchar_t text[16]{};
  GetWindowTextW(edit, text, 16);
  EXPECT_STREQ(text, L"");
  EXPECT_FALSE(IsWindowVisible(main));
}

// What the display keeps from view of a shown window, which the layer's own clip never sees: another
// program's window over a part of it until the window is raised, and not one beside it or kept on top of
// every window (a raise could not uncover what that covers, and the tray's toggle would never hide).
TEST_P(x11_desktop_state, another_programs_window_over_a_part_keeps_it_from_view_until_it_is_raised) {
  EXPECT_FALSE(kept_from_view_by_desktop(main)) << "nothing covers the window";
  RECT r{};
  GetWindowRect(main, &r);
  const struct {
    const char* what;
    int left, top;
    bool above_others;
    bool kept;
  } cases[] = {
      {"over its lower right", static_cast<int>(r.left) + 300, static_cast<int>(r.top) + 200, false, true},
      {"beside it", static_cast<int>(r.right) + 40, static_cast<int>(r.top), false, false},
      {"kept above every window, over it", static_cast<int>(r.left) + 300, static_cast<int>(r.top) + 200, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.above_others && !managed()) continue;  // without a manager nothing keeps a window on top
    Window other = foreign_window(c.left, c.top, 300, 200, c.above_others);
    if (managed()) {
      ASSERT_TRUE(manager->shows(other));
    }
    run_display_for(200);
    EXPECT_EQ(kept_from_view_by_desktop(main), c.kept);
    picture("foreign_window");
    if (c.kept) {
      bring_back();
      EXPECT_TRUE(run_display_until([&] { return !kept_from_view_by_desktop(main); }))
          << "raised, the window is still under the other";
      picture("raised_over_foreign_window");
      EXPECT_TRUE(run_display_until([&] { return server.root_pixel(c.left + 20, c.top + 20) == 0x00A000u; }))
          << "what the other program's window covered is not painted";
    }
    XDestroyWindow(server.client(), other);
    XSync(server.client(), False);
    run_display_for(200);
  }
}

INSTANTIATE_TEST_SUITE_P(managers, x11_desktop_state, ::testing::Values("icewm", "openbox", "none"), desktop_name);

// A manager of the test's own that minimises the window, misses its withdrawal (the task bar entry is
// clicked as the program hides the window) and restores it: the layer shows the window it restored, and
// paints it.
class x11_desktop_state_unmanaged : public x11_desktop_state {
 protected:
  // Names a manager on the root window as managers do, supporting nothing in particular.
  void pretend_a_manager() {
    Display* d = server.client();
    const Window root = DefaultRootWindow(d);
    check_ = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&check_), 1);
    XSync(d, False);
  }
  void set_state(long state) {
    Display* d = server.client();
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    long data[2] = {state, 0};
    XChangeProperty(d, x, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
    XSync(d, False);
  }
  Window check_ = 0;
};

TEST_P(x11_desktop_state_unmanaged, a_hidden_window_the_manager_restores_from_its_iconic_state_is_shown_and_painted) {
  pretend_a_manager();
  set_state(NormalState);
  // The manager minimises the window.
  set_state(IconicState);
  XUnmapWindow(server.client(), x);
  XSync(server.client(), False);
  ASSERT_TRUE(run_display_until([&] { return IsIconic(main) != FALSE; }));
  // The program hides it; the manager, busy with a click on the window's entry, restores it.
  ShowWindow(main, SW_HIDE);
  run_display_for(200);
  set_state(NormalState);
  XMapWindow(server.client(), x);
  XSync(server.client(), False);
  EXPECT_TRUE(run_display_until([&] { return IsWindowVisible(main) && !IsIconic(main); }))
      << "the manager restored the window; the layer keeps it hidden";
  EXPECT_TRUE(painted()) << "the restored window is not painted";
  picture("restored_while_hidden");
}

INSTANTIATE_TEST_SUITE_P(managers, x11_desktop_state_unmanaged, ::testing::Values("none"), desktop_name);

}  // namespace
