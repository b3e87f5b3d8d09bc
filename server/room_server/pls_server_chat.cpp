// Chat lines and stickers of the users: the length rule, the room password typed as a line, the flood,
// disable, paid-client and moderator rules, and the delivery to the room.
#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/password_hash.h"
#include "engine/utils.h"
#include "server/relay/udp_server.h"
#include "server/room_server/chat_rules.h"
#include "server/room_server/markup.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

constexpr const char* password_failed = "Incorrect password entered more than 3 times";
constexpr const char* paid_client_only = "This room requires Pelorin Pro to chat.";
constexpr const char* moderator_mode_on =
    "<b>Moderator mode is on.</b>  Only operators and friends can send chat in this room.";
// Both this text and password_failed are sent to the kicked user as the reason, so clients see any
// change of wording.
constexpr const char* flood_reason = "No flood!";
constexpr uint32_t account_chat_paid_only = 0x01;
constexpr uint32_t lines_per_second = 1, bot_lines_per_second = 5;
// The sixth identical line in a row is the one that kicks.
constexpr uint32_t repeats_allowed = 4;

uint32_t now_seconds() { return static_cast<uint32_t>(calendar_now()); }

// Stops the line and tells the user when a temporary disable, the paid-client rule or the missing login
// refuses it.
bool may_speak(pls_server& server, pls_connection& c) {
  // Subtracting in int64_t matters: both times are unsigned 32-bit seconds, and an end already
  // passed would otherwise wrap to an enormous remaining time.
  if (server.is_temporarily_disabled(c)) {
    c.parser->send_server_text(string_format("You will be temporarily disabled for %s",
                                             uptime_text(int64_t{c.disabled_until} - now_seconds()).c_str()));
    return false;
  }
  if (c.account_flags & account_chat_paid_only) {
    c.parser->send_server_text(paid_client_only);
    return false;
  }
  return c.logged_in;
}

// Uses c.parser without a check, so callers test it first, as process_text and send_sticker do.
// Friends and higher roles pass, and so does a connection without a room entry.
bool moderated_out(const pls_connection& c) {
  if (c.role != ROLE_USER || !c.entry || !c.entry->moderator_mode) return false;
  c.parser->send_server_text(moderator_mode_on);
  return true;
}

}  // namespace

// A line goes through the length rule, the password gate, the per-second limit, may_speak, and
// then the command or chat path. Empty, overlong and too frequent lines are dropped without an
// answer.
void pls_server::process_text(const std::string& text, const std::string& format, pls_connection& c) {
  if (!c.parser || text.empty()) return;
  if (!is_text_length_ok(text)) return;
  if (!c.password_accepted && c.entry && c.entry->config->get_bool(config_key::password_protected_room, false)) {
    // A command that execute_command does not take falls through to the password check, so a room
    // password beginning with a slash can still be entered.
    if (text.front() == '/' && execute_command(text, c, true)) return;
    // Only a user the Central Server has verified into the room may answer the prompt: a line sent before
    // that would otherwise log in a connection nobody checked.
    if (c.room != 0 && c.parser->awaiting_password() && !c.logged_in) take_room_password(text, c);
    return;
  }
  // Counts lines per calendar second: the first sets spam_count to 1, so a user's second line
  // makes it 2 and is dropped, while a bot's sixth is its first loss. Commands count too, but
  // password attempts returned above and do not.
  if (c.entry && c.entry->config->get_bool(config_key::spam_protection, true)) {
    uint32_t now = now_seconds();
    if (c.spam_second == now) {
      uint32_t limit = c.client_kind == pls_connection::kind_bot ? bot_lines_per_second : lines_per_second;
      if (++c.spam_count > limit) return;
    } else {
      c.spam_second = now;
      c.spam_count = 1;
    }
  }
  if (!may_speak(*this, c)) return;
  if (text.front() == '/') {
    execute_command(text, c, false);
    return;
  }
  send_chat(text, format, c);
}

// Needs c.entry and c.parser, which process_text has checked. Success sets password_accepted,
// which opens the gate in process_text, and logged_in, without which may_speak refuses and
// for_each_listener passes the user over.
void pls_server::take_room_password(const std::string& text, pls_connection& c) {
  // The stored value may be a hash or a clear value from an older file; the line is never logged.
  if (password_matches(c.entry->config->get_value(config_key::room_password), text)) {
    c.password_accepted = true;
    c.logged_in = true;
    c.parser->send_server_text("Your password accepted");
    if (server_room* room = c.parser->find_room(c.room)) join_complete(c, false, *room);
    return;
  }
  ++c.password_attempts;
  // Leaving here on the last attempt keeps the subtraction below at one or more, so the unsigned
  // count of attempts left cannot reach zero or wrap.
  if (c.password_attempts >= password_attempts_allowed) {
    packet kicked(MESSAGE_KICKED);
    kicked.add(0, string_format("%s (by %s)", password_failed, server_kicker));
    c.DeliverPacket(std::move(kicked));
    c.Close();
    return;
  }
  c.parser->send_server_text(
      string_format("Incorrect password! <b>%u attempt(s) left</b>.", password_attempts_allowed - c.password_attempts));
  // Subscribers get the number of failed attempts, not the text that was typed.
  if (uses_bot_channel(c))
    c.media->channels.notify_subscriber(service_channels::notice_password, std::to_string(c.password_attempts), c.cid);
}

