#pragma once
// The base of the console's stories that know where to click: a real `plserver -c` on a temporary profile
// with the Central Server stand-in, an Xvfb of the story's own, the program `console` on it, and the main
// window laid out in this process by the same skin and toolkit code at the real window's size. Test
// thread only.
#include <memory>
#include <optional>
#include <string>

#include "console/main/testing/main_window_fixture_testutil.h"
#include "tests/console/live_server_testutil.h"
#include "tests/console_acceptance/desktop_testutil.h"

namespace pls::testing {

class console_story : public main_window_fixture {
 protected:
  console_story() : desktop_(world_.root()) {}
  ~console_story() override {
    if (console_) console_->stop(30000);
  }

  // The server and the stand-in started with `options`, and the main window made in this process; the
  // console's logons are in the server's output as they happen.
  void start_world(live_server_options options);
  // The console program at `path` started on the desktop; once its main window shows, the window of this
  // process takes that size. Its output goes to `name`.out and `name`.err in the world's folder.
  void start_console(const std::string& path, const std::string& name = "console");

  live_server world_;  // its environment, with the link's name, is the console's
  console_desktop desktop_;
  std::unique_ptr<child_program> console_;
  std::optional<shown_window> main_;
};

}  // namespace pls::testing
