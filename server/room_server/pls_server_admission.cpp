// Admission of chat clients: the accept filter, the first message that picks the room, and the join.
#include <new>
#include <vector>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/relay/udp_server.h"
#include "server/room_server/markup.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/pls_tcp_connection.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// A name with this text anywhere in it counts as no name, so its client is treated like one that
// left the field empty.
constexpr const char* no_name_marker = "host:";
// Keeps the low 15 bits of a user's flags, less the ignored flag; anything above them never
// reaches a user_record.
constexpr uint32_t user_record_flag_mask = 0x7FFF & ~static_cast<uint32_t>(user_flag_ignored);

std::string update_text() {
  return std::string(
             "\n============\nYou need to update your Pelorin Video Chat to new version to join this room.\n"
             "Please check ") +
         pls_server::client_download_page + " for current version.\n============\n";
}

// The room name of a first message; empty when the client named none.
std::string requested_room(const packet& message) {
  std::string name = message.get_field(pl10_login::room_name).get_string();
  // A name of one zero byte has size 1, so empty() would miss it and admit would look it up as a
  // real room name.
  if (name.size() == 1 && name[0] == '\0') return std::string();
  if (name.find(no_name_marker) != std::string::npos) return std::string();
  return name;
}

}  // namespace

// Returns true once the connection has a login slot, a record owned by connections_ and an entry
// in list 0 of room_connections, where users wait until enter_room moves them. The server mutex is
// held throughout.
bool pls_server::on_push_connection(tcp_connection_proto* connection) {
  std::lock_guard<ranked_mutex> lock(server_mutex);
  uint64_t cid = connection->cid;
  if (rooms_.empty()) {
    LOG(LOG_CONNECTIONS, "Room server: no active rooms, connection (cid %s) refused", cid_text(cid).c_str());
    return false;
  }
  if (connection->state != 1) {
    LOG(LOG_ERRORS, "server: unknown conn->tcp_connection_type in on_push_connection()");
    return false;
  }
  // The record belongs to this local pointer until it is moved into connections_, so the early
  // returns before that free it by themselves.
  std::unique_ptr<pls_connection> record;
  try {
    record = std::make_unique<pls_connection>(cid, connection->remote, this);
  } catch (...) {
    LOG(LOG_ERRORS, "server: catch() in on_push_connection()");
    return false;
  }
  pls_connection* c = record.get();
  // Taking a slot can push out another waiting connection. A refusal here has nothing to undo, as
  // the record is not yet in either map.
  if (!take_login_slot(*c)) return false;
  // Set before the connection is listed under 0, because check_login_deadlines compares this value
  // for every entry of that list.
  c->login_deadline_ms = clock_ms() + login_timeout_ms_;
  try {
    if (!connections_.emplace(cid, std::move(record)).second) {
      release_login_slot(*c);
      throw std::bad_alloc();
    }
  } catch (...) {
    LOG(LOG_ERRORS, "server: catch() in inserting back connection in on_push_connection()");
    return false;
  }
  try {
    room_connections[0][cid] = c;
  } catch (...) {
    // The slot is released first: erasing the entry from connections_ destroys the record that c
    // points to.
    release_login_slot(*c);
    connections_.erase(cid);
    LOG(LOG_ERRORS, "server: catch() in inserting connection in on_push_connection()");
    return false;
  }
  LOG(LOG_CONNECTIONS, "Room server: new connection (cid %s) added", cid_text(cid).c_str());
  return true;
}

// A login packet goes to admit even when a parser exists, and admit turns down a repeated one by
// its protocol_state. Other packets need both state 1 and a parser; without them the connection is
// asked to close.
void pls_server::ProcessData(const packet& message, pls_connection& c) {
  if (message.id == PACKET_TYPE_LOGIN) {
    admit(message, c);
    return;
  }
  if (c.protocol_state == 1 && c.parser) {
    c.parser->Receive(message);
    return;
  }
  send_close_request(c.cid, 1);
}

