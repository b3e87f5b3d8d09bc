#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace pls {

class tcp_server;

// The inner connection of a remote console's tls_connection: cuts the plaintext into the tunnel's
// frames ([u32 little-endian length][packet]) and posts each packet to its server as event 3001; puts
// the same length in front of every packet it sends. Owned by its tls_connection and touched only
// under its server's connections mutex (socket thread, or a cid operation).
class pls_control_connection {
 public:
  static constexpr int32_t event_packet = 3001;
  // The largest frame a console may announce. Consoles send small requests; a commit of a long list
  // stays far below it, while a forged length cannot make us buffer without bound.
  static constexpr uint32_t max_frame = 2 * 1024 * 1024;

  pls_control_connection(uint64_t cid, const sockaddr_in& remote, tcp_server* owner, int32_t direction);

  void on_data(const char* data, int32_t size);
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
};

}  // namespace pls
