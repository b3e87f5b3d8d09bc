// The first packets of a remote console before its login: the hello and the login, in any order and
// with any fields (packets as 16-bit length + bytes). Nothing may crash, and the session table never
// holds more than this one connection's session.
#include <cstdint>
#include <cstdlib>

#include "engine/tcp_connection_proto.h"
#include "fuzz/control_fuzz_server.h"

namespace {

struct bare_connection : pls::tcp_connection_proto {
  bare_connection(uint64_t cid, const sockaddr_in& remote) : pls::tcp_connection_proto(cid, remote) {}
  void on_data(const char*, int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pls;
  constexpr uint64_t cid = 5;
  control_fuzz_server server;
  pls_control_server& control = server.control();
  control.allow_remote_connections();
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(0x7F000001);
  bare_connection connection(cid, remote);
  if (!control.accept_connection(&connection)) std::abort();
  for (const std::string& bytes : control_fuzz_server::packets_of(data, size)) server.deliver(cid, bytes);
  if (control.session_count() > 1) std::abort();
  control.stop();
  return 0;
}