// Chooses the room and creates the parser, but does not move the user: the choice waits in
// admission_room while c stays in its present list, until enter_room is called. State goes from 0
// to 1 once, so a connection gets a single login attempt.
void pls_server::admit(const packet& message, pls_connection& c) {
  std::string cid = cid_text(c.cid);
  if (c.protocol_state != 0) {
    LOG(LOG_ERRORS, "Refusing sender->protocol_type = %d", c.protocol_state);
    send_close_request(c.cid, 1);
    return;
  }
  if (rooms_.empty()) {
    LOG(LOG_CONNECTIONS, "Refusing connection cid %s - no active rooms available", cid.c_str());
    send_close_request(c.cid, 1);
    return;
  }
  std::string name = requested_room(message);
  int32_t id = 0;
  bool default_room = name.empty();
  if (!default_room) {
    // The name is folded to upper case before the lookup, so "Lobby" and "LOBBY" reach the same
    // room, and keys of room_ids must be stored in that form to be found.
    auto it = room_ids.find(to_upper_ascii(name));
    if (it == room_ids.end()) {
      LOG(LOG_CONNECTIONS, "Refusing connection cid %s - required room not found", cid.c_str());
      send_close_request(c.cid, 1);
      return;
    }
    // The name can outlive its room. The stale entry is dropped here, so the next client asking
    // for it is told off by the lookup above instead.
    if (!rooms_.count(it->second)) {
      room_ids.erase(it);
      LOG(LOG_CONNECTIONS, "Refusing connection cid %s - required room error", cid.c_str());
      send_close_request(c.cid, 1);
      return;
    }
    id = it->second;
  } else if (rooms_.size() == 1) {
    // With a single room running there is no doubt about which one is meant, so a client that
    // named none goes there.
    id = rooms_.begin()->first;
  } else {
    // With several rooms and no name there is nothing to choose by. This is the one refusal in
    // admit that sends the client a text before closing.
    packet refusal(MESSAGE_DISCONNECT);
    refusal.add(0, update_text());
    refusal.add(1, uint8_t{0});
    c.DeliverPacket(std::move(refusal));
    c.Close();
    LOG(LOG_CONNECTIONS, "Room name is not specified for cid %s, dropping connection", cid.c_str());
    return;
  }
  server_room& room = rooms_.at(id);
  const char* channel = room.entry->name.c_str();
  if (default_room) {
    LOG_CHANNEL(LOG_CONNECTIONS, channel, "Incoming new connection to default room (cid %s) %s:%d", cid.c_str(),
                c.ip_text.c_str(), c.peer_port());
  } else {
    LOG_CHANNEL(LOG_CONNECTIONS, channel, "Incoming new connection (cid %s) %s:%d", cid.c_str(), c.ip_text.c_str(),
                c.peer_port());
  }
  c.entry = room.entry;
  c.admission_room = id;
  // Set before the parser is built and left at 1 if that fails: a second login is then refused,
  // and ProcessData tests c.parser as well because state 1 alone does not prove there is one.
  c.protocol_state = 1;
  try {
    c.parser = std::make_unique<PL10_parser>(*this, c);
  } catch (...) {
    LOG(LOG_CONNECTIONS, "Refusing connection cid %s - failed to create parser", cid.c_str());
    send_close_request(c.cid, 1);
    return;
  }
  // Only the room name has been read so far; the same login message is now the first one the new
  // parser handles.
  c.parser->Receive(message);
}

// Moves the user from the present list to the admitted room. With c.room 0 and admission_room 7,
// the cid leaves list 0, joins list 7 and admission_room returns to 0, so a second call returns
// false. It also returns false, changing nothing, if the room has gone since admit.
bool pls_server::enter_room(pls_connection& c) {
  int32_t id = c.admission_room;
  if (id == 0 || !rooms_.count(id)) return false;
  auto queue = room_connections.find(c.room);
  if (queue != room_connections.end()) {
    queue->second.erase(c.cid);
    // Empty lists are not kept, which is why code that looks up a list, such as
    // check_login_deadlines, must allow for its absence. The iterator is not used after this.
    if (queue->second.empty()) room_connections.erase(queue);
  }
  room_connections[id][c.cid] = &c;
  c.room = id;
  c.admission_room = 0;
  // Verified: the login's limits no longer apply to this user.
  release_login_slot(c);
  lift_login_limits(c.cid, rooms_.at(id).queued);
  return true;
}

