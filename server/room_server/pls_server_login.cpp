// What the login road needs from the room server: the Central Server's check results, the room's media
// state, pictures of a verified user and the punish list.
#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "server/central/central_events.h"
#include "server/main/relay/udp_server.h"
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
  c->parser->on_user_verified(message);
}

room_media* pls_server::get_room_media(int32_t room_id, const std::string& room_name) {
  auto it = room_medias.find(room_id);
  if (it != room_medias.end()) {
    ++it->second->users;
    return it->second.get();
  }
  try {
    auto media = std::make_unique<room_media>();
    media->name = room_name;
    std::string interface_value = rooms_manager ? rooms_manager->global_config()->get_value("interface") : "";
    media->relay = std::make_unique<udp_server>(this, room_id, interface_value);
    if (!media->relay->start()) media->relay.reset();
    media->users = 1;
    room_media* made = media.get();
    room_medias.emplace(room_id, std::move(media));
    return made;
  } catch (...) {
    return nullptr;
  }
}

void pls_server::release_room_media(int32_t room_id) {
  auto it = room_medias.find(room_id);
  if (it == room_medias.end()) return;
  if (--it->second->users < 0) it->second->users = 0;
  if (it->second->stopping && it->second->users == 0) room_medias.erase(it);
}

void pls_server::request_pictures(server_room& room, int32_t room_id, const std::set<uint32_t>& ids) {
  if (!pictures || !room.central) return;
  for (uint32_t id : ids) {
    if (pictures->has_image(id)) continue;
    if (pictures->add_request(id, static_cast<uint32_t>(room_id), picture_request_waiters) == picture_cache::added)
      room.central->request_gift_image(id, std::string());
  }
}

bool pls_server::apply_punish_list(pls_connection& c) {
  std::string name = to_upper_ascii(c.nick.empty() ? c.login_name : c.nick);
  server_room* room = find_room(c.admission_room != 0 ? c.admission_room : c.room);
  if (!room) return false;
  auto now = static_cast<uint32_t>(calendar_now());
  bool disabled = false;
  // Expired entries are cleared by the room's timer; here only the active ones count.
  for (const auto& [cid, entry] : room->punish_list) {
    if (entry.expiry <= now) continue;
    if (entry.name_key == name || entry.ip_text == c.ip_text) {
      c.temporarily_disabled = true;
      c.disabled_until = entry.expiry;
      disabled = true;
    }
  }
  return disabled;
}

}  // namespace pls
