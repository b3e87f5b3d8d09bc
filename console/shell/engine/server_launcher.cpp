/*
 * Starts the server program detached from the console and tells whether the user may manage
 * services. A launch with verb_runas must first pass the launcher's permission check; after that
 * both kinds of launch take the same double fork. A close-on-exec pipe carries an exec failure
 * back, so success means the program was started, not that it kept running.
 */
#include "console/shell/engine/server_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/service_manager.h"
#include "platform/systemd_service_manager.h"

namespace pls {

namespace {

// With only `/a` existing, `/a/b/c` is judged by `/a`; a relative path with no existing part ends
// empty and is refused.
bool writable_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p(folder);
  // The layer creates a missing state folder; then its nearest existing parent must take it.
  while (!p.empty() && !std::filesystem::exists(p, ec)) {
    std::filesystem::path parent = p.parent_path();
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
  if (program.empty() || program.find('\0') != std::string::npos) return false;
  int report[2];
  // A successful exec closes the write end, which the caller reads as end of file; a failed one
  // sends errno first.
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    close(report[0]);
    setsid();
    pid_t grandchild = fork();
    // The middle child exits at once, so the caller can reap it and never has to wait for the
    // server itself.
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, STDIN_FILENO);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
      if (devnull > STDERR_FILENO) close(devnull);
    }
    const char* argv[] = {program.c_str(), argument.empty() ? nullptr : argument.c_str(), nullptr};
    execv(program.c_str(), const_cast<char* const*>(argv));
    int e = errno;
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  // With this copy of the write end open, the read below would never see end of file.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return forked && n != static_cast<ssize_t>(sizeof e);
}

bool process_server_launcher::launch(const std::wstring& verb, const std::string& server_switch) {
  // An unset check counts as a refusal.
  if (verb == verb_runas && !(may_manage_ && may_manage_())) return false;
  return spawn_program_detached(server_path_, server_switch);
}

}  // namespace pls
