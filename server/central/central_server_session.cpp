#include "server/central/central_server_session.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "server/central/binary_stream.h"
#include "server/central/central_events.h"
#include "server/central/central_server_connection.h"
#include "server/central/key_agreement.h"
#include "server/central/snac.h"
#include "server/central/tlv.h"
#include "server/rooms/profile_fields.h"

namespace pls {

namespace {

constexpr uint32_t key_reply_command = 776;
constexpr uint32_t bos_login_command = 5;
constexpr uint32_t authorizer_login_command = 6;
constexpr uint32_t user_login_command = 7;
constexpr int32_t max_retries = 3;

// The text up to its first zero byte, as the requests take their nicks and records.
std::string text_until_nul(const std::string& value) { return value.substr(0, value.find('\0')); }

// Appends a str16; false when the text cannot be carried by a 16-bit length.
bool put_string16(binary_stream& s, const std::string& text) {
  if (!fits_u16(text.size())) return false;
  s.write_string16(text);
  return true;
}

// Reads up to `count` u32 LE items, never more than the bytes present hold.
std::set<uint32_t> read_distinct_items(binary_stream& body, uint32_t count) {
  std::set<uint32_t> items;
  for (uint32_t i = 0; i < count && body.available() >= 4; ++i) items.insert(body.read_u32_le());
  return items;
}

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
  auto connection = std::make_shared<std::unique_ptr<central_server_connection>>(
      std::make_unique<central_server_connection>(room_server_, &stats_, remote));
  (*connection)->room_id = room_id_;
  uint64_t cid = (*connection)->cid;
  connection_id_ = cid;
  tcp_server* server = &room_server_;
  uint32_t local = local_address_;
  resolver_.resolve(host, [server, connection, cid, local](bool ok, uint32_t resolved) {
    if (ok) {
      (*connection)->remote.sin_addr.s_addr = resolved;
      if (server->create_connection(std::move(*connection), local)) return;
    }
    server->send_close_request(cid, 2);
  });
  return true;
}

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

void central_server_session::close_connection() {
  if (connection_id_ != no_connection) room_server_.send_close_request(connection_id_, 2);
}

void central_server_session::on_connected(uint64_t cid) {
  if (cid != connection_id_ || cid == no_connection) return;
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
    if (stage != stage_connecting && stage != stage_wait_key && stage != stage_bos && stage != stage_bos_login_sent &&
        stage != stage_authorized)
      return;
    if (++retries_ >= max_retries) {
      report_lost();
    } else if (stage == stage_connecting || stage == stage_wait_key) {
      connect(auth_host_, auth_port_);
    } else if (stage == stage_bos) {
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

void central_server_session::send(const std::string& frame_bytes) {
  if (session_id_ == 0) {
    pending_ += frame_bytes;
    return;
  }
  if (pending_.size() + frame_bytes.size() <= max_envelope_frames) {
    std::string frames = std::move(pending_);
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
      binary_stream header(frames.substr(end, frame_header_size));
      header.read_u32();
      size_t frame_size = frame_header_size + header.read_u16();
      if (end + frame_size - start > max_envelope_frames && end > start) break;
      end += frame_size;
    }
    if (!send_envelope(frames.substr(start, end - start))) return;
    start = end;
  }
}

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
  std::string envelope = make_frame(channel_data, 0, make_snac(33, 33, sealed));
  if (envelope.empty()) {
    LOG(LOG_ERRORS, "Central Server: envelope of %zu bytes refused", frames.size());
    return true;
  }
  send_raw(envelope);
  return true;
}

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

namespace {

void log_refused(const packet& request) {
  LOG(LOG_ERRORS, "Central Server: request %u refused: text too long", request.id);
}

}  // namespace

// Every request the room's client may hand over, by id, with the member that turns it into a SNAC.
const central_server_session::request_entry central_server_session::request_table[] = {
    {central_request::profile, &central_server_session::request_profile},
    {central_request::member_present, &central_server_session::request_member},
    {central_request::member_left, &central_server_session::request_member},
    {central_request::cookie_check, &central_server_session::request_cookie_check},
    {central_request::oplist_revision, &central_server_session::request_oplist_revision},
    {central_request::oplist_set, &central_server_session::request_oplist_change},
    {central_request::oplist_remove, &central_server_session::request_oplist_change},
    {central_request::keepalive, &central_server_session::request_keepalive},
    {central_request::port_change, &central_server_session::request_port_change},
    {central_request::gift_image, &central_server_session::request_gift_image},
};

int central_server_session::on_request(const packet& request) {
  for (const request_entry& entry : request_table) {
    if (entry.id != request.id) continue;
    (this->*entry.send)(request);
    return 1;
  }
  return 0;
}

void central_server_session::request_profile(const packet&) {
  binary_stream body;
  body.write_u16_le(2);
  send_snac(2, 3, body.bytes);
}

void central_server_session::request_member(const packet& request) {
  binary_stream body;
  std::string text = text_until_nul(request.get_field(0).get_string());
  if (text.empty()) return;
  if (!put_string16(body, text)) return log_refused(request);
  send_snac(6, request.id == central_request::member_present ? 5 : 6, body.bytes);
}

void central_server_session::request_cookie_check(const packet& request) {
  binary_stream body;
  std::string nick = text_until_nul(request.get_field(0).get_string());
  if (nick.empty()) return;
  if (!put_string16(body, nick)) return log_refused(request);
  uint8_t flag = request.get_field(5).get_u8();
  body.write_u32_le(request.get_field(3).get_u32());
  body.write_u32_le(request.get_field(1).get_u32());
  body.write_u32_le(request.get_field(2).get_u32());
  body.write_u8(flag);
  body.write_u32_le(request.get_field(4).get_u32());
  for (int i = 6; i <= 9; ++i) body.write_u32_le(flag ? request.get_field(i).get_u32() : 0);
  send_snac(6, 17, body.bytes);
}

void central_server_session::request_oplist_revision(const packet& request) {
  binary_stream body;
  uint32_t revision = request.get_field(0).get_u32();
  LOG(LOG_DEBUG, "sending revision %d", static_cast<int>(revision));
  body.write_u32_le(revision);
  send_snac(3, 22, body.bytes);
}

void central_server_session::request_oplist_change(const packet& request) {
  binary_stream body;
  bool set = request.id == central_request::oplist_set;
  oplist_result_.clear();
  std::string nick = request.get_field(0).get_string();
  uint32_t role = request.get_field(1).get_u32();
  LOG(LOG_DEBUG, set ? "adding to cs oplist %s/%d" : "deleting from cs oplist %s/%d", nick.c_str(),
      static_cast<int>(role));
  body.write_u16_le(1);
  if (!put_string16(body, nick)) return log_refused(request);
  body.write_u32_le(role);
  send_snac(3, set ? 1 : 3, body.bytes);
}

void central_server_session::request_keepalive(const packet&) {
  keepalive_sent_at = static_cast<uint32_t>(calendar_now());
  if (session_id_ != 0) {
    send_snac(6, 9, "");
  } else {
    send_raw(make_frame(channel_data, sequence_, make_snac(6, 9, "")));
  }
}

void central_server_session::request_port_change(const packet& request) {
  binary_stream body;
  uint16_t port = request.get_field(0).get_u16();
  LOG(LOG_DEBUG, "requesting to change port %d", port);
  body.write_u16_le(port);
  send_snac(4, 5, body.bytes);
}

void central_server_session::request_gift_image(const packet& request) {
  binary_stream body;
  body.write_u32_le(request.get_field(0).get_u32());
  if (!put_string16(body, request.get_field(1).get_string())) return log_refused(request);
  send_snac(8, 6, body.bytes);
}

void central_server_session::send_room_info(const packet& profile, uint32_t value) {
  binary_stream body;
  body.write_u16_le(2);
  namespace field = room_profile_field;
  // The texts in the places of the password and the e-mail go out empty.
  const std::string texts[6] = {
      profile.get_field(field::room_name).get_string(), "",
      profile.get_field(field::kept_text).get_string(), "",
      profile.get_field(field::homepage).get_string(),  profile.get_field(field::comment).get_string()};
  for (const auto& t : texts) {
    if (!put_string16(body, t)) {
      LOG(LOG_ERRORS, "Central Server: room info refused: text too long");
      return;
    }
  }
  body.write_u32_le(profile.get_field(field::extensions).get_u32());
  if (!put_string16(body, profile.get_field(field::country_code).get_string())) {
    LOG(LOG_ERRORS, "Central Server: room info refused: text too long");
    return;
  }
  body.write_u32_le(value);
  send_snac(2, 1, body.bytes);
}

void central_server_session::send_user_info(uint32_t value, const std::string& a, const std::string& b,
                                            const std::string& c) {
  binary_stream body;
  body.write_u32_le(value);
  if (!put_string16(body, b) || !put_string16(body, c) || !put_string16(body, a)) {
    LOG(LOG_ERRORS, "Central Server: user info refused: text too long");
    return;
  }
  send_snac(3, 3, body.bytes, channel_data2);
}

void central_server_session::send_info_text(const std::string& text) {
  binary_stream body;
  body.write_u32_le(1);
  if (!put_string16(body, text)) {
    LOG(LOG_ERRORS, "Central Server: info text refused: text too long");
    return;
  }
  send_snac(4, 1, body.bytes);
}

void central_server_session::send_room_value(uint32_t value) {
  binary_stream body;
  body.write_u32_le(value);
  send_snac(6, 72, body.bytes);
}

// ---- login ----

void central_server_session::login_step(const std::string& payload) {
  if ((mode == mode_room || mode == mode_user) && stage == stage_wait_key) {
    key_agreement(payload);
  } else if (mode == mode_room && stage == stage_bos && payload.size() == 4) {
    send_bos_login();
    stage = stage_bos_login_sent;
  }
}

void central_server_session::key_agreement(const std::string& payload) {
  uint8_t key[32] = {};
  std::string own_public;
  key_agreement_result result = agree_key(payload, key, own_public);
  if (result != key_agreement_result::agreed) {
    // Going on without an agreed key would send the login under a key an observer can compute.
    const char* why = result == key_agreement_result::offer_malformed ? "does not parse"
                      : result == key_agreement_result::offer_refused ? "refused"
                                                                      : "failed";
    LOG(LOG_ERRORS, "Central Server: key offer %s, closing the connection", why);
    close_connection();
    return;
  }
  cipher_.set_key(key);
  OPENSSL_cleanse(key, sizeof key);

  binary_stream reply;
  reply.write_u32_le(key_reply_command);
  put_string16(reply, own_public);
  std::string login = mode == mode_room ? authorizer_login() : user_login();
  if (login.empty()) {
    // Logged by the builder.
    close_connection();
    return;
  }
  std::string bytes = make_frame(channel_login, sequence_, reply.bytes);
  std::string login_frame = make_frame(channel_login, sequence_, login);
  if (bytes.empty() || login_frame.empty()) {
    LOG(LOG_ERRORS, "Central Server: login refused: texts too long");
    close_connection();
    return;
  }
  send_raw(bytes + login_frame);
  stage = stage_login_sent;
}

// Seals the login's TLVs (built when `built`) and wipes them; false, logged, when they cannot go out.
bool central_server_session::seal_login(bool built, binary_stream& tlvs, std::string& sealed) const {
  const sealed_cipher::seal_result sealing =
      built ? cipher_.seal(tlvs.bytes, sealed) : sealed_cipher::seal_result::too_long;
  if (!tlvs.bytes.empty()) OPENSSL_cleanse(&tlvs.bytes[0], tlvs.bytes.size());
  if (sealing == sealed_cipher::seal_result::sealed) return true;
  if (sealing == sealed_cipher::seal_result::refused)
    LOG(LOG_ERRORS, "Central Server: login could not be sealed, closing the connection");
  else
    LOG(LOG_ERRORS, "Central Server: login refused: texts too long");
  return false;
}

std::string central_server_session::authorizer_login() const {
  binary_stream record;
  bool ok = put_string16(record, signon_record_.room_name) && put_string16(record, signon_record_.password);
  record.write_u8(signon_record_.major);
  record.write_u8(signon_record_.minor);
  record.write_u16_le(signon_record_.build);
  std::string id;
  for (uint32_t word : server_id_) id += u32_le(word);

  binary_stream tlvs;
  ok = ok && write_tlv(tlvs, 1, login_name_) && write_tlv(tlvs, 2, login_password_) &&
       write_tlv(tlvs, 3, client_identification) && write_tlv(tlvs, 5, language_) && write_tlv(tlvs, 6, country_) &&
       write_tlv(tlvs, 7, u16_le(version_major_)) && write_tlv(tlvs, 8, u16_le(version_minor_)) &&
       write_tlv(tlvs, 9, u16_le(version_build_)) &&
       write_tlv(tlvs, 32, std::string(1, ip_request_.empty() ? 's' : 'c')) && write_tlv(tlvs, 34, record.bytes) &&
       write_tlv(tlvs, 48, id) && write_tlv(tlvs, 35, u16_le(room_port_));
  binary_stream payload;
  payload.write_u32_le(authorizer_login_command);
  std::string sealed;
  if (!seal_login(ok, tlvs, sealed)) return "";
  payload.write_bytes(sealed);
  return payload.bytes;
}

std::string central_server_session::user_login() const {
  binary_stream record;
  bool ok = true;
  for (const auto& t : user_record_.texts) ok = ok && put_string16(record, t);
  record.write_u32_le(user_record_.number);
  ok = ok && put_string16(record, user_record_.text7);
  record.write_u32_le(user_record_.value);
  std::string id;
  for (uint32_t word : server_id_) id += u32_le(word);
  binary_stream tlvs;
  ok = ok && write_tlv(tlvs, 1, login_name_) && write_tlv(tlvs, 2, login_password_) && write_tlv(tlvs, 3, "s") &&
       write_tlv(tlvs, 34, record.bytes) && write_tlv(tlvs, 48, id);
  binary_stream payload;
  payload.write_u32_le(user_login_command);
  std::string sealed;
  if (!seal_login(ok, tlvs, sealed)) return "";
  payload.write_bytes(sealed);
  return payload.bytes;
}

void central_server_session::send_bos_login() {
  binary_stream payload;
  payload.write_u32_le(bos_login_command);
  std::string frame;
  if (write_tlv(payload, 6, cookie_)) frame = make_frame(channel_login, sequence_, payload.bytes);
  if (frame.empty()) {
    LOG(LOG_ERRORS, "Central Server: BOS login refused: cookie too long");
    return;
  }
  send_raw(frame);
}

// ---- receiving ----

void central_server_session::on_bytes(const std::string& bytes, uint64_t cid) {
  if (cid != connection_id_ || cid == no_connection) return;
  input_.append(bytes);
  if (stage == stage_connecting) {
    input_.clear();
    return;
  }
  bool in_step = input_.run([this](const frame_view& frame) { on_frame(frame, 0); });
  // A signed-on peer whose bytes are out of step is not trusted further: the link is dropped and the
  // room signs on again after the back-off.
  if (!in_step && mode == mode_room && stage == stage_authorized) {
    LOG(LOG_ERRORS, "Central Server: bytes out of step, connection closed");
    close_connection();
  }
}

void central_server_session::receive_frame(uint8_t channel, const std::string& payload) {
  frame_view frame;
  frame.channel = channel;
  frame.payload = payload;
  on_frame(frame, 0);
}

void central_server_session::on_frame(const frame_view& frame, int depth) {
  switch (frame.channel) {
    case channel_login: login_step(frame.payload); break;
    case channel_data: dispatch_data(frame.payload, depth); break;
    case channel_data2: dispatch_channel8(frame.payload); break;
    default: break;
  }
}

void central_server_session::dispatch_channel8(const std::string& payload) {
  binary_stream body(payload);
  snac_header h = read_snac_header(body);
  if (h.family != 3 || h.subtype != 4) return;
  packet m(central_message::account_change_answer);
  m.add(0, body.read_u32_le());
  post_message(m);
}

void central_server_session::dispatch_data(const std::string& payload, int depth) {
  binary_stream body(payload);
  snac_header h = read_snac_header(body);
  uint32_t key = (uint32_t(h.family) << 16) | h.subtype;
  auto is = [key](uint16_t f, uint16_t s) { return key == ((uint32_t(f) << 16) | s); };
  if (is(1, 1)) return on_authorized(body);
  if (is(2, 2)) return on_login_result(body);
  if (is(2, 4) || is(2, 20)) return on_profile(body);
  if (is(3, 7)) return on_oplist_records(body);
  if (is(3, 9)) return on_oplist_add_result(body);
  if (is(3, 23)) return on_oplist_revision(body);
  if (is(4, 1)) {
    body.read_u32_le();
    packet m(central_message::server_text);
    m.add(0, body.read_string16());
    return post_message(m);
  }
  if (is(4, 6)) {
    LOG(LOG_DEBUG, "got port change response");
    return;
  }
  if (is(6, 4)) {
    packet m(central_message::disconnected);
    m.add(0, body.read_string16());
    return post_message(m);
  }
  if (is(6, 7)) {
    uint8_t a = body.read_u8();
    uint8_t b = body.read_u8();
    body.read_u8();
    uint16_t c = body.read_u16_le();
    packet m(central_message::new_version);
    m.add(0, b);
    m.add(1, a);
    m.add(2, static_cast<uint32_t>(c));
    return post_message(m);
  }
  if (is(6, 8)) {
    packet m(central_message::value_with_text);
    m.add(0, body.read_u32_le());
    body.read_string16();
    return post_message(m);
  }
  if (is(6, 10)) {
    keepalive_sent_at = 0;
    return;
  }
  if (is(6, 17)) return on_user_record(body);
  if (is(6, 18)) return on_session_id(body);
  if (is(6, 121)) return on_sealed_frame(body, depth);
  if (is(8, 1)) return on_gift(body);
  if (h.family == 8) return on_family8_values(body, h.subtype);
  if (is(18, 4)) return on_value_set(body);
  if (is(33, 34)) return on_authorizer_answer(body);
  if (is(34, 1)) return on_user_signon_answer(body);
}

void central_server_session::on_authorized(binary_stream& body) {
  body.read_u32_le();
  body.read_u32_le();
  uint32_t v = body.read_u32_le();
  stage = stage_authorized;
  packet m(central_message::authorized);
  m.add(0, auth_limit_);
  m.add(1, auth_text_);
  for (int i = 0; i < 4; ++i) m.add(2 + i, auth_values_[i]);
  m.add(6, v);
  post_message(m);
}

void central_server_session::on_login_result(binary_stream& body) {
  tlv_map tlvs;
  read_tlv_map(body, tlvs);
  if (tlvs.has(1) && tlvs.value(1).read_u32_le() == 0) {
    post_message(packet(central_message::profile_updated));
  } else {
    packet m(central_message::profile_update_failed);
    m.add(0, uint32_t{0});
    post_message(m);
  }
}

void central_server_session::on_profile(binary_stream& body) {
  if (body.read_u16_le() != 2) return;
  std::string t[6];
  for (auto& text : t) text = body.read_string16();
  uint32_t a = body.read_u32_le();
  std::string t6 = body.read_string16();
  uint32_t b = body.read_u32_le();
  namespace field = room_profile_field;
  // The text in the password's place is not kept.
  packet profile(central_message::server_profile);
  profile.add(field::room_name, t[0]);
  profile.add(field::kept_text, t[2]);
  profile.add(field::email, t[3]);
  profile.add(field::homepage, t[4]);
  profile.add(field::comment, t[5]);
  profile.add(field::extensions, a);
  profile.add(field::country_code, t6);
  packet m(central_message::server_profile);
  m.add(0, profile.serialize());
  m.add(1, b);
  post_message(m);
}

void central_server_session::on_oplist_records(binary_stream& body) {
  if (body.read_u16_le() != 1) return;
  uint32_t first = body.read_u32_le();
  uint32_t count = body.read_u32_le();
  uint32_t total = body.read_u32_le();
  LOG(LOG_DEBUG, "incoming oplist records %d/%d/%d", static_cast<int>(first), static_cast<int>(count),
      static_cast<int>(total));
  if (first == 0) oplist_records.clear();
  if (oplist_records.empty()) {
    oplist_record_count_ = 0;
    oplist_overflow_logged_ = false;
  }
  // The count comes from the peer: stop at the end of the data instead of appending empty records.
  for (uint32_t i = 0; i < count && body.available() > 0; ++i) {
    binary_stream record(body.read_string16());
    record.read_u32_le();
    std::string nick = record.read_string16();
    uint32_t role = record.read_u32_le();
    if (nick.size() >= 255) continue;
    if (oplist_record_count_ >= max_oplist_records) {
      if (!oplist_overflow_logged_) {
        LOG(LOG_ERRORS, "oplist from the central server exceeds %u records; the rest is dropped",
            static_cast<unsigned>(max_oplist_records));
        oplist_overflow_logged_ = true;
      }
      continue;
    }
    ++oplist_record_count_;
    oplist_records.push_back(static_cast<char>(nick.size()));
    oplist_records += nick;
    oplist_records += u32_le(role);
  }
  if (uint64_t{first} + count >= total) post_message(packet(central_message::oplist_records));
}

void central_server_session::on_oplist_add_result(binary_stream& body) {
  if (body.read_u16_le() != 1) return;
  uint32_t code = body.read_u32_le();
  std::string nick = body.read_string16();
  uint32_t role = body.read_u32_le();
  LOG(LOG_DEBUG, "oplist add result %d/%s/%d", static_cast<int>(code), nick.c_str(), static_cast<int>(role));
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(code));
  oplist_result_ = text;
}

