/*
 * Runs a real room server with one room and lets test users log in over loopback, so media tests
 * can compare what a user received with plain strings. Adding a user sends a real login, finds the
 * new connection on the server and then performs the media part of the join directly under the
 * server lock. Reading messages first waits until the server has taken in what the users sent,
 * then reads up to a marker line. The members share the user list and the last connection id, so
 * users are added one after another.
 */
#include "server/room_server/pls_server_media_testutil.h"

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "engine/utils.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/room_media.h"

namespace pls {

namespace {

constexpr const char* sync_line = "--sync--";

// Succeeds only once some datagram comes back within 5000 ms of the connect request, so a true
// result means the port has answered.
bool connect_port(pl10_media_socket& socket, uint16_t port) {
  if (!socket.open() || !socket.send_to(port, pl10_media_socket::connect_request())) return false;
  return socket.receive(5000).has_value();
}

}  // namespace

media_room::media_room(const std::string& extra_config, bool manual_clock) : manual_clock_(manual_clock) {
  // The manual clock is set before the fixture exists, so the server starts on it and sees no jump
  // from real time.
  if (manual_clock_) clock_set_manual(start_ms, start_calendar);
  fixture_ = std::make_unique<room_server_fixture>("Lobby", "udp_port_range=0-0\ninterface=127.0.0.1\n" + extra_config);
  room_id_ = fixture_->start_room("Lobby");
}

media_room::~media_room() {
  // Clients go first, while their server still runs; real time returns last, when no server is
  // left to see the jump.
  users_.clear();
  fixture_.reset();
  if (manual_clock_) clock_set_real();
}

// Tests keep the returned reference across later calls, so users_ must not move its elements when
// it grows. After a failed connect the user comes back with cid 0.
media_user& media_room::add(const std::string& nick, const std::function<void(pls_connection&)>& tweak) {
  media_user& u = users_.emplace_back();
  u.nick = nick;
  if (!u.client.connect(fixture_->port())) return u;
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = nick;
  u.client.send(make_login(login));
  wait_until([&] {
    return server().locked([&] {
      // The new connection is looked for in room 0, where it sits until enter_room below. Ids must
      // grow: with last_cid_ 3, connection 3 is passed over and 4 is taken.
      if (const auto* queue = server().room_members(0))
        for (const auto& [cid, record] : *queue)
          if (cid > last_cid_ && record->parser) u.cid = cid;
      return u.cid != 0;
    });
  });
  last_cid_ = u.cid;
  server().locked([&] {
    pls_connection* c = server().find_connection(u.cid);
    if (!c) return;
    c->nick = nick;
    c->name_key = to_upper_ascii(nick);
    c->client_version = 160;
    c->role = 0;
    c->pro_status = pls_connection::pro_paid;
    c->capabilities = capability_default;
    // The tweak runs after the defaults and before enter_room, so it can override them in time to
    // affect the entry.
    if (tweak) tweak(*c);
    if (!server().enter_room(*c)) return;
    // The login's media steps: the room's media state, the connection's statistics, the join count and
    // the relay link.
    c->media = server().get_room_media(c->room, "Lobby");
    if (!c->media || !c->media->relay) return;
    server().set_connection_stats(c->cid, &c->media->tcp_traffic);
    server().record_join(c->room, *c->media, c->pro_status == pls_connection::pro_paid);
    // The link's registration supplies the ports that the sockets connect to further down.
    c->media_link = c->media->relay->register_link(c->cid, 1, 1, u.audio_in_port, u.audio_out_port, u.video_in_port,
                                                   server().udp_port_allocator(), &c->media->media_traffic,
                                                   c->peer_address());
    server().join_complete(*c, false, *server().find_room(c->room));
  });
  if (connect_sockets) {
    connect_port(u.audio_in, u.audio_in_port);
    connect_port(u.audio_out, u.audio_out_port);
    connect_port(u.video_in, u.video_in_port);
  }
  // Drains the join's own messages, so a test's next read starts with what happened afterwards.
  messages(u);
  return u;
}

void media_room::with(media_user& user, const std::function<void(pls_connection&)>& f) {
  server().locked([&] {
    if (pls_connection* c = server().find_connection(user.cid)) f(*c);
  });
}

std::vector<std::string> media_room::messages(media_user& user) {
  // Everything any user sent is handled first.
  for (media_user& sender : users_) {
    // Transcript lines starting with "> " are what the client sent; with 3 of them, the wait lasts
    // until the server's parser has received 3.
    size_t sent = 0;
    for (const std::string& line : sender.client.transcript())
      if (line.rfind("> ", 0) == 0) ++sent;
    wait_until([&] {
      // Stays true when the connection is no longer found, so a user who was cut off does not hold
      // up the wait.
      bool gone = true;
      uint64_t received = 0;
      with(sender, [&](pls_connection& c) {
        gone = false;
        received = c.parser ? c.parser->received() : 0;
      });
      return gone || received >= sent;
    });
  }
  // The marker is sent behind what the server already sent this user, so reading up to it yields
  // those messages and then stops.
  with(user, [](pls_connection& c) {
    if (c.parser) c.parser->send_server_text(sync_line);
  });
  std::vector<std::string> out;
  while (auto m = user.client.receive()) {
    std::string line = describe(*m);
    if (line == std::string("text ") + sync_line) return out;
    if (m->id != MESSAGE_USER_LIST && m->id != MESSAGE_USER_LIST_EX) out.push_back(line);
  }
  // Makes a comparison fail visibly when the marker never came.
  out.push_back("(no sync line)");
  return out;
}

void media_room::advance(uint64_t ms) {
  clock_advance(ms);
  fixture_->settle();
}

std::string describe(const packet& m) {
  auto text = [&](int32_t k) { return m.get_field(k).get_text(); };
  switch (m.id) {
    case MESSAGE_CHAT:
      return "text " + text(1);
    case MESSAGE_VIDEO_STREAM:
      // A nonzero port differs between runs and becomes the word "port"; 0 is kept because it
      // marks a refusal.
      return std::string("video ") + (m.get_field(0).get_u16() == 0 ? "0 " : "port ") + text(1);
    case MESSAGE_VIEWER:
      return "viewer " + std::to_string(m.get_field(0).get_u8()) + " " + text(1);
    case MESSAGE_TALKER:
      return "talker " + text(0);
    case MESSAGE_NOTICE: {
      std::string line = "notice " + text(0);
      // Field 1 counts the texts that follow from field 2 on: a count of 2 reads fields 2 and 3.
      uint32_t count = m.get_field(1).get_u32();
      for (uint32_t k = 0; k < count; ++k) line += " " + text(2 + static_cast<int32_t>(k));
      return line;
    }
    case MESSAGE_VIEWERS:
      return "viewers " + std::to_string(m.get_field(0).get_u8());
    case MESSAGE_SHARED_VIDEO_STATE:
      return "shared " + std::to_string(m.get_field(0).get_u8()) + " " + text(1);
    default:
      return "message " + std::to_string(m.id);
  }
}

}  // namespace pls