void pls_server::send_chat(const std::string& text, const std::string& format, pls_connection& c) {
  if (moderated_out(c)) return;
  config_file2* config = c.entry ? c.entry->config.get() : nullptr;
  // Without a config the repeat rule stays on. The first line sets the count to 0 and the sixth
  // identical one raises it to 5, above the 4 allowed. Only the text is compared, so a new format
  // does not reset the count. Operators are counted but not kicked.
  if (!config || config->get_bool(config_key::spam_protection, true)) {
    if (text != c.last_line) {
      c.last_line = text;
      c.repeat_count = 0;
    } else if (++c.repeat_count > repeats_allowed && c.role < ROLE_OPERATOR) {
      c.parser->kick(flood_reason, std::string());
      return;
    }
  }
  int breaks_allowed =
      config ? config->get_int(config_key::line_breaks_count, default_line_breaks_count) : default_line_breaks_count;
  // Comes after the repeat rule, so a line dropped here for its breaks has still become last_line.
  if (count_lines(text.c_str()) > breaks_allowed) return;
  packet line(MESSAGE_CHAT);
  line.add(0, c.nick);
  line.add(1, text);
  line.add(2, format);
  deliver_to_listeners(c, pls_connection::shared_frame_of(line));
}

void pls_server::deliver_to_listeners(pls_connection& sender, const std::shared_ptr<const std::string>& frame) {
  // One walk of the connection table for the whole room, not one search per listener.
  thread_local std::vector<uint64_t> listeners;
  listeners.clear();
  for_each_listener(sender, [&](pls_connection& m) { listeners.push_back(m.cid); });
  send_shared(frame, listeners);
}

// Visits the logged-in members of the sender's room, except the sender, those who ignore him and
// those under a disable. The visitor runs inside the walk of the member table, so it must not
// remove members; deliver_to_listeners just collects ids and sends afterwards.
void pls_server::for_each_listener(pls_connection& sender, const std::function<void(pls_connection&)>& visit) {
  const auto* members = room_members(sender.room);
  if (!members) return;
  for (const auto& [cid, m] : *members) {
    if (m == &sender || !m->logged_in || !m->parser || m->sets().ignored.count(sender.name_key)) continue;
    if (is_temporarily_disabled(*m)) continue;
    visit(*m);
  }
}

void pls_server::send_sticker(pls_connection& c, uint32_t set, uint32_t sticker) {
  if (!c.parser || !may_speak(*this, c) || moderated_out(c)) return;
  packet message(MESSAGE_STICKER);
  message.add(0, c.nick);
  message.add(1, set);
  message.add(2, sticker);
  auto frame = pls_connection::shared_frame_of(message);
  // The notice is markup, so the nick is escaped here; in the sticker message it travels as a
  // plain field.
  std::string notice = string_format(
      "<b>%s has sent a cool sticker.</b>  Visit <a>%s</a> to upgrade to the latest version of Pelorin to view it.",
      markup_escape(c.nick).c_str(), sticker_download_page);
  // Clients with the sticker capability share one prepared frame. Others get the text if
  // text_sticker_notice is set, and nothing at all if it is not.
  for_each_listener(c, [&](pls_connection& m) {
    if (m.capabilities & capability_stickers) {
      m.DeliverFrame(frame);
    } else if (m.text_sticker_notice) {
      m.parser->send_server_text(notice);
    }
  });
}

// Returns true only when a new disable was set. A user who is not logged in, has no room or is
// still disabled gives false and keeps his state.
bool pls_server::punish_user(pls_connection& u, int64_t until) {
  if (!u.logged_in) return false;
  if (u.temporarily_disabled) {
    // A running disable is not extended: with disabled_until at 1000, a call at 999 returns false
    // and one at 1000 goes on to the punish list.
    if (now_seconds() < u.disabled_until) return false;
    if (apply_punish_list(u)) return false;
  }
  server_room* room = find_room(u.room);
  if (!room) return false;
  // The same end time goes into the room's list, together with name and address, and into the
  // connection's own fields below; the two must agree.
  room->punish_list[u.cid] = punish_entry{u.name_key, u.ip_text, static_cast<uint32_t>(until)};
  u.temporarily_disabled = true;
  u.disabled_until = static_cast<uint32_t>(until);
  talk_release(u);
  // The disable is already in force here; what follows just takes down media streams.
  if (!u.media) return true;
  udp_server* relay = u.media->relay.get();
  // Nobody sees the disabled user's video any more, and he sees nobody's.
  if (relay) relay->set_audio_listener(u.cid, 1);
  // Walks a copy, so whatever remove_watched_stream does to the user's own map cannot upset the
  // loop.
  std::map<uint64_t, std::string> viewers = u.sets().viewers;
  for (const auto& [viewer_cid, viewer_key] : viewers) {
    if (relay) relay->remove_video_channel(viewer_cid, u.cid);
    if (u.parser) u.parser->send_viewer(viewer_key, false);
    remove_watched_stream(u, viewer_cid);
  }
  // The opposite direction: members whose viewers map holds this user. In both loops the id found
  // in the map is the first argument of remove_video_channel and the map's owner the second.
  if (const auto* members = room_members(u.room)) {
    for (const auto& [cid, w] : *members) {
      if (w == &u || !w->sets().viewers.count(u.cid)) continue;
      if (relay) relay->remove_video_channel(u.cid, w->cid);
      if (w->parser) w->parser->send_viewer(u.name_key, false);
      remove_watched_stream(*w, u.cid);
    }
  }
  return true;
}

}  // namespace pls
