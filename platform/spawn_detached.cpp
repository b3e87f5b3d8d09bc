/*
 * Launches a program through two forks and learns through a pipe whether it really started. The
 * child opens a new session and exits at once, so the caller can reap it while the grandchild runs
 * on. The grandchild sends an errno if chdir or exec fails; a successful exec closes the pipe and
 * the caller reads end of file.
 */
#include "platform/spawn_detached.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pls {

int spawn_detached(const char* const* argv, const spawn_options& options) {
  if (!argv || !argv[0] || !*argv[0]) return ENOENT;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // The caller's buffered output goes out now: a child that leaves without exec must not write a copy
  // (a sanitizer's _exit flushes stdio).
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) {
    int e = errno;
    close(report[0]);
    close(report[1]);
    return e;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    close(report[0]);
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
    int e = 0;
    if (options.directory && chdir(options.directory) != 0) e = errno;
    if (!e) {
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, STDIN_FILENO);
        if (options.quiet_output) {
          dup2(devnull, STDOUT_FILENO);
          dup2(devnull, STDERR_FILENO);
        }
        if (devnull > STDERR_FILENO) close(devnull);
      }
      if (options.search_path)
        execvp(argv[0], const_cast<char* const*>(argv));
      else
        execv(argv[0], const_cast<char* const*>(argv));
      e = errno;
    }
    (void)!write(report[1], &e, sizeof e);
    _exit(127);
  }
  // The caller's own write end must go, or the read below would never see end of file after a
  // successful exec.
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof e)) return e ? e : ECHILD;
  // Exit code 1 means the second fork failed; its errno is not sent, so ECHILD stands for it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return ECHILD;
  return 0;
}

}  // namespace pls
