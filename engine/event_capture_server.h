#pragma once
// A tcp_server with no thread that only keeps the events its connections post, for tests and fuzz
// targets that drive one connection by hand.
#include <mutex>
#include <string>
#include <vector>

#include "engine/tcp_server.h"
#include "platform/ranked_mutex.h"

namespace pls {

class event_capture_server : public tcp_server {
 public:
  event_capture_server() : tcp_server(false) {}
  ~event_capture_server() override { stop(); }
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string&, uint64_t, int32_t, int32_t) override {}

  // What the queued events' data hold, in bytes of capacity.
  size_t queued_capacity() {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    size_t held = 0;
    for (const server_event& e : events) held += e.data.capacity();
    return held;
  }
  // The events posted since the last call, oldest first.
  std::vector<server_event> take() {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    std::vector<server_event> out(events.begin(), events.end());
    events.clear();
    return out;
  }
};

}  // namespace pls
