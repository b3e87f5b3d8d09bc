#pragma once
#include <cstdint>

#include "engine/tcp_connection_proto.h"

namespace pls {

class tcp_server;

// The outgoing TCP connection of one room's Central Server session. It only forwards what it reads to
// the room server's queue (EV_CENTRAL_BYTES); the session does the rest on the work thread.
// on_data runs on the room server's socket thread.
class central_server_connection : public tcp_connection_proto {
 public:
  static constexpr uint64_t connect_timeout_ms = 20000;

  central_server_connection(tcp_server& room_server, traffic_stats* stats, const sockaddr_in& remote);

  void on_data(const char* data, int32_t size) override;

  int32_t room_id = -1;

 private:
  tcp_server& room_server_;
};

}  // namespace pls
