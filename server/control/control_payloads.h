#pragma once
// The payloads of the control protocol: byte strings carried in one field of a control packet. Most are
// a tagged packet with id 0xFFFFFFFF in layout 1; the op list and ban list are plain record lists
// (their writers live with the lists, server/rooms/list_payloads.h). Consoles decode the same bytes, so
// the server's writers have readers here too.
// Free functions without state: every writer replaces its output; every reader clears its output first
// and leaves it cleared for empty or unparsable input. Counts read from a payload are bounded by the
// fields actually present, so a forged count reserves nothing.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/utils.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/list_payloads.h"
#include "server/rooms/profile_manager.h"
#include "server/rooms/user_record.h"

namespace pls {

// The server's own version, listener states, TLS state and system text, as consoles see it.
struct server_state_record {
  static constexpr uint8_t own_major = 5;
  static constexpr uint8_t own_minor = 0;
  static constexpr uint32_t own_build = 341;
  static constexpr uint32_t fixed_flags = 0x18;

  uint8_t major = own_major;
  uint8_t minor = own_minor;
  uint32_t build = own_build;
  uint8_t announced_major = 0;  // the version the Central Server announced; 0 while none
  uint8_t announced_minor = 0;
  uint32_t announced_build = 0;
  uint32_t main_state = 0;  // 1 listening, 2 not
  uint16_t main_port = 0;
  uint32_t web_state = 0;  // 1 listening, 2 enabled but not listening, 3 disabled
  uint16_t web_port = 0;
  uint32_t ssl_state = 0;  // 0 not tried, 1 ready, 2 context failed, 3 certificate or key not loaded
  uint32_t flags = fixed_flags;
  std::string system_text;

  bool operator==(const server_state_record&) const = default;
};

// Room states and own-port states as consoles see them.
enum : uint32_t {
  room_offline = 1,
  room_connecting = 2,
  room_online = 3,
};
enum : uint32_t {
  own_port_bound = 1,
  own_port_failed = 2,
  own_port_none = 3,
};
// Room flag bits.
constexpr uint32_t room_flag_password_protected = 1;
constexpr uint32_t room_flag_start_at_launch = 2;

// A room's description for consoles.
struct control_room_info {
  std::string name;
  std::string logon_password;
  uint32_t flags = 0;
  uint32_t state_a = 0;  // the two values of pls_notification::room_state_changed; 0 while offline
  uint32_t state_b = 0;
  uint32_t user_count = 0;
  uint32_t state = room_offline;
  uint32_t sign_on_error = 0;
  uint32_t port_state = own_port_none;
  uint16_t port = 0;

  bool operator==(const control_room_info&) const = default;
};

// One settable parameter as a console lists it.
struct config_entry {
  uint8_t type = 0;
  std::string name;
  std::string value;
  uint32_t flags = 0;  // peer flags only
  std::string default_value;

  bool operator==(const config_entry&) const = default;
};

// A room's users by nick, compared without letter case.
using user_table = std::map<std::string, user_record, nocase_compare>;
// Parameters by name, compared without letter case.
using config_entry_table = std::map<std::string, config_entry, nocase_compare>;

// Argument of room operation 6.
struct start_room_request {
  std::string logon_password;
  int32_t remember = 0;   // > 0 store the password, < 0 forget the stored one, 0 leave it
  int32_t autostart = 0;  // > 0 start at launch, < 0 do not, 0 leave it

  bool operator==(const start_room_request&) const = default;
};

// One entry of room operation 8's argument.
struct user_action {
  std::string nick;
  bool ban = false;

  bool operator==(const user_action&) const = default;
};

// Argument of room operation 10.
struct account_change_request {
  std::string old_password;
  std::string new_password;
  std::string new_email;

  bool operator==(const account_change_request&) const = default;
};

// Session kind 4 sees a room without its logon password and with flag bit 0 only.
constexpr uint32_t restricted_session_kind = 4;

void write_server_state_payload(const server_state_record& state, std::string& out);
void read_server_state_payload(const std::string& in, server_state_record& state);

void write_room_info_payload(const control_room_info& info, std::string& out, uint32_t session_kind);
void read_room_info_payload(const std::string& in, control_room_info& info);

void write_statistics_payload(const statistics_record& statistics, std::string& out);
void read_statistics_payload(const std::string& in, statistics_record& statistics);

void write_room_profile_payload(const room_profile_record& profile, std::string& out);
void read_room_profile_payload(const std::string& in, room_profile_record& profile);

void write_user_payload(const user_record& user, std::string& out);
void read_user_payload(const std::string& in, user_record& user);
void write_user_list_payload(const user_table& users, std::string& out);
void read_user_list_payload(const std::string& in, std::vector<user_record>& users);

void write_config_entries_payload(const config_entry_table& entries, std::string& out);
void read_config_entries_payload(const std::string& in, std::vector<config_entry>& entries);

void write_start_room_payload(const start_room_request& request, std::string& out);
void read_start_room_payload(const std::string& in, start_room_request& request);

void write_user_value_list(const std::vector<user_action>& actions, std::string& out);
void read_user_value_list(const std::string& in, std::vector<user_action>& actions);

void write_account_change_request(const account_change_request& request, std::string& out);
void read_account_change_request(const std::string& in, account_change_request& request);

// Readers of the plain lists: complete records in order; a truncated record at the end is dropped.
void read_oplist_payload(const std::string& in, std::vector<oplist_record>& entries);
void read_banlist_payload(const std::string& in, ban_list& items);

}  // namespace pls
