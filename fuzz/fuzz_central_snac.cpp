// The SNAC handlers of a signed-on Central Server session, fed one unsealed SNAC at a time: the first
// byte picks the channel (2 or 8), the rest is the SNAC with its header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/central_fuzz_server.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quiet_server server;
  static traffic_stats stats;
  if (size < 1) return 0;
  auto owned = keyed_session(server, stats);
  central_server_session& session = *owned;
  session.mode = central_server_session::mode_room;
  session.stage = central_server_session::stage_authorized;
  uint8_t channel = (data[0] & 1) ? 8 : 2;
  session.receive_frame(channel, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  server.drop_events();
  return 0;
}

}  // namespace pls
