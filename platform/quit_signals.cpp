/*
 * A signal handler notes the first signal's number and writes a byte to a pipe, whose read end a
 * waiting loop can poll. This state is file-wide because a handler gets no object, and watch_taken
 * lets one watch at a time own it. The pipe exists before the handlers go in and closes only after
 * the old ones are back.
 */
#include "platform/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace pls {

namespace {

int pipe_fds[2] = {-1, -1};
volatile sig_atomic_t first_signal = 0;
std::atomic<bool> watch_taken{false};
struct sigaction old_term, old_int, old_hup;

void on_quit_signal(int sig) {
  int saved = errno;  // the interrupted code may be looking at errno
  if (first_signal == 0) first_signal = sig;
  char byte = 1;
  // The pipe is non-blocking, so when it is full the write fails at once instead of hanging the
  // handler, and the bytes already there keep it readable.
  ssize_t ignored = ::write(pipe_fds[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

quit_signal_watch::quit_signal_watch() {
  bool expected = false;
  if (!watch_taken.compare_exchange_strong(expected, true)) return;
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    pipe_fds[0] = pipe_fds[1] = -1;
    watch_taken = false;
    return;
  }
  first_signal = 0;
  struct sigaction sa = {};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, &old_term);
  ::sigaction(SIGINT, &sa, &old_int);
  // A closed terminal or SSH session: stop with everything saved instead of dying.
  ::sigaction(SIGHUP, &sa, &old_hup);
  active_ = true;
}

quit_signal_watch::~quit_signal_watch() {
  if (!active_) return;
  ::sigaction(SIGTERM, &old_term, nullptr);
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGHUP, &old_hup, nullptr);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  pipe_fds[0] = pipe_fds[1] = -1;
  watch_taken = false;
}

int quit_signal_watch::fd() const { return active_ ? pipe_fds[0] : -1; }

bool quit_signal_watch::pending() const { return active_ && first_signal != 0; }

int quit_signal_watch::signal_number() const { return active_ ? static_cast<int>(first_signal) : 0; }

bool quit_signal_watch::consume() {
  if (!active_) return false;
  // Signals merge: three before one call give a single true. first_signal is left alone, so
  // pending() stays true.
  bool any = false;
  char buf[64];
  while (::read(pipe_fds[0], buf, sizeof buf) > 0) any = true;
  return any;
}

}  // namespace pls
