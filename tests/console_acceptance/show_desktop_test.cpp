// A story of an owner under icewm whose desktop takes the console's window away and who brings it back:
// the program `console` on an Xvfb of its own against a real `plserver -c`. The desktop's "show desktop"
// (its key), then a double-click on the console's tray icon; "show desktop" again, then the task bar's
// entry; the tray's double-click that hides the window, and the one that shows it. Each time the window
// comes back it shows what it showed before, never the black of a window nobody paints, and a hidden
// window leaves the task bar. Each step keeps a picture (show-desktop-NN-name.png in the build folder).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/console/live_server_testutil.h"
#include "tests/console_acceptance/desktop_testutil.h"
// Last: Xlib's macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "console/gui/x11/x11_testutil.h"

namespace pls {
namespace {

using testing::console_desktop;
using testing::shown_window;

using testing::wait_real;

// What another program on the desktop sees of the console's windows: a connection of the story's own.
class desktop_look {
 public:
  explicit desktop_look(const std::string& display) : d_(XOpenDisplay(display.c_str())) {}
  ~desktop_look() {
    if (d_) XCloseDisplay(d_);
  }
  desktop_look(const desktop_look&) = delete;
  desktop_look& operator=(const desktop_look&) = delete;
  bool open() const { return d_ != nullptr; }

  // The console's main window as the program made it (the manager's frame holds it), 0 when none is mapped.
  Window main_client() {
    Window found = 0;
    walk(DefaultRootWindow(d_), [&](Window w, const XWindowAttributes& a) {
      XClassHint hint{};
      if (!XGetClassHint(d_, w, &hint)) return;
      const bool console = hint.res_class && std::string(hint.res_class) == "Pelorin-console";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (console && a.width >= 1000 && a.height >= 600) found = w;
    });
    return found;
  }
  // The console's icon docked in the tray: its middle on the screen.
  std::optional<std::pair<int, int>> tray_icon() {
    const Atom xembed = XInternAtom(d_, "_XEMBED_INFO", False);
    std::optional<std::pair<int, int>> at;
    walk(DefaultRootWindow(d_), [&](Window w, const XWindowAttributes& a) {
      if (a.map_state != IsViewable || a.width > 64 || a.height > 64 || !has_property(w, xembed)) return;
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
      at = std::make_pair(x + a.width / 2, y + a.height / 2);
    });
    return at;
  }
  // Whether the manager lists the window (its task bar shows the windows it lists).
  bool listed(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_CLIENT_LIST", False), 0, 1024, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data) {
      const auto* list = reinterpret_cast<const Window*>(data);
      found = std::find(list, list + n, w) != list + n;
    }
    if (data) XFree(data);
    return found;
  }
  bool tray_owner() { return XGetSelectionOwner(d_, XInternAtom(d_, "_NET_SYSTEM_TRAY_S0", False)) != 0; }
  // A box of the console on the screen (a window of its program smaller than the main window, larger than an
  // icon), 0 when none shows.
  Window console_box() {
    Window found = 0;
    walk(DefaultRootWindow(d_), [&](Window w, const XWindowAttributes& a) {
      if (a.map_state != IsViewable || a.width < 150 || a.width >= 1000 || a.override_redirect) return;
      XClassHint hint{};
      if (!XGetClassHint(d_, w, &hint)) return;
      if (hint.res_class && std::string(hint.res_class) == "Pelorin-console") found = w;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    });
    return found;
  }
  bool viewable(Window w) {
    XWindowAttributes a{};
    return w && XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
  }
  // The window the manager calls active (_NET_ACTIVE_WINDOW), 0 for none.
  Window active() {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data && n == 1)
      w = *reinterpret_cast<const Window*>(data);
    if (data) XFree(data);
    return w;
  }
  // The window that has the X keyboard.
  Window keyboard() {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d_, &w, &revert);
    return w;
  }
  // The tray icon's menu on the screen (the new override-redirect window near the icon), 0 when none.
  std::optional<shown_window> menu() {
    std::optional<shown_window> found;
    walk(DefaultRootWindow(d_), [&](Window w, const XWindowAttributes& a) {
      if (a.map_state != IsViewable || !a.override_redirect || a.width < 60 || a.height < 40) return;
      XClassHint hint{};
      if (!XGetClassHint(d_, w, &hint)) return;
      if (hint.res_class && std::string(hint.res_class) == "Pelorin-console")
        found = shown_window{w, a.x, a.y, a.width, a.height};
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    });
    return found;
  }
  // A click on the window's task bar entry: the activation a task bar asks of the manager.
  void task_bar_click(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager or task bar
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d_, False);
  }

 private:
  void walk(Window w, const std::function<void(Window, const XWindowAttributes&)>& each) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d_, w, &root, &parent, &children, &n)) return;
    std::vector<Window> kids(children, children + n);
    if (children) XFree(children);
    for (Window c : kids) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d_, c, &a)) continue;
      each(c, a);
      walk(c, each);
    }
  }
  bool has_property(Window w, Atom property) {
    int n = 0;
    Atom* list = XListProperties(d_, w, &n);
    const bool found = list && std::find(list, list + n, property) != list + n;
    if (list) XFree(list);
    return found;
  }

  Display* d_;
};

