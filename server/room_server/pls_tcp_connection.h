#pragma once
#include <cstdint>

#include "engine/stream_framer.h"
#include "engine/tcp_connection_proto.h"

namespace pls {

class pls_server;

// The socket-level connection of one chat client in the room server's core: cuts "PL10" frames out of the
// received bytes, applies the byte and message flood limits and posts every message to the room server as
// event 0 (re-serialised in layout 1). Built without a socket: the main server moves the client's socket
// into it. Used only under the room server's connections mutex (its socket thread).
class pls_tcp_connection : public tcp_connection_proto, public pls_connection_proto {
 public:
  static constexpr uint64_t byte_window_ms = 1000;
  static constexpr uint32_t max_window_bytes = 102400;
  static constexpr uint64_t message_window_ms = 5000;
  // Messages counted after the one that opens a window: the twelfth within 5 s closes.
  static constexpr int32_t max_window_messages = 10;

  // Reads `flood_protection` from the rooms manager's global configuration once.
  pls_tcp_connection(uint64_t cid, const sockaddr_in& remote, pls_server* server);
  ~pls_tcp_connection() override = default;

  void on_data(const char* data, int32_t size) override;
  void on_message(packet& message) override;

  bool flood_checks() const { return flood_checks_; }

 private:
  bool limits_apply() const { return flood_checks_ && !trusted; }

  pls_server* server_;
  stream_framer framer_;
  bool flood_checks_;
  uint64_t message_window_end_ = 0;
  uint64_t byte_window_end_ = 0;
  int32_t message_count_ = 0;
  uint32_t byte_count_ = 0;
};

}  // namespace pls
