#include "engine/thread_action.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "engine/clock.h"
#include "engine/logger.h"

namespace pls {

uint32_t current_thread_id() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void action_thread_t::run() {
  LOG(LOG_DEBUG, "threads: %s started", name);
  thread_id = current_thread_id();
  owner->on_thread_started(thread_id);
  while (!owner->is_stopping()) {
    int32_t ms = owner->work(index);
    if (ms > 0) sleep_ms(static_cast<uint32_t>(ms));
  }
  LOG(LOG_DEBUG, "threads: %s stopped", name);
}

thread_action::~thread_action() {
  // Owners stop first; joining here only spares the process a running thread on a freed object.
  stop();
  std::lock_guard<std::mutex> lock(threads_mutex_);
  for (auto& t : threads_) {
    if (t.thread.joinable()) t.thread.detach();  // only left when destroyed by one of its own threads
  }
}

void thread_action::on_thread_started(uint32_t) {}

void thread_action::start_thread(const char* name, int32_t index) {
  std::lock_guard<std::mutex> lock(threads_mutex_);
  if (is_stopping()) return;
  auto record = std::make_shared<action_thread_t>();
  record->owner = this;
  record->name = name;
  record->index = index;
  // The thread runs on its own copy of the record, as the design has it; the list keeps the original.
  std::thread th([copy = *record]() mutable { copy.run(); });
  threads_.push_back(running_thread{std::move(record), std::move(th)});
}

bool thread_action::on_own_thread() const {
  auto self = std::this_thread::get_id();
  for (const auto& t : threads_) {
    if (t.thread.get_id() == self) return true;
  }
  return false;
}

void thread_action::stop() {
  stop_flag_.store(true, std::memory_order_release);
  std::vector<running_thread> taken;
  {
    std::lock_guard<std::mutex> lock(threads_mutex_);
    // A thread cannot join itself: from one of its own threads only the flag is set, and the loops end
    // at their next check; a later call from outside joins them.
    if (on_own_thread()) return;
    taken.swap(threads_);
  }
  for (auto& t : taken) {
    if (t.thread.joinable()) t.thread.join();
  }
}

size_t thread_action::thread_count() const {
  std::lock_guard<std::mutex> lock(threads_mutex_);
  return threads_.size();
}

}  // namespace pls
