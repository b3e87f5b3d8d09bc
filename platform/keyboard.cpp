#include "platform/keyboard.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>

namespace pls {

namespace {

// A lone Esc byte and the first byte of an arrow key's sequence look alike; the rest of a sequence follows
// within a few milliseconds even over a slow remote terminal.
constexpr int sequence_gap_ms = 30;

long long now_ms() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

console_keyboard::console_keyboard(int fd) : fd_(fd) {
  is_tty_ = ::isatty(fd_) == 1;
  if (!is_tty_ || !may_read()) return;
  if (::tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C still interrupts
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  mode_changed_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
}

console_keyboard::~console_keyboard() {
  if (mode_changed_) ::tcsetattr(fd_, TCSANOW, &saved_);
}

bool console_keyboard::may_read() const {
  if (!is_tty_) return true;
  pid_t owner = ::tcgetpgrp(fd_);
  return owner < 0 || owner == ::getpgrp();
}

int console_keyboard::fill(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return -1;
  ssize_t n;
  do n = ::read(fd_, buf_ + len_, sizeof buf_ - static_cast<size_t>(len_));
  while (n < 0 && errno == EINTR);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? -1 : 0;  // a read error ends the input
  len_ += static_cast<int>(n);
  return static_cast<int>(n);
}

console_keyboard::event console_keyboard::take_key() {
  unsigned char c = buf_[pos_++];
  event e{kind::key, c};
  if (c == escape) {
    if (pos_ == len_ && len_ < static_cast<int>(sizeof buf_)) fill(sequence_gap_ms);
    if (pos_ < len_) {
      // An escape sequence: "ESC [ params final", "ESC O x" or "ESC x"; it is one key.
      e.code = extended_key;
      unsigned char intro = buf_[pos_++];
      if (intro == '[') {
        while (pos_ < len_ && !(buf_[pos_] >= 0x40 && buf_[pos_] <= 0x7e)) ++pos_;
        if (pos_ < len_) ++pos_;
      } else if (intro == 'O' && pos_ < len_) {
        ++pos_;
      }
    }
  }
  if (pos_ == len_) pos_ = len_ = 0;
  return e;
}

console_keyboard::event console_keyboard::poll_key(int timeout_ms, int wake_fd) {
  const long long deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
  for (;;) {
    if (pos_ < len_) return take_key();
    int wait = deadline < 0 ? -1 : static_cast<int>(deadline - now_ms() > 0 ? deadline - now_ms() : 0);
    bool watch_input = !at_end_ && may_read();
    pollfd fds[2];
    nfds_t n = 0;
    if (watch_input) fds[n++] = {fd_, POLLIN, 0};
    if (wake_fd >= 0) fds[n++] = {wake_fd, POLLIN, 0};
    // A background program re-checks now and then whether it has the terminal again.
    if (!watch_input && !at_end_ && (wait < 0 || wait > 200)) wait = 200;
    int r = ::poll(n ? fds : nullptr, n, wait);
    if (r < 0 && errno != EINTR) return {};
    if (r > 0) {
      if (wake_fd >= 0 && fds[n - 1].revents) return {kind::woken, 0};
      if (watch_input && fds[0].revents) {
        int got = fill(0);
        if (got == 0) {
          at_end_ = true;
          return {kind::end_of_input, 0};
        }
        continue;
      }
    }
    if (deadline >= 0 && now_ms() >= deadline) return {};
  }
}

}  // namespace pls
