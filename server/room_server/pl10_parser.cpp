/*
 * Routes a client's messages to their handlers and builds the packets that go back to that client:
 * keep-alives, pictures, kicks, chat lines, topics and user lists. Receive is the entry for
 * messages, on_key_made for a key made later and on_timer for the passing of time; they share the
 * connection record and the login flags. A connection ends in one of two ways: close() files a
 * request with the server, while disconnect_with_text and the kicks hand over a last packet and
 * then call Close themselves. A handler that gets null from find_room must simply return, because
 * the close has been requested by then.
 */
#include "server/room_server/pl10_parser.h"

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "server/relay/udp_server.h"
#include "server/room_server/chat_rules.h"
#include "server/room_server/markup.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/room_server/service_channels.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/picture_cache.h"
#include "server/rooms/server_manager.h"

namespace pls {

PL10_parser::PL10_parser(pls_server& server, pls_connection& connection) : server_(server), connection_(connection) {
  rsa_key_pool::made_key made;
  if (server.connection_keys().take_ready(made)) {
    // Both halves are needed: the key deciphers CLIENT_INFO, and send_key writes the sealed
    // payload without checking it again.
    if (!made.key || made.sealed.data.empty()) throw key_failure;
    key_ = std::move(made.key);
    sealed_key_ = std::move(made.sealed);
    return;
  }
  // None ready (a burst of logins drained the pool): a key maker makes it while the work thread goes on
  // with other connections, and LOGIN is answered when it comes.
  key_requested_ = true;
  // The callback holds the server and the cid instead of this parser, which may be deleted before
  // the key is made.
  pls_server* owner = &server;
  uint64_t cid = connection.cid;
  server.connection_keys().make_later(
      [owner, cid](rsa_key_pool::made_key&& key) { owner->deliver_connection_key(cid, std::move(key)); });
}

void PL10_parser::on_key_made(rsa_key_pool::made_key&& made) {
  // Clearing the flag lets one delivery count; a key that was not asked for is dropped.
  if (!key_requested_) return;
  key_requested_ = false;
  pls_connection& c = connection_;
  if (!made.key || made.sealed.data.empty()) {
    LOG(LOG_CONNECTIONS, "Refusing connection cid %s - %s", cid_text(c.cid).c_str(), key_failure);
    close();
    return;
  }
  // LOGIN was refused meanwhile (the connection is on its way out), or the user is in already: no key.
  if (!key_wanted_ || c.logged_in || c.admission_room == 0) return;
  key_wanted_ = false;
  key_ = std::move(made.key);
  sealed_key_ = std::move(made.sealed);
  // The room may have been stopped while the key was being made, so it is looked up again before
  // the client gets an answer.
  if (!server_.find_room(c.admission_room)) {
    disconnect_with_text("This room is not longer available.", 0);
    return;
  }
  send_key();
}

void PL10_parser::Receive(const packet& message) {
  // Counted before the switch, so refused and unknown messages are included.
  ++received_;
  last_id_ = message.id;
  switch (message.id) {
    case PACKET_TYPE_LOGIN: on_login(message); return;
    case PACKET_TYPE_AGREEMENT: on_agreement(); return;
    case PACKET_TYPE_CLIENT_INFO: on_client_info(message); return;
    case PACKET_TYPE_QUIT: close(); return;
    // Sets back what on_timer counts up, so one ping clears several unanswered keep-alives.
    case PACKET_TYPE_PING: unanswered_pings_ = 0; return;
    case PACKET_TYPE_TEXT:
      // The client's format string passes clamp_line_format first; process_text does not get it
      // raw.
      server_.process_text(message.get_field(0).get_string(), clamp_line_format(message.get_field(1).get_string()),
                           connection_);
      return;
    case PACKET_TYPE_STICKER: on_sticker(message); return;
    case PACKET_TYPE_IMAGE_REQUEST: on_image_request(message); return;
    case PACKET_TYPE_PICTURE_REQUEST: on_picture_request(message); return;
    case PACKET_TYPE_YOUTUBE:
      if (connection_.logged_in && (connection_.capabilities & capability_shared_video))
        server_.shared_video_request(message, connection_);
      return;
    default:
      // The status messages are tried first, then media. A message that neither takes is ignored
      // and the connection stays open.
      if (!receive_status(message)) receive_media(message);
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
  // kick and kick_and_close clear logged_in after announcing the quit, so a kicked user's
  // departure is not announced a second time here.
  if (connection_.logged_in) server_.announce_quit(connection_, false);
  if (connection_.room != 0 && uses_bot_channel(connection_))
    connection_.media->channels.unsubscribe(service_channels::bot_channel, connection_.cid, false);
  // Done whatever logged_in says: a user still at the agreement or password prompt has media ports
  // already.
  leave_media();
}

void PL10_parser::on_timer(int64_t) {
  pls_connection& c = connection_;
  // The login deadline is the room server's: it closes every connection whose user is not verified in time.
  if (++timer_ticks_ < ticks_per_keep_alive) return;
  // Every second call gets here, so with a call every 30 s a keep-alive goes out about once a
  // minute.
  timer_ticks_ = 0;
  // Until the key has gone out the client is not expected to answer anything, so silence is not
  // counted against it.
  if (!key_sent_) return;
  // Passes that find 0, 1 or 2 unanswered send another keep-alive; the pass that finds 3 drops the
  // user. A silent client therefore goes about three minutes after the first keep-alive.
  if (unanswered_pings_ < keep_alives_unanswered) {
    c.DeliverPacket(packet(MESSAGE_KEEP_ALIVE));
    ++unanswered_pings_;
    return;
  }
  LOG(LOG_CONNECTIONS, "Server: user disconnected for ping timeout %s (%s:%d)", cid_text(c.cid).c_str(),
      c.ip_text.c_str(), c.peer_port());
  close();
}

void PL10_parser::on_sticker(const packet& message) {
  pls_connection& c = connection_;
  if (!c.logged_in || !(c.capabilities & capability_stickers)) return;
  auto now = static_cast<uint32_t>(calendar_now());
  // With the last sticker at second 100, one at 102 is dropped and one at 103 passes. The
  // subtraction is unsigned, so a clock set back gives a huge difference and does not block the
  // user.
  if (now - c.last_sticker_time < sticker_interval_s) return;
  if (!find_room(c.room)) return;
  uint32_t set = message.get_field(0).get_u32();
  uint32_t sticker = message.get_field(1).get_u32();
  LOG(LOG_MAIN, "sticker delivery: set hash: %u, sticker %u", set, sticker);
  const auto& sets = c.sets().sticker_sets;
  auto it = sets.find(set);
  // A user may send just the stickers the Central Server's answer listed for them, as filed by
  // take_sticker_sets.
  if (it == sets.end() || !it->second.count(sticker)) return;
  // Set after the checks, so a refused sticker does not start a new waiting time.
  c.last_sticker_time = now;
  server_.send_sticker(c, set, sticker);
}

void PL10_parser::on_image_request(const packet& message) {
  if (!find_room(connection_.room)) return;
  uint32_t id = message.get_field(0).get_u32();
  picture_cache* pictures = server_.picture_store();
  if (pictures && pictures->has_image(id)) {
    server_.answer_picture(connection_, id, true);
  } else {
    // The client is told at once that there is no picture; unlike on_picture_request, this path
    // does not wait for one to arrive.
    send_image(false, id, std::string());
  }
}

void PL10_parser::on_picture_request(const packet& message) {
  pls_connection& c = connection_;
  if (!c.logged_in || !find_room(c.room)) return;
  uint32_t id = message.get_field(0).get_u32();
  picture_cache* pictures = server_.picture_store();
  if (pictures && pictures->has_image(id)) {
    server_.answer_picture(c, id, false);
    return;
  }
  if (pictures && pictures->add_waiter(id, c.cid, pls_server::picture_request_waiters) == picture_cache::done)
    return;  // the picture follows when it arrives
  // Reached without a picture store or when the request could not be filed as a waiter, so the
  // client still gets an answer.
  server_.send_missing_picture(c, id);
}

void PL10_parser::send_image(bool found, uint32_t id, const std::string& data) {
  LOG_CHANNEL(LOG_DEBUG, "gift_test", "sending image to client. hash: %d, size: %d", static_cast<int>(id),
              static_cast<int>(data.size()));
  packet p(MESSAGE_IMAGE);
  // Field 0 tells the client whether to use the data; id and data are added in either case.
  p.add(0, static_cast<uint8_t>(found && !data.empty() ? 1 : 0));
  p.add(1, id);
  p.add(2, data);
  connection_.DeliverPacket(std::move(p));
}

// The shared half of both kicks. It leaves logged_in set and the connection open, so the caller
// must clear the flag and call Close after a true result.
bool PL10_parser::kicked(const std::string& reason, const std::string& kicker_text) {
  pls_connection& c = connection_;
  if (!c.logged_in) return false;
  if (c.talking) server_.talk_release(c);
  packet message(MESSAGE_KICKED);
  // The text is markup, and reason and kicker go in as given: the callers escape what comes from
  // users. An empty reason yields "You were kicked (by ...)".
  message.add(0, string_format("%s (by %s)", reason.empty() ? "You were kicked" : reason.c_str(), kicker_text.c_str()));
  c.DeliverPacket(std::move(message));
  server_.announce_quit(c, true);
  return true;
}

void PL10_parser::kick(const std::string& reason, const std::string& kicker) {
  // An empty kicker stands for the server. The escaped name serves both the user's message and the
  // line to the room.
  std::string by = markup_escape(kicker.empty() ? std::string(pls_server::server_kicker) : kicker);
  std::string escaped = markup_escape(reason);
  if (!kicked(escaped, by)) return;
  std::string line = by + " kicked " + markup_escape(connection_.nick);
  if (!reason.empty()) line += " for \"" + escaped + "\"";
  server_.send_room_text(connection_.room, line);
  // Cleared before Close so that leave_room does not announce the quit again.
  connection_.logged_in = false;
  connection_.Close();
}

void PL10_parser::kick_and_close(const std::string& reason) {
  if (!kicked(markup_escape(reason), pls_server::server_kicker)) return;
  connection_.logged_in = false;
  connection_.Close();
}

server_room* PL10_parser::find_room(int32_t room_id) {
  if (server_room* room = server_.find_room(room_id)) return room;
  LOG(LOG_DEBUG, "parser 0x01: disconnecting user from closed room");
  close();
  return nullptr;
}

// Callers go on using the connection after this (on_login still writes a log line), so the request
// must not delete the parser on the spot.
void PL10_parser::close() { server_.send_close_request(connection_.cid, 1); }

// The pointer goes into the entry's name, so use it at once and do not keep it.
const char* PL10_parser::channel() const { return connection_.entry ? connection_.entry->name.c_str() : ""; }

bool PL10_parser::talk_controls_disabled() const {
  if (!connection_.entry) return false;
  config_file2* config = connection_.entry->config.get();
  return config->get_bool(config_key::deaf_room_cache, false) ||
         config->get_bool(config_key::disable_talk_controls, false);
}

std::string PL10_parser::motd_text() const {
  if (!connection_.entry) return std::string();
  std::string motd = connection_.entry->config->get_value(config_key::motd);
  // The limit counts bytes, not characters; a text of exactly 16000 bytes still passes.
  return motd.size() > max_motd_bytes ? std::string(too_long_motd) : motd;
}

void PL10_parser::disconnect_with_text(const std::string& text, uint8_t flag) {
  packet p(MESSAGE_DISCONNECT);
  p.add(0, text);
  p.add(1, flag);
  connection_.DeliverPacket(std::move(p));
  connection_.Close();
}

// A line from the server is an ordinary chat message with an empty nick and an empty format.
void PL10_parser::send_server_text(const std::string& text) { send_chat_line(std::string(), text, std::string()); }

packet PL10_parser::chat_line_message(const std::string& nick, const std::string& text, const std::string& format) {
  packet p(MESSAGE_CHAT);
  p.add(0, nick);
  p.add(1, text);
  p.add(2, format);
  return p;
}

void PL10_parser::send_chat_line(const std::string& nick, const std::string& text, const std::string& format) {
  connection_.DeliverPacket(chat_line_message(nick, text, format));
}

void PL10_parser::send_topic(const std::string& topic) {
  packet p(MESSAGE_TOPIC);
  // An empty topic goes out as a lone 0, without field 1.
  p.add(0, static_cast<uint8_t>(topic.empty() ? 0 : 1));
  if (!topic.empty()) p.add(1, topic);
  connection_.DeliverPacket(std::move(p));
}

// Rests on client_version, which arrives with CLIENT_INFO, so the answer means little before that.
bool PL10_parser::wants_extended_list() const { return connection_.client_version >= client_version_extended_list; }

packet PL10_parser::user_info_message(const pls_connection& user) const {
  bool extended = wants_extended_list();
  packet p(extended ? MESSAGE_USER_LIST_EX : MESSAGE_USER_LIST);
  // A single user is sent as a list with a count of 1, under the same message id as the whole
  // list.
  p.add(0, uint32_t{1});
  if (extended) {
    p.add(1, write_entry33(user.user_entry(&connection_, true), true));
  } else {
    write_entry32(p, 1, user.user_entry(&connection_, false));
  }
  return p;
}

int PL10_parser::user_info_variant(const pls_connection& user) const {
  // Gives 0 to 3: an extended client that ignores the user gets 2 + 1 = 3. Anything new that
  // changes user_info_message's bytes per recipient must be added here and to user_info_variants,
  // or clients would share the wrong bytes.
  return (wants_extended_list() ? 2 : 0) + (connection_.sets().ignored.count(user.name_key) ? 1 : 0);
}

void PL10_parser::send_user_info(const pls_connection& user) { connection_.DeliverPacket(user_info_message(user)); }

packet PL10_parser::user_left_message(const pls_connection& user) {
  packet p(MESSAGE_USER_LEFT);
  p.add(0, uint32_t{1});
  p.add(1, user.nick);
  p.add(2, uint32_t{0});
  p.add(3, uint8_t{0});
  return p;
}

pls_connection::list_entry_form PL10_parser::list_form() const {
  using form = pls_connection::list_entry_form;
  // Older clients get the short form even if they claim the gifts capability.
  if (!wants_extended_list()) return form::entry32;
  return (connection_.capabilities & capability_gifts) ? form::entry33_gifts : form::entry33;
}

bool PL10_parser::append_user_list(std::string& bytes, const std::map<uint64_t, pls_connection*>& members,
                                   const pls_connection& recipient, pls_connection::list_entry_form form) {
  // One entry per user of the room: each user's kept bytes appended in place into the frame, not built
  // as a packet of packets.
  thread_local size_t entry_bytes = 64;  // an entry's size in the last list, to reserve ahead
  bytes.reserve(bytes.size() + 64 + members.size() * entry_bytes);
  bool extended = form != pls_connection::list_entry_form::entry32;
  size_t start = pls_connection::open_frame(bytes, extended ? MESSAGE_USER_LIST_EX : MESSAGE_USER_LIST);
  size_t count_at = bytes.size();
  // A placeholder: the count is known after the loop, since members who are not logged in or have
  // no parser are skipped.
  append_indexed_field(bytes, uint32_t{0});
  size_t entries_at = bytes.size();
  uint32_t count = 0;
  for (const auto& [cid, user] : members) {
    if (!user->logged_in || !user->parser) continue;
    user->append_list_entry(bytes, recipient, form);
    ++count;
  }
  if (count == 0) {
    // Cuts back to where the frame began, so whatever the buffer held before stays intact.
    bytes.resize(start);
    return false;
  }
  // Rounded up so the next reserve suffices for a like list: 1000 bytes for 3 users give 334, and
  // 3 times 334 is 1002.
  entry_bytes = (bytes.size() - entries_at) / count + 1;
  // The count's value starts four bytes into its field.
  pls_connection::put_u32_at(bytes, count_at + 4, count);
  pls_connection::close_frame(bytes, start);
  return true;
}

void PL10_parser::send_user_list() {
  const auto* members = server_.room_members(connection_.room);
  if (!members) return;
  // Written straight into what the connection is being sent at once (a login's answers), else into a
  // buffer kept from list to list (work thread only), so a room filling up does not grow and fault in a
  // fresh one for every join.
  thread_local std::string kept;
  std::string* gathered = connection_.gathering_buffer();
  std::string& frame = gathered ? *gathered : kept;
  if (!gathered) frame.clear();
  // The append must stay left of the &&, since it has to run for a gathered frame too; that one
  // goes out with the rest of the gathered bytes.
  if (append_user_list(frame, *members, connection_, list_form()) && !gathered) connection_.DeliverFramed(frame);
}

}  // namespace pls