// A notification area for a desktop whose manager has none: owns the tray selection, announces itself and
// docks the icons that ask, at the screen's top right. Serves on a thread and a connection of its own while
// the story waits on the console.
class tray_standin {
 public:
  explicit tray_standin(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
    if (!d_) return;
    opcode_ = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetWindowAttributes unmanaged{};
    unmanaged.override_redirect = True;
    unmanaged.background_pixel = 0x808080;
    window_ = XCreateWindow(d_, DefaultRootWindow(d_), console_desktop::width - 80, 0, 80, 40, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &unmanaged);
    XMapRaised(d_, window_);
    gui::testing::announce_tray(d_, window_);
    server_ = std::thread([this] { serve(); });
  }
  ~tray_standin() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    if (d_) XCloseDisplay(d_);
  }
  tray_standin(const tray_standin&) = delete;
  tray_standin& operator=(const tray_standin&) = delete;

 private:
  void serve() {
    while (!stop_) {
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type != ClientMessage || e.xclient.message_type != opcode_ || e.xclient.data.l[1] != 0) continue;
        const auto icon = static_cast<Window>(e.xclient.data.l[2]);
        XReparentWindow(d_, icon, window_, 28, 8);
        XResizeWindow(d_, icon, 24, 24);
        XMapWindow(d_, icon);
        XSync(d_, False);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  Display* d_;
  Atom opcode_ = 0;
  Window window_ = 0;
  std::thread server_;
  std::atomic<bool> stop_{false};
};

class show_desktop_story : public ::testing::Test {
 protected:
  show_desktop_story() : desktop_(world_.root()) {}
  virtual std::string manager() const { return "icewm"; }
  ~show_desktop_story() override {
    if (console_) console_->stop(30000);
  }

  void SetUp() override {
    ASSERT_FALSE(desktop_.display().empty()) << "Xvfb did not start (package xvfb)";
    if (std::string why = desktop_.start_manager(manager()); !why.empty()) GTEST_SKIP() << why;
    if (!look_tray_owner()) tray_ = std::make_unique<tray_standin>(desktop_.display());
    testing::live_server_options options;
    options.remote_control = false;
    // The console's logon in the server's output as it happens.
    options.server_keys = {{"log_level", "2"}, {"console_log_level", "2"}};
    ASSERT_TRUE(world_.start(options));
    look_ = std::make_unique<desktop_look>(desktop_.display());
    ASSERT_TRUE(look_->open());
  }

  // The console started, its main window shown, logged on and its page filled: what it shows then is the
  // look it must come back with.
  void start_console() {
    console_ = std::make_unique<testing::child_program>();
    main_ = desktop_.start_console(*console_, PLS_CONSOLE_PROGRAM, "console");
    ASSERT_TRUE(main_.has_value() || !console_->running()) << "no main window";
    ASSERT_TRUE(console_->running()) << console_->errors();
    const auto server_text = [&] { return world_.server_output() + world_.server_log(); };
    ASSERT_TRUE(wait_real([&] { return server_text().find("local connection was opened") != std::string::npos; }))
        << world_.diagnostics() << console_->errors();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the page fills from the server's answers
    shown_ = desktop_.wait_still([&] { return main_pixels(); });
  }

