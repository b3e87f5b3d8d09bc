#include "migrate/stop_programs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <set>

#include "engine/clock.h"
#include "platform/message_window.h"
#include "platform/processes.h"

namespace pls {

namespace {

// Grace between the polite request and the kill when a program has to be ended.
constexpr int end_grace_ms = 2000;

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string plugin_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&console_program_paths), &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  char resolved[4096];
  if (realpath(info.dli_fname, resolved) == nullptr) return std::string();
  return resolved;
}

}  // namespace

std::vector<std::string> console_program_paths() {
  std::set<std::string> paths;
  std::string own = folder_of(plugin_path());
  if (!own.empty()) paths.insert(own + console_program_name);
  window_ref server = find_window(server_window_class, server_window_title);
  if (server.valid() && server.owner_uid() == ::getuid()) {
    std::string folder = folder_of(process_exe_path(server.owner_pid()));
    if (!folder.empty()) paths.insert(folder + console_program_name);
  }
  return {paths.begin(), paths.end()};
}

stop_outcome stop_programs(const std::vector<std::string>& console_paths, int wait_ms) {
  stop_outcome outcome;
  for (const std::string& path : console_paths) outcome.consoles_ended += end_processes_by_path(path, end_grace_ms);

  window_ref server = find_window(server_window_class, server_window_title);
  if (!server.valid()) return outcome;
  outcome.server_found = true;
  // The window's name space is shared by all users: never act on another user's process.
  pid_t pid = server.owner_pid();
  bool ours = server.owner_uid() == ::getuid() || ::getuid() == 0;
  std::string exe = ours ? process_exe_path(pid) : std::string();
  server.post(message_window::quit_message);

  uint64_t deadline = clock_ms() + static_cast<uint64_t>(wait_ms);
  for (;;) {
    if (!window_exists(server_window_class, server_window_title)) {
      outcome.server_quit = true;
      // The window closes just before the process ends; give it the same bound to finish.
      if (ours && !exe.empty()) wait_process_end(pid, end_grace_ms);
      return outcome;
    }
    if (clock_ms() >= deadline) break;
    sleep_ms(server_poll_ms);
  }
  if (ours && !exe.empty()) outcome.server_ended = end_process(pid, end_grace_ms, exe) == end_result::ended;
  return outcome;
}

}  // namespace pls
