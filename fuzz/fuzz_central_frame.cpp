// The Central Server frame reader and everything behind it: bytes as they arrive from the Central
// Server, cut into frames and handed to a session in the login stage the first byte selects.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "server/central/central_server_session.h"
#include "server/central/host_resolver.h"
#include "server/central/frame.h"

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
  session.mode = (data[0] & 0x10) ? central_server_session::mode_user : central_server_session::mode_room;
  session.stage = data[0] % 10;
  frame_reader reader;
  // Split the rest in two pieces to exercise frames that arrive in parts.
  size_t half = (size - 1) / 2;
  auto handle = [&](const frame_view& f) { session.receive_frame(f.channel, f.payload); };
  reader.append(std::string(reinterpret_cast<const char*>(data + 1), half));
  reader.run(handle);
  reader.append(std::string(reinterpret_cast<const char*>(data + 1 + half), size - 1 - half));
  reader.run(handle);
  server.drop_events();
  return 0;
}
