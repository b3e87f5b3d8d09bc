#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "engine/tcp_connection_proto.h"

namespace pls {

// A connection that is open from the start and ignores what it reads: for tests of the servers' own
// handling of accepted sockets, where only sending, closing or handing over matters.
class quiet_connection : public tcp_connection_proto {
 public:
  quiet_connection(int handle, traffic_stats* stats, const sockaddr_in& remote)
      : tcp_connection_proto(handle, stats, remote) {
    state = 1;
  }
  void on_data(const char*, int32_t) override {}
};

}  // namespace pls
