#include "console/engine/startup.h"

#include <chrono>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "console/engine/gui_base.h"
#include "console/shell/registered_messages.h"
#include "platform/folders.h"
#include "platform/ipc_name.h"
#include "platform/message_window.h"
#include "platform/processes.h"

namespace pls {

namespace {

// How long a stale GUI process gets to end before it is killed.
constexpr int stale_grace_ms = 1000;
// The activation thread's wait per round, so a stop is seen promptly.
constexpr int activation_poll_ms = 200;
// How long a second start waits for the first console's answer: it answers from a thread that does
// nothing else, so only a hung console takes this long.
constexpr int activation_answer_ms = 1000;
// How often a second start looks again whether an ending console has let go of the single instance.
constexpr int second_start_poll_ms = 20;

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string canonical(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

}  // namespace

single_instance TakeSingleInstance(const std::string& name, named_mutex& mutex) {
  if (!mutex.create(name) && !mutex.open(name))
    return mutex.refusal().empty() ? single_instance::taken : single_instance::foreign;
  switch (mutex.try_lock()) {
    case named_mutex::lock_result::acquired:
    case named_mutex::lock_result::abandoned:  // the last console died holding it: ours now
      return single_instance::acquired;
    default: mutex.close(); return single_instance::taken;
  }
}

bool AcquireSingleInstanceMutex(const std::string& name, named_mutex& mutex) {
  return TakeSingleInstance(name, mutex) == single_instance::acquired;
}

void ReleaseSingleInstance(const std::string& name, named_mutex& mutex) {
  // Removed while still held: a console starting now finds it busy (and asks us to come forward) or
  // finds no object and makes a fresh one, never a removed one it could hold beside a later console.
  ipc_object_remove(name);
  mutex.unlock();
  mutex.close();
}

bool KillProcessesByName(const std::string& name) {
  std::vector<process_entry> all = list_processes();
  if (all.empty()) return false;
  pid_t self = ::getpid();
  uid_t me = ::geteuid();
  std::string own = canonical(program_path());
  const std::string space = window_namespace();
  for (const process_entry& p : all) {
    if (p.pid == self || p.uid != me || p.exe_path.empty()) continue;
    if (!equal_ignoring_ascii_case(base_name(p.exe_path), name)) continue;
    if (canonical(p.exe_path) == own) continue;
    // A process of another window space (a separate test run) is not this session's.
    if (process_environment_value(p.pid, window_namespace_variable).value_or("") != space) continue;
    end_process(p.pid, stale_grace_ms, p.exe_path);
  }
  return true;
}

int LogLevelFromCommandLine(const std::string& command_line) {
  static const std::pair<const char*, int> switches[] = {
      {"log_all", 3}, {"log_connections", 2}, {"log_events", 1}, {"log_none", 0}};
  for (const auto& [text, level] : switches)
    if (command_line.find(text) != std::string::npos) return level;
  return 0;
}

int ConsoleLogLevel() { return console_log_level; }
void SetConsoleLogLevel(int level) { console_log_level = level; }

warm_up_threads::~warm_up_threads() { join(); }

void warm_up_threads::start(std::vector<std::function<void()>> work) {
  for (auto& piece : work) {
    if (!piece) continue;
    try {
      threads_.emplace_back(std::move(piece));
    } catch (const std::system_error&) {
      // No thread to spare: the first window does this work itself when it needs it.
    }
  }
}

void warm_up_threads::join() {
  for (auto& t : threads_) t.join();
  threads_.clear();
}

activation_listener::~activation_listener() { stop(); }

bool activation_listener::start(std::function<bool()> on_activate, std::function<void()> on_quit) {
  if (window_.create(activation_window_class, activation_window_title, true) != message_window::create_result::created)
    return false;
  on_activate_ = std::move(on_activate);
  on_quit_ = std::move(on_quit);
  stopping_ = false;
  thread_ = std::thread([this] {
    // A signal keeps reporting itself until the program ends: the shell is asked to quit once, else its
    // queue never empties and the quit never comes.
    bool quit_sent = false;
    while (!stopping_) {
      // No limit: stop() interrupts the wait.
      std::optional<uint32_t> message = window_.wait_message(-1);
      if (message && *message == activation_message) {
        // A console on its way out would take the request and end: the asker starts in its place.
        const bool taken = !quit_sent && on_activate_ && on_activate_();
        window_.reply(taken ? activation_taken : activation_declined);
      }
      if (message && *message == message_window::quit_message && on_quit_ && !quit_sent) {
        quit_sent = true;
        on_quit_();
      } else if (message && *message == message_window::quit_message) {
        std::this_thread::sleep_for(std::chrono::milliseconds(activation_poll_ms));
      }
    }
  });
  return true;
}

void activation_listener::stop() {
  stopping_ = true;
  window_.interrupt();
  if (thread_.joinable()) thread_.join();
  window_.destroy();
}

bool ActivateFirstConsole() {
  window_ref first = find_window(activation_window_class, activation_window_title);
  // Only a window of this user's own console is asked.
  if (!first.valid() || first.owner_uid() != ::geteuid()) return false;
  return first.post(activation_message) && first.wait_reply(activation_answer_ms) == activation_taken;
}

second_start SettleSecondStart(const std::string& name, named_mutex& mutex, int wait_ms) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    // A first console still starting has no activation window yet; one that is ending declines.
    if (ActivateFirstConsole()) return second_start::activated;
    switch (TakeSingleInstance(name, mutex)) {
      case single_instance::acquired: return second_start::acquired;
      case single_instance::foreign: return second_start::foreign;
      case single_instance::taken: break;
    }
    if (std::chrono::steady_clock::now() >= give_up) return second_start::unanswered;
    std::this_thread::sleep_for(std::chrono::milliseconds(second_start_poll_ms));
  }
}

