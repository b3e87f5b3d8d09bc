// A window that waits on a question box is brought back while another program has the keyboard (the tray's
// restore, the program activating it, Hide and Show from the tray): the box comes back with it and is what
// the desktop makes active, so its keys answer it at once. Under icewm and openbox, each on a private Xvfb,
// and without a manager; driven by xdotool. Skipped where a manager is not installed.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/gui/dialogs/message_box.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/x11/x11_desktop_fixture_testutil.h"
// Last: Xutil's macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

class x11_box_activation : public x11_desktop_fixture {
 public:  // the table's steps below drive the fixture
  void SetUp() override {
    x11_desktop_fixture::SetUp();
    if (!set_up()) return;
    main = solid_window(RECT{100, 100, 700, 500}, RGB(200, 0, 0),
                        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE);
    foreign = open_foreign_window(server.client(), 750, 550, 300, 200, "another program");
    run_display_for(300);
    if (manager) {
      ASSERT_TRUE(manager->shows(foreign));
    }
  }
  void TearDown() override {
    if (helper && IsWindow(helper)) DestroyWindow(helper);
    if (main && IsWindow(main)) DestroyWindow(main);
    x11_desktop_fixture::TearDown();
  }

  bool viewable(Window w) const {
    XWindowAttributes a{};
    return w && XGetWindowAttributes(server.client(), w, &a) && a.map_state == IsViewable;
  }

  // Asks an OK/Cancel box over the main window, runs `inside` with the box once it shows, and gives back the
  // answer. A box still on the screen 5 s after `inside` is closed with OK, so a failed step does not hang the
  // test.
  int ask(const std::function<void(HWND box)>& inside) {
    helper = create_test_window(WS_POPUP, 0, 0, 1, 1);
    set_behaviour(helper, [&](HWND self, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_TIMER) {
        KillTimer(self, 1);
        for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
          if (GetWindow(h, GW_OWNER) == main && IsWindowVisible(h)) PostMessageW(h, WM_COMMAND, IDOK, 0);
        return 0;
      }
      if (m != WM_USER) return std::nullopt;
      // The box is the window asked over main; the step starts once it shows and has the activation and
      // the X keyboard, however long a loaded machine takes to put it up.
      HWND box = nullptr;
      run_display_until([&] {
        box = owned_by_main();
        return box && GetActiveWindow() == box && x11::window_of(box) != 0 && focus_window() == x11::window_of(box);
      });
      inside(box);
      // The keys `inside` typed reach the box in its own loop, once this returns.
      SetTimer(self, 1, 5000, nullptr);
      return 0;
    });
    PostMessageW(helper, WM_USER, 0, 0);
    set_message_box_window(&run_message_box);
    const int answer = MessageBoxW(main, L"Do you really want to sign out room Lobby?", L"Question", MB_OKCANCEL);
    set_message_box_window(nullptr);
    // Its safety net goes with it: left to run, it would answer the next box with OK.
    KillTimer(helper, 1);
    DestroyWindow(helper);
    helper = nullptr;
    return answer;
  }

  // The X server's time now: the time of a property change on a window of the test's own connection.
  unsigned long server_time() const {
    Display* d = server.client();
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    const Atom name = XInternAtom(d, "PLS_TEST_TIME", False);
    XChangeProperty(d, w, name, XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>("t"), 1);
    XEvent e{};
    XWindowEvent(d, w, PropertyChangeMask, &e);
    XDestroyWindow(d, w);
    return e.xproperty.time;
  }

  // The shown top-level window main owns (the box), or null.
  HWND owned_by_main() const {
    for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
      if (GetWindow(h, GW_OWNER) == main && IsWindowVisible(h)) return h;
    return nullptr;
  }

  // Another program takes the keyboard: a click on it under a manager, its own focus request without one.
  void leave() {
    if (manager)
      ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(static_cast<long>(foreign))}));
    else
      XSetInputFocus(server.client(), foreign, RevertToParent, CurrentTime);
    XSync(server.client(), False);
    ASSERT_TRUE(run_display_until([&] { return focus_window() == foreign && GetActiveWindow() == nullptr; }))
        << "the other program did not get the keyboard";
  }

  // The box has the keyboard on the display and in the layer, and the manager calls it active; then Esc,
  // which answers it.
  void expect_box_active_then_escape(HWND box) {
    const Window box_x = x11::window_of(box);
    ASSERT_NE(box_x, 0u);
    EXPECT_TRUE(run_display_until([&] { return focus_window() == box_x && GetActiveWindow() == box; }, 5000))
        << "the keyboard is not on the box";
    if (manager) {
      EXPECT_TRUE(run_display_until([&] { return manager->active() == box_x; }, 5000))
          << "the manager's active window is " << manager->active() << ", the box " << box_x << ", its owner "
          << x11::window_of(main);
    }
    server.save_root_png(std::string("box_activation_under_") + GetParam() + ".png", 0, 0, 1280, 1024);
    ASSERT_TRUE(press_in_box(box, "Escape"));
  }

  // Types a key with xdotool while reading the display as the box's own loop does (the dialog's keys first),
  // so the key reaches the box as if typed while it waits; true once the box took it and closed.
  bool press_in_box(HWND box, const char* key) {
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("DISPLAY", server.display().c_str(), 1);
      execlp("xdotool", "xdotool", "key", key, static_cast<char*>(nullptr));
      _exit(127);
    }
    bool done = false;
    const auto pump = [&] {
      x11::sync();
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(box, &m)) {
          TranslateMessage(&m);
          DispatchMessageW(&m);
        }
      return !IsWindowVisible(box);
    };
    bool typed = false;
    while (!done && !typed) {
      typed = waitpid(pid, nullptr, WNOHANG) == pid;
      done = pump();
    }
    for (int waited = 0; !done && waited < 5000; waited += 10) {
      usleep(10000);
      done = pump();
    }
    if (!typed) waitpid(pid, nullptr, 0);
    return done;
  }

  // Whether the X server stacks `upper` above `lower`: the manager's stacking of client windows where one
  // runs, the root's children without one.
  bool stacked_above(Window upper, Window lower) const {
    std::vector<Window> order;
    if (manager)
      order = manager->stacking();
    else
      for (const top_window& w : server.viewable_windows()) order.push_back(w.id);
    int up = -1, low = -1;
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
      if (order[i] == upper) up = i;
      if (order[i] == lower) low = i;
    }
    return up >= 0 && low >= 0 && up > low;
  }

  HWND main = nullptr, helper = nullptr;
  Window foreign = 0;
};