void central_server_session::on_oplist_revision(binary_stream& body) {
  uint32_t revision = body.read_u32_le();
  packet m(central_message::oplist_received);
  m.add(0, revision);
  m.add(1, oplist_result_);
  post_message(m);
  oplist_result_.clear();
  LOG(LOG_DEBUG, "incoming revision %d", static_cast<int>(revision));
}

void central_server_session::on_user_record(binary_stream& body) {
  packet m(central_message::user_check_result);
  m.add(0, body.read_string16());
  for (int i = 1; i <= 3; ++i) m.add(i, body.read_u32_le());
  m.add(4, body.read_u8());
  m.add(5, body.read_string16());
  m.add(6, body.read_u32_le());
  m.add(7, body.read_u8());
  for (int i = 8; i <= 19; ++i) m.add(i, body.read_u32_le());
  uint8_t letter = body.read_u8();
  uint16_t x = body.read_u16_le();
  uint16_t y = body.read_u16_le();
  uint16_t z = body.read_u16_le();
  m.add(20, body.read_u32_le());
  uint32_t n = body.read_u32_le();
  // A later entry with the same key replaces the earlier one.
  std::map<uint32_t, std::set<uint32_t>> entries;
  for (uint32_t i = 0; i < n && body.available() >= 8; ++i) {
    uint32_t entry_key = body.read_u32_le();
    uint32_t items = body.read_u32_le();
    entries[entry_key] = read_distinct_items(body, items);
  }
  packet list(0);
  int32_t index = 0;
  for (const auto& [entry_key, items] : entries) {
    if (items.empty()) continue;
    packet entry(0);
    entry.add(0, entry_key);
    int32_t item_index = 1;
    for (uint32_t item : items) entry.add(item_index++, item);
    list.add(index++, entry.serialize());
  }
  if (index > 0) m.add(21, list.serialize());
  char version[64];
  int length = std::snprintf(version, sizeof version, "%c%d.%d.%d", letter, x, y, z);
  m.add(80, std::string(version, length > 0 ? static_cast<size_t>(length) : 0));
  post_message(m);
}

