// The room server's side of the control server's commands: port changes, the UDP range, room profiles,
// statistics resets, profile requests and actions on one user.
#include <vector>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/utils.h"
#include "server/control/room_server_commands.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/server_manager.h"

namespace pls {

// Carries out command packets by changing rooms, traffic records, the UDP port allocator or a
// user's connection. A handler that names a room turns the name into an id through room_id(),
// where 0 stands for no room, and then works on the room itself or asks its central client. When a
// profile command finds no client, or the client refuses, the handler answers the control server
// itself through notification, so the command does not end in silence. The pointers notification,
// udp_ports and a room's central may each be null and are tested before use.
void pls_server::move_room_port(server_room& room, uint16_t port) {
  LOG_CHANNEL(LOG_MAIN, room.entry->name.c_str(), "Updating port %d -> %d", room.central_port, port);
  room.central_port = port;
  if (room.central) room.central->update_port(port);
}

// An empty room name changes the main port, and the rooms on it follow. With the main port going
// from 5000 to 5001, a room on 5000 moves and one on 4000 stays, while a room without a client is
// stopped whichever port it had.
void pls_server::change_port(const packet& command) {
  uint16_t port = command.get_field(room_command_field::port_change::port).get_u16();
  std::string name = command.get_field(room_command_field::port_change::room).get_string();
  // Rooms that cannot announce a new port are stopped, in room-id order.
  std::vector<int32_t> unannounced;
  if (name.empty()) {
    // Without this return, repeating the current port would still stop the rooms that have no
    // client.
    if (port == main_port) return;
    for (auto& [id, room] : rooms_) {
      if (!room.central) {
        unannounced.push_back(id);
      } else if (room.central_port == main_port) {
        move_room_port(room, port);
      }
    }
    // Replaced only after the loop, which compares each room with the old main port.
    main_port = port;
  } else if (int32_t id = room_id(name)) {
    server_room& room = rooms_.at(id);
    if (!room.central) {
      unannounced.push_back(id);
    } else if (room.central_port != port) {
      move_room_port(room, port);
    }
  }
  // Stopping waits until the walk over rooms_ has ended. Each id is looked up again, so a room
  // gone by its turn is skipped.
  for (int32_t id : unannounced) {
    server_room* room = find_room(id);
    if (!room) continue;
    // Sent before stop_room(), while the room's name and requester can still be read.
    if (notification) notification->room_start_result(room->entry->name, room->requester, 1, 0);
    stop_room(id);
  }
}

void pls_server::set_udp_range(const packet& command) {
  namespace field = room_command_field::udp_range;
  if (udp_ports)
    udp_ports->set_range(command.get_field(field::first).get_u16(), command.get_field(field::last).get_u16());
}

void pls_server::send_room_profile(const packet& command) {
  namespace field = room_command_field::profile;
  std::string name = command.get_field(room_command_field::room).get_string();
  server_room* room = find_room(room_id(name));
  // A client that is not signed on refuses, and the control server learns the profile did not go out.
  if (room && room->central &&
      room->central->update_room_info(
          command.get_field(field::extensions).get_u32(), command.get_field(field::email).get_string(),
          command.get_field(field::homepage).get_string(), command.get_field(field::country_code).get_string(),
          command.get_field(field::comment).get_string()))
    return;
  // Reached for an unknown room, a room without a client and a refusal alike. The name goes back
  // as the command spelled it.
  if (notification) notification->room_profile_changed(name);
}

void pls_server::request_profile_change(const packet& command) {
  namespace field = room_command_field::account_change;
  std::string name = command.get_field(room_command_field::room).get_string();
  uint64_t key = command.get_field(field::requester).get_u64();
  server_room* room = find_room(room_id(name));
  // The Central Server's answer reaches the control server later.
  if (room && room->central &&
      room->central->request_account_change(
          key, command.get_field(field::flags).get_u32(), command.get_field(field::new_email).get_string(),
          command.get_field(field::old_password).get_string(), command.get_field(field::new_password).get_string()))
    return;
  // The key is the one the command brought, so the control server can match this answer to its
  // request.
  if (notification) notification->room_profile_result(name, key, 0);
}

void pls_server::reset_room_statistics(const packet& command) {
  int32_t id = room_id(command.get_field(room_command_field::room).get_string());
  server_room* room = find_room(id);
  auto media = room_medias.find(id);
  // A room without a media record has nothing to reset, and no report goes out for it.
  if (!room || media == room_medias.end()) return;
  room_media& m = *media->second;
  m.tcp_traffic.reset();
  m.media_traffic.reset();
  m.rate_in = m.rate_out = m.peak_rate_in = m.peak_rate_out = 0;
  m.last_total_in = m.last_total_out = 0;
  m.reported_tcp_in = m.reported_tcp_out = m.reported_media_in = m.reported_media_out = 0;
  m.paid_joins = m.other_joins = 0;
  m.peak_users = 0;
  m.peak_users_time = static_cast<uint32_t>(calendar_now());
  // Every entry of the record is zero now.
  if (notification) notification->room_statistics_changed(&m.name, room->requester, statistics_record{});
}

void pls_server::process_user_command(const packet& command) {
  int32_t id = room_id(command.get_field(user_command_field::room).get_string());
  if (id == 0) return;
  // Only the first connection of that nick in cid order is acted on.
  pls_connection* target = first_logged_in(id, command.get_field(user_command_field::nick).get_string());
  if (!target || !target->parser) return;
  // Other codes are accepted and have no effect.
  if (command.get_field(user_command_field::code).get_u32() == user_command_disconnect)
    target->parser->kick(std::string(), std::string());
}

}  // namespace pls
