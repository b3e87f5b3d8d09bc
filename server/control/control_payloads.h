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
#include "server/rooms/config_keys.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/list_payloads.h"
#include "server/rooms/profile_manager.h"
#include "server/rooms/user_record.h"

namespace pls {

// One settable parameter as a console lists it.
struct config_entry {
  uint8_t type = 0;
  std::string name;
  std::string value;
  uint32_t flags = 0;  // peer flags only
  std::string default_value;

  bool operator==(const config_entry&) const = default;
};

// A room's remote-access password is never sent; beside its blanked value, configuration payloads and
// commit answers carry this read-only on/off key: whether a password is stored.
inline constexpr const char* remote_access_password_key = config_key::remote_access_password;
inline constexpr const char* remote_access_password_set_key = config_key::remote_access_password_set;
// The full-control account's password in pl_server.conf, stored hashed.
inline constexpr const char* remote_control_password_key = config_key::remote_control_password;

// A room's users by nick, compared without letter case.
using user_table = std::map<std::string, user_record, nocase_compare>;
// Parameters by name, compared without letter case.
using config_entry_table = std::map<std::string, config_entry, nocase_compare>;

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
