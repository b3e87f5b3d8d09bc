/*
 * Runs a live room server on loopback and plays its two outside parties, the chat clients and the
 * Central Server. An accept thread wraps each incoming socket and hands it to the server, while
 * each room's fake_central records calls in one shared state and sends verdicts back through the
 * server's event queue. Test methods post work or send bytes, then poll under the server's lock
 * until the result shows. A room has to be started before users join it, and joins must run one
 * after another.
 */
#include "server/testing/room_server_testutil.h"

#include <sys/socket.h>
#include <unistd.h>

#include "engine/net_testutil.h"
#include "engine/quiet_connection_testutil.h"
#include "engine/tcp_connection_proto.h"
#include "platform/testutil.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_tcp_connection.h"

namespace pls {

namespace {

bool write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // The close comes before the test of ok, so the file is closed after a short write too, and data
  // that fails to flush at the close counts as a failure.
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Packs a packet inside a packet: set 5 with stickers 8 and 9 becomes an inner packet with fields
// 0=5, 1=8, 2=9, whose bytes are field 0 of the outer one.
std::string sticker_sets_field(uint32_t set, const std::vector<uint32_t>& stickers) {
  packet one(0);
  one.add(0, set);
  int32_t index = 1;
  for (uint32_t sticker : stickers) one.add(index++, sticker);
  packet sets(0);
  sets.add(0, one.serialize());
  return sets.serialize();
}

packet make_user_check_result(const std::string& nick, uint64_t cid, const user_check_answer& a, uint32_t kind) {
  packet p(central_user_check_result);
  p.add(user_check::nick, nick);
  p.add(user_check::cid, cid);
  p.add(user_check::cookie_valid, static_cast<uint8_t>(a.cookie_valid ? 1 : 0));
  p.add(user_check::text_3, a.text_3);
  p.add(user_check::account_flags, a.account_flags);
  // An explicit paid_state wins; without one, kind 1 gives paid and other kinds give paid_none.
  p.add(user_check::paid_state, a.paid_state.value_or(kind == 1 ? user_check::paid : user_check::paid_none));
  p.add(user_check::attribute, a.attribute);
  p.add(user_check::age, a.age);
  // These fields carry their own number as value (field 14 holds 14), so a test can tell from a
  // value which field it was read from.
  for (int32_t k = user_check::gift_value_0; k <= 14; ++k) p.add(k, static_cast<uint32_t>(k));
  for (int32_t k = user_check::value_16; k <= user_check::user_value; ++k)
    if (k != user_check::sticker_set_id) p.add(k, static_cast<uint32_t>(k));
  p.add(user_check::sticker_set_id, a.sticker_set_id);
  // An empty set list leaves the field out rather than sending it empty.
  if (!a.sticker_sets.empty()) p.add(user_check::sticker_sets, a.sticker_sets);
  p.add(user_check::client_text, a.client_text);
  return p;
}

// The outer message names the room in field 0 and carries the result in field 1. The event itself
// has no connection id; the user's cid travels inside the result.
void post_user_check(pls_server& server, int32_t room_id, const packet& result) {
  packet outer(central_outer_message);
  outer.add(0, static_cast<uint32_t>(room_id));
  outer.add(1, result.serialize());
  server.insert_packet(outer.serialize(), traffic_stats::no_cid, EV_CENTRAL_MESSAGE, 2);
}

void fake_central::on_message(const std::string& message) {
  packet p;
  // A packet that fails to parse is logged like any other message; just the check result goes on
  // to the server.
  if (p.parse(message) && p.id == central_user_check_result) {
    server_.accept_packet(message, EV_CENTRAL_DATA, room_id_);
    return;
  }
  state_.log.push_back("message " + message);
}

bool fake_central::request_cookie_match(uint64_t cid, const std::string& nick, uint32_t kind, uint32_t address,
                                        const uint32_t cookie[4]) {
  cookie_check check;
  check.cid = cid;
  check.nick = nick;
  check.kind = kind;
  check.address = address;
  for (int k = 0; k < 4; ++k) check.cookie[k] = cookie[k];
  state_.checks.push_back(check);
  state_.log.push_back("check " + nick);
  // The check is filed and logged before this refusal, so a test still sees the attempt, but no
  // answer follows.
  if (!state_.signed_on) return false;
  if (state_.answer_at_once) {
    auto it = state_.answers.find(nick);
    post_user_check(
        server_, room_id_,
        make_user_check_result(nick, cid, it != state_.answers.end() ? it->second : state_.default_answer, kind));
  }
  return true;
}

// Builds the answer under the lock, because the work thread also touches checks and answers, and
// posts it after the lock is released. If a cid was filed more than once, the last check counts.
// Checks stay filed, so the same cid can be answered again.
bool room_server_fixture::answer_check(uint64_t cid) {
  std::optional<packet> result;
  int32_t room_id = 0;
  server_->locked([&] {
    for (const cookie_check& check : central_.checks) {
      if (check.cid != cid) continue;
      auto it = central_.answers.find(check.nick);
      result = make_user_check_result(check.nick, cid,
                                      it != central_.answers.end() ? it->second : central_.default_answer, check.kind);
      if (pls_connection* c = server_->find_connection(cid)) room_id = c->admission_room;
    }
  });
  if (!result) return false;
  post_user_check(*server_, room_id, *result);
  return true;
}

// The order matters: the configuration file must exist before the rooms manager reads it, the
// listener sets the port that the server is built with, and the accept thread starts last because
// it uses server_.
room_server_fixture::room_server_fixture(const std::string& rooms, const std::string& extra_config,
                                         commands_manager* commands, bool with_pictures) {
  traffic_.next_cid();  // ids start at 1, as in the server
  std::string config = "rooms_available=" + rooms + "\nlog_level=0\n" + extra_config;
  write_text(folder_.file("pl_server.conf"), config);
  rooms_ = std::make_unique<server_manager>(folder_.path(), folder_.file("pl_server.conf"), true);
  listener_ = listen_loopback(port_);
  control_.rooms = rooms_.get();
  if (with_pictures) pictures_ = std::make_unique<picture_cache>(folder_.path());
  server_ = std::make_unique<pls_server>(port_, rooms_.get(), &traffic_, commands, nullptr, pictures_.get(), &control_,
                                         &notification_, nullptr);
  // Runs when a room needs its client, by which time server_ is set. The fakes share central_ by
  // reference, so one log mixes the calls of all rooms.
  server_->set_central_factory([this](int32_t id, room_entry&, const std::string&, uint16_t) {
    return std::make_unique<fake_central>(*server_, id, central_);
  });
  server_->start();
  acceptor_ = std::thread([this] { accept_loop(); });
}

room_server_fixture::~room_server_fixture() {
  // Set before the listener is shut down, so the failing accept makes the loop return instead of
  // trying again.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  // Joined before the server stops, so no connection is handed to a stopped or destroyed server.
  if (acceptor_.joinable()) acceptor_.join();
  server_->stop();
  // The server holds a plain pointer to the rooms manager and so has to go first.
  server_.reset();
  rooms_.reset();
}

void room_server_fixture::accept_loop() {
  while (!stopping_) {
    sockaddr_in remote{};
    socklen_t size = sizeof remote;
    int fd = ::accept(listener_, reinterpret_cast<sockaddr*>(&remote), &size);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    quiet_connection accepted(fd, &traffic_, remote);
    // The new connection keeps the cid already given to the accepted socket, then takes the socket
    // over.
    auto connection = std::make_unique<pls_tcp_connection>(accepted.cid, remote, server_.get());
    accepted.move_to(*connection);
    server_->IncomingConnection(std::move(connection));
  }
}

int32_t room_server_fixture::start_room(const std::string& name) {
  server_->post_room_start(name, "secret", 7, 0);
  int32_t id = 0;
  wait_until([&] { return (id = server_->locked([&] { return server_->room_id(name); })) != 0; });
  return id;
}

void room_server_fixture::stop_room(const std::string& name) {
  server_->post_room_stop(name);
  wait_until([&] { return server_->locked([&] { return server_->room_id(name); }) == 0; });
}

// Blocks for the whole login, so with answer_at_once off, answer_check has to come from another
// thread.
bool room_server_fixture::log_in(pl10_client& client, const pl10_login_options& login, const pl10_client_claims& claims,
                                 std::optional<packet>* refusal) {
  if (!client.connect(port_)) return false;
  return client.log_in(login, claims, std::string(), 30000, refusal);
}

uint64_t room_server_fixture::wait_for_member(int32_t room_id, const std::string& nick,
                                              const std::function<void(pls_connection&)>& on_found) {
  uint64_t found = 0;
  wait_until([&] {
    return server_->locked([&] {
      if (const auto* members = server_->room_members(room_id))
        for (const auto& [cid, record] : *members)
          if (record->nick == nick && record->logged_in) {
            // A nonzero cid ends the polling, so on_found does not run again on a later poll.
            found = cid;
            if (on_found) on_found(*record);
          }
      return found != 0;
    });
  });
  return found;
}

// Replaces the later login steps by filling the record by hand. The user must come in with cid 0,
// since the wait below ends on any nonzero cid.
bool room_server_fixture::join(joined_user& user, const std::string& room, const std::string& nick,
                               const join_options& options) {
  if (!user.client.connect(port_)) return false;
  pl10_login_options login;
  login.room = room;
  login.nick = nick;
  user.client.send(make_login(login));
  // The newest admitted connection is this client's: joins run one after another.
  wait_until([&] {
    return server_->locked([&] {
      if (const auto* queue = server_->room_members(0))
        for (const auto& [cid, record] : *queue)
          if (cid > last_joined_ && record->parser) user.cid = cid;
      return user.cid != 0;
    });
  });
  if (user.cid == 0) return false;
  // Moved on even if entering the room fails, so the next join cannot pick this connection again.
  last_joined_ = user.cid;
  // One hold of the lock covers the fields and the entry, so the work thread never sees a
  // half-filled record. The lookup is repeated because the connection may have gone since the
  // wait.
  bool joined = server_->locked([&] {
    pls_connection* c = server_->find_connection(user.cid);
    if (!c) return false;
    c->nick = nick;
    c->name_key = to_upper_ascii(nick);
    c->client_version = 160;
    c->capabilities = options.capabilities;
    c->text_sticker_notice = options.text_sticker_notice;
    c->role = options.role;
    if (!server_->enter_room(*c)) return false;
    // Has to follow enter_room, since c->room is used to find the room just entered.
    server_->join_complete(*c, false, *server_->find_room(c->room));
    return true;
  });
  return joined && user.client.wait_for(MESSAGE_JOINED).has_value();
}

std::vector<packet> room_server_fixture::received_until_marker(joined_user& user) {
  static const std::string marker_text = "-- end of messages --";
  bool queued = server_->locked([&] {
    pls_connection* c = server_->find_connection(user.cid);
    if (!c) return false;
    packet marker(MESSAGE_CHAT);
    marker.add(0, std::string());
    marker.add(1, marker_text);
    marker.add(2, std::string());
    c->DeliverPacket(std::move(marker));
    return true;
  });
  std::vector<packet> got;
  if (!queued) return got;
  // Ends at the marker, which is not returned, or when receive gives nothing more; messages read
  // until then are still returned.
  for (auto next = user.client.receive(); next; next = user.client.receive()) {
    if (next->id == MESSAGE_CHAT && next->get_field(1).get_string() == marker_text) break;
    got.push_back(*next);
  }
  return got;
}

bool room_server_fixture::settle() { return server_->run_passes(0, 2); }

size_t room_server_fixture::client_count() {
  return server_->locked([&] { return server_->client_count(); });
}

}  // namespace pls
