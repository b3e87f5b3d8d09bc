#include "server/control/login_check_pool.h"

#include "engine/password_hash.h"

namespace pls {

login_check_pool::login_check_pool(done_function done, size_t threads)
    : done_(std::move(done)), threads_wanted_(threads == 0 ? 1 : threads), check_(password_check_login) {}

login_check_pool::~login_check_pool() { stop(); }

void login_check_pool::set_check(check_function check) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_ = std::move(check);
}

void login_check_pool::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return;
  running_ = true;
  for (size_t k = 0; k < threads_wanted_; ++k) threads_.emplace_back([this] { run(); });
}

void login_check_pool::stop() {
  std::vector<std::thread> joined;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    queue_.clear();
    due_of_.clear();
    joined.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : joined) thread.join();
}

bool login_check_pool::submit(uint64_t ticket, uint64_t due_ms, const std::string* stored, std::string given) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return false;
    job& queued = queue_[{due_ms, ticket}];
    queued.ticket = ticket;
    queued.has_stored = stored != nullptr;
    if (stored) queued.stored = *stored;
    queued.given = std::move(given);
    due_of_[ticket] = due_ms;
  }
  wake_.notify_one();
  return true;
}

void login_check_pool::cancel(uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = due_of_.find(ticket);
  if (it == due_of_.end()) return;
  queue_.erase({it->second, ticket});
  due_of_.erase(it);
}

size_t login_check_pool::unfinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size() + checking_;
}

void login_check_pool::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !running_ || !queue_.empty(); });
    if (!running_) return;
    job next = std::move(queue_.begin()->second);
    queue_.erase(queue_.begin());
    due_of_.erase(next.ticket);
    check_function check = check_;
    ++checking_;
    lock.unlock();
    bool matches = check(next.has_stored ? &next.stored : nullptr, next.given);
    done_(next.ticket, matches);
    lock.lock();
    --checking_;
  }
}

}  // namespace pls