  // The main window on the screen: a window shown again may get a new frame from the manager.
  std::optional<shown_window> main_now() const { return desktop_.largest(1000, 600); }
  // The screen's pixels over the main window, wherever it is now; empty when it is not on the screen.
  std::vector<uint32_t> main_pixels() const {
    const std::optional<shown_window> m = main_now();
    std::vector<uint32_t> out;
    if (!m) return out;
    const std::vector<uint32_t> all = desktop_.pixels();
    for (int y = m->y; y < m->y + m->height && y < console_desktop::height; ++y)
      for (int x = m->x; x < m->x + m->width && x < console_desktop::width; ++x)
        out.push_back(all.empty() ? 0 : all[static_cast<size_t>(y) * console_desktop::width + x]);
    return out;
  }
  static size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  }

  bool main_on_screen() const { return main_now().has_value(); }
  // The window is on the screen and shows what it showed at first (a caret's blink and a caption's look
  // aside): painted, not black.
  bool main_painted() const {
    const std::vector<uint32_t> now = main_pixels();
    return !now.empty() && differing(now, shown_) * 50 <= now.size();
  }
  std::string how_it_looks() const {
    const std::vector<uint32_t> now = main_pixels();
    const size_t black = static_cast<size_t>(std::count(now.begin(), now.end(), 0u));
    return std::string(main_on_screen() ? "on the screen" : "off the screen") + ", " +
           std::to_string(differing(now, shown_)) + " of " + std::to_string(now.size()) + " pixels differ from the " +
           "first look, " + std::to_string(black) + " black";
  }

  void show_desktop() { ASSERT_TRUE(desktop_.keys({"ctrl+alt+d"})); }
  void tray_double_click() {
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(wait_real([&] { return (icon = look_->tray_icon()).has_value(); })) << "no tray icon";
    ASSERT_TRUE(desktop_.xdotool({"mousemove", "--sync", std::to_string(icon->first), std::to_string(icon->second),
                                  "click", "--repeat", "2", "--delay", "100", "1"}));
  }

  // The tray icon's menu opened by a right click, and its entry clicked: Hide/Show is the first of its three
  // entries, About the second, Exit the last.
  void tray_menu(int entry) {
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(wait_real([&] { return (icon = look_->tray_icon()).has_value(); })) << "no tray icon";
    ASSERT_TRUE(desktop_.xdotool(
        {"mousemove", "--sync", std::to_string(icon->first), std::to_string(icon->second), "click", "3"}));
    std::optional<shown_window> m;
    ASSERT_TRUE(wait_real([&] { return (m = look_->menu()).has_value(); })) << "no tray menu";
    desktop_.wait_still();
    shot("tray-menu");
    const int rows[] = {m->y + 12, m->y + m->height / 2, m->y + m->height - 12};
    // On the entry first, as a hand goes: the menu marks it, then takes the click.
    ASSERT_TRUE(
        desktop_.xdotool({"mousemove", "--sync", std::to_string(m->x + m->width / 2), std::to_string(rows[entry])}));
    desktop_.wait_still();
    ASSERT_TRUE(desktop_.click(m->x + m->width / 2, rows[entry]));
    ASSERT_TRUE(wait_real([&] { return !look_->menu().has_value(); })) << "the menu stayed open";
  }

  void shot(const std::string& name) {
    char file[128];
    snprintf(file, sizeof file, "show-desktop-%02d-%s.png", ++shots_, name.c_str());
    EXPECT_GT(desktop_.shot(file), 16u) << file;
  }

  // Whether the manager keeps a notification area: one that has it claims it as it starts.
  bool look_tray_owner() const {
    desktop_look look(desktop_.display());
    return look.open() && wait_real([&] { return look.tray_owner(); }, 3000);
  }

  testing::live_server world_;
  console_desktop desktop_;
  std::unique_ptr<tray_standin> tray_;
  std::unique_ptr<desktop_look> look_;
  std::unique_ptr<testing::child_program> console_;
  std::optional<shown_window> main_;
  std::vector<uint32_t> shown_;
  int shots_ = 0;
};

