#include "engine/console_writer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/ranked_mutex.h"

namespace pls {

namespace {

// A descriptor someone else made non-blocking says "try again" instead of waiting: the thread waits in
// poll instead, a while at a time.
constexpr int busy_poll_ms = 100;

// Writes all of `text`, waiting as long as the descriptor makes it; a closed or failing one loses it.
void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, busy_poll_ms);
      continue;
    }
    return;
  }
}

}  // namespace

// Guarded by `mutex`, which is taken under the logger's own and takes nothing else.
struct console_writer::state {
  state(int fd_, size_t bound_) : fd(fd_), bound(bound_) {}

  const int fd;
  const size_t bound;
  ranked_mutex mutex{lock_rank::console_writer};
  ranked_condition_variable wake;     // text queued, or the owner gone
  ranked_condition_variable written;  // the thread wrote a batch
  std::string queued;
  size_t dropped = 0;
  bool writing = false;  // a batch is in the thread's hands, out of the lock
  bool started = false;
  bool stopping = false;

  // Under the mutex: puts the count of the dropped pieces where they would have stood.
  void queue_lost_notice() {
    if (dropped == 0) return;
    queued += lost_notice(dropped);
    dropped = 0;
  }
  // Under the mutex. A thread that cannot start now is tried again with the next text; till then the
  // text waits within the bound.
  void start(const std::shared_ptr<state>& self) {
    if (started) return;
    try {
      std::thread(run, self).detach();
      started = true;
    } catch (const std::system_error&) {
    }
  }
};

console_writer::console_writer(int fd, size_t bound) : state_(std::make_shared<state>(fd, bound)) {}

console_writer::~console_writer() {
  drain(exit_drain);
  std::lock_guard<ranked_mutex> lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
}

std::string console_writer::lost_notice(size_t count) {
  char text[128];
  std::snprintf(text, sizeof text, "... %zu console line%s not shown: the terminal took nothing\n", count,
                count == 1 ? " was" : "s were");
  return text;
}

bool console_writer::write(std::string_view first, std::string_view second) {
  state& s = *state_;
  std::lock_guard<ranked_mutex> lock(s.mutex);
  if (s.queued.size() + first.size() + second.size() > s.bound) {
    ++s.dropped;
    // A thread that could not start is tried again with every text, dropped or not.
    s.start(state_);
    return false;
  }
  s.queue_lost_notice();
  s.queued.append(first).append(second);
  s.start(state_);
  s.wake.notify_one();
  return true;
}

bool console_writer::drain(std::chrono::milliseconds limit) {
  state& s = *state_;
  std::unique_lock<ranked_mutex> lock(s.mutex);
  // The count goes out even when no text followed the loss.
  s.queue_lost_notice();
  if (s.queued.empty() && !s.writing) return true;
  s.start(state_);
  s.wake.notify_one();
  return s.written.wait_for(lock, limit, [&] { return s.queued.empty() && !s.writing; });
}

size_t console_writer::dropped() const {
  std::lock_guard<ranked_mutex> lock(state_->mutex);
  return state_->dropped;
}

void console_writer::run(std::shared_ptr<state> self) {
  state& s = *self;
  std::unique_lock<ranked_mutex> lock(s.mutex);
  for (;;) {
    s.wake.wait(lock, [&] { return !s.queued.empty() || s.stopping; });
    if (s.queued.empty()) return;
    std::string batch;
    batch.swap(s.queued);
    s.writing = true;
    lock.unlock();
    write_all(s.fd, batch);
    lock.lock();
    s.writing = false;
    // The descriptor takes text again: it hears what it missed at once, not with the next text.
    if (s.queued.empty()) s.queue_lost_notice();
    s.written.notify_all();
  }
}

}  // namespace pls
