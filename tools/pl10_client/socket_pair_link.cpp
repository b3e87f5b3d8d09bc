#include "tools/pl10_client/socket_pair_link.h"

#include <sys/socket.h>

#include <memory>

#include "engine/tcp_connection_proto.h"
#include "engine/traffic_stats.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/pls_tcp_connection.h"

namespace pls {

namespace {

// Stands for the listener's accepted socket: takes a cid from the statistics, then moves to the
// server's own connection object.
class accepted_socket : public tcp_connection_proto {
 public:
  accepted_socket(int handle, traffic_stats* stats) : tcp_connection_proto(handle, stats, sockaddr_in{}) {
    state = 1;
  }
  void on_data(const char*, int32_t) override {}
};

}  // namespace

int hand_socket_pair_to(pls_server& server, traffic_stats& traffic) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return -1;
  accepted_socket accepted(fds[0], &traffic);
  auto connection = std::make_unique<pls_tcp_connection>(accepted.cid, sockaddr_in{}, &server);
  accepted.move_to(*connection);
  server.IncomingConnection(std::move(connection));
  return fds[1];
}

}  // namespace pls