int ConsoleMain(const std::string& command_line, gui_parts parts) {
  // Too long, either space would leave the console without its single-instance hold or its activation
  // window, and it would take that for another console that does not answer.
  for (const std::string& refusal :
       {ipc_namespace_refusal(), window_name_refusal(activation_window_class, activation_window_title)}) {
    if (refusal.empty()) continue;
    std::fprintf(stderr, "console: cannot start: %s\n", refusal.c_str());
    return 1;
  }
  named_mutex instance;
  single_instance taken = TakeSingleInstance(single_instance_mutex_name, instance);
  if (taken == single_instance::taken) {
    switch (SettleSecondStart(single_instance_mutex_name, instance, second_start_wait_ms)) {
      case second_start::activated: return 0;
      case second_start::acquired: taken = single_instance::acquired; break;
      case second_start::foreign: taken = single_instance::foreign; break;
      case second_start::unanswered:
        // Never an end without a window and without a word.
        std::fprintf(stderr, "console: cannot start: another console of this user is running and does not answer\n");
        return 1;
    }
  }
  if (taken == single_instance::foreign) {
    std::fprintf(stderr, "console: cannot start: %s\n", instance.refusal().c_str());
    return 1;
  }
  if (!parts.start_notice.empty()) std::fprintf(stderr, "%s\n", parts.start_notice.c_str());
  // Only now that this start goes on: beside the skin's reading, ended by the time the first window is up.
  warm_up_threads warm_ups;
  warm_ups.start(std::exchange(parts.warm_ups, {}));
  SetConsoleLogLevel(LogLevelFromCommandLine(command_line));
  // The walk of every process is no reason to keep the window waiting: stale GUI programs are ended once
  // it is up, still before the core module starts the local session.
  bool stale_ended = false;
  parts.after_first_window = [&stale_ended, &warm_ups] {
    warm_ups.join();
    KillProcessesByName(stale_gui_program);
    stale_ended = true;
  };
  {
    CGUIBase gui(std::move(parts));
    activation_listener activation;
    // The listener's thread only posts: the shell acts on the GUI thread.
    activation.start(
        [&gui] {
          // No main window: the GUI is ending.
          HWND main = gui.GetMainWindow();
          return main != nullptr && PostMessageW(main, shell_activate_message, 0, 0) != FALSE;
        },
        [&gui] { PostMessageW(gui.GetMainWindow(), shell_quit_message, 0, 0); });
    gui.Run();
    activation.stop();
  }
  // A GUI that never got as far as its first window still leaves no stale program behind.
  if (!stale_ended) KillProcessesByName(stale_gui_program);
  ReleaseSingleInstance(single_instance_mutex_name, instance);
  return 0;
}

}  // namespace pls
