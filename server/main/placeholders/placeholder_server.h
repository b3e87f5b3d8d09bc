#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/tcp_server.h"

namespace pls {

// What the stand-in servers share until the real control and web servers exist: a tcp_server that
// takes every connection and keeps a copy of every event it is given, so the hand-off can be seen.
// Events are recorded on the work thread; the copy is read from any thread.
class placeholder_server : public tcp_server {
 public:
  explicit placeholder_server(bool outgoing) : tcp_server(outgoing) {}
  ~placeholder_server() override { stop(); }

  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override {
    std::lock_guard<std::mutex> lock(seen_mutex_);
    seen_.push_back(server_event{cid, code, direction, data});
  }

  std::vector<server_event> seen_events() {
    std::lock_guard<std::mutex> lock(seen_mutex_);
    return seen_;
  }
  bool holds(uint64_t cid) {
    std::lock_guard<std::mutex> lock(connections_mutex);
    return connections.count(cid) != 0;
  }

 protected:
  template <class T>
  bool holds_as(uint64_t cid) {
    std::lock_guard<std::mutex> lock(connections_mutex);
    auto it = connections.find(cid);
    return it != connections.end() && dynamic_cast<T*>(it->second.get()) != nullptr;
  }

 private:
  std::mutex seen_mutex_;
  std::vector<server_event> seen_;
};

}  // namespace pls