// A way the program brings its window back, as the tray icon, the tray menu or a second start does.
struct bring_back {
  const char* name;
  std::function<void(x11_box_activation&)> away, back;
};

TEST_P(x11_box_activation, a_window_brought_back_while_it_waits_on_a_box_gives_the_keyboard_to_the_box) {
  const auto nothing = [](x11_box_activation&) {};
  const auto restore_to_front = [](x11_box_activation& t) {
    ShowWindow(t.main, SW_RESTORE);
    SetForegroundWindow(t.main);
  };
  const auto set_active = [](x11_box_activation& t) { SetActiveWindow(t.main); };
  // Hide from the tray takes the window off the screen as the console does (minimised, then hidden).
  const auto hide = [](x11_box_activation& t) {
    ShowWindow(t.main, SW_MINIMIZE);
    ShowWindow(t.main, SW_HIDE);
  };
  const std::vector<bring_back> ways = {
      {"restored and put in front, as by the tray icon or a second start", nothing, restore_to_front},
      {"activated by the program", nothing, set_active},
      {"hidden and shown again from the tray", hide, restore_to_front},
  };
  for (const bring_back& way : ways) {
    SCOPED_TRACE(way.name);
    const int answer = ask([&](HWND box) {
      ASSERT_TRUE(box && box != main);
      ASSERT_NO_FATAL_FAILURE(leave());
      way.away(*this);
      run_display_for(300);
      ASSERT_NO_FATAL_FAILURE(way.back(*this));
      ASSERT_NO_FATAL_FAILURE(expect_box_active_then_escape(box));
    });
    EXPECT_EQ(answer, IDCANCEL) << "Esc did not answer the box";
  }
}

// Another program's window over the main window and its box: bringing the window back puts both over it,
// not the box alone over a main window still covered.
TEST_P(x11_box_activation, a_window_brought_back_comes_up_with_its_box_over_another_programs_window) {
  const int answer = ask([&](HWND box) {
    ASSERT_TRUE(box && box != main);
    const Window box_x = x11::window_of(box), main_x = x11::window_of(main);
    const Window cover = open_foreign_window(server.client(), 50, 50, 900, 700, "a covering program");
    if (manager) {
      ASSERT_TRUE(manager->shows(cover));
      ASSERT_TRUE(xdotool({"windowactivate", "--sync", std::to_string(static_cast<long>(cover))}));
    } else {
      XRaiseWindow(server.client(), cover);
      XSetInputFocus(server.client(), cover, RevertToParent, CurrentTime);
    }
    XSync(server.client(), False);
    ASSERT_TRUE(run_display_until([&] { return stacked_above(cover, main_x) && stacked_above(cover, box_x); }, 5000))
        << "the other program's window did not come over ours";
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
    EXPECT_TRUE(run_display_until([&] { return stacked_above(main_x, cover) && stacked_above(box_x, cover); }, 5000))
        << "main over the other program: " << stacked_above(main_x, cover)
        << ", box over it: " << stacked_above(box_x, cover);
    EXPECT_TRUE(stacked_above(box_x, main_x)) << "the box is not over the window it was asked over";
    ASSERT_NO_FATAL_FAILURE(expect_box_active_then_escape(box));
    XDestroyWindow(server.client(), cover);
    XSync(server.client(), False);
  });
  EXPECT_EQ(answer, IDCANCEL);
}

