/*
 * Tracks the one dispatched service and carries events to its handler. begin opens the period in
 * which register_handler accepts that service's name; end closes it but leaves the last reported
 * state readable until the next begin. run checks for neither call: it polls until main has
 * returned and passes signals to deliver, which does nothing while no handler is set.
 */
#include "platform/service_dispatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <thread>

#include "platform/quit_signals.h"
#include "platform/ranked_mutex.h"

namespace pls {

bool service_dispatch::begin(const std::string& name) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (!name_.empty()) return false;
  name_ = name;
  handler_ = nullptr;
  last_state_.reset();
  return true;
}

void service_dispatch::end() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  name_.clear();
  handler_ = nullptr;
}

std::string service_dispatch::name() const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return name_;
}

bool service_dispatch::register_handler(const std::string& name, control_handler handler) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (name_.empty() || name != name_) return false;
  handler_ = std::move(handler);
  return true;
}

void service_dispatch::deliver(uint32_t code) {
  control_handler handler;
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    // The copy keeps the callable alive if end or register_handler replaces handler_ while the
    // call below is running.
    handler = handler_;
  }
  if (handler) handler(code);
}

void service_dispatch::reported(uint32_t state) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  last_state_ = state;
}

std::optional<uint32_t> service_dispatch::last_reported() const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return last_state_;
}

bool service_dispatch::run(const main_function& main, int requests, const std::function<void()>& on_requests,
                           uint32_t signal_code) {
  int done[2];
  if (::pipe2(done, O_CLOEXEC) != 0) return false;
  quit_signal_watch signals;
  std::thread service_thread([&main, &done] {
    main();
    // The poll below has no timeout, so this byte is what tells it that main has returned.
    char c = 1;
    ssize_t ignored = ::write(done[1], &c, 1);
    (void)ignored;
  });
  for (;;) {
    pollfd fds[3] = {{done[0], POLLIN, 0}, {signals.fd(), POLLIN, 0}, {requests, POLLIN, 0}};
    // Slots the poll leaves out are never read: a negative descriptor is passed over.
    if (!signals.active()) fds[1].fd = -1;
    int r = ::poll(fds, 3, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (requests >= 0 && (fds[2].revents & POLLIN) && on_requests) on_requests();
    if (signals.active() && (fds[1].revents & POLLIN) && signals.consume()) deliver(signal_code);
    if (fds[0].revents & POLLIN) break;
  }
  // Joining before the closes keeps the thread's write from meeting a closed or reused descriptor.
  service_thread.join();
  ::close(done[0]);
  ::close(done[1]);
  return true;
}

}  // namespace pls
