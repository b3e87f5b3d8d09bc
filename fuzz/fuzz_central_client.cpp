// A room's Central Server client fed the messages its session posts, as the Central Server's side could
// shape them: [u16 LE length][layout-1 packet] after each other. The client keeps its state across the
// messages of one input, so orders (a profile before the authorization, answers for unfiled checks) are
// reached too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/central_fuzz_server.h"
#include "server/central/central_server.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static quiet_server server;
  static traffic_stats stats;
  static const uint32_t id[4] = {1, 2, 3, 4};
  size_t events = 0;
  {
    central_server client(
        1, nullptr, nullptr, nullptr, &stats, "127.0.0.1", 1, "room", "password", &server,
        [&events](const std::string&, int32_t, int32_t) { ++events; }, id);
    client.adopt_session(keyed_session(server, stats));
    uint32_t cookie[4] = {1, 2, 3, 4};
    client.request_cookie_match(7, "nick", 0, 0x0100007F, cookie);
    size_t at = 0;
    while (at + 2 <= size) {
      size_t length = data[at] | (size_t{data[at + 1]} << 8);
      at += 2;
      if (length > size - at) length = size - at;
      client.on_message(std::string(reinterpret_cast<const char*>(data + at), length));
      at += length;
      if (client.has_session()) {
        client.send_delayed_cookie_requests();
        client.update_room_info(0xC0, "", "home", "de", "comment");
      }
    }
  }
  server.drop_events();
  return 0;
}

}  // namespace pls