// ---------------------------------------------------------------- connections not logged in

bool pls_server::take_login_slot(pls_connection& c) {
  // The table may report another cid as evicted; that connection is given up whether or not the
  // new one is admitted.
  admission_table::outcome outcome = logins_.add(c.cid, c.peer_address());
  if (outcome.evicted) give_up_login(outcome.evicted_key);
  if (!outcome.admitted) return false;
  // This flag mirrors the table: it is true only while the table holds an entry for this cid, and
  // the functions below rely on it before touching the table.
  c.login_slot = true;
  return true;
}

// Progress of a connection without a slot is ignored, as after an eviction or once enter_room has
// released it.
void pls_server::note_login_progress(pls_connection& c, admission_table::progress level) {
  if (c.login_slot) logins_.set_progress(c.cid, level);
}

// Only marks the record and asks for the close; the record stays in connections_. The request is
// sent even when no record is found for the cid.
void pls_server::give_up_login(uint64_t cid) {
  auto it = connections_.find(cid);
  if (it != connections_.end()) {
    // Its slot is gone already; the deadline check has nothing more to say about it.
    it->second->login_slot = false;
    it->second->login_expired = true;
  }
  send_close_request(cid, 1);
}

void pls_server::release_login_slot(pls_connection& c) {
  // Makes a repeated call harmless: the flag is cleared on the first one, so the table entry is
  // erased once.
  if (!c.login_slot) return;
  c.login_slot = false;
  logins_.erase(c.cid);
}

// Works on connections, the transport objects under their own lock, and not on connections_, which
// holds the user records. The transport may already be gone, and then there is nothing to lift.
void pls_server::lift_login_limits(uint64_t cid, const std::shared_ptr<std::atomic<size_t>>& room_queue) {
  auto lock = lock_connections();
  auto it = connections.find(cid);
  if (it == connections.end()) return;
  it->second->set_queue_tenant(room_queue);
  // The cast picks out the one kind of connection that has logged_in(); for others only the queue
  // tenant changes.
  if (auto* connection = dynamic_cast<pls_tcp_connection*>(it->second.get())) connection->logged_in();
}

void pls_server::check_login_deadlines(uint64_t now_ms) {
  auto queue = room_connections.find(0);
  if (queue == room_connections.end()) return;
  for (const auto& [cid, c] : queue->second) {
    // The deadline itself counts as late: with a timeout of 30000 ms, a connection added at 1000
    // is closed by a check at 31000 but not at 30999. The expired mark keeps later checks from
    // logging and closing it again.
    if (c->login_expired || now_ms < c->login_deadline_ms) continue;
    c->login_expired = true;
    LOG(LOG_CONNECTIONS, "Server: user not logged in within %llu s, disconnected %s (%s:%d)",
        static_cast<unsigned long long>(login_timeout_ms_ / 1000), cid_text(cid).c_str(), c->ip_text.c_str(),
        c->peer_port());
    send_close_request(cid, 1);
  }
}

void pls_server::log_login_refusals(uint64_t now_ms) {
  // Refusals and evictions are summed into one line per period. The first after a quiet spell is
  // logged at the next call, and those that follow wait until the period is over.
  if (!logins_.counted().any() || now_ms < next_refusal_log_ms_) return;
  const admission_table::counts counts = logins_.take_counts();
  if (counts.refused != 0)
    LOG(LOG_CONNECTIONS, "Server: %llu connections refused: too many connections not logged in (%zu waiting)",
        static_cast<unsigned long long>(counts.refused), logins_.size());
  if (counts.evicted != 0)
    LOG(LOG_CONNECTIONS,
        "Server: %llu connections not logged in closed to make room for new ones (the last from %s/24, %zu waiting)",
        static_cast<unsigned long long>(counts.evicted), ip_to_text(counts.last_evicted_network).c_str(),
        logins_.size());
  next_refusal_log_ms_ = now_ms + login_refusal_log_period_ms;
}