void central_server_session::on_session_id(binary_stream& body) {
  session_id_ = body.read_u32_le();
  if (!pending_.empty() && session_id_ != 0) flush_pending();
}

void central_server_session::on_sealed_frame(binary_stream& body, int depth) {
  // One level only: a sealed frame inside a sealed frame is dropped rather than unwrapped without end.
  if (depth > 0) return;
  std::string plain;
  cipher_.unseal(body, plain);
  frame_view inner;
  if (!parse_single_frame(plain, inner)) return;
  on_frame(inner, depth + 1);
}

void central_server_session::on_gift(binary_stream& body) {
  uint32_t r[16] = {};
  r[1] = body.read_u32_le();
  r[2] = body.read_u32_le();
  r[3] = body.read_u8();
  r[4] = body.read_u32_le();
  std::string s1 = body.read_string16();
  for (int i = 5; i <= 14; ++i) r[i] = body.read_u32_le();
  std::string s2 = body.read_string16();
  std::string s3 = body.read_string16();
  body.read_string16();
  r[15] = body.read_u32_le();
  packet m(central_message::room_gift);
  m.add(0, r[3]);
  m.add(1, s1);
  m.add(2, r[6]);
  m.add(3, r[11]);
  m.add(4, r[12]);
  m.add(5, r[13]);
  m.add(6, r[14]);
  m.add(7, s2);
  m.add(8, s3);
  m.add(9, r[7]);
  m.add(10, r[15]);
  m.add(11, r[4]);
  m.add(12, r[2]);
  post_message(m);
}

