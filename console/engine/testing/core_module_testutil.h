#pragma once
// A whole server on 127.0.0.1 and the real GUI engine, headless, with the real core module between a
// recording main module and the simple dialogs stand-in: what the modules hear, a request or query sent
// the way the views send them, and restarts of the console on the same session store.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/engine/gui_base.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/param_bag.h"
#include "platform/registry.h"
#include "platform/testutil.h"
#include "server/testing/control_fixture_testutil.h"

namespace pls::testing {

struct heard_message {
  int message = 0;
  int code = 0;
  CParamBag bag;
  bool had_bag = false;
};

// Records launches of the server program and succeeds unless told to fail; starts nothing.
class launch_recorder;

class core_module_test : public control_server_test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Starts the console (the engine and its modules get bus_init); `server_running`: the local server's
  // service reports running, so no launch is needed.
  void start_console(bool launch_fails = false);
  // Sends bus_quit and ends the engine, which shuts the control client down and writes the store.
  void stop_console();
  void restart_console() {
    stop_console();
    start_console();
  }
  // A request (bus_core_request) or query (bus_query) through the engine's bus; the answer is the bag.
  CParamBag request(int code, CParamBag bag);
  CParamBag query(int code, CParamBag bag);
  // Pumps the engine's queue until a notification of the code arrives after `from` (an index into heard);
  // the index of it, or -1.
  int wait_for(int code, size_t from = 0, int timeout_ms = 20000);
  std::vector<heard_message> of(int message, int code) const;
  void pump() { driver_.pump(); }
  std::string home_folder() const { return home_.path(); }
  // The session id of a remote full-control session logged in through 3127.
  int32_t open_remote(bool save);

  std::vector<heard_message> heard;
  // Runs for each message the main module hears, before the message goes on.
  std::function<void(const heard_message&)> on_heard;
  std::vector<std::string> launches;
  memory_registry settings;
  std::unique_ptr<CGUIBase> gui;

 private:
  temp_folder home_;
  std::unique_ptr<scoped_env> local_appdata_;
  gui::testing::gui_driver driver_;
};

}  // namespace pls::testing
