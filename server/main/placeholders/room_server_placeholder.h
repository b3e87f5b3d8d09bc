#pragma once
// Stand-in for the room server until it is built: it takes the client connections that the main server
// hands over and records their events (event 0 with the first message, then later bytes as
// event_client_bytes, within the stand-ins' bounded record), but admits nobody to a room.
#include <cstdint>

#include "engine/tcp_connection_proto.h"
#include "server/main/placeholders/placeholder_server.h"

namespace pls {

class server_manager;
class traffic_stats;
class commands_manager;
class profile_manager;
class picture_cache;
class pls_control;
class pls_notification;

class pls_server : public placeholder_server {
 public:
  // Bytes a client sent after its first message, as the stand-in's connection saw them.
  static constexpr int32_t event_client_bytes = 0x50000001;

  pls_server(uint16_t main_port, server_manager* rooms, traffic_stats* traffic, commands_manager* commands,
             profile_manager* profiles, picture_cache* pictures, pls_control* control,
             pls_notification* notification, const uint32_t* server_id);
  ~pls_server() override = default;

  uint16_t main_port() const { return main_port_; }

 private:
  uint16_t main_port_;
};

// The room server's client connection: built without a socket, it receives one through move_to.
class pls_tcp_connection : public tcp_connection_proto {
 public:
  pls_tcp_connection(uint64_t cid, const sockaddr_in& remote, pls_server* owner);
  void on_data(const char* data, int32_t size) override;

 private:
  pls_server* owner_;
};

}  // namespace pls
