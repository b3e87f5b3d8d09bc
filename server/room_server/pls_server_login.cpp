// What the login road needs from the room server: the Central Server's check results, the room's media
// state, pictures of a verified user, the punish list and the room password.
#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/password_hash.h"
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

namespace {

constexpr const char* password_failed = "Incorrect password entered more than 3 times";

}  // namespace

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

void pls_server::process_text(const std::string& text, const std::string&, pls_connection& c) {
  if (!c.parser || text.empty()) return;
  if (c.password_accepted || !c.entry || !c.entry->config->get_bool("password_protected_room", false)) {
    // Chat lines of users in the room are delivered here once chat is built.
    return;
  }
  // Only a user the Central Server has verified into the room may answer the prompt: a line sent before
  // that would otherwise log in a connection nobody checked.
  if (c.room == 0 || !c.parser->awaiting_password()) return;
  // The stored value may be a hash or a clear value from an older file; never logged.
  if (password_matches(c.entry->config->get_value("room_password"), text)) {
    c.password_accepted = true;
    c.logged_in = true;
    c.parser->send_server_text("Your password accepted");
    if (server_room* room = c.parser->find_room(c.room)) join_complete(c, false, *room);
    return;
  }
  ++c.password_attempts;
  if (c.password_attempts >= password_attempts_allowed) {
    packet kicked(MESSAGE_KICKED);
    kicked.add(0, string_format("%s (by %s)", password_failed, server_kicker));
    c.DeliverPacket(std::move(kicked));
    c.Close();
    return;
  }
  c.parser->send_server_text(
      string_format("Incorrect password! <b>%u attempt(s) left</b>.", password_attempts_allowed - c.password_attempts));
}

}  // namespace pls
