#pragma once
// The commands the control server queues for the room server: event 997 carries a tagged packet whose
// field 0 is the command, with its values in the fields room_command_field names; event 998 acts on one
// user of a room (user_command_field). They go through the room server's
// generic event queue (tcp_server::insert_packet), so the poster needs nothing else of the room server.
#include <cstdint>
#include <string>

#include "server/rooms/profile_manager.h"
#include "server/rooms/roles_manager.h"

namespace pls {

class tcp_server;

constexpr int32_t room_event_command = 997;
constexpr int32_t room_event_user_command = 998;

enum : uint8_t {
  room_command_stop = 0,
  room_command_start = 1,
  room_command_port_changed = 2,
  room_command_profile = 3,
  room_command_udp_range = 4,
  room_command_oplist = 5,
  room_command_stats_reset = 6,
  room_command_account_change = 7,
};
// Code of event 998 that disconnects the room's user of that nick.
constexpr uint32_t user_command_disconnect = 1;

// The fields of the commands, which the posters below write and the room server reads.
namespace room_command_field {
inline constexpr int32_t command = 0;
inline constexpr int32_t room = 1;  // every command but the port change and the UDP range
namespace start {
inline constexpr int32_t logon_password = 2;
inline constexpr int32_t requester = 3;  // u32
inline constexpr int32_t port = 4;       // u16; 0: the main port
}  // namespace start
namespace port_change {
inline constexpr int32_t port = 1;  // u16
inline constexpr int32_t room = 2;  // empty: the main port changed
}  // namespace port_change
namespace udp_range {
inline constexpr int32_t first = 1;  // u16
inline constexpr int32_t last = 2;   // u16
}  // namespace udp_range
namespace oplist {
inline constexpr int32_t count = 2;  // u32
// From here per entry: the nick, a byte 1 when it has a role (0: removed), then that role (u32).
inline constexpr int32_t first_entry = 3;
}  // namespace oplist
namespace profile {
inline constexpr int32_t homepage = 3;
inline constexpr int32_t extensions = 4;  // u32
inline constexpr int32_t email = 5;
inline constexpr int32_t comment = 6;
inline constexpr int32_t country_code = 7;
}  // namespace profile
namespace account_change {
inline constexpr int32_t flags = 3;  // u32
inline constexpr int32_t new_email = 4;
inline constexpr int32_t old_password = 5;
inline constexpr int32_t new_password = 6;
inline constexpr int32_t requester = 7;  // u64: the key the answer comes back with
}  // namespace account_change
}  // namespace room_command_field
namespace user_command_field {
inline constexpr int32_t room = 0;
inline constexpr int32_t code = 1;  // u32
inline constexpr int32_t nick = 2;
}  // namespace user_command_field

// Every poster ignores a null room server.
void post_room_start(tcp_server* room_server, const std::string& room, const std::string& logon_password,
                     uint32_t start_counter, uint16_t port);
void post_room_stop(tcp_server* room_server, const std::string& room);
// An empty room with the main port: the main listener listens on that port.
void post_room_port_change(tcp_server* room_server, const std::string& room, uint16_t port);
// The profile's password is not sent.
void post_room_update(tcp_server* room_server, const std::string& room, const room_profile_record& profile);
void post_udp_port_range(tcp_server* room_server, uint16_t low, uint16_t high);
// Nothing is posted for an empty table unless asked for (the room server then re-applies the roles).
void post_oplist_changes(tcp_server* room_server, const std::string& room, const oplist_changes& changes,
                         bool even_when_empty = false);
void post_room_stats_reset(tcp_server* room_server, const std::string& room);
void post_account_change(tcp_server* room_server, uint64_t requester, const std::string& room, uint32_t flags,
                         const std::string& new_email, const std::string& old_password,
                         const std::string& new_password);
void post_user_command(tcp_server* room_server, const std::string& room, uint32_t code, const std::string& nick);

}  // namespace pls
