/*
 * Carries a session from sign-on to sealed sending. A sign-on fills the login fields and opens a
 * connection, at once for a dotted address or after a background lookup for a name. Connect and
 * close events then move `stage` and decide between retrying, reporting a loss and staying silent.
 * Outgoing frames collect in `pending_` until a session id exists, and after that leave in sealed
 * envelopes. `connection_id_` ties the parts together: events that carry another id are ignored.
 */
#include "server/central/central_server_session.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <memory>

#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "server/central/binary_stream.h"
#include "server/central/central_events.h"
#include "server/central/central_server_connection.h"
#include "server/central/snac.h"

namespace pls {

namespace {

// Closes one and two lead to a reconnect; the third makes on_disconnected report the loss instead.
constexpr int32_t max_retries = 3;

}  // namespace

central_server_session::central_server_session(int32_t room_id, tcp_server& room_server, traffic_stats& stats,
                                               const std::string& host, uint16_t port, const uint32_t server_id[4],
                                               uint16_t room_port, uint32_t local_address)
    : room_id_(room_id),
      room_server_(room_server),
      stats_(stats),
      host_(host),
      port_(port),
      room_port_(room_port),
      local_address_(local_address) {
  for (int i = 0; i < 4; ++i) server_id_[i] = server_id[i];
}

// The id is forgotten before the close is requested, and the passwords are wiped last.
// OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
// away; `&s[0]` is valid for an empty string too.
central_server_session::~central_server_session() {
  resolver_.cancel();
  if (connection_id_ != no_connection) {
    uint64_t cid = connection_id_;
    connection_id_ = no_connection;
    room_server_.send_close_request(cid, 2);
  }
  OPENSSL_cleanse(&login_password_[0], login_password_.size());
  OPENSSL_cleanse(&signon_record_.password[0], signon_record_.password.size());
}

// ---- start and connections ----

bool central_server_session::start(const packet& signon, uint32_t value) {
  stage = stage_connecting;
  // A zero session id makes send() queue frames again, and clearing `pending_` keeps frames of an
  // earlier session out of the new one.
  session_id_ = 0;
  pending_.clear();
  auth_host_ = host_;
  auth_port_ = port_;
  if (signon.id == central_signon::room) {
    signon_record_.room_name = signon.get_field(0).get_string();
    signon_record_.password = signon.get_field(1).get_string();
    signon_record_.major = signon.get_field(2).get_u8();
    signon_record_.minor = signon.get_field(3).get_u8();
    signon_record_.build = signon.get_field(5).get_u16();
    login_name_ = signon_record_.room_name;
    login_password_ = signon_record_.password;
    version_major_ = signon_record_.major;
    version_minor_ = signon_record_.minor;
    version_build_ = signon_record_.build;
    language_ = "en";
    country_ = "us";
    // A non-empty value changes both the login that authorizer_login() builds and the way
    // on_authorizer_answer() reads the reply.
    ip_request_ = signon.get_field(6).get_string();
    mode = mode_room;
  } else if (signon.id == central_signon::user) {
    for (int i = 0; i < 6; ++i) user_record_.texts[i] = signon.get_field(i).get_string();
    user_record_.number = signon.get_field(6).get_u32();
    user_record_.text7 = signon.get_field(7).get_string();
    user_record_.value = value;
    login_name_ = user_record_.texts[0];
    login_password_ = user_record_.texts[1];
    mode = mode_user;
  } else {
    return false;
  }
  stage = stage_connecting;
  return connect(auth_host_, auth_port_);
}

// Replaces whatever connection is current. The old id is dropped right after its close request, so
// the close event that follows is not mistaken for a failure of the new attempt. True means only
// that the attempt is under way; the outcome arrives through on_connected or on_disconnected.
bool central_server_session::connect(const std::string& host, uint16_t port) {
  resolver_.cancel();
  if (connection_id_ != no_connection) {
    room_server_.send_close_request(connection_id_, 2);
    connection_id_ = no_connection;
  }
  if (host.empty()) return false;
  uint32_t address = 0;
  if (host_resolver::parse_dotted(host, address)) return open_connection(address, port);

  // A name: the connection gets its id now and is opened once the helper thread has the address; a
  // name that does not resolve ends as a closed event for that id, like a refused connect.
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  // The shared_ptr keeps the lambda copyable, which a captured unique_ptr would not, while the
  // inner unique_ptr can still be moved into create_connection.
  auto connection = std::make_shared<std::unique_ptr<central_server_connection>>(
      std::make_unique<central_server_connection>(room_server_, &stats_, remote));
  (*connection)->room_id = room_id_;
  uint64_t cid = (*connection)->cid;
  connection_id_ = cid;
  tcp_server* server = &room_server_;
  uint32_t local = local_address_;
  // Captures the server pointer and copies instead of `this`, so the callback touches no session
  // state. The server must outlive the lookup.
  resolver_.resolve(host, [server, connection, cid, local](bool ok, uint32_t resolved) {
    if (ok) {
      (*connection)->remote.sin_addr.s_addr = resolved;
      // When creation fails, control falls through to the same close request as a failed lookup.
      // `*connection` has been moved from by then, which is why `cid` is captured separately.
      if (server->create_connection(std::move(*connection), local)) return;
    }
    server->send_close_request(cid, 2);
  });
  return true;
}

// `address` goes into s_addr unconverted, so it must already be in network byte order, while
// `port` is in host order. An exception counts as an ordinary failure: the id is reset and false
// returned.
bool central_server_session::open_connection(uint32_t address, uint16_t port) {
  try {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = address;
    auto connection = std::make_unique<central_server_connection>(room_server_, &stats_, remote);
    connection->room_id = room_id_;
    uint64_t cid = connection->cid;
    connection_id_ = cid;
    if (room_server_.create_connection(std::move(connection), local_address_)) return true;
  } catch (...) {
  }
  connection_id_ = no_connection;
  return false;
}

// Keeps `connection_id_`, unlike connect() and the destructor, so that the close event still
// matches and on_disconnected can retry or report.
void central_server_session::close_connection() {
  if (connection_id_ != no_connection) room_server_.send_close_request(connection_id_, 2);
}

void central_server_session::on_connected(uint64_t cid) {
  // Without the second test, an event carrying no_connection would match a session that has no
  // connection.
  if (cid != connection_id_ || cid == no_connection) return;
  // Only the first connection passes here. A reconnect in stage_wait_key keeps its stage and its
  // retry count, so a server that keeps closing before the key is agreed cannot cause endless
  // retries.
  if ((mode == mode_room || mode == mode_user) && stage == stage_connecting) {
    stage = stage_wait_key;
    LOG(LOG_MAIN, "Connected to Central Server");
    retries_ = 0;
  }
}

void central_server_session::on_disconnected(uint64_t cid) {
  if (cid != connection_id_ || cid == no_connection) return;
  connection_id_ = no_connection;
  if (mode == mode_room) {
    // Stages outside this list, such as stage_auth_done, where the answer has already been posted,
    // end without retry or report.
    if (stage != stage_connecting && stage != stage_wait_key && stage != stage_bos && stage != stage_bos_login_sent &&
        stage != stage_authorized)
      return;
    if (++retries_ >= max_retries) {
      report_lost();
    } else if (stage == stage_connecting || stage == stage_wait_key) {
      connect(auth_host_, auth_port_);
    } else if (stage == stage_bos) {
      // In stage_bos the authorizer has already answered, so the retry goes to the BOS address it
      // gave.
      connect(bos_host_, bos_port_);
    } else {
      report_lost();
    }
  } else if (mode == mode_user) {
    if (stage == stage_connecting || stage == stage_wait_key) report_lost();
  }
}

void central_server_session::report_lost() {
  LOG(LOG_MAIN, "Disconnected from Central Server");
  packet outer(central_outer_lost);
  outer.add(0, static_cast<uint32_t>(room_id_));
  room_server_.insert_packet(outer.serialize(), traffic_stats::no_cid, EV_CENTRAL_MESSAGE, 2);
  retries_ = 0;
}

// Wraps the message with the room id in field 0 and the serialized message in field 1, so that
// whoever takes it from the shared queue can tell which room it belongs to.
void central_server_session::post_message(const packet& message) {
  packet outer(central_outer_message);
  outer.add(0, static_cast<uint32_t>(room_id_));
  outer.add(1, message.serialize());
  room_server_.insert_packet(outer.serialize(), traffic_stats::no_cid, EV_CENTRAL_MESSAGE, 2);
}

// ---- sending ----

void central_server_session::send_raw(const std::string& bytes) {
  if (connection_id_ == no_connection || bytes.empty()) return;
  room_server_.send_data(bytes, connection_id_);
}

// Takes whole frames only, since flush_pending() finds the boundaries from the frame headers. With
// 65000 bytes waiting, a 600-byte frame would make 65600, over the limit of 65514, so the two
// leave in separate envelopes.
void central_server_session::send(const std::string& frame_bytes) {
  if (session_id_ == 0) {
    pending_ += frame_bytes;
    return;
  }
  if (pending_.size() + frame_bytes.size() <= max_envelope_frames) {
    std::string frames = std::move(pending_);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    pending_.clear();
    frames += frame_bytes;
    send_envelope(frames);
    return;
  }
  pending_ += frame_bytes;
  flush_pending();
}

// Sends what waits in envelopes of whole frames, oldest first, each within the 16-bit limits.
void central_server_session::flush_pending() {
  std::string frames = std::move(pending_);
  pending_.clear();
  size_t start = 0;
  while (start < frames.size()) {
    size_t end = start;
    while (end < frames.size()) {
      // Skips four header bytes to reach the payload length, which gives the start of the next
      // frame.
      binary_stream header(frames.substr(end, frame_header_size));
      header.read_u32();
      size_t frame_size = frame_header_size + header.read_u16();
      // `end > start` lets the first frame through whatever its size; otherwise an oversized one
      // would keep the outer loop from advancing.
      if (end + frame_size - start > max_envelope_frames && end > start) break;
      end += frame_size;
    }
    if (!send_envelope(frames.substr(start, end - start))) return;
    start = end;
  }
}

// Seals the session id and the length-prefixed frames as one body. An envelope that is too large
// is logged and dropped but still returns true, so flush_pending() goes on with the next one.
bool central_server_session::send_envelope(const std::string& frames) {
  binary_stream plain;
  plain.write_u32_le(session_id_);
  if (!put_string16(plain, frames)) {
    LOG(LOG_ERRORS, "Central Server: envelope of %zu bytes refused", frames.size());
    return true;
  }
  std::string sealed;
  const sealed_cipher::seal_result sealing = cipher_.seal(plain.bytes, sealed);
  if (sealing == sealed_cipher::seal_result::too_long) {
    LOG(LOG_ERRORS, "Central Server: envelope of %zu bytes refused", frames.size());
    return true;
  }
  if (sealing == sealed_cipher::seal_result::refused) {
    // Nothing may leave unsealed: the session ends, as it does without an agreed key.
    LOG(LOG_ERRORS, "Central Server: envelope could not be sealed, closing the connection");
    close_connection();
    return false;
  }
  // The outer frame is given 0 and takes nothing from `sequence_`; the running numbers belong to
  // the frames inside.
  std::string envelope = make_frame(channel_data, 0, make_snac(33, 33, sealed));
  if (envelope.empty()) {
    LOG(LOG_ERRORS, "Central Server: envelope of %zu bytes refused", frames.size());
    return true;
  }
  send_raw(envelope);
  return true;
}

// True means the frame was handed to send(), which may still hold it until a session id exists.
bool central_server_session::send_snac(uint16_t family, uint16_t subtype, const std::string& body, uint8_t channel) {
  std::string snac = make_snac(family, subtype, body);
  // Refused before a sequence number is taken: a frame that no envelope can carry never leaves.
  if (frame_header_size + snac.size() > max_envelope_frames) {
    LOG(LOG_ERRORS, "Central Server: request (%u, %u) of %zu bytes refused", family, subtype, body.size());
    return false;
  }
  send(make_frame(channel, sequence_, snac));
  return true;
}

}  // namespace pls
