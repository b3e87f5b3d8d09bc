// The program `console` on a private Xvfb with a fresh profile: its main window comes up at the top right
// of the screen, and a picture of it is kept in the build folder (01-start.png); with no tray on the
// display, closing it asks whether to quit and a yes ends the program (02-quit-question-*.png). Skipped
// where Xvfb cannot start.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pls
