/*
 * Queues password checks by lane and by address and lets worker threads take them round-robin.
 * submit files a job, take_next pulls out the one whose turn it is, and run checks it with mutex_
 * released, then reports through done_. The jobs, both turn queues, the counts and queued_at_
 * describe one set of waiting checks, so they change together within a single hold of mutex_.
 * start must come before submit, and stop empties the queue before it joins the threads.
 */
#include "server/control/login_check_pool.h"

#include <algorithm>

#include "engine/password_hash.h"
#include "platform/ranked_mutex.h"

namespace pls {

login_check_pool::login_check_pool(done_function done, size_t threads)
    : done_(std::move(done)), threads_wanted_(threads == 0 ? 1 : threads), check_(password_check_login) {}

login_check_pool::~login_check_pool() { stop(); }

void login_check_pool::set_check(check_function check) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  check_ = std::move(check);
}

void login_check_pool::set_places(place_caps places) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  // submit compares with >=, so the caps may drop below what is queued: with 5 checks in a lane
  // and total lowered to 3, new ones are refused until the lane is down to 2.
  places_ = places;
}

void login_check_pool::start() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (running_) return;
  running_ = true;
  for (size_t k = 0; k < threads_wanted_; ++k) threads_.emplace_back([this] { run(); });
}

void login_check_pool::stop() {
  std::vector<std::thread> joined;
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    running_ = false;
    lanes_.clear();
    lane_turns_.clear();
    queued_by_address_.clear();
    queued_at_.clear();
    queued_total_ = 0;
    // The threads leave threads_ under the lock but are joined without it: a worker in mid-check
    // retakes mutex_ afterwards, so a join under the lock would never end.
    joined.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : joined) thread.join();
}

bool login_check_pool::submit(uint64_t ticket, uint32_t address, const lane& where, const std::string* stored,
                              std::string given) {
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    // take_next removes the ticket from queued_at_, so this turns away a ticket that still waits,
    // not one whose check is already running.
    if (!running_ || queued_at_.count(ticket) != 0) return false;
    auto held = queued_by_address_.find(address);
    if ((held == queued_by_address_.end() ? 0 : held->second) >= places_.per_address) return false;
    auto it = lanes_.find(where);
    if ((it == lanes_.end() ? 0 : it->second.size) >= places_.total) return false;
    if (it == lanes_.end()) {
      it = lanes_.emplace(where, lane_queue()).first;
      lane_turns_.push_back(where);
    }
    lane_queue& queue = it->second;
    std::deque<job>& mine = queue.by_address[address];
    if (mine.empty()) queue.turns.push_back(address);
    job& queued = mine.emplace_back();
    queued.ticket = ticket;
    queued.has_stored = stored != nullptr;
    if (stored) queued.stored = *stored;
    queued.given = std::move(given);
    ++queue.size;
    ++queued_by_address_[address];
    ++queued_total_;
    queued_at_[ticket] = position{where, address};
  }
  wake_.notify_one();
  return true;
}

void login_check_pool::release_address(uint32_t address) {
  --queued_total_;
  auto held = queued_by_address_.find(address);
  if (held != queued_by_address_.end() && --held->second == 0) queued_by_address_.erase(held);
}

void login_check_pool::drop_if_empty(std::map<lane, lane_queue>::iterator it) {
  if (it->second.size != 0) return;
  // A lane stays in lane_turns_ as long as it is in lanes_, so find cannot miss; `it` supplies the
  // key and therefore has to be erased last.
  lane_turns_.erase(std::find(lane_turns_.begin(), lane_turns_.end(), it->first));
  lanes_.erase(it);
}

void login_check_pool::cancel(uint64_t ticket) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto at = queued_at_.find(ticket);
  if (at == queued_at_.end()) return;
  // A copy, because the erase below destroys the entry it comes from.
  const position where = at->second;
  queued_at_.erase(at);
  auto it = lanes_.find(where.where);
  if (it == lanes_.end()) return;
  lane_queue& queue = it->second;
  auto mine = queue.by_address.find(where.address);
  if (mine == queue.by_address.end()) return;
  std::deque<job>& jobs = mine->second;
  auto job_at = std::find_if(jobs.begin(), jobs.end(), [&](const job& j) { return j.ticket == ticket; });
  if (job_at == jobs.end()) return;
  jobs.erase(job_at);
  --queue.size;
  release_address(where.address);
  if (jobs.empty()) {
    queue.by_address.erase(mine);
    // An address is in `turns` exactly while it has a queued check (submit adds it with its first, take_next
    // and this erase drop it with its last), so find cannot miss here: erasing end() would be undefined.
    queue.turns.erase(std::find(queue.turns.begin(), queue.turns.end(), where.address));
  }
  drop_if_empty(it);
}

size_t login_check_pool::unfinished() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return queued_total_ + checking_;
}

size_t login_check_pool::queued(const lane& which) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto it = lanes_.find(which);
  return it == lanes_.end() ? 0 : it->second.size;
}

bool login_check_pool::take_next(job& out) {
  if (lane_turns_.empty()) return false;
  // Both turn queues name only holders of a waiting check, so the lookups and front() calls here
  // always find something.
  auto it = lanes_.find(lane_turns_.front());
  lane_turns_.pop_front();
  lane_queue& queue = it->second;
  const uint32_t address = queue.turns.front();
  queue.turns.pop_front();
  auto mine = queue.by_address.find(address);
  out = std::move(mine->second.front());
  mine->second.pop_front();
  --queue.size;
  release_address(address);
  queued_at_.erase(out.ticket);
  if (mine->second.empty())
    queue.by_address.erase(mine);
  else
    queue.turns.push_back(address);  // its next check after one of every other address
  if (queue.size == 0)
    lanes_.erase(it);
  else
    lane_turns_.push_back(it->first);  // its next check after one of every other lane
  return true;
}

void login_check_pool::run() {
  std::unique_lock<ranked_mutex> lock(mutex_);
  for (;;) {
    job next;
    // The predicate itself takes the job, so waking and taking are one step under the lock. Once
    // running_ is false it takes nothing.
    wake_.wait(lock, [&] { return !running_ || take_next(next); });
    if (!running_) return;
    check_function check = check_;
    // Counted in the same hold of the lock in which take_next lowered queued_total_, so
    // unfinished() never misses a job between the two.
    ++checking_;
    lock.unlock();
    bool matches = check(next.has_stored ? &next.stored : nullptr, next.given);
    // Reported before checking_ drops: when unfinished() returns 0, the results of all finished
    // checks have been delivered.
    done_(next.ticket, matches);
    lock.lock();
    --checking_;
  }
}

}  // namespace pls
