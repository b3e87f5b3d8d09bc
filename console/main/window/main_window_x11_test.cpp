// The program `console` on a private Xvfb with a fresh profile: its main window comes up at the top right
// of the screen, and a picture of it is kept in the build folder (01-start.png); with no tray on the
// display, closing it asks whether to quit and a yes ends the program (02-quit-question-*.png); under
// icewm with its tray the icon docks and the window goes to it and back (03-desktop-*.png). Skipped where
// Xvfb (or, for the desktop, icewm) cannot start.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/net_testutil.h"
#include "platform/testutil.h"
// Last: X11's macros would clash with the names above.
#include <X11/Xutil.h>

#include "console/gui/x11/x11_testutil.h"

namespace pls {
namespace {

pid_t start_console(const std::string& err) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::string program = PLS_CONSOLE_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  return pid;
}

// The console run on a private display with a profile of its own; the environment lasts as long as it.
class console_on_display {
 public:
  explicit console_on_display(const gui::testing::xvfb& server) {
    const std::string base = folder_.path();
    auto set = [&](const char* name, std::optional<std::string> value) {
      env_.push_back(std::make_unique<scoped_env>(name, std::move(value)));
    };
    // No saved session, no server installed.
    set("PLS_LOCAL_APPDATA", base + "local");
    set("PLS_COMMON_APPDATA", base + "common");
    set("PLS_REGISTRY_DIR", base + "registry");
    set("PLS_SERVICE_DIR", base + "services");
    set("PLS_SERVICE_MANAGER", "files");
    set("XDG_CONFIG_HOME", base + "config");
    set("PLS_WINDOW_NAMESPACE", "main-window-x11-" + std::to_string(getpid()));
    set("PLS_GUI", "x11");
    set("DISPLAY", server.display());
    err_ = base + "console.txt";
    pid_ = start_console(err_);
  }
  ~console_on_display() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGTERM);
      if (!wait_child(pid_, 10000)) kill_child(pid_);
    }
  }
  // The main window once it shows (at least 1000 x 600).
  std::optional<gui::testing::top_window> main_window(const gui::testing::xvfb& server) {
    std::optional<gui::testing::top_window> main;
    wait_until(
        [&] {
          for (const gui::testing::top_window& w : server.viewable_windows())
            if (w.width >= 1000 && w.height >= 600) main = w;
          return main.has_value();
        },
        20000);
    return main;
  }
  std::optional<int> wait_end(int ms) {
    std::optional<int> end = wait_child(pid_, ms);
    ended_ = end.has_value();
    return end;
  }
  std::string output() const { return file_bytes(err_); }
  const scoped_ipc_namespace& ipc() const { return ipc_; }

 private:
  temp_folder folder_;
  scoped_ipc_namespace ipc_;
  std::vector<std::unique_ptr<scoped_env>> env_;
  std::string err_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

TEST(main_window_x11, the_console_shows_its_main_window_at_the_screens_top_right) {
  gui::testing::xvfb server("1280x1024x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
  console_on_display console(server);
  std::optional<gui::testing::top_window> main = console.main_window(server);
  ASSERT_TRUE(main.has_value()) << console.output();
  EXPECT_EQ(main->x + main->width, 1280);
  EXPECT_EQ(main->y, 0);

  // Its picture once it has painted its pages, trees and banner (a blank window has one colour).
  size_t colours = 0;
  EXPECT_TRUE(wait_until(
      [&] {
        return (colours = server.save_root_png("01-start.png", main->x, main->y, main->width, main->height)) > 16;
      },
      15000))
      << colours << " colours";
}

// What a window manager sends when the user closes a window.
void send_delete_window(Display* dpy, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, window, False, NoEventMask, &e);
  XFlush(dpy);
}

TEST(main_window_x11, without_a_tray_closing_the_window_asks_and_yes_ends_the_program_leaving_no_marker) {
  gui::testing::xvfb server("1280x1024x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
  const std::string ways[] = {"alt+F4", "WM_DELETE_WINDOW"};
  for (const std::string& way : ways) {
    SCOPED_TRACE(way);
    console_on_display console(server);
    std::optional<gui::testing::top_window> main = console.main_window(server);
    ASSERT_TRUE(main.has_value()) << console.output();
    EXPECT_FALSE(console.ipc().objects().empty()) << "the running console holds its markers";
    if (way == "alt+F4") {
      ASSERT_TRUE(server.xdotool({"mousemove", std::to_string(main->x + 500), std::to_string(main->y + 300)}));
      ASSERT_TRUE(server.xdotool({"key", "alt+F4"}));
    } else {
      send_delete_window(server.client(), main->id);
    }
    // The question shows over the main window, which stays.
    std::optional<gui::testing::top_window> question;
    ASSERT_TRUE(wait_until(
        [&] {
          for (const gui::testing::top_window& w : server.viewable_windows())
            if (w.id != main->id && w.width >= 150 && w.height >= 80 && w.width < 1000) question = w;
          return question.has_value();
        },
        10000))
        << console.output();
    size_t colours = 0;
    wait_until(
        [&] {
          return (colours = server.save_root_png("02-quit-question-" + way + ".png", main->x, main->y, main->width,
                                                 main->height)) > 16;
        },
        5000);
    // Enter answers yes.
    ASSERT_TRUE(server.xdotool({"key", "Return"}));
    std::optional<int> end = console.wait_end(15000);
    ASSERT_TRUE(end.has_value()) << console.output();
    EXPECT_EQ(*end, 0);
    std::string left;
    for (const std::string& name : console.ipc().objects()) left += name + " ";
    EXPECT_TRUE(left.empty()) << left;
  }
}

// A window of the console's (named by its title) anywhere in the window tree, with its place on the root.
struct named_window {
  Window id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool viewable = false;
};

void find_named(Display* d, Window w, const std::string& name, std::vector<named_window>& out) {
  char* title = nullptr;
  if (XFetchName(d, w, &title) && title) {
    if (name == title) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, w, &a)) {
        named_window n;
        n.id = w;
        n.width = a.width;
        n.height = a.height;
        n.viewable = a.map_state == IsViewable;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &n.x, &n.y, &child);
        out.push_back(n);
      }
    }
    XFree(title);
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) find_named(d, children[i], name, out);
  if (children) XFree(children);
}

