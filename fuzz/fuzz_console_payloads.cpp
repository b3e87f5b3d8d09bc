// The control server's payloads as the console decodes them: the first byte picks the decoder, the
// rest is the payload. Whatever the bytes, decoding ends, keeps to the bytes given, and what it yields
// is within the ranges the records promise.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/client/payload_decoders.h"

namespace pls::client {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 9) {
    case 0: {
      server_state_info s;
      read_server_state_payload(in, s);
      break;
    }
    case 1: {
      room_info r;
      read_room_info_payload(in, r);
      if (r.state < 0 || r.state > 255 || r.port_state < 0 || r.port_state > 255) std::abort();
      break;
    }
    case 2: {
      statistics_info s;
      read_statistics_payload(in, s);
      break;
    }
    case 3: {
      profile_info p;
      read_profile_payload(in, p);
      break;
    }
    case 4: {
      user_info u;
      read_user_payload(in, u);
      break;
    }
    case 5: {
      user_map users;
      read_user_list_payload(in, users);
      if (users.size() > in.size()) std::abort();
      break;
    }
    case 6: {
      config_map entries;
      read_config_entries_payload(in, entries);
      if (entries.size() > in.size()) std::abort();
      break;
    }
    case 7: {
      oplist_map ops;
      read_oplist_payload(in, ops);
      for (const auto& [nick, role] : ops)
        if (nick.size() > 255 || role < 0 || role > 255) std::abort();
      break;
    }
    default: {
      banlist bans;
      read_banlist_payload(in, bans);
      if (bans.size() * 9 > in.size()) std::abort();  // an id and its flags at least
      for (const ban_entry_ex& b : bans)
        if (b.entry.period < -1 || b.entry.period > 4 || b.entry.nick.size() > 255) std::abort();
      break;
    }
  }
  return 0;
}

}  // namespace pls::client
