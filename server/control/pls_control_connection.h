#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/byte_budget.h"
#include "engine/tcp_connection_proto.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

class tcp_server;

// The inner connection of a remote console's tls_connection: cuts the plaintext into the tunnel's
// frames ([u32 little-endian length][packet]) and posts each packet to its server as event_packet; puts
// the same length in front of every packet it sends. Until its console logged in it takes only frames
// the size of the login messages, and what its partial frame holds is charged to the control server's
// budget for consoles not logged in: a longer frame, or a charge past the budget, closes it (logged).
// Owned by its tls_connection and touched only under its server's connections mutex (socket thread, or
// a cid operation).
class pls_control_connection {
 public:
  static constexpr int32_t event_packet = 3001;
  // The largest frame a console may announce. Consoles send small requests; a commit of a long list
  // stays far below it, while a forged length cannot make us buffer without bound.
  static constexpr uint32_t max_frame = 2 * 1024 * 1024;
  static_assert(max_frame + tcp_connection_proto::request_room <= tcp_connection_proto::largest_request,
                "a console's largest request must fit the engine's input bound whole");
  // Before the login a console sends its login request (a name and a password) and keep-alives.
  static constexpr uint32_t max_frame_before_login = 8192;
  // A console connection's send-queue limit: room for two of the largest answers a console takes, as TLS
  // records carry them, so one of them (with what is already waiting) never cuts off the console it is
  // meant for.
  static constexpr size_t send_queue_limit = 2 * (control_frame::largest_answer + control_frame::largest_answer / 256);

  pls_control_connection(uint64_t cid, const sockaddr_in& remote, tcp_server* owner, int32_t direction);
  ~pls_control_connection();
  pls_control_connection(const pls_control_connection&) = delete;
  pls_control_connection& operator=(const pls_control_connection&) = delete;

  void on_data(const char* data, int32_t size);
  // The console logged in: frames up to max_frame from now on, and no more charge.
  void logged_in();
  bool before_login() const { return before_login_; }
  size_t charged() const { return charged_; }
  // The outgoing hook of the TLS wrapper: frames the message; never refuses.
  bool tls_hook(std::string& message) {
    frame_packet(message);
    return true;
  }
  // Puts the length in front of a non-empty message; an empty one (the request to close) stays empty.
  static void frame_packet(std::string& message);

 private:
  uint64_t cid_;
  tcp_server* owner_;
  int32_t direction_;
  std::string buffer_;
  size_t consumed_ = 0;   // bytes at the front of buffer_ already cut
  bool refused_ = false;  // an oversized frame ended the stream: later input is dropped
  bool before_login_ = true;
  std::shared_ptr<byte_budget> budget_;  // none for an owner that is not the control server
  size_t charged_ = 0;

  void refuse(const char* why);
  void refund();
};

}  // namespace pls
