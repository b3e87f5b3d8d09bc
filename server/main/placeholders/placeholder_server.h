#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/tcp_server.h"

namespace pls {

// What the stand-in servers share until the real control and web servers exist: a tcp_server that
// takes every connection and keeps a record of the events it is given, so the hand-off can be seen.
// A stand-in serves nobody, so one client must not make it hold memory: the record is small and fills
// once, input past it is dropped, and a connection that sends nothing for idle_close_ms is closed.
// Events are recorded and idle connections closed on the work thread; input is taken on the socket
// thread; the record is read from any thread.
class placeholder_server : public tcp_server {
 public:
  static constexpr size_t max_recorded_events = 256;
  static constexpr size_t max_recorded_bytes = 65536;
  static constexpr uint64_t idle_close_ms = 60000;

  explicit placeholder_server(bool outgoing) : tcp_server(outgoing) {}
  ~placeholder_server() override { stop(); }

  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_connection_added(uint64_t cid) override;
  void on_timer() override;
  // Records the event while the record has room; a close event also drops the connection.
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override;

  // Bytes a stand-in connection received (socket thread, connections mutex held): the connection was
  // active now, and the bytes are queued as event `code` only while the record still has room.
  void take_input(uint64_t cid, int32_t code, const char* data, int32_t size);

  std::vector<server_event> seen_events();
  // Bytes of event data in the record.
  size_t recorded_bytes();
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
  bool record_has_room(size_t bytes) const;

  // Neither mutex is held while a tcp_server operation runs; the socket thread takes them inside the
  // connections mutex.
  std::mutex seen_mutex_;
  std::vector<server_event> seen_;
  size_t seen_bytes_ = 0;
  std::mutex activity_mutex_;
  std::map<uint64_t, uint64_t> last_input_ms_;  // by cid, clock_ms of its registration or latest input
};

}  // namespace pls