TEST_F(show_desktop_story, after_show_desktop_the_tray_and_the_task_bar_bring_back_a_painted_window) {
  ASSERT_NO_FATAL_FAILURE(start_console());
  shot("shown");
  const Window client = look_->main_client();
  ASSERT_NE(client, 0u);

  // 1: show desktop, then the tray icon's double-click.
  ASSERT_NO_FATAL_FAILURE(show_desktop());
  ASSERT_TRUE(wait_real([&] { return !main_on_screen(); })) << "show desktop left the window";
  shot("desktop-shown");
  ASSERT_NO_FATAL_FAILURE(tray_double_click());
  EXPECT_TRUE(wait_real([&] { return main_painted(); })) << "after the tray's double-click: " << how_it_looks();
  shot("back-from-the-tray");

  // 2: show desktop again, then the task bar's entry.
  ASSERT_NO_FATAL_FAILURE(show_desktop());
  ASSERT_TRUE(wait_real([&] { return !main_on_screen(); })) << "show desktop left the window";
  look_->task_bar_click(client);
  EXPECT_TRUE(wait_real([&] { return main_painted(); })) << "after the task bar's entry: " << how_it_looks();
  shot("back-from-the-task-bar");

  // 3: the tray's double-click hides the shown window, which leaves the task bar; the next shows it.
  ASSERT_NO_FATAL_FAILURE(tray_double_click());
  EXPECT_TRUE(wait_real([&] { return !main_on_screen() && !look_->listed(client); }))
      << "hidden to the tray, the window stays on the screen or the task bar: " << how_it_looks();
  shot("hidden-to-the-tray");
  // The task bar would have nothing to click; asked anyway, the manager shows no black window.
  look_->task_bar_click(client);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(!main_on_screen() || main_painted()) << how_it_looks();
  ASSERT_NO_FATAL_FAILURE(tray_double_click());
  EXPECT_TRUE(wait_real([&] { return main_painted(); })) << "shown again from the tray: " << how_it_looks();
  shot("shown-from-the-tray");
}

// The tray's double-click brings the console to the user wherever the desktop keeps it from view, and hides
// it only when it is shown whole: on another workspace (before, the first double-click hid the window and
// only the second showed it), under another program's window (before, it hid the window), then on top.
class tray_toggle_story : public show_desktop_story, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string manager() const override { return GetParam(); }
};

TEST_P(tray_toggle_story,
       the_tray_brings_the_console_from_another_workspace_and_from_under_a_window_and_hides_it_shown) {
  ASSERT_NO_FATAL_FAILURE(start_console());
  shot(manager() + "-shown");

  // 1: on another workspace, one double-click brings it back painted, with the keyboard.
  ASSERT_TRUE(desktop_.xdotool({"set_desktop", "1"}));
  ASSERT_TRUE(wait_real([&] { return !main_on_screen(); })) << "the workspace switch left the window";
  shot(manager() + "-other-workspace");
  ASSERT_NO_FATAL_FAILURE(tray_double_click());
  EXPECT_TRUE(wait_real([&] { return main_painted(); })) << "after the tray's double-click: " << how_it_looks();
  EXPECT_TRUE(wait_real([&] { return main_now() && desktop_.focused() == main_now()->id; }))
      << "the window came back without the keyboard";
  shot(manager() + "-back-from-the-other-workspace");

  // 2: another program's window over a part of it: one double-click puts the console on top, still shown.
  const std::optional<shown_window> m = main_now();
  ASSERT_TRUE(m);
  const int cx = m->x + m->width / 2, cy = m->y + m->height / 2;  // where the other window goes
  const auto other_on_top = [&] { return desktop_.pixel(cx + 100, cy + 100) == 0x4080C0; };
  ASSERT_NE(desktop_.open_window(cx, cy, 500, 300, "another program"), 0u);
  ASSERT_TRUE(wait_real(other_on_top)) << "the other program's window is not over the console";
  shot(manager() + "-under-another-window");
  ASSERT_NO_FATAL_FAILURE(tray_double_click());
  EXPECT_TRUE(wait_real([&] { return main_painted() && !other_on_top(); }))
      << "after the tray's double-click: " << how_it_looks();
  shot(manager() + "-raised-over-the-other-window");

  // 3: shown whole, on top: the double-click hides it to the tray; the next shows it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // two double-clicks, not one quadruple click
  ASSERT_NO_FATAL_FAILURE(tray_double_click());
  EXPECT_TRUE(wait_real([&] { return !main_on_screen(); })) << "shown whole, the window stays: " << how_it_looks();
  shot(manager() + "-hidden-to-the-tray");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_NO_FATAL_FAILURE(tray_double_click());
  EXPECT_TRUE(wait_real([&] { return main_painted(); })) << "shown again from the tray: " << how_it_looks();
}