// The console's main window (wide) or tray icon (small) as the display has them now.
std::optional<named_window> console_window(Display* d, bool icon) {
  std::vector<named_window> found;
  find_named(d, DefaultRootWindow(d), "Pelorin Server", found);
  for (const named_window& w : found)
    if (icon ? w.width <= 64 && w.height <= 64 : w.width >= 1000) return w;
  return std::nullopt;
}

bool viewable(Display* d, bool icon) {
  std::optional<named_window> w = console_window(d, icon);
  return w && w->viewable;
}

// A window manager with a tray on the display, in a process group of its own.
class window_manager {
 public:
  explicit window_manager(const std::string& display) {
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0), dup2(null, 1), dup2(null, 2);
      setenv("DISPLAY", display.c_str(), 1);
      execlp("icewm", "icewm", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~window_manager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (!wait_child(pid_, 5000)) kill_child(pid_);
  }

 private:
  pid_t pid_ = -1;
};

bool icewm_installed() {
  struct stat st {};
  return stat("/usr/bin/icewm", &st) == 0;
}

TEST(main_window_x11, under_a_desktop_with_a_tray_the_window_goes_to_the_icon_and_back_and_exit_quits) {
  gui::testing::xvfb server("1280x1024x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
  if (!icewm_installed()) GTEST_SKIP() << "icewm is not installed (scripts/setup installs it)";
  Display* d = server.client();
  window_manager icewm(server.display());
  const Atom tray = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  ASSERT_TRUE(wait_until([&] { return XGetSelectionOwner(d, tray) != 0; }, 15000)) << "icewm shows no tray";
  console_on_display console(server);
  auto shot = [&](const std::string& step) { server.save_root_png("03-desktop-" + step + ".png", 0, 0, 1280, 1024); };

  // The icon docks in the tray, beside the shown main window.
  ASSERT_TRUE(wait_until([&] { return viewable(d, false) && viewable(d, true); }, 20000)) << console.output();
  shot("1-docked");
  named_window main = *console_window(d, false);

  // Minimised and restored through the window manager.
  ASSERT_TRUE(server.xdotool({"windowminimize", std::to_string(main.id)}));
  EXPECT_TRUE(wait_until([&] { return !viewable(d, false); }, 5000));
  shot("2-minimised");
  ASSERT_TRUE(server.xdotool({"windowactivate", std::to_string(main.id)}));
  EXPECT_TRUE(wait_until([&] { return viewable(d, false); }, 5000));
  shot("3-restored");
  ASSERT_TRUE(wait_until([&] { return console_window(d, false) && console_window(d, false)->viewable; }, 5000));
  main = *console_window(d, false);

  // The close box hides the window; the program runs on with its icon.
  ASSERT_TRUE(server.xdotool(
      {"mousemove", std::to_string(main.x + main.width - 11), std::to_string(main.y + 11), "click", "1"}));
  EXPECT_TRUE(wait_until([&] { return !viewable(d, false); }, 5000));
  EXPECT_FALSE(console.wait_end(200).has_value());
  shot("4-hidden");

  // A double-click on the icon shows it again.
  std::optional<named_window> icon = console_window(d, true);
  ASSERT_TRUE(icon);
  const int ix = icon->x + icon->width / 2, iy = icon->y + icon->height / 2;
  ASSERT_TRUE(server.xdotool(
      {"mousemove", std::to_string(ix), std::to_string(iy), "click", "--repeat", "2", "--delay", "80", "1"}));
  EXPECT_TRUE(wait_until([&] { return viewable(d, false); }, 5000));
  shot("5-shown");

  // The tray menu opens at the icon, not where the pointer was in the window.
  std::vector<gui::testing::top_window> before = server.viewable_windows();
  ASSERT_TRUE(server.xdotool({"mousemove", std::to_string(ix), std::to_string(iy), "click", "3"}));
  std::optional<gui::testing::top_window> menu;
  ASSERT_TRUE(wait_until(
      [&] {
        for (const gui::testing::top_window& w : server.viewable_windows()) {
          bool is_new = true;
          for (const gui::testing::top_window& b : before) is_new &= b.id != w.id;
          if (is_new && w.width < 400 && w.height < 400) menu = w;
        }
        return menu.has_value();
      },
      5000));
  shot("6-tray-menu");
  const int gap_x = std::max({0, menu->x - ix, ix - (menu->x + menu->width)});
  const int gap_y = std::max({0, menu->y - iy, iy - (menu->y + menu->height)});
  EXPECT_LE(gap_x + gap_y, 8) << "menu at " << menu->x << "," << menu->y << " " << menu->width << "x" << menu->height;

  // Its last item, Exit, ends the program and leaves no marker.
  ASSERT_TRUE(server.xdotool({"mousemove", std::to_string(menu->x + menu->width / 2),
                              std::to_string(menu->y + menu->height - 8), "click", "1"}));
  std::optional<int> end = console.wait_end(15000);
  ASSERT_TRUE(end.has_value()) << console.output();
  EXPECT_EQ(*end, 0);
  std::string left;
  for (const std::string& name : console.ipc().objects()) left += name + " ";
  EXPECT_TRUE(left.empty()) << left;
}

}  // namespace
}  // namespace pls
