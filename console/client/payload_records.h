#pragma once
// The console's records of the server's data, as the payload decoders fill them. Plain values: owned by
// whoever holds them, no lock. They live in pls::console because the server has records of the same
// data under its own names.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "engine/utils.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/profile_record.h"

namespace pls::client {

// The server's version, listeners and TLS state (one per session).
struct server_state_info {
  uint8_t version_major = 0;
  uint8_t version_minor = 0;
  uint32_t version_build = 0;
  // A newer version the Central Server reported; all zero when none.
  uint8_t newer_major = 0;
  uint8_t newer_minor = 0;
  uint32_t newer_build = 0;
  int32_t main_listener_state = 0;  // 1 bound
  uint16_t main_port = 0;
  int32_t web_listener_state = 0;  // 1 bound
  uint16_t web_port = 0;
  int32_t tls_state = 0;  // 1 ready, 2 no context, 3 certificate or key not loaded, 4 other failure
  uint32_t flags = 0;
  std::string os_description;

  bool operator==(const server_state_info&) const = default;
};

// One entry of the room list.
struct room_info {
  std::string name;
  std::string logon_password;  // empty for room-control sessions
  uint32_t flags = 0;          // bit 0 password-protected, bit 1 signed on at server start
  uint32_t value_a = 0;        // two counters from the room's Central Server data, carried unchanged
  uint32_t value_b = 0;
  uint32_t user_count = 0;
  int32_t state = 0;        // control_room_state
  uint32_t error_code = 0;  // reason of the last sign-off; 0 when none
  int32_t port_state = control_own_port::none;
  uint16_t port = 0;

  bool operator==(const room_info&) const = default;
};

// Ten counters of a room or of the server. Member i holds payload field statistics_field_of[i].
struct statistics_info {
  std::array<uint64_t, 10> counters{};

  bool operator==(const statistics_info&) const = default;
};
inline constexpr std::array<int32_t, 10> statistics_field_of = {1, 2, 3, 4, 9, 10, 5, 6, 7, 8};

using profile_info = room_profile_record;

// A user as the room server reports it; the three values are carried unchanged.
struct user_info {
  std::string nick;
  uint8_t value_a = 0;
  uint32_t value_b = 0;
  uint32_t value_c = 0;

  bool operator==(const user_info&) const = default;
};

struct config_entry {
  int32_t type = 0;
  std::string key;
  std::string value;
  uint32_t flags = 0;
  std::string default_value;

  bool operator==(const config_entry&) const = default;
};

// What snapshots and change records carry of a configuration entry.
struct config_value {
  int32_t type = 0;
  std::string key;
  std::string value;
  uint32_t flags = 0;

  bool operator==(const config_value&) const = default;
};

// Ban expiry periods; -1 never expires.
inline constexpr int32_t ban_period_never = -1;

struct ban_entry {
  uint8_t action = 0;  // 1 deny, 0 allow
  std::string nick;
  std::string address;  // dotted
  std::string mask;     // dotted
  int32_t period = ban_period_never;
  int64_t expiry_time = 0;  // seconds since 1970; the wire carries 32 bits

  bool operator==(const ban_entry&) const = default;
};

struct ban_entry_ex {
  uint64_t id = UINT64_MAX;
  ban_entry entry;

  bool operator==(const ban_entry_ex&) const = default;
};

// Nicks ignore letter case: the server names a user who left by the key of the nick, in upper case.
using user_map = std::map<std::string, user_info, nocase_compare>;
using config_map = std::map<std::string, config_entry>;
using oplist_map = std::map<std::string, int32_t>;
using banlist = std::list<ban_entry_ex>;

}  // namespace pls::client
