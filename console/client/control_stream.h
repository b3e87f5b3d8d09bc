#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace pls {
class tcp_server;
}

namespace pls::client {

// The inner connection of the console's TLS connection to a control server: cuts the received bytes
// into [u32 little-endian length][packet] frames and posts each packet to the client (EV_CONTROL_PACKET);
// frames every packet it sends, except the first message, the hello, which carries the main port's
// own framing. A frame longer than control_frame::largest_answer ends the connection. Touched only under
// the client's connections mutex.
class control_stream {
 public:
  control_stream(uint64_t cid, const sockaddr_in& remote, tcp_server* owner, int32_t direction);
  void on_data(const char* data, int32_t size);
  bool tls_hook(std::string& message);

 private:
  uint64_t cid_;
  tcp_server* owner_;
  int32_t direction_;
  bool hello_sent_ = false;
  bool refused_ = false;
  std::string buffer_;
};

}  // namespace pls::client
