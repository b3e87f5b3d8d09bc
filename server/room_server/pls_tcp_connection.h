#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/byte_budget.h"
#include "engine/stream_framer.h"
#include "engine/tcp_connection_proto.h"

namespace pls {

class pls_server;

// The socket-level connection of one chat client in the room server's core: cuts "PL10" frames out of the
// received bytes, applies the byte and message flood limits and posts every message to the room server as
// event 0 (re-serialised in layout 1). Until its user is verified it takes only frames the size of the
// login messages, and what its partial frame holds is charged to the room server's budget for connections
// not logged in: a longer frame, or a charge past that budget, closes it (logged).
// Usually built without a socket: the main server moves the client's socket into it. Used only under the room
// server's connections mutex (its socket thread, or the work thread's cid operations).
class pls_tcp_connection : public tcp_connection_proto, public pls_connection_proto {
 public:
  // LOGIN and CLIENT_INFO fit in a few hundred bytes; this leaves room for any field a client adds.
  static constexpr uint32_t max_frame_before_login = 4096;
  static constexpr uint64_t byte_window_ms = 1000;
  static constexpr uint32_t max_window_bytes = 102400;
  static constexpr uint64_t message_window_ms = 5000;
  // Messages counted after the one that opens a window: the twelfth within 5 s closes.
  static constexpr int32_t max_window_messages = 10;

  // Reads `flood_protection` from the rooms manager's global configuration once.
  pls_tcp_connection(uint64_t cid, const sockaddr_in& remote, pls_server* server);
  // The same on an accepted socket of its own (its cid taken from `stats`), for a server that accepts
  // chat clients itself.
  pls_tcp_connection(int handle, traffic_stats* stats, const sockaddr_in& remote, pls_server* server);
  ~pls_tcp_connection() override;

  void on_data(const char* data, int32_t size) override;
  void on_message(packet& message) override;
  // The user is verified: frames up to the protocol's limit from now on, and no more charge.
  void logged_in();

  bool flood_checks() const { return flood_checks_; }
  bool before_login() const { return before_login_; }
  // What this connection holds of the budget now.
  size_t charged() const { return charged_; }

 private:
  bool limits_apply() const { return flood_checks_ && !trusted; }
  // Before the login: the framer keeps only what it holds, and the charge follows it; false when that
  // passes the budget.
  bool settle_charge();
  void refund();
  void refuse(const char* why);

  pls_server* server_;
  stream_framer framer_;
  uint64_t message_window_end_ = 0;
  uint64_t byte_window_end_ = 0;
  int32_t message_count_ = 0;
  uint32_t byte_count_ = 0;
  bool flood_checks_;
  bool before_login_ = true;
  bool refused_ = false;
  std::shared_ptr<byte_budget> budget_;
  size_t charged_ = 0;
};

}  // namespace pls
