/*
 * Sets up the server world and the main window of this process, then the real console; start_world
 * goes first, since start_console resizes that window.
 */
#include "tests/console_acceptance/console_story_testutil.h"

#include "console/gui/window/win_window.h"

namespace pls::testing {

void console_story::start_world(live_server_options options) {
  ASSERT_FALSE(desktop_.display().empty()) << "Xvfb did not start (package xvfb)";
  options.server_keys.emplace_back("log_level", "2");
  options.server_keys.emplace_back("console_log_level", "2");
  ASSERT_TRUE(world_.start(options));
  ASSERT_NE(open(), nullptr);
}

void console_story::start_console(const std::string& path, const std::string& name) {
  console_ = std::make_unique<child_program>();
  main_ = desktop_.start_console(*console_, path, name);
  // A running program without a window fails here; an ended one passes, so that the next check can
  // print its errors.
  ASSERT_TRUE(main_.has_value() || !console_->running()) << "no main window";
  ASSERT_TRUE(console_->running()) << console_->errors();
  ::SetWindowPos(window(), nullptr, 0, 0, main_->width, main_->height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  gui.pump();
}

}  // namespace pls::testing
