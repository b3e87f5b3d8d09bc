#include "server/testing/pls_server_media_testutil.h"

#include <gtest/gtest.h>

#include <utility>

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "engine/utils.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/room_media.h"

namespace pls {

namespace {

constexpr const char* sync_line = "--sync--";

// Connects a client socket to a relay port. Loopback loses no datagram, so one request is enough; a
// loaded machine may take long to serve it.
bool connect_port(pl10_media_socket& socket, uint16_t port) {
  if (!socket.open() || !socket.send_to(port, pl10_media_socket::connect_request())) return false;
  return socket.receive(media_room::arrival_ms).has_value();
}

}  // namespace

media_room::media_room(const std::string& extra_config, bool manual_clock) : manual_clock_(manual_clock) {
  if (manual_clock_) clock_set_manual(start_ms, start_calendar);
  fixture_ = std::make_unique<room_server_fixture>("Lobby", "interface=127.0.0.1\n" + extra_config);
  // The configuration takes no range that starts below port 1, so the relay would bind from the default
  // range's first port, like every other room server started beside this one (other tests' included):
  // once those hold the ports it tries, a user's port fails to open. Port 0 lets the system pick a free one.
  fixture_->server().udp_port_allocator()->set_range(0, 0);
  room_id_ = fixture_->start_room("Lobby");
}

media_room::~media_room() {
  users_.clear();
  fixture_.reset();
  if (manual_clock_) clock_set_real();
}

media_user& media_room::add(const std::string& nick, const std::function<void(pls_connection&)>& tweak) {
  media_user& u = users_.emplace_back();
  u.nick = nick;
  // The whole login road: LOGIN, the key, CLIENT_INFO as a paid client, the Central Server's check, the
  // room's media state and relay link (message 12 carries the ports), the join.
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = nick;
  login.wants_video = 1;
  pl10_client_claims claims;
  claims.paid = true;
  // Each step says when it fails: a user half added would only show later as a port without a key or a
  // datagram that never came.
  if (!fixture_->log_in(u.client, login, claims)) {
    ADD_FAILURE() << nick << ": the login road did not end";
    return u;
  }
  auto ports = u.client.wait_for(MESSAGE_MEDIA_PORTS);
  if (!ports) {
    ADD_FAILURE() << nick << ": no media ports";
    return u;
  }
  u.audio_in_port = ports->get_field(0).get_u16();
  u.audio_out_port = ports->get_field(1).get_u16();
  u.video_in_port = ports->get_field(2).get_u16();
  // A paid client asking for video gets all three ports; a port that failed to open would only show later.
  if (u.audio_in_port == 0 || u.audio_out_port == 0 || u.video_in_port == 0)
    ADD_FAILURE() << nick << ": the relay opened ports " << u.audio_in_port << ", " << u.audio_out_port << ", "
                  << u.video_in_port;
  u.cid = fixture_->wait_for_member(room_id_, nick);
  if (u.cid == 0) {
    ADD_FAILURE() << nick << ": never joined the room";
    return u;
  }
  if (tweak) with(u, tweak);
  if (connect_sockets) {
    for (auto [socket, port] : {std::pair{&u.audio_in, u.audio_in_port}, std::pair{&u.audio_out, u.audio_out_port},
                                std::pair{&u.video_in, u.video_in_port}})
      if (port != 0 && !connect_port(*socket, port))
        ADD_FAILURE() << nick << ": relay port " << port << " never answered";
    // The relay reports the connected input ports to the room server, which announces them: that happens
    // here, before the test goes on, and not in the middle of what the test watches.
    bool audio = u.audio_in_port != 0, video = u.video_in_port != 0;
    if (!wait_until([&] {
          bool reported = false;
          with(u, [&](pls_connection& c) {
            reported = (!audio || c.audio_in_connected) && (!video || c.video_in_connected);
          });
          return reported;
        }))
      ADD_FAILURE() << nick << ": the relay's connect events never reached the room server";
  }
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
    size_t sent = 0;
    for (const std::string& line : sender.client.transcript())
      if (line.rfind("> ", 0) == 0) ++sent;
    wait_until([&] {
      bool gone = true;
      uint64_t received = 0;
      with(sender, [&](pls_connection& c) {
        gone = false;
        received = c.parser ? c.parser->received() : 0;
      });
      return gone || received >= sent;
    });
  }
  with(user, [](pls_connection& c) {
    if (c.parser) c.parser->send_server_text(sync_line);
  });
  std::vector<std::string> out;
  while (auto m = user.client.receive()) {
    std::string line = describe(*m);
    if (line == std::string("text ") + sync_line) return out;
    if (m->id != MESSAGE_USER_LIST && m->id != MESSAGE_USER_LIST_EX) out.push_back(line);
  }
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
    case MESSAGE_CHAT: return "text " + text(1);
    case MESSAGE_VIDEO_STREAM:
      return std::string("video ") + (m.get_field(0).get_u16() == 0 ? "0 " : "port ") + text(1);
    case MESSAGE_VIEWER: return "viewer " + std::to_string(m.get_field(0).get_u8()) + " " + text(1);
    case MESSAGE_TALKER: return "talker " + text(0);
    case MESSAGE_NOTICE: {
      std::string line = "notice " + text(0);
      uint32_t count = m.get_field(1).get_u32();
      for (uint32_t k = 0; k < count; ++k) line += " " + text(2 + static_cast<int32_t>(k));
      return line;
    }
    case MESSAGE_VIEWERS: return "viewers " + std::to_string(m.get_field(0).get_u8());
    case MESSAGE_SHARED_VIDEO_STATE: return "shared " + std::to_string(m.get_field(0).get_u8()) + " " + text(1);
    default: return "message " + std::to_string(m.id);
  }
}

}  // namespace pls
