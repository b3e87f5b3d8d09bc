#pragma once
// The commands the control server queues for the room server: event 997 carries a tagged packet whose
// field 0 is the command (most name the room in field 1; a port change has its port in field 1 and the
// room in field 2, the UDP range its first and last port in fields 1 and 2), event 998 acts on one user of
// a room (field 0 room, 1 action, 2 nick). They go through the room server's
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