// A box open over the console (About from the tray menu, which the window waits on) while the owner works in
// another program: the tray's double-click brings back the box, active, and Esc closes it; the tray menu's
// Hide/Show takes the window away with its box and brings both back, the box again with the keyboard.
TEST_P(tray_toggle_story, a_box_open_over_the_console_comes_back_from_the_tray_with_the_keyboard) {
  ASSERT_NO_FATAL_FAILURE(start_console());
  const Window client = look_->main_client();
  ASSERT_NE(client, 0u);
  const unsigned long other = desktop_.open_window(20, 700, 300, 200, "another program");
  ASSERT_NE(other, 0u);
  const auto box_has_keyboard = [&](Window box) { return look_->keyboard() == box && look_->active() == box; };

  // 1: About from the tray menu, then a click on the other program; the tray's double-click.
  ASSERT_NO_FATAL_FAILURE(tray_menu(1));
  Window box = 0;
  ASSERT_TRUE(wait_real([&] { return (box = look_->console_box()) != 0; })) << "About did not open";
  ASSERT_TRUE(wait_real([&] { return box_has_keyboard(box); })) << "About opened without the keyboard";
  ASSERT_TRUE(desktop_.click(170, 800));
  ASSERT_TRUE(wait_real([&] {
    const Window k = look_->keyboard();
    return k != box && k != client && k > 1 && look_->active() != box;
  })) << "the other program did not get the keyboard";
  shot(manager() + "-box-then-another-program");
  ASSERT_NO_FATAL_FAILURE(tray_double_click());
  EXPECT_TRUE(wait_real([&] { return box_has_keyboard(box); }))
      << "after the tray's double-click the manager's active window is " << look_->active() << " and the keyboard "
      << look_->keyboard() << ", the box " << box << ", the main window " << client;
  shot(manager() + "-box-back-from-the-tray");
  ASSERT_TRUE(desktop_.keys({"Escape"}));
  EXPECT_TRUE(wait_real([&] { return !look_->viewable(box); })) << "Esc did not close the box";

  // 2: About again; Hide/Show from the tray menu takes the window and the box away, and brings both back.
  ASSERT_NO_FATAL_FAILURE(tray_menu(1));
  ASSERT_TRUE(wait_real([&] { return (box = look_->console_box()) != 0; })) << "About did not open";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a new menu, not a double click on the old one
  ASSERT_NO_FATAL_FAILURE(tray_menu(0));
  EXPECT_TRUE(wait_real([&] { return !main_on_screen() && !look_->viewable(box); }))
      << "Hide left the window or its box on the screen: " << how_it_looks();
  shot(manager() + "-hidden-with-the-box");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_NO_FATAL_FAILURE(tray_menu(0));
  EXPECT_TRUE(wait_real([&] { return main_on_screen() && look_->viewable(box) && box_has_keyboard(box); }))
      << "Show did not bring back the window with its box active: " << how_it_looks();
  shot(manager() + "-shown-with-the-box");
  ASSERT_TRUE(desktop_.keys({"Escape"}));
  EXPECT_TRUE(wait_real([&] { return !look_->viewable(box); })) << "Esc did not close the box";
}

INSTANTIATE_TEST_SUITE_P(managers, tray_toggle_story, ::testing::Values("icewm", "openbox"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace pls
