/*
 * Runs a test's function on the server's work thread by queuing it, injecting a marker packet and
 * blocking until it has run.
 */
#include "server/central/calling_server_testutil.h"

#include "engine/traffic_stats.h"

namespace pls {

void calling_server::call(const std::function<void()>& fn) {
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued before the packet is inserted, so on_event finds an entry.
    calls_.push_back([&, fn] {
      fn();
      std::lock_guard<std::mutex> l(mutex_);
      done = true;
      changed_.notify_all();
    });
  }
  insert_packet(std::string(), traffic_stats::no_cid, call_code, 1);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return done; });
}

void calling_server::on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  if (code != call_code) return on_room_event(data, cid, code, direction);
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn = std::move(calls_.front());
    calls_.pop_front();
  }
  // Runs unlocked, because the queued wrapper takes mutex_ itself.
  fn();
}

}  // namespace pls
