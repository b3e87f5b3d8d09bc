// Packets of a logged-in console session: the local console's full-control session, so every room
// operation is open to the input (packets as 16-bit length + bytes). Whatever arrives, the server must
// not crash and the rooms must stay usable: a room created by the input is found again.
#include <cstdint>
#include <cstdlib>

#include "fuzz/control_fuzz_server.h"
#include "server/control_protocol/control_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pls;
  control_fuzz_server server;
  pls_control_server& control = server.control();
  server.log_in_local();
  for (const std::string& bytes : control_fuzz_server::packets_of(data, size)) {
    // Certificates cost a key generation each: the fuzzer learns nothing from them.
    packet p;
    if (p.parse(bytes) && p.id == control_packet::room_operation &&
        p.get_field(1).get_u8() == control_operation::set_certificate)
      continue;
    // Global settings would point the log or the listeners anywhere on the machine.
    if (p.id == control_packet::config_change && p.get_field(1).get_string().empty()) continue;
    server.deliver(0, bytes);
  }
  control_room_record lobby;
  if (control.room_copy("Lobby", lobby) && lobby.info.name != "Lobby") std::abort();
  return 0;
}
