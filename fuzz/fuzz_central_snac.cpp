// The SNAC handlers of a signed-on Central Server session, fed one unsealed SNAC at a time: the first
// byte picks the channel (2 or 8), the rest is the SNAC with its header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "server/central/central_server_session.h"
#include "server/central/host_resolver.h"

namespace {

class quiet_server : public tcp_server {
 public:
  // Not outgoing: an authorizer answer that names a host opens no socket.
  quiet_server() : tcp_server(false) { host_resolver::set_offline(true); }
  ~quiet_server() override { stop(); }
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string&, uint64_t, int32_t, int32_t) override {}
  void drop_events() {
    std::lock_guard<std::mutex> lock(events_mutex);
    events.clear();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quiet_server server;
  static traffic_stats stats;
  if (size < 1) return 0;
  static const uint32_t id[4] = {1, 2, 3, 4};
  central_server_session session(1, server, stats, "127.0.0.1", 1, id, 6010, 0);
  static const uint8_t key[32] = {7};
  session.use_key(key);
  session.mode = central_server_session::mode_room;
  session.stage = central_server_session::stage_authorized;
  uint8_t channel = (data[0] & 1) ? 8 : 2;
  session.receive_frame(channel, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  server.drop_events();
  return 0;
}
