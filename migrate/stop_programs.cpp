#include "migrate/stop_programs.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <set>

#include "engine/clock.h"
#include "platform/message_window.h"
#include "platform/processes.h"
#include "platform/service_manager.h"

namespace pls {

namespace {

// Grace between the polite request and the kill when a program has to be ended.
constexpr int end_grace_ms = 2000;

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string canonical(const std::string& path) {
  char resolved[4096];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

std::string plugin_path() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&server_program_paths), &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  return canonical(info.dli_fname);
}

bool is_server_program(const std::string& exe, const std::vector<std::string>& server_paths) {
  return !exe.empty() && std::any_of(server_paths.begin(), server_paths.end(),
                                     [&](const std::string& path) { return canonical(path) == exe; });
}

// The server under its quit window: only a window held by the installed server program is asked to quit
// (the name could be held by anything of this user's).
void stop_window_server(const std::vector<std::string>& server_paths, int wait_ms, stop_outcome& outcome) {
  window_ref server = find_window(server_window_class, server_window_title);
  if (!server.valid()) return;
  outcome.server_found = true;
  pid_t pid = server.owner_pid();
  std::string exe = process_exe_path(pid);
  if (!is_server_program(exe, server_paths)) {
    outcome.window_foreign = true;
    return;
  }
  server.post(message_window::quit_message);

  uint64_t deadline = clock_ms() + static_cast<uint64_t>(wait_ms);
  for (;;) {
    if (!window_exists(server_window_class, server_window_title)) {
      outcome.server_quit = true;
      // The window closes just before the process ends; give it the same bound to finish.
      wait_process_end(pid, end_grace_ms);
      return;
    }
    if (clock_ms() >= deadline) break;
    sleep_ms(server_poll_ms);
  }
  outcome.server_ended = end_process(pid, end_grace_ms, exe) == end_result::ended;
}

// The server as the installed service: asked to stop through the service layer, as the service manager
// would; a service that is still starting gets the request once it accepts it.
void stop_service_server(service_manager& services, const std::vector<std::string>& server_paths, int wait_ms,
                         stop_outcome& outcome) {
  auto info = services.query(server_service_name);
  if (!info || info->status.current_state == service_stopped) return;
  outcome.service_found = true;
  bool asked = false;
  uint64_t deadline = clock_ms() + static_cast<uint64_t>(wait_ms);
  for (;;) {
    info = services.query(server_service_name);
    if (!info || info->status.current_state == service_stopped) {
      outcome.service_stopped = true;
      return;
    }
    if (!asked) asked = services.stop(server_service_name);
    if (clock_ms() >= deadline) break;
    sleep_ms(server_poll_ms);
  }
  std::string exe = info->pid > 0 ? process_exe_path(info->pid) : std::string();
  if (is_server_program(exe, server_paths))
    outcome.service_stopped = end_process(info->pid, end_grace_ms, exe) == end_result::ended;
}

}  // namespace

std::vector<std::string> server_program_paths(service_manager* services) {
  std::set<std::string> paths;
  std::string own = folder_of(plugin_path());
  if (!own.empty()) paths.insert(own + server_program_name);
  if (services) {
    auto info = services->query(server_service_name);
    if (info && !info->config.command.empty() && !info->config.command[0].empty())
      paths.insert(canonical(info->config.command[0]));
  }
  return {paths.begin(), paths.end()};
}

std::vector<std::string> console_program_paths(const std::vector<std::string>& server_paths) {
  std::set<std::string> paths;
  std::string own = folder_of(plugin_path());
  if (!own.empty()) paths.insert(own + console_program_name);
  for (const std::string& server : server_paths) {
    std::string folder = folder_of(server);
    if (!folder.empty()) paths.insert(folder + console_program_name);
  }
  return {paths.begin(), paths.end()};
}

stop_outcome stop_programs(const std::vector<std::string>& console_paths, const std::vector<std::string>& server_paths,
                           service_manager* services, int wait_ms) {
  stop_outcome outcome;
  for (const std::string& path : console_paths) outcome.consoles_ended += end_processes_by_path(path, end_grace_ms);
  stop_window_server(server_paths, wait_ms, outcome);
  if (services) stop_service_server(*services, server_paths, wait_ms, outcome);
  return outcome;
}

}  // namespace pls