void central_server_session::on_family8_values(binary_stream& body, uint16_t subtype) {
  switch (subtype) {
    case 2: {
      body.read_u32_le();
      packet m(central_message::room_entry_ended);
      m.add(0, body.read_u32_le());
      return post_message(m);
    }
    case 4: {
      packet m(central_message::user_gift);
      m.add(0, body.read_string16());
      for (int i = 1; i <= 4; ++i) m.add(i, body.read_u32_le());
      m.add(5, body.read_string16());
      for (int i = 6; i <= 8; ++i) m.add(i, body.read_u32_le());
      m.add(9, body.read_string16());
      m.add(10, body.read_string16());
      m.add(11, body.read_u32_le());
      m.add(12, body.read_u32_le());
      m.add(13, body.read_string16());
      return post_message(m);
    }
    case 7: {
      packet m(central_message::image);
      m.add(0, body.read_u32_le());
      m.add(1, body.read_string16());
      m.add(2, body.read_u8());
      m.add(3, body.read_string16());
      return post_message(m);
    }
    case 8: {
      packet m(central_message::image_chunk);
      m.add(0, body.read_u32_le());
      m.add(1, body.read_string16());
      for (int i = 2; i <= 4; ++i) m.add(i, body.read_u8());
      m.add(5, body.read_string16());
      return post_message(m);
    }
    case 16:
    case 17: {
      packet m(subtype == 16 ? central_message::sticker_set_id : central_message::user_value);
      m.add(0, body.read_string16());
      m.add(1, body.read_u32_le());
      return post_message(m);
    }
    default: return;
  }
}

