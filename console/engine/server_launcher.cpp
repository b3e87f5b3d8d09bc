/*
 * Starts the server program and decides whether a launch may touch services. A launch with the
 * runas verb must first pass the permission check; the program is then located afresh and handed
 * to the detached spawn, whose zero result counts as success.
 */
#include "console/engine/server_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/service_manager.h"
#include "platform/spawn_detached.h"
#include "platform/systemd_service_manager.h"

namespace pls {

namespace {

bool writable_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p(folder);
  // The layer creates a missing state folder; then its nearest existing parent must take it.
  while (!p.empty() && !std::filesystem::exists(p, ec)) {
    std::filesystem::path parent = p.parent_path();
    // The root is its own parent, so the climb would not end without this.
    if (parent == p) break;
    p = parent;
  }
  if (p.empty()) return false;
  return ::access(p.c_str(), W_OK | X_OK) == 0 && std::filesystem::is_directory(p, ec);
}

}  // namespace

bool may_manage_services(service_manager& services) {
  if (dynamic_cast<systemd_service_manager*>(&services)) return true;
  if (auto* files = dynamic_cast<file_service_manager*>(&services)) return writable_folder(files->state_folder());
  return true;
}

bool spawn_program_detached(const std::string& program, const std::string& argument) {
  // An embedded zero byte would cut the path short in c_str() and name another program.
  if (program.empty() || program.find('\0') != std::string::npos) return false;
  // An empty argument becomes the terminator, so the program gets no argument rather than an empty
  // one.
  const char* argv[] = {program.c_str(), argument.empty() ? nullptr : argument.c_str(), nullptr};
  spawn_options options;
  options.search_path = false;
  options.quiet_output = true;
  return spawn_detached(argv, options) == 0;
}

bool process_server_launcher::launch(const std::wstring& verb, const std::string& server_switch) {
  if (verb == verb_runas && !(may_manage_ && may_manage_())) return false;
  return locate_ && spawn_program_detached(locate_(), server_switch);
}

}  // namespace pls
