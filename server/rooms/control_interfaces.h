#pragma once
// What the rooms, the room server and the web administration need of the control server: its operation
// interface (edits that must be validated, saved, told to the room server and pushed to the consoles)
// and its notification interface (room events for the consoles). The control server implements both;
// callers keep plain pointers to them.
// Every operation of pls_control takes the control server's main lock for its whole run and calls
// nothing back synchronously, so a caller may hold its own locks. A stand-in that overrides nothing
// refuses everything: unknown room, nothing changed.
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/control_protocol/control_protocol.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/profile_manager.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/user_record.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace pls {

// Ten counters a room (or the whole server) reports every 10 s: bytes in/out of the client connections,
// bytes in/out of the media relay, visits, 0, current input/output bandwidth, peak input/output bandwidth.
struct statistics_record {
  uint64_t values[10] = {};

  bool operator==(const statistics_record&) const = default;
};

// The state of the main server's listeners (server/rooms/listener_status.h).
struct listener_status;

// The server's own version, listener states, TLS state and system text, as consoles see it.
struct server_state_record {
  static constexpr uint8_t own_major = 5;
  static constexpr uint8_t own_minor = 0;
  static constexpr uint32_t own_build = 341;
  static constexpr uint32_t fixed_flags = 0x08 | control_server_state::flag_web_interface;

  uint8_t major = own_major;
  uint8_t minor = own_minor;
  uint32_t build = own_build;
  uint8_t announced_major = 0;  // the version the Central Server announced; 0 while none
  uint8_t announced_minor = 0;
  uint32_t announced_build = 0;
  uint32_t main_state = 0;  // control_server_state: listening, not_listening
  uint16_t main_port = 0;
  uint32_t web_state = 0;  // control_server_state: listening, not_listening, web_disabled
  uint16_t web_port = 0;
  uint32_t ssl_state = control_server_state::tls_not_tried;
  uint32_t flags = fixed_flags;
  std::string system_text;

  bool operator==(const server_state_record&) const = default;
};

// Room states and own-port states as consoles see them.
enum : uint32_t {
  room_offline = control_room_state::offline,
  room_connecting = control_room_state::connecting,
  room_online = control_room_state::online,
};
enum : uint32_t {
  own_port_bound = control_own_port::bound,
  own_port_failed = control_own_port::failed,
  own_port_none = control_own_port::none,
};
// Room flag bits.
constexpr uint32_t room_flag_password_protected = 1;
constexpr uint32_t room_flag_start_at_launch = 2;
// Only in what consoles are sent: the room keeps a logon password (its value is never sent).
constexpr uint32_t room_flag_logon_password_kept = 4;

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

// Refused items of the commits, with the design's codes: configuration 101 to 103, room profile 400 to
// 406, op list 201 and 202, ban list 301 to 304.
struct config_error {
  uint32_t code = 0;
  std::string key;
  std::string value;
};
struct profile_error {
  uint32_t code = 0;
  uint32_t id = 0;  // a control_profile_item
  std::string value;
};
struct oplist_error {
  uint32_t code = 0;
  std::string nick;
  int32_t role = 0;
};
struct banlist_error {
  uint32_t code = 0;
  uint32_t position = 0;  // where the commit put the record
  ban_list_item item;     // as sent
};

// A list change's result, and the code of every value of a settings change, when the file could not be
// written and the change was undone.
inline constexpr int32_t change_not_written = 2;
inline constexpr uint32_t config_value_not_written = 14;

// Results of the room operations: -1 the room is unknown (names compare without letter case), 1 the
// room is in the wrong state for the operation, 0 done; a change of the op or ban list gives 2
// (`change_not_written`) when its file could not be written, and then nothing changed. An operation that
// takes an out list clears it first. An empty room name stands for the whole server (statistics) or the
// global configuration.
class pls_control {
 public:
  virtual ~pls_control() = default;

  // The current TLS context with its reference count raised; false when there is none.
  virtual bool acquire_ssl_context(uint32_t& id, SSL_CTX*& context) {
    id = 0;
    context = nullptr;
    return false;
  }
  virtual void release_ssl_context(uint32_t) {}
  // `address` in network byte order: 127.0.0.1 always; otherwise only when the allowed list holds it
  // (an empty list admits loopback alone).
  virtual bool is_trusted_address(uint32_t address) { return address == 0x0100007F; }
  virtual void get_server_state(server_state_record& out) { out = server_state_record{}; }
  // 0 done, 1 written but not loadable or not writable, -1 another failure.
  virtual int32_t generate_certificate(const std::string&, const std::string&) { return -1; }
  // 0 created, 1 exists, 2 name rejected, 3 folder or files failed, -1 another failure.
  virtual int32_t create_room(const std::string&) { return -1; }
  // 1: the room is not offline.
  virtual int32_t delete_room(const std::string&) { return -1; }
  // 1: the room is not offline; 2: no logon password in the request.
  virtual int32_t start_room(const std::string&, const start_room_request&) { return -1; }
  // 1: the room is offline already.
  virtual int32_t stop_room(const std::string&) { return -1; }
  virtual void get_rooms(std::vector<control_room_info>& out) { out.clear(); }
  virtual bool room_exists(const std::string&) { return false; }
  // Looked up by info.name; false leaves `info` as it was.
  virtual bool get_room_info(control_room_info&) { return false; }
  // Empty room: the server's counters. 1: the room is offline (out stays zero).
  virtual int32_t get_statistics(const std::string&, statistics_record& out) {
    out = statistics_record{};
    return -1;
  }
  virtual int32_t reset_room_statistics(const std::string&) { return -1; }
  // Disconnects each named user and bans those flagged, as room operation 8. 1: the room is offline.
  virtual int32_t update_users(const std::string&, const std::vector<user_action>&) { return -1; }
  // In nick order. 1: the room is offline.
  virtual int32_t get_room_users(const std::string&, std::vector<user_record>& out) {
    out.clear();
    return -1;
  }
  // Null values stay as they are. 1: the room is not online.
  virtual int32_t set_room_profile(const std::string&, const std::string* /*password*/, const std::string* /*email*/,
                                   const std::string* /*homepage*/, const std::string* /*country*/,
                                   const std::string* /*comment*/, const int32_t* /*extensions*/,
                                   std::vector<profile_error>& errors) {
    errors.clear();
    return -1;
  }
  // Items as (id, value); a later pair with the same id wins. 1: the room is not online.
  virtual int32_t update_room_profile(const std::string&, const std::vector<std::pair<uint32_t, std::string>>&,
                                      std::vector<profile_error>& errors) {
    errors.clear();
    return -1;
  }
  virtual bool get_room_profile(const std::string&, room_profile_record&) { return false; }
  // Checked and stored as a console's commit; true for a known room, the refused values in `errors`
  // (all of them, with `config_value_not_written`, when the file could not be written: then nothing
  // changed).
  virtual bool set_room_config(const std::string&, const std::vector<std::pair<std::string, std::string>>&,
                               std::vector<config_error>& errors) {
    errors.clear();
    return false;
  }
  // Each pair the schema knows for the scope gets the stored value or the default; others stay.
  virtual bool get_room_config(const std::string&, std::vector<std::pair<std::string, std::string>>&) { return false; }
  // Each pair gets the schema's default, and the writable ones are stored; false for an unknown room or
  // when the file could not be written (then nothing changed).
  virtual bool restore_room_config(const std::string&, std::vector<std::pair<std::string, std::string>>&) {
    return false;
  }
  // 1: the room is offline; the refused entries in `errors`.
  virtual int32_t add_oplist_entries(const std::string&, const std::vector<oplist_record>&,
                                     std::vector<oplist_error>& errors) {
    errors.clear();
    return -1;
  }
  virtual int32_t get_oplist_size(const std::string&, uint32_t& size) {
    size = 0;
    return -1;
  }
  // count -1: to the end.
  virtual int32_t get_oplist_entries(const std::string&, std::vector<oplist_record>& out, uint32_t, uint32_t) {
    out.clear();
    return -1;
  }
  // 1: the room is offline.
  virtual int32_t delete_oplist_entries(const std::string&, const std::vector<std::string>&) { return -1; }
  // Re-reads the room's op list file and tells consoles and room server what differs.
  virtual void reload_oplist(const std::string&) {}
  // Renames (when the nicks differ beyond letter case) and sets the role. 1: the room is offline.
  virtual int32_t update_oplist_entry(const std::string&, const std::string&, const oplist_record&) { return -1; }
  // Inserts at `position` (0 = top, negative = after the last); 1 when the rule was refused.
  virtual int32_t add_banlist_entries(const std::string&, const ban_record&, int32_t) { return -1; }
  // The entry keeps its id and position. 1: no entry with that id.
  virtual int32_t replace_banlist_entry(const std::string&, uint64_t, const ban_record&) { return -1; }
  // Absolute: `value` is the target (negative: last); relative: an offset (0 changes nothing), the
  // target at least 0. The moved entry gets a new id. 1: no entry with that id.
  virtual int32_t move_banlist_entry(const std::string&, uint64_t, int32_t, bool) { return -1; }
  // Unknown ids are ignored.
  virtual int32_t delete_banlist_entries(const std::string&, const std::set<uint64_t>&) { return -1; }
  // Removes every entry whose file line contains the text (without letter case); their lines go out.
  virtual int32_t remove_banlist_matches(const std::string&, const std::string&, std::vector<std::string>& lines) {
    lines.clear();
    return -1;
  }
  virtual int32_t clear_banlist(const std::string&) { return -1; }
};

// True when the control interface knows the room and it is online (signed on).
inline bool is_room_online(const std::string& room, pls_control& control) {
  control_room_info info;
  info.name = room;
  return control.get_room_info(info) && info.state == room_online;
}

class pls_notification {
 public:
  virtual ~pls_notification() = default;

  virtual void new_version_available(uint8_t major, uint8_t minor, uint32_t build) = 0;
  virtual void listeners_changed(const listener_status& status) = 0;
  // state: 1 offline, 2 connecting, 3 signed on; code: the reason of going offline. start_counter: the
  // value the start or stop command carried.
  virtual void room_start_result(const std::string& room, uint32_t start_counter, uint32_t state, uint32_t code) = 0;
  virtual void room_state_changed(const std::string& room, uint32_t status, uint32_t count) = 0;
  // room null: the whole server.
  virtual void room_statistics_changed(const std::string* room, uint32_t start_counter,
                                       const statistics_record& statistics) = 0;
  // A record with an empty nick: that user (the key) has gone.
  virtual void room_user_changed(const std::string& room, uint32_t start_counter,
                                 const std::map<std::string, user_record>& changes) = 0;
  virtual void room_profile_changed(const std::string& room) = 0;
  virtual void room_profile_result(const std::string& room, uint64_t request_key, uint32_t result) = 0;
  // The Central Server's op list for a room: runs roles_manager::sync_oplist, pushes the change report
  // and returns its result (true: nothing left to send; also true for a room it does not know).
  virtual bool oplist_received(const std::string& room, const oplist_map& received, int32_t revision,
                               const std::string& status) = 0;
  virtual void account_change_result(const std::string& room, uint64_t cid, uint32_t success) = 0;
};

}  // namespace pls
