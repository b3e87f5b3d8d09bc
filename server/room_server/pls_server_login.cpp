// What the login road needs from the room server: the Central Server's check results, the room's media
// state, pictures of a verified user, the punish list and the room password.
#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/password_hash.h"
#include "engine/utils.h"
#include "server/central/central_events.h"
#include "server/relay/udp_server.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/rooms/picture_cache.h"
#include "server/rooms/server_manager.h"

namespace pls {

void pls_server::on_user_check_result(int32_t room_id, const packet& message) {
  if (!find_room(room_id)) return;
  uint64_t cid = message.get_field(user_check::cid).get_u64();
  // A user under check waits in the incoming queue; only the Central Server of the room he asked for may
  // answer for him.
  const auto* queue = room_members(0);
  if (!queue) return;
  auto it = queue->find(cid);
  if (it == queue->end()) return;
  pls_connection* c = it->second;
  if (c->admission_room != room_id || !c->parser) return;
  held_writes held(*this, cid);
  c->parser->on_user_verified(message);
}

}  // namespace pls
