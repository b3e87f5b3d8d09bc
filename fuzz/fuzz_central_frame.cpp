// The Central Server frame reader and everything behind it: bytes as they arrive from the Central
// Server, cut into frames and handed to a session in the login stage the first byte selects.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/central_fuzz_server.h"
#include "server/central/frame.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quiet_server server;
  static traffic_stats stats;
  if (size < 1) return 0;
  auto owned = keyed_session(server, stats);
  central_server_session& session = *owned;
  session.mode = (data[0] & 0x10) ? central_server_session::mode_user : central_server_session::mode_room;
  session.stage = data[0] % 10;
  frame_reader reader;
  // Split the rest in two pieces to exercise frames that arrive in parts.
  size_t half = (size - 1) / 2;
  auto handle = [&](const frame_view& f) { session.receive_frame(f.channel, f.payload); };
  reader.append(std::string(reinterpret_cast<const char*>(data + 1), half));
  reader.run(handle);
  reader.append(std::string(reinterpret_cast<const char*>(data + 1 + half), size - 1 - half));
  reader.run(handle);
  server.drop_events();
  return 0;
}

}  // namespace pls