// Hide takes the box off the screen with the window it was asked over; Show brings both back.
TEST_P(x11_box_activation, hide_takes_the_box_away_with_its_window_and_show_brings_both_back) {
  const int answer = ask([&](HWND box) {
    ASSERT_TRUE(box && box != main);
    const Window box_x = x11::window_of(box), main_x = x11::window_of(main);
    ShowWindow(main, SW_MINIMIZE);
    ShowWindow(main, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(box));
    EXPECT_TRUE(run_display_until([&] { return !viewable(box_x) && !viewable(main_x); }, 5000))
        << "the box stayed on the screen";
    ShowWindow(main, SW_RESTORE);
    SetForegroundWindow(main);
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_TRUE(run_display_until([&] { return viewable(box_x) && viewable(main_x); }, 5000));
    ASSERT_NO_FATAL_FAILURE(expect_box_active_then_escape(box));
  });
  EXPECT_EQ(answer, IDCANCEL);
}

// The close a user asks of the window manager (its close box or key on the main window's frame) while the
// window waits on a box: the box comes up with the keyboard, and the window hears no close (which would ask a
// second question beside the first, or end the program with the first unanswered).
TEST_P(x11_box_activation, a_close_of_a_window_waiting_on_a_box_goes_to_the_box) {
  int closes = 0;
  set_behaviour(main, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_CLOSE) return std::nullopt;
    ++closes;
    return 0;
  });
  const int answer = ask([&](HWND box) {
    ASSERT_TRUE(box && box != main);
    ASSERT_NO_FATAL_FAILURE(leave());
    const Window main_x = x11::window_of(main);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = main_x;
    e.xclient.format = 32;
    if (manager) {
      // As a task bar's or pager's close: the manager hands it on as it does its own close box's.
      e.xclient.message_type = XInternAtom(server.client(), "_NET_CLOSE_WINDOW", False);
      e.xclient.data.l[0] = CurrentTime;
      e.xclient.data.l[1] = 2;  // from the user's tools
      XSendEvent(server.client(), DefaultRootWindow(server.client()), False,
                 SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
      e.xclient.message_type = XInternAtom(server.client(), "WM_PROTOCOLS", False);
      e.xclient.data.l[0] = static_cast<long>(XInternAtom(server.client(), "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(server.client(), main_x, False, NoEventMask, &e);
    }
    XSync(server.client(), False);
    ASSERT_NO_FATAL_FAILURE(expect_box_active_then_escape(box));
  });
  EXPECT_EQ(answer, IDCANCEL) << "Esc did not answer the box";
  EXPECT_EQ(closes, 0) << "the window was closed while its box waited";
}

// The manager iconifies or restores either window by itself (its task bar, its keys, a pager's request): the
// box goes with the window it was asked over and comes back with it, active, never left iconic behind a
// shown window that takes no click. The box has no task bar entry of its own to be iconified by.
TEST_P(x11_box_activation, a_box_goes_and_comes_back_with_its_window_whichever_of_them_the_manager_iconifies) {
  if (!manager) GTEST_SKIP() << "nothing iconifies a window without a manager";
  Display* d = server.client();
  const auto restore_by_activation = [&](Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager or a task bar
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
  };
  struct way {
    const char* name;
    bool box_alone;  // the box iconified, not its window
  };
  for (const way& w : {way{"the window iconified by the manager", false}, way{"the box iconified alone", true}}) {
    SCOPED_TRACE(w.name);
    const int answer = ask([&](HWND box) {
      ASSERT_TRUE(box && box != main);
      const Window box_x = x11::window_of(box), main_x = x11::window_of(main);
      ASSERT_TRUE(manager->shows(box_x));
      const std::vector<unsigned long> states = window_property(d, box_x, "_NET_WM_STATE");
      const Atom skip = XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False);
      EXPECT_TRUE(std::find(states.begin(), states.end(), skip) != states.end()) << "the box has a task bar entry";
      XIconifyWindow(d, w.box_alone ? box_x : main_x, DefaultScreen(d));
      XSync(d, False);
      EXPECT_TRUE(run_display_until([&] { return !viewable(box_x) && !viewable(main_x); }, 5000))
          << "the box on the screen: " << viewable(box_x) << ", its window: " << viewable(main_x);
      EXPECT_TRUE(run_display_until([&] { return IsIconic(main) && !IsWindowVisible(box); }, 5000))
          << "the layer has the window minimised: " << IsIconic(main) << ", the box shown: " << IsWindowVisible(box);
      server.save_root_png(std::string("box_iconified_under_") + GetParam() + ".png", 0, 0, 1280, 1024);
      restore_by_activation(main_x);
      EXPECT_TRUE(run_display_until([&] { return viewable(box_x) && viewable(main_x); }, 5000))
          << "the box on the screen: " << viewable(box_x) << ", its window: " << viewable(main_x);
      EXPECT_FALSE(IsIconic(main));
      EXPECT_FALSE(IsIconic(box)) << "the box stays minimised in the layer";
      ASSERT_NO_FATAL_FAILURE(expect_box_active_then_escape(box));
    });
    EXPECT_EQ(answer, IDCANCEL) << "Esc did not answer the box";
  }
}

INSTANTIATE_TEST_SUITE_P(managers, x11_box_activation, ::testing::Values("icewm", "openbox", "none"), desktop_name);

}  // namespace