// Sends the newcomer the greeting, settings, topic and user list, then tells the room. Does
// nothing without a parser, which supplies several of these messages.
void pls_server::join_complete(pls_connection& c, bool send_motd, server_room& room) {
  if (!c.parser) return;
  held_writes held(*this, c.cid);
  config_file2* config = room.entry->config.get();
  auto talk_limit = static_cast<uint8_t>(config->get_int(config_key::talk_time_limit, default_talk_time_limit));
  // The client is never sent a limit of 0; a configured 0 goes out as 1.
  if (talk_limit == 0) talk_limit = 1;
  bool hyperlinks_disabled = config->get_bool(config_key::disable_hyperlinks, true);
  bool talk_controls_disabled = c.parser->talk_controls_disabled();

  if (send_motd) {
    packet motd(MESSAGE_MOTD);
    motd.add(0, uint8_t{0});
    motd.add(1, c.parser->motd_text());
    c.DeliverPacket(std::move(motd));
  }
  packet joined(MESSAGE_JOINED);
  joined.add(0, talk_limit);
  joined.add(1, static_cast<uint8_t>(hyperlinks_disabled ? 1 : 0));
  joined.add(2, static_cast<uint8_t>(talk_controls_disabled ? 1 : 0));
  // Fields 3 and 4 are added only for clients that declared shared video, so others get the
  // shorter message.
  if (c.capabilities & capability_shared_video) {
    joined.add(3, uint8_t{1});
    joined.add(4, static_cast<uint8_t>(youtube_control_role));
  }
  c.DeliverPacket(std::move(joined));
  c.parser->send_server_text(room.welcome_text);
  if (!room.topic.empty()) c.parser->send_server_text("Topic: " + markup_escape(room.topic));
  // Sent even when the topic is empty, unlike the chat line above.
  c.parser->send_topic(room.topic);
  if (config->get_bool(config_key::audio_room_cache, false)) {
    c.parser->send_server_text(
        "<b>Audio Mode On</b> - This room is optimized for high-quality audio and does not allow video.");
  }
  c.password_accepted = true;
  // From here on the join and quit notices of other users reach this one too, since those loops
  // skip members that are not logged in.
  c.logged_in = true;
  heap_trim_.note(clock_ms());
  // Only CLIENT_INFO needs the key pair, and it is refused from now on: the pair is most of what an idle
  // user would hold.
  c.parser->forget_key();
  c.parser->send_user_list();
  announce_join(c);
  if (c.capabilities & capability_shared_video) send_shared_video_state(c);
}

void pls_server::announce_join(pls_connection& c) {
  server_room* room = find_room(c.room);
  if (!room) {
    send_close_request(c.cid, 1);
    return;
  }
  room->member_keys.insert(c.name_key);
  if (room->central) room->central->SendPeople(true, c.nick);
  std::string line = "Join: <b>" + markup_escape(c.nick) + "</b>";
  if (const auto* members = room_members(c.room)) {
    // Everyone gets one of a few forms of the same entry: each is built once, and queued for all its
    // recipients in one go. A recipient's join line follows its notice, as it always has.
    std::shared_ptr<const std::string> frames[PL10_parser::user_info_variants];
    std::vector<uint64_t> recipients[PL10_parser::user_info_variants];
    std::vector<uint64_t> told;
    for (const auto& [cid, other] : *members) {
      // The newcomer is left out because join_complete has just sent it the whole user list.
      if (other == &c || !other->logged_in || !other->parser) continue;
      int variant = other->parser->user_info_variant(c);
      auto& frame = frames[variant];
      if (!frame) {
        frame = pls_connection::shared_frame_of(other->parser->user_info_message(c));
        recipients[variant].reserve(members->size());
      }
      recipients[variant].push_back(cid);
      if (other->show_join_quit) told.push_back(cid);
    }
    // A form that nobody needed has a null frame and an empty recipient list, and is passed on
    // like the rest.
    for (int k = 0; k < PL10_parser::user_info_variants; ++k) send_coalesced(frames[k], recipients[k]);
    // The join line is a notice too: it goes out with the others of the burst.
    if (!told.empty())
      send_coalesced(pls_connection::shared_frame_of(PL10_parser::chat_line_message("", line, "")), told);
  }
  record_user(c);
}

