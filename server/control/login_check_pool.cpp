#include "server/control/login_check_pool.h"

#include <algorithm>

#include "engine/password_hash.h"

namespace pls {

login_check_pool::login_check_pool(done_function done, size_t threads)
    : done_(std::move(done)), threads_wanted_(threads == 0 ? 1 : threads), check_(password_check_login) {}

login_check_pool::~login_check_pool() { stop(); }

void login_check_pool::set_check(check_function check) {
  std::lock_guard<std::mutex> lock(mutex_);
  check_ = std::move(check);
}

void login_check_pool::set_places(size_t total, size_t per_address) {
  std::lock_guard<std::mutex> lock(mutex_);
  places_ = total;
  places_per_address_ = per_address;
}

void login_check_pool::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_) return;
  running_ = true;
  for (size_t k = 0; k < threads_wanted_; ++k) threads_.emplace_back([this] { run(); });
}

void login_check_pool::clear_queues() {
  for (lane_queue& queue : lanes_) queue = lane_queue();
  queued_at_.clear();
}

void login_check_pool::stop() {
  std::vector<std::thread> joined;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    clear_queues();
    joined.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : joined) thread.join();
}

bool login_check_pool::submit(uint64_t ticket, uint32_t address, lane where, const std::string* stored,
                              std::string given) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || queued_at_.count(ticket) != 0) return false;
    lane_queue& queue = queue_of(where);
    if (queue.size >= places_) return false;
    std::deque<job>& mine = queue.by_address[address];
    if (mine.size() >= places_per_address_) {
      if (mine.empty()) queue.by_address.erase(address);  // a cap of 0
      return false;
    }
    if (mine.empty()) queue.turns.push_back(address);
    job& queued = mine.emplace_back();
    queued.ticket = ticket;
    queued.has_stored = stored != nullptr;
    if (stored) queued.stored = *stored;
    queued.given = std::move(given);
    ++queue.size;
    queued_at_[ticket] = position{where, address};
  }
  wake_.notify_one();
  return true;
}

void login_check_pool::cancel(uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto at = queued_at_.find(ticket);
  if (at == queued_at_.end()) return;
  lane_queue& queue = queue_of(at->second.where);
  const uint32_t address = at->second.address;
  queued_at_.erase(at);
  auto mine = queue.by_address.find(address);
  if (mine == queue.by_address.end()) return;
  std::deque<job>& jobs = mine->second;
  auto it = std::find_if(jobs.begin(), jobs.end(), [&](const job& j) { return j.ticket == ticket; });
  if (it == jobs.end()) return;
  jobs.erase(it);
  --queue.size;
  if (!jobs.empty()) return;
  queue.by_address.erase(mine);
  // An address is in `turns` exactly while it has a queued check (submit adds it with its first, take_next
  // and this erase drop it with its last), so find cannot miss here: erasing end() would be undefined.
  queue.turns.erase(std::find(queue.turns.begin(), queue.turns.end(), address));
}

size_t login_check_pool::unfinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lanes_[0].size + lanes_[1].size + checking_;
}

size_t login_check_pool::queued(lane which) {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_of(which).size;
}

bool login_check_pool::take_next(job& out) {
  const lane other = last_served_ == lane::open ? lane::kept : lane::open;
  lane from = queue_of(other).size != 0 ? other : last_served_;
  lane_queue& queue = queue_of(from);
  if (queue.size == 0) return false;
  last_served_ = from;
  const uint32_t address = queue.turns.front();
  queue.turns.pop_front();
  auto mine = queue.by_address.find(address);
  out = std::move(mine->second.front());
  mine->second.pop_front();
  --queue.size;
  queued_at_.erase(out.ticket);
  if (mine->second.empty())
    queue.by_address.erase(mine);
  else
    queue.turns.push_back(address);  // its next check after one of every other address
  return true;
}

void login_check_pool::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    job next;
    wake_.wait(lock, [&] { return !running_ || take_next(next); });
    if (!running_) return;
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
