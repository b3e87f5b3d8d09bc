#pragma once
// What the console does before its GUI runs: one console per user (a named mutex; a second start asks
// the first one's activation window to bring it forward and ends, or starts in its place once a first
// console that is ending has let go), ending stale processes of an older GUI program, and the log level
// from the command line. Main thread of the program.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/engine/gui_base.h"
#include "platform/message_window.h"
#include "platform/named_mutex.h"

namespace pls {

inline constexpr const char* single_instance_mutex_name = "0F5EF3DB-D47E-4a26-99C8-DC72E548E422";
// The first console's activation window: a second start posts to it.
inline constexpr const char* activation_window_class = "#32770";
inline constexpr const char* activation_window_title = "Pelorin Server";
inline constexpr uint32_t activation_message = 0x0006;
// The first console's answer to an activation: it came forward, or it is ending and will not.
inline constexpr uint32_t activation_taken = 1;
inline constexpr uint32_t activation_declined = 2;
// How long a second start waits for a console that is ending to let go of the single instance.
inline constexpr int second_start_wait_ms = 5000;
inline constexpr const char* stale_gui_program = "pls_gui";

// acquired: this process now holds the named mutex (also when its last holder died holding it); it
// stays held while `mutex` lives. foreign: the object under the name fails the owner check (another
// account's, or open to others; mutex.refusal() says which), so it says nothing about a console of ours.
// Any other failure counts as another console running (taken).
enum class single_instance { acquired, taken, foreign };
single_instance TakeSingleInstance(const std::string& name, named_mutex& mutex);
// TakeSingleInstance(...) == acquired.
bool AcquireSingleInstanceMutex(const std::string& name, named_mutex& mutex);
// Lets go of a mutex TakeSingleInstance acquired and removes its object, so a clean exit leaves nothing.
void ReleaseSingleInstance(const std::string& name, named_mutex& mutex);

// Ends every other process of this user whose program's file is named `name` (ASCII letter case
// ignored), never this process nor one running this program's own file; false when the process list
// cannot be read.
bool KillProcessesByName(const std::string& name);

// The first of "log_all", "log_connections", "log_events", "log_none" found anywhere in the command line
// gives 3, 2, 1 or 0; none gives 0.
int LogLevelFromCommandLine(const std::string& command_line);

// The process-wide log level the core module reads when it starts the control client.
int ConsoleLogLevel();
void SetConsoleLogLevel(int level);

// Listens on the activation window on a thread of its own and calls `on_activate` there for each
// activation request; the asker is told whether this console comes forward (`on_activate` says it has
// passed the request on), and once the program is asked to quit it is told no. Owned by the program's
// main function.
class activation_listener {
 public:
  ~activation_listener();
  // False when the window cannot be opened (another console holds it). SIGTERM, SIGINT and SIGHUP call
  // `on_quit` (there as well).
  bool start(std::function<bool()> on_activate, std::function<void()> on_quit);
  void stop();

 private:
  message_window window_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::function<bool()> on_activate_;
  std::function<void()> on_quit_;
};

// Work that only fills caches ahead of the first window, each piece on a helper thread of its own. The
// pieces share nothing with the caller but what they are given; the owner (the GUI thread) joins them,
// at the latest when it goes.
class warm_up_threads {
 public:
  warm_up_threads() = default;
  ~warm_up_threads();
  warm_up_threads(const warm_up_threads&) = delete;
  warm_up_threads& operator=(const warm_up_threads&) = delete;
  // Starts each non-empty piece; a piece whose thread cannot be made is left undone.
  void start(std::vector<std::function<void()>> work);
  // Waits until every piece started has ended.
  void join();

 private:
  std::vector<std::thread> threads_;
};

// The console's life after the command line was read: one instance, stale GUI processes, the log level,
// the GUI engine (made with the parts given) until the user quits. Returns the exit code: 0, or 1 (with
// one line on stderr) when the single-instance object is not this account's own or another console holds
// it and neither comes forward nor lets go within second_start_wait_ms.
int ConsoleMain(const std::string& command_line, gui_parts parts = {});

// A second start: asks the first console to come forward; true only when it answers that it does (false
// when there is no activation window, it is ending, or it did not answer in time).
bool ActivateFirstConsole();

// What a start that found the single instance held comes to: the first console came forward
// (activated); it ended and this start now holds the instance in `mutex` (acquired); the object fails
// the owner check (foreign); or neither within `wait_ms` (unanswered).
enum class second_start { activated, acquired, foreign, unanswered };
second_start SettleSecondStart(const std::string& name, named_mutex& mutex, int wait_ms);

}  // namespace pls
