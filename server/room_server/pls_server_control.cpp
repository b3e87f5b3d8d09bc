// The room server's side of the control server's commands: port changes, the UDP range, room profiles,
// statistics resets, profile requests and actions on one user.
#include <vector>

#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/utils.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/server_manager.h"

namespace pls {

void pls_server::move_room_port(server_room& room, uint16_t port) {
  LOG_CHANNEL(LOG_MAIN, room.entry->name.c_str(), "Updating port %d -> %d", room.central_port, port);
  room.central_port = port;
}

void pls_server::change_port(const packet& command) {
  uint16_t port = command.get_field(1).get_u16();
  std::string name = command.get_field(2).get_string();
  // Rooms that cannot announce a new port are stopped, in room-id order.
  std::vector<int32_t> unannounced;
  if (name.empty()) {
    if (port == main_port) return;
    for (auto& [id, room] : rooms_) {
      if (!room.central) {
        unannounced.push_back(id);
      } else if (room.central_port == main_port) {
        move_room_port(room, port);
      }
    }
    main_port = port;
  } else if (int32_t id = room_id(name)) {
    server_room& room = rooms_.at(id);
    if (!room.central) {
      unannounced.push_back(id);
    } else if (room.central_port != port) {
      move_room_port(room, port);
    }
  }
  for (int32_t id : unannounced) {
    server_room* room = find_room(id);
    if (!room) continue;
    if (notification) notification->room_start_result(room->entry->name, room->requester, 1, 0);
    stop_room(id);
  }
}

void pls_server::set_udp_range(const packet& command) {
  if (udp_ports) udp_ports->set_range(command.get_field(1).get_u16(), command.get_field(2).get_u16());
}

}  // namespace pls