void central_server_session::on_value_set(binary_stream& body) {
  std::string s = body.read_string16();
  uint8_t kind = body.read_u8();
  uint32_t value = body.read_u32_le();
  uint32_t n = body.read_u32_le();
  std::set<uint32_t> items = read_distinct_items(body, n);
  packet set(kind);
  int32_t index = 0;
  for (uint32_t item : items) set.add(index++, item);
  packet m(central_message::sticker_sets);
  m.add(0, s);
  m.add(1, value);
  m.add(2, set.serialize());
  post_message(m);
}

void central_server_session::on_authorizer_answer(binary_stream& body) {
  std::string plain;
  cipher_.unseal(body, plain);
  binary_stream list(plain);
  tlv_map tlvs;
  read_tlv_map(list, tlvs);
  uint16_t ok = tlvs.value(1).read_u16_le();

  if (!ip_request_.empty()) {
    if (ok != 0 && tlvs.has(2)) {
      std::string address = tlvs.value(2).bytes;
      LOG(LOG_DEBUG, "Central Server: got server IP request: %s", address.c_str());
      packet m(central_message::server_address);
      m.add(0, address);
      post_message(m);
    } else {
      uint16_t error = tlvs.value(16).read_u16_le();
      LOG(LOG_DEBUG, "Central Server: got error on server IP request: %d", error);
      packet m(central_message::server_address_failed);
      m.add(0, static_cast<uint32_t>(error));
      post_message(m);
    }
    stage = stage_auth_done;
    return;
  }

  std::string bos = tlvs.value(2).bytes;
  size_t colon = bos.find(':');
  if (ok != 0 && tlvs.has(2) && tlvs.has(3) && colon != std::string::npos) {
    auth_limit_ = tlvs.value(65).read_u32_le();
    for (int i = 0; i < 4; ++i) auth_values_[i] = tlvs.value(static_cast<uint16_t>(96 + i)).read_u32_le();
    binary_stream owners = tlvs.value(67);
    auth_text_.clear();
    for (std::string part = owners.read_string16(); !part.empty(); part = owners.read_string16()) {
      if (!auth_text_.empty()) auth_text_ += ' ';
      auth_text_ += part;
    }
    cookie_ = tlvs.value(3).bytes;
    bos_host_ = bos.substr(0, colon);
    bos_port_ = static_cast<uint16_t>(std::atoi(bos.c_str() + colon + 1));
    stage = stage_bos;
    try {
      connect(bos_host_, bos_port_);
    } catch (...) {
    }
    return;
  }
  // A refusal names its reason in TLV 16 (17 and 18 carry nothing we use); an address without a
  // port is a failure of its own, reason 0.
  bool address_without_port = ok != 0 && tlvs.has(2) && tlvs.has(3);
  uint32_t reason = address_without_port ? 0 : tlvs.value(16).read_u16_le();
  stage = stage_auth_done;
  packet m(central_message::authorization_failed);
  m.add(0, reason);
  post_message(m);
}

void central_server_session::on_user_signon_answer(binary_stream& body) {
  std::string plain;
  cipher_.unseal(body, plain);
  binary_stream list(plain);
  tlv_map tlvs;
  read_tlv_map(list, tlvs);
  uint32_t result = 6;
  if (tlvs.has(1) && tlvs.has(2)) {
    result = tlvs.value(1).read_u32_le();
    tlvs.value(2).read_u32_le();
    stage = result == 1 ? stage_user_accepted : stage_user_refused;
  } else {
    stage = stage_user_refused;
  }
  if (tlvs.has(48)) {
    binary_stream v = tlvs.value(48);
    packet m(central_message::value_with_text);
    m.add(0, v.read_u32_le());
    post_message(m);
  }
  if (result == 1) {
    post_message(packet(central_message::user_accepted));
  } else {
    packet m(central_message::user_refused);
    m.add(0, static_cast<uint32_t>(result == 2 ? 1 : 2));
    post_message(m);
  }
}

}  // namespace pls
