#pragma once
// What the Central Server fuzz targets share: a server that swallows what a session hands it, and a
// session on it that already holds its key.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "server/central/central_server_session.h"
#include "server/central/host_resolver.h"

namespace pls {

// Accepts everything and keeps no events, so inputs cannot pile state up between runs.
// One per fuzz program, used only on the fuzzing thread.
class quiet_server : public tcp_server {
 public:
  // Not outgoing: an authorizer answer that names a host opens no socket.
  quiet_server() : tcp_server(false) { host_resolver::set_offline(true); }
  ~quiet_server() override { stop(); }
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string&, uint64_t, int32_t, int32_t) override {}
  void drop_events() {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    events.clear();
  }
};

// A fresh session on `server` with a fixed key, as after the key exchange; the caller sets mode and stage.
inline std::unique_ptr<central_server_session> keyed_session(quiet_server& server, traffic_stats& stats) {
  static const uint32_t id[4] = {1, 2, 3, 4};
  static const uint8_t key[32] = {7};
  auto session = std::make_unique<central_server_session>(1, server, stats, "127.0.0.1", 1, id, 6010, 0);
  session->use_key(key);
  return session;
}

}  // namespace pls
