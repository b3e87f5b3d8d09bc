/*
 * Builds a room server around the caller's rooms and statistics and feeds it chat connections made
 * from local socket pairs. One end of a pair passes through a short-lived accepted_socket into a
 * pls_tcp_connection that is moved to the server, while the other end goes back to the caller.
 */
#include "tools/pl10_client/in_process_room.h"

#include <sys/socket.h>

#include <memory>

#include "engine/tcp_connection_proto.h"
#include "engine/traffic_stats.h"
#include "server/room_server/answering_central.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/pls_tcp_connection.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// Stands for the listener's accepted socket: takes a cid from the statistics, then moves to the
// server's own connection object.
class accepted_socket : public tcp_connection_proto {
 public:
  accepted_socket(int handle, traffic_stats* stats) : tcp_connection_proto(handle, stats, sockaddr_in{}) { state = 1; }
  void on_data(const char*, int32_t) override {}
};

}  // namespace

std::unique_ptr<pls_server> start_answered_room_server(server_manager& rooms, traffic_stats& traffic) {
  auto server = std::make_unique<pls_server>(0, &rooms, &traffic, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The factory outlives this local unique_ptr, so it captures the object's address, which stays
  // the same when ownership passes to the caller.
  pls_server* owner = server.get();
  server->set_central_factory([owner](int32_t id, room_entry&, const std::string&, uint16_t) {
    return std::make_unique<answering_central>(*owner, id);
  });
  server->start();
  return server;
}

int hand_socket_pair_to(pls_server& server, traffic_stats& traffic) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  accepted_socket accepted(fds[0], &traffic);
  auto connection = std::make_unique<pls_tcp_connection>(accepted.cid, sockaddr_in{}, &server);
  accepted.move_to(*connection);
  server.IncomingConnection(std::move(connection));
  // This end is the caller's to close.
  return fds[1];
}

}  // namespace pls
