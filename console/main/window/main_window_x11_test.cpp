// The program `console` on a private Xvfb with a fresh profile: its main window comes up at the top right
// of the screen, and a picture of it is kept in the build folder (01-start.png). Skipped where Xvfb
// cannot start.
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

TEST(main_window_x11, the_console_shows_its_main_window_at_the_screens_top_right) {
  gui::testing::xvfb server("1280x1024x24");
  if (server.display().empty()) GTEST_SKIP() << "Xvfb cannot start here";
  temp_folder folder;
  scoped_ipc_namespace ipc;
  std::vector<std::unique_ptr<scoped_env>> env;
  const std::string base = folder.path();
  auto set = [&](const char* name, std::optional<std::string> value) {
    env.push_back(std::make_unique<scoped_env>(name, std::move(value)));
  };
  // A profile of its own: no saved session, no server installed.
  set("PLS_LOCAL_APPDATA", base + "local");
  set("PLS_COMMON_APPDATA", base + "common");
  set("PLS_REGISTRY_DIR", base + "registry");
  set("PLS_SERVICE_DIR", base + "services");
  set("PLS_SERVICE_MANAGER", "files");
  set("XDG_CONFIG_HOME", base + "config");
  set("PLS_WINDOW_NAMESPACE", "main-window-x11-" + std::to_string(getpid()));
  set("PLS_GUI", "x11");
  set("DISPLAY", server.display());

  const std::string err = base + "console.txt";
  pid_t console = start_console(err);
  std::optional<gui::testing::top_window> main;
  const bool shown = wait_until(
      [&] {
        for (const gui::testing::top_window& w : server.viewable_windows())
          if (w.width >= 1000 && w.height >= 600) main = w;
        return main.has_value();
      },
      20000);
  ASSERT_TRUE(shown) << file_bytes(err);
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

  kill(console, SIGTERM);
  const std::optional<int> end = wait_child(console, 10000);
  if (!end) kill_child(console);
  EXPECT_TRUE(end.has_value()) << file_bytes(err);
}

}  // namespace
}  // namespace pls
