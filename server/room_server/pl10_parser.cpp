#include "server/room_server/pl10_parser.h"

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "server/main/relay/udp_server.h"
#include "server/room_server/markup.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/rooms/server_manager.h"

namespace pls {

PL10_parser::PL10_parser(pls_server& server, pls_connection& connection) : server_(server), connection_(connection) {
  if (!key_.generate(connection_key_bits)) throw key_failure;
}

void PL10_parser::Receive(const packet& message) {
  ++received_;
  last_id_ = message.id;
  switch (message.id) {
    case PACKET_TYPE_LOGIN:
      on_login(message);
      return;
    case PACKET_TYPE_AGREEMENT:
      on_agreement();
      return;
    case PACKET_TYPE_CLIENT_INFO:
      on_client_info(message);
      return;
    case PACKET_TYPE_TEXT:
      server_.process_text(message.get_field(0).get_string(), std::string(), connection_);
      return;
    case PACKET_TYPE_YOUTUBE:
      if (connection_.logged_in && (connection_.capabilities & capability_shared_video))
        server_.shared_video_request(message, connection_);
      return;
    default:
      receive_media(message);
      return;
  }
}

void PL10_parser::leave_room() {
  if (connection_.admission_room != 0) {
    // The user never got past the Central Server's check: only the filed check goes.
    if (server_room* room = server_.find_room(connection_.admission_room))
      if (room->central) room->central->remove_cookie_request(connection_.cid);
    return;
  }
  if (connection_.logged_in) server_.announce_quit(connection_, false);
  leave_media();
}

server_room* PL10_parser::find_room(int32_t room_id) {
  if (server_room* room = server_.find_room(room_id)) return room;
  LOG(LOG_DEBUG, "parser 0x01: disconnecting user from closed room");
  close();
  return nullptr;
}

void PL10_parser::close() { server_.send_close_request(connection_.cid, 1); }

const char* PL10_parser::channel() const {
  return connection_.entry ? connection_.entry->name.c_str() : "";
}

bool PL10_parser::talk_controls_disabled() const {
  if (!connection_.entry) return false;
  config_file2* config = connection_.entry->config.get();
  return config->get_bool("deaf_room_cache", false) || config->get_bool("disable_talk_controls", false);
}

std::string PL10_parser::motd_text() const {
  if (!connection_.entry) return std::string();
  std::string motd = connection_.entry->config->get_value("motd");
  return motd.size() > max_motd_bytes ? std::string(too_long_motd) : motd;
}

void PL10_parser::kick(const std::string& reason, const std::string& kicker) {
  pls_connection& c = connection_;
  if (!c.logged_in) return;
  if (c.talking) server_.talk_release(c);
  std::string by = kicker.empty() ? std::string(pls_server::server_kicker) : kicker;
  packet kicked(MESSAGE_KICKED);
  kicked.add(0, string_format("%s (by %s)", markup_escape(reason.empty() ? "You were kicked" : reason).c_str(),
                              markup_escape(by).c_str()));
  c.DeliverPacket(std::move(kicked));
  server_.announce_quit(c, true);
  std::string line = markup_escape(by) + " kicked " + markup_escape(c.nick);
  if (!reason.empty()) line += " for \"" + markup_escape(reason) + "\"";
  server_.send_room_text(c.room, line);
  c.logged_in = false;
  c.Close();
}

void PL10_parser::disconnect_with_text(const std::string& text, uint8_t flag) {
  packet p(MESSAGE_DISCONNECT);
  p.add(0, text);
  p.add(1, flag);
  connection_.DeliverPacket(std::move(p));
  connection_.Close();
}

void PL10_parser::send_server_text(const std::string& text) { send_chat_line(std::string(), text, std::string()); }

void PL10_parser::send_chat_line(const std::string& nick, const std::string& text, const std::string& format) {
  packet p(MESSAGE_CHAT);
  p.add(0, nick);
  p.add(1, text);
  p.add(2, format);
  connection_.DeliverPacket(std::move(p));
}

void PL10_parser::send_topic(const std::string& topic) {
  packet p(MESSAGE_TOPIC);
  p.add(0, static_cast<uint8_t>(topic.empty() ? 0 : 1));
  if (!topic.empty()) p.add(1, topic);
  connection_.DeliverPacket(std::move(p));
}

bool PL10_parser::wants_extended_list() const {
  return connection_.client_version >= client_version_extended_list;
}

packet PL10_parser::user_info_message(const pls_connection& user) const {
  bool extended = wants_extended_list();
  packet p(extended ? MESSAGE_USER_LIST_EX : MESSAGE_USER_LIST);
  p.add(0, uint32_t{1});
  if (extended) {
    p.add(1, write_entry33(user.user_entry(&connection_, true), true));
  } else {
    write_entry32(p, 1, user.user_entry(&connection_, false));
  }
  return p;
}

int PL10_parser::user_info_variant(const pls_connection& user) const {
  return (wants_extended_list() ? 2 : 0) + (connection_.ignored.count(user.name_key) ? 1 : 0);
}

void PL10_parser::send_user_info(const pls_connection& user) { connection_.DeliverPacket(user_info_message(user)); }

void PL10_parser::send_user_left(const pls_connection& user) {
  packet p(MESSAGE_USER_LEFT);
  p.add(0, uint32_t{1});
  p.add(1, user.nick);
  p.add(2, uint32_t{0});
  p.add(3, uint8_t{0});
  connection_.DeliverPacket(std::move(p));
}

void PL10_parser::send_user_list() {
  const auto* members = server_.room_members(connection_.room);
  if (!members) return;
  bool extended = wants_extended_list();
  bool full_entries = (connection_.capabilities & capability_gifts) != 0;
  packet p(extended ? MESSAGE_USER_LIST_EX : MESSAGE_USER_LIST);
  uint32_t count = 0;
  int32_t index = 1;
  for (const auto& [cid, user] : *members) {
    if (!user->logged_in || !user->parser) continue;
    if (extended) {
      p.add(index++, write_entry33(user->user_entry(&connection_, true), full_entries));
    } else {
      write_entry32(p, index, user->user_entry(&connection_, false));
      index += pl10_entry32_fields;
    }
    ++count;
  }
  if (count == 0) return;
  p.add(0, count);
  connection_.DeliverPacket(std::move(p));
}

}  // namespace pls
