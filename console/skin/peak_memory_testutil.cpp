/*
 * Measures how far a piece of work raises peak resident memory by running it in a forked child,
 * which sends the result and growth back through a pipe. A failed pipe, fork, transfer or child
 * exit gives nullopt.
 */
#include "console/skin/peak_memory_testutil.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pls::testing {

namespace {
uint64_t peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss);
}
}  // namespace

std::optional<peak_cost> measure_peak(const std::function<bool()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(fds[0]);
    // A forked child's peak starts at its resident size, not at the parent's peak.
    const uint64_t before = peak_kib();
    peak_cost cost;
    cost.result = work();
    cost.growth_kib = peak_kib() - before;
    const bool sent = write(fds[1], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
    // _exit skips the exit handlers and stream buffers inherited from the parent.
    _exit(sent ? 0 : 1);
  }
  // With this end left open, read would wait forever if the child died without writing.
  close(fds[1]);
  peak_cost cost;
  const bool got = read(fds[0], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return cost;
}

}  // namespace pls::testing
