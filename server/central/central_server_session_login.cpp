/*
 * Runs the login exchange and turns the answers into messages for the room. The server's key offer
 * is answered with our public key and the sealed login in one send. For a room, the authorizer's
 * answer supplies a cookie and the BOS address; the session reconnects there, presents the cookie,
 * and posts the stored authorizer values once it is authorized. A user login ends with its first
 * answer. `stage` decides how a payload is read, and the cipher must be keyed before a login is
 * built.
 */
#include "server/central/central_server_session.h"

#include <openssl/crypto.h>

#include "engine/logger.h"
#include "engine/packet.h"
#include "server/central/binary_stream.h"
#include "server/central/key_agreement.h"
#include "server/central/tlv.h"

namespace pls {

namespace {

// Each login payload opens with one of these as a little-endian 32-bit number, outside the sealed
// part.
constexpr uint32_t key_reply_command = 776;
constexpr uint32_t bos_login_command = 5;
constexpr uint32_t authorizer_login_command = 6;
constexpr uint32_t user_login_command = 7;

}  // namespace

// ---- login ----

void central_server_session::login_step(const std::string& payload) {
  // In stage_bos only a payload of exactly four bytes triggers the login. Moving the stage on
  // afterwards keeps a second such payload from sending the cookie again.
  if ((mode == mode_room || mode == mode_user) && stage == stage_wait_key) {
    key_agreement(payload);
  } else if (mode == mode_room && stage == stage_bos && payload.size() == 4) {
    send_bos_login();
    stage = stage_bos_login_sent;
  }
}

// A failure closes the connection with the stage still at stage_wait_key, so on_disconnected
// retries for a room, up to its limit, and reports the loss for a user.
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
  // Must come before the login is built, because seal_login() seals with this key.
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
  // Separate statements fix the numbering: the key reply takes the earlier sequence number, the
  // login the next.
  std::string bytes = make_frame(channel_login, sequence_, reply.bytes);
  std::string login_frame = make_frame(channel_login, sequence_, login);
  // Both frames are checked before either is sent, so the key reply does not go out without its
  // login.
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
  // When a TLV did not fit, the list is incomplete and is treated as too long instead of being
  // sealed.
  const sealed_cipher::seal_result sealing =
      built ? cipher_.seal(tlvs.bytes, sealed) : sealed_cipher::seal_result::too_long;
  // Wiped before the result is looked at, so the password in TLV 2 leaves this buffer on success
  // and failure alike.
  if (!tlvs.bytes.empty()) OPENSSL_cleanse(&tlvs.bytes[0], tlvs.bytes.size());
  if (sealing == sealed_cipher::seal_result::sealed) return true;
  if (sealing == sealed_cipher::seal_result::refused)
    LOG(LOG_ERRORS, "Central Server: login could not be sealed, closing the connection");
  else
    LOG(LOG_ERRORS, "Central Server: login refused: texts too long");
  return false;
}

// Returns the command followed by the sealed TLVs, or an empty string on failure, which
// key_agreement() takes as the signal to close.
std::string central_server_session::authorizer_login() const {
  binary_stream record;
  bool ok = put_string16(record, signon_record_.room_name) && put_string16(record, signon_record_.password);
  record.write_u8(signon_record_.major);
  record.write_u8(signon_record_.minor);
  record.write_u16_le(signon_record_.build);
  std::string id;
  // The four words are joined in index order, so their order in `server_id_` is part of what the
  // server sees.
  for (uint32_t word : server_id_) id += u32_le(word);

  binary_stream tlvs;
  // The chain stops at the first text or TLV that does not fit and leaves `ok` false. TLV 32 is
  // 'c' when an IP request was given and 's' otherwise.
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

// Same outer form as authorizer_login(), but without language, country, version or port. The
// record is positional: six texts, the number, the seventh text, then the value passed to start().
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
  // An empty `frame` covers both failures: a cookie too long for its TLV and a payload too long
  // for a frame.
  if (write_tlv(payload, 6, cookie_)) frame = make_frame(channel_login, sequence_, payload.bytes);
  if (frame.empty()) {
    LOG(LOG_ERRORS, "Central Server: BOS login refused: cookie too long");
    return;
  }
  send_raw(frame);
}

// ---- answers to the logins ----

void central_server_session::on_authorized(binary_stream& body) {
  // Two leading numbers are read only to reach the third. That one becomes field 6, after the
  // limit, text and four values saved from the authorizer's answer in fields 0 to 5.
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
  // Zero means success here, and an answer without TLV 1 counts as a failure, not as zero.
  if (tlvs.has(1) && tlvs.value(1).read_u32_le() == 0) {
    post_message(packet(central_message::profile_updated));
  } else {
    packet m(central_message::profile_update_failed);
    m.add(0, uint32_t{0});
    post_message(m);
  }
}

void central_server_session::on_authorizer_answer(binary_stream& body) {
  std::string plain;
  cipher_.unseal(body, plain);
  binary_stream list(plain);
  tlv_map tlvs;
  read_tlv_map(list, tlvs);
  // Here nonzero means success, the reverse of on_login_result().
  uint16_t ok = tlvs.value(1).read_u16_le();

  // A sign-on with an IP request ends with this answer, whether address or error; no BOS
  // connection follows.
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
    // Kept in members because on_authorized() posts them only after the BOS login.
    auth_limit_ = tlvs.value(65).read_u32_le();
    for (int i = 0; i < 4; ++i) auth_values_[i] = tlvs.value(static_cast<uint16_t>(96 + i)).read_u32_le();
    binary_stream owners = tlvs.value(67);
    auth_text_.clear();
    // Reads length-prefixed strings up to the first empty one and joins them with spaces: "ann"
    // and "bob" become "ann bob".
    for (std::string part = owners.read_string16(); !part.empty(); part = owners.read_string16()) {
      if (!auth_text_.empty()) auth_text_ += ' ';
      auth_text_ += part;
    }
    cookie_ = tlvs.value(3).bytes;
    bos_host_ = bos.substr(0, colon);
    // Splits at the first colon: "bos:5000" gives host "bos" and port 5000.
    bos_port_ = static_cast<uint16_t>(std::atoi(bos.c_str() + colon + 1));
    // Set before connecting, so a close during the new attempt is retried against the BOS address
    // and not the authorizer. connect() also drops the authorizer connection's id, so its close
    // does not count as a retry.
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
  // With this stage set, the close that follows brings neither a retry nor a second report.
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
  // Stays 6 when TLV 1 or 2 is missing, which is then posted as a refusal.
  uint32_t result = 6;
  if (tlvs.has(1) && tlvs.has(2)) {
    result = tlvs.value(1).read_u32_le();
    tlvs.value(2).read_u32_le();
    stage = result == 1 ? stage_user_accepted : stage_user_refused;
  } else {
    stage = stage_user_refused;
  }
  // Posted ahead of the verdict, and for refusals as well.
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
    // Result 2 is passed on as 1 and every other refusal as 2, so the missing-TLV default of 6
    // arrives as 2.
    m.add(0, static_cast<uint32_t>(result == 2 ? 1 : 2));
    post_message(m);
  }
}

}  // namespace pls
