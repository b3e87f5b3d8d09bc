#pragma once
// The console's shell, headless, for integration tests: the real GUI engine with the real core module and a
// recording module last on the bus that keeps every message the modules hear (notifications with a copy of
// their bag among them), requests to the core module and queries sent through the engine as the views send
// them, and a pump that runs the GUI thread's loop until a condition holds.
//
// The engine's clock stays real here: the console talks to real processes, and the local link's keep-alive
// pings are due on that clock (a server drops a console that stays silent). The pump's deadline is a safety
// net for those processes, never a timed assertion.
//
// A view of what the notifications said (rooms per session with their states, users per room) is kept as
// they arrive. Test thread only; the test thread is the GUI thread. The core module's state is
// process-wide: one console per test process at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console/core/room_messages.h"
#include "console/engine/gui_base.h"
#include "console/shell/param_bag.h"
#include "engine/utils.h"

namespace pls {
class CMainModule;
}  // namespace pls

namespace pls::testing {

// One bus message as the recording module heard it.
struct bus_record {
  int message = 0;
  int code = 0;
  CParamBag bag;
  bool had_bag = false;
};

// Rooms and users as the notifications told them.
class notified_state {
 public:
  struct room {
    int32_t session_id = 0;
    room_info_message info;
  };
  // Folds one notification in: 3136 (rooms of a session that logged in), 3197 (a room changed, added or
  // removed), 3138 (the session ended: its rooms and users go), 3215 and 3216 (a room's users, whole or
  // changed).
  void apply(int code, const CParamBag& bag);
  // The user list a 3214 request answered at once (keys 4 and 5+).
  void apply_user_answer(int32_t session_id, const std::string& room, const CParamBag& answer);

  // The room of that name in the session (any session with -1, the latest listed first); nothing when none.
  std::optional<room> find_room(const std::string& name, int32_t session_id = -1) const;
  // Its state (control_room_state::offline, _connecting, _online), 0 when not listed.
  uint8_t room_state(const std::string& name, int32_t session_id = -1) const;
  std::vector<std::string> room_names(int32_t session_id) const;
  // Users of a room as the last user notifications of its session left them.
  std::set<std::string> users(const std::string& room, int32_t session_id = -1) const;
  // Sessions that logged in and have not finished, by id, with their kind and name.
  std::map<int32_t, std::pair<uint8_t, std::string>> sessions;

 private:
  std::vector<room> rooms_;  // in the order they were first listed
  // Nicks ignore letter case, as on the server: a user who left is named in upper case.
  std::map<std::pair<int32_t, std::string>, std::set<std::string, nocase_compare>> users_;
};

struct headless_console_options {
  // The modules in creation order; empty: the main window stand-in, the simple dialogs stand-in, the real
  // core module and the popup stand-in. The recording module always comes last.
  std::vector<gui_parts::module_factory> modules;
  // Any other change of the engine's parts (skin, image engine, services) before it is made.
  std::function<void(gui_parts&)> adjust;
  // What the server launcher answers; it never starts a program (the test's server is already running).
  bool launch_succeeds = true;
};

// The program's modules in its order with the real main window and the dialog stand-ins; `main` is set to
// the main module when the engine makes it.
std::vector<gui_parts::module_factory> main_window_modules(CMainModule*& main);

class headless_console {
 public:
  headless_console();
  ~headless_console();
  headless_console(const headless_console&) = delete;
  headless_console& operator=(const headless_console&) = delete;

  // Makes the engine and starts it (the modules get bus_init: the core module starts the local session when
  // the session store is empty).
  ::testing::AssertionResult start(headless_console_options options = {});
  // bus_quit to every module and the engine's end (the control client shuts down and writes its store).
  void stop();
  bool started() const { return gui_ != nullptr; }

  // A request (bus_core_request) or query (bus_query) through the engine's bus; the bag as the modules left
  // it (the answer).
  CParamBag request(int code, CParamBag bag);
  CParamBag query(int code, CParamBag bag);
  // Opens a server session (3127): `kind` 3 a remote server at address:port with login and password, 2 the
  // local server. The answer of the request (key 255 set: refused at once).
  CParamBag open_session(uint8_t kind, const std::string& address, uint16_t port, const std::string& login,
                         const std::string& password, bool save = false);
  // Asks for a room's users (3214); an answer given at once goes into the view, a later one comes as 3215.
  CParamBag request_users(int32_t session_id, const std::string& room);

  // Runs the GUI thread's loop over what is queued now (filters, dispatch, idle handlers); how many messages.
  int pump();
  // Pumps until `condition` holds (checked after each pass) or `safety_ms` of real time passed.
  bool pump_until(const std::function<bool()>& condition, int safety_ms = 60000);
  // Keeps the loop running for `ms` of real time (a pause between retries, never a check).
  void pump_for(int ms) {
    pump_until([] { return false; }, ms);
  }
  // Pumps until a notification (bus_notification) of `code` arrives at or after index `from` of heard() and
  // `match` (when given) accepts its bag; its index, or nothing.
  std::optional<size_t> wait_for(int code, size_t from = 0, const std::function<bool(const CParamBag&)>& match = {},
                                 int safety_ms = 60000);
  // The index of the next record: wait_for(code, mark()) waits for what comes after this point.
  size_t mark() const { return heard_.size(); }

  // Everything the recording module heard, in order.
  const std::vector<bus_record>& heard() const { return heard_; }
  // The notifications (bus_notification) of one code, in order.
  std::vector<bus_record> notifications(int code) const;
  // A line per record (message, code, a few keys), for failure messages.
  std::string describe(size_t from = 0) const;
  const notified_state& view() const { return view_; }
  // Launches the engine asked for (switch per launch).
  const std::vector<std::string>& launches() const { return launches_; }
  // Runs for each record as it is heard, before it is kept (a test may answer on the bus from here).
  std::function<void(const bus_record&)> on_heard;

  CGUIBase& engine() { return *gui_; }

 private:
  friend class recording_module;
  void record(int message, int code, CParamBag* bag);

  std::unique_ptr<CGUIBase> gui_;
  std::vector<bus_record> heard_;
  notified_state view_;
  std::vector<std::string> launches_;
  bool launch_succeeds_ = true;
};

}  // namespace pls::testing
