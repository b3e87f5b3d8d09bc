/*
 * Keeps a bounded record of events and asks for silent connections to be closed. Input renews the
 * connection's time and is queued as a packet; on_event later records it. activity_mutex_ guards
 * the times and seen_mutex_ the record, and the two are never held together here.
 */
#include "server/main/placeholders/placeholder_server.h"

#include "engine/clock.h"

namespace pls {

bool placeholder_server::record_has_room(size_t bytes) const {
  // Call with seen_mutex_ held. Subtracting avoids an overflowing sum: with a limit of 100 and 90
  // used, 10 more bytes fit and 11 do not.
  return seen_.size() < max_recorded_events && bytes <= max_recorded_bytes - seen_bytes_;
}

void placeholder_server::on_connection_added(uint64_t cid) {
  std::lock_guard<std::mutex> lock(activity_mutex_);
  last_input_ms_[cid] = clock_ms();
}

void placeholder_server::take_input(uint64_t cid, int32_t code, const char* data, int32_t size) {
  if (size <= 0) return;
  {
    std::lock_guard<std::mutex> lock(activity_mutex_);
    auto it = last_input_ms_.find(cid);
    // Only an existing entry is renewed, so late input does not bring back a connection the timer
    // has already given up.
    if (it != last_input_ms_.end()) it->second = clock_ms();
  }
  {
    // Bytes queued before the record fills may still find it full when their event comes; they are
    // dropped then.
    std::lock_guard<std::mutex> lock(seen_mutex_);
    if (!record_has_room(static_cast<size_t>(size))) return;
  }
  insert_packet(std::string(data, static_cast<size_t>(size)), cid, code, 1);
}

void placeholder_server::on_timer() {
  const uint64_t now = clock_ms();
  std::vector<uint64_t> idle;
  {
    std::lock_guard<std::mutex> lock(activity_mutex_);
    for (auto it = last_input_ms_.begin(); it != last_input_ms_.end();) {
      if (now - it->second >= idle_close_ms) {
        idle.push_back(it->first);
        // Erased at once, so the next timer run does not ask for the same close again.
        it = last_input_ms_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Sent after the mutex is released, since handling a close takes it again.
  for (uint64_t cid : idle) send_close_request(cid, 1);
}

void placeholder_server::on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  // Handled before the record's limit is checked, so a full record never keeps a closed connection
  // registered.
  if (code == EV_CONNECTION_CLOSED) {
    {
      std::lock_guard<std::mutex> lock(activity_mutex_);
      last_input_ms_.erase(cid);
    }
    // Gone already when the peer closed; still registered when the close was asked for.
    remove_connection(cid);
  }
  std::lock_guard<std::mutex> lock(seen_mutex_);
  if (!record_has_room(data.size())) return;
  seen_bytes_ += data.size();
  seen_.push_back(server_event{cid, code, direction, data});
}

std::vector<server_event> placeholder_server::seen_events() {
  std::lock_guard<std::mutex> lock(seen_mutex_);
  return seen_;
}

size_t placeholder_server::recorded_bytes() {
  std::lock_guard<std::mutex> lock(seen_mutex_);
  return seen_bytes_;
}

}  // namespace pls