// With quiet set, only the "Quit" chat line is withheld; the user-left notice still goes to every
// logged-in member, including the leaver if still listed.
void pls_server::announce_quit(pls_connection& c, bool quiet) {
  server_room* room = find_room(c.room);
  if (!room) {
    send_close_request(c.cid, 1);
    return;
  }
  if (room->central) room->central->SendPeople(false, c.nick);
  std::string line = "Quit: <b>" + markup_escape(c.nick) + "</b>";
  record_user_left(c);
  // When the video's controller leaves, a pending stop can only come sooner. If the grace were 60
  // s, at time 1000 a deadline of 5000 would become 1060, while 1030 would stay. A deadline of 0
  // means none is set.
  if (room->stop_deadline != 0 && to_upper_ascii(room->video_controller) == c.name_key) {
    int64_t soon = calendar_now() + shared_video_pause_grace_s;
    if (soon < room->stop_deadline) room->stop_deadline = soon;
  }
  if (const auto* members = room_members(c.room)) {
    // The same notice for everyone: built once.
    auto left = pls_connection::shared_frame_of(PL10_parser::user_left_message(c));
    std::vector<uint64_t> recipients;
    std::vector<uint64_t> told;
    recipients.reserve(members->size());
    for (const auto& [cid, other] : *members) {
      if (!other->logged_in || !other->parser) continue;
      recipients.push_back(cid);
      if (other != &c && !quiet && other->show_join_quit) told.push_back(cid);
    }
    send_coalesced(left, recipients);
    if (!told.empty())
      send_coalesced(pls_connection::shared_frame_of(PL10_parser::chat_line_message("", line, "")), told);
  }
}

void pls_server::send_shared_video_state(pls_connection& c) {
  server_room* room = find_room(c.room);
  if (!room) {
    send_close_request(c.cid, 1);
    return;
  }
  // Done before the video is looked at, so that a newcomer is not sent one whose time has run out.
  expire_shared_video(*room);
  if (room->video_id.empty()) return;
  packet state(MESSAGE_SHARED_VIDEO_STATE);
  state.add(0, uint8_t{0});
  state.add(1, room->video_id);
  // The position is stored plus one, so that 0 can mean "not paused": a pause at 42 s is held as
  // 43 and sent as 42. A running video started at 1000 is sent as 90 at time 1090.
  bool paused = room->pause_position != 0;
  state.add(2, paused ? room->pause_position - 1 : static_cast<uint32_t>(calendar_now() - room->video_start));
  state.add(3, room->video_info);
  state.add(4, static_cast<uint8_t>(paused ? 1 : 0));
  state.add(5, room->video_controller);
  c.DeliverPacket(std::move(state));
}

void pls_server::record_user(const pls_connection& c) {
  server_room* room = find_room(c.room);
  if (!room) return;
  // Changes are keyed by user, so a newer one replaces an older one still waiting to be flushed.
  user_record& r = room->user_changes[c.name_key];
  r.nick = c.nick;
  r.age = c.age;
  r.flags = c.user_flags(nullptr, false) & user_record_flag_mask;
  r.value = c.gift_values[0];
}

void pls_server::record_user_left(const pls_connection& c) {
  server_room* room = find_room(c.room);
  if (!room) return;
  // A default record stands for a leave, and it overwrites a join of the same user that was still
  // waiting.
  room->user_changes[c.name_key] = user_record{};
  // A leave goes out at once with whatever else waited, rather than at the next flush: a kicked user
  // must not stay in the consoles' lists for seconds after the room told everyone.
  if (notification && room->entry)
    notification->room_user_changed(room->entry->name, room->requester, room->user_changes);
  // Cleared even when there was nobody to notify, so changes do not pile up.
  room->user_changes.clear();
}

}  // namespace pls
