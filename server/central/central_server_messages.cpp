// What a room's Central Server client does with its session's messages, and the requests about users,
// the room's profile, gifts and the op list that the room server makes through it.
#include <cstring>

#include "engine/logger.h"
#include "engine/utils.h"
#include "server/central/binary_stream.h"
#include "server/central/central_events.h"
#include "server/central/central_server.h"
#include "server/central/central_server_session.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/profile_fields.h"
#include "server/rooms/profile_manager.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

namespace field = room_profile_field;

// Profile fields the client keeps (the directory's password is not kept).
constexpr int32_t kept_profile_fields[] = {field::room_name, field::kept_text,  field::email,       field::homepage,
                                           field::comment,   field::extensions, field::country_code};

// Rebuilds the profile from an empty packet, so a field missing from `from` ends up absent instead
// of keeping its earlier value.
void take_profile(packet& profile, const packet& from) {
  profile = packet(central_message::server_profile);
  for (int32_t i : kept_profile_fields)
    if (from.has_field(i)) profile.add(i, from.get_field(i).get_string());
}

// A copy of the message's fields under the same indices.
packet copy_fields(uint32_t id, const packet& from, int32_t shift, int32_t last) {
  packet out(id);
  // `last` is inclusive and counts source indices. With shift 1 and last 12, fields 0 to 12 land
  // in 1 to 13, which leaves index 0 free for the caller; an absent field stays absent.
  for (int32_t i = 0; i <= last; ++i)
    if (from.has_field(i)) out.add(i + shift, from.get_field(i).get_string());
  return out;
}

}  // namespace

void central_server::on_message(const std::string& bytes) {
  packet m;
  if (!m.parse(bytes)) return;
  // Messages left in the queue by an attempt that has ended belong to no sign-on.
  if (!active_) return;
  // Cases that change the client's own state go to a handler; the rest are repacked or passed
  // straight to the room server. An unknown id is ignored.
  switch (m.id) {
    case central_message::disconnected: return on_disconnect_message(m);
    case central_message::authorized: return on_authorized(m);
    case central_message::server_profile: return on_profile(m);
    case central_message::authorization_failed: {
      log(LOG_MAIN, "Central Server: authorization failed");
      disconnect(false);
      enabled_ = false;
      packet e;
      // The refusal code moves from field 0 to field 1 because field 0 of a sign-on event holds
      // the event code.
      e.add(1, m.get_field(0).get_u32());
      return send_event(event_refused, &e);
    }
    case central_message::profile_updated: return log(LOG_MAIN, "Central Server: Profile was updated successfully");
    case central_message::profile_update_failed: return log(LOG_MAIN, "Central Server: Failed to update profile!");
    case central_message::new_version: return on_new_version(m);
    case central_message::user_check_result: return on_user_check(m);
    case central_message::oplist_received: return on_oplist_received(m);
    case central_message::oplist_records: return on_oplist_records();
    case central_message::account_change_answer: return on_account_answer(m);
    case central_message::room_gift: {
      packet p = copy_fields(m.id, m, 1, 12);
      p.add(0, profile_.get_field(field::room_name).get_string());
      return send_data(p);
    }
    case central_message::room_entry_ended: {
      packet p(m.id);
      p.add(0, profile_.get_field(field::room_name).get_string());
      p.add(1, m.get_field(0).get_u32());
      return send_data(p);
    }
    case central_message::image: return send_data(copy_fields(m.id, m, 0, 3));
    case central_message::image_chunk: return send_data(copy_fields(m.id, m, 0, 5));
    case central_message::user_gift:
    case central_message::sticker_set_id:
    case central_message::user_value:
    case central_message::sticker_sets:
    case central_message::server_text: return send_data(m);
    default: return;
  }
}

// An empty reason, or one other than another_login_reason, ends in drop_and_report and leaves
// enabled_ alone here. Only a login of the same room elsewhere disables the client and is reported
// as its own event.
void central_server::on_disconnect_message(const packet& m) {
  std::string reason = m.get_field(0).get_text();
  if (reason.empty()) {
    drop_and_report();
    return log(LOG_MAIN, "Central Server: Room disconnected.");
  }
  log(LOG_MAIN, "Central Server: Disconnected %s (%s).", room_name_.c_str(), reason.c_str());
  if (reason != another_login_reason) return drop_and_report();
  disconnect(false);
  enabled_ = false;
  send_event(event_another_login);
}

void central_server::on_authorized(const packet& m) {
  // The slot is shared by every room, so it is given back as soon as the answer arrives, without
  // waiting for the profile.
  release_slot();
  user_limit_ = m.get_field(0).get_u32();
  // Zero means no limit was given: 0 becomes 2000, while 500 stays 500.
  if (user_limit_ == 0) user_limit_ = default_user_limit;
  owners_text_ = m.get_field(1).get_text();
  for (int i = 0; i < 4; ++i) auth_values_[i] = m.get_field(2 + i).get_u32();
  packet cached;
  // The room name and the value in field 6 select the cached profile. A hit completes the sign-on
  // here; a miss requests the profile and leaves completion to on_profile.
  if (profile_cache_ && profile_cache_->find_profile(room_name_, m.get_field(6).get_u32(), cached)) {
    log(LOG_DEBUG, "Server profile was found in the local cache");
    log(LOG_MAIN, "Central Server: authorized successfully");
    // signed_on_ and profile_ must both be set before send_data: the room server is entered
    // synchronously and may call back into methods such as update_room_info, which refuse before
    // sign-on and edit profile_.
    complete_sign_on();
    take_profile(profile_, cached);
    send_data(cached);
    // The room server has just run, so the session is tested again before it is used.
    if (session_) send_oplist_revision();
    return;
  }
  log(LOG_DEBUG, "Server profile was not found in the local cache, requesting...");
  post_to_session(packet(central_request::profile));
}

void central_server::complete_sign_on() {
  signed_on_ = true;
  // Runs after signed_on_ is set, so update_port sees a signed-on client; 0 means no port is
  // waiting.
  if (pending_port_ != 0) update_port(pending_port_);
}

void central_server::on_profile(const packet& m) {
  packet received;
  // Field 0 holds a whole serialized packet. If it does not parse or has another id, nothing
  // changes and the sign-on stays incomplete.
  if (!received.parse(m.get_field(0).get_string()) || received.id != central_message::server_profile) return;
  log(LOG_MAIN, "Central Server: authorized successfully");
  complete_sign_on();
  take_profile(profile_, received);
  log(LOG_DEBUG, "Storing profile in local cache");
  // Without a cache the hash is computed directly, so the comparison with field 1 below works
  // either way.
  uint32_t hash = profile_cache_ ? profile_cache_->store_profile(received) : profile_hash(received.serialize());
  packet changed(central_message::room_profile_changed);
  changed.add(0, profile_.get_field(field::room_name).get_string());
  send_data(changed);
  // Taken before send_data because the room server may call update_room_info inside it. If the
  // count is 3 here and 4 afterwards, a newer profile has already gone out and the received one is
  // held back.
  uint64_t updates_before = profile_updates_sent_;
  send_data(received);
  if (m.get_field(1).get_u32() != hash) {
    log(LOG_DEBUG, "Profile hash invalid, updating...");
    // An update made by the room server's reaction already carries the current profile and its hash:
    // the received one sent after it would undo it at the directory.
    if (session_ && profile_updates_sent_ == updates_before) session_->send_room_info(received, hash);
  }
  if (session_) send_oplist_revision();
}

void central_server::send_oplist_revision() {
  // Records collected in an earlier exchange must not mix with the answer to this revision.
  // Without a roles manager the revision sent is 0.
  received_oplist_.clear();
  packet p(central_request::oplist_revision);
  p.add(0, static_cast<uint32_t>(roles_ ? roles_->get_oplist_revision() : 0));
  post_to_session(p);
}

// Sends at most one op list change, as a removal or as a nick with its role. An empty nick means
// there is nothing to send. roles_ is used unchecked, so the caller must make sure it is set.
void central_server::send_sync_item(bool wait) {
  oplist_sync_item item = roles_->next_oplist_sync_item(wait);
  if (item.nick.empty()) return;
  packet p(item.removed ? central_request::oplist_remove : central_request::oplist_set);
  p.add(0, item.nick);
  p.add(1, static_cast<uint32_t>(item.role));
  post_to_session(p);
}

void central_server::on_new_version(const packet& m) {
  packet e;
  // Each value moves up one index, since field 0 of the event is the event code.
  e.add(1, m.get_field(0).get_u8());
  e.add(2, m.get_field(1).get_u8());
  e.add(3, m.get_field(2).get_u32());
  send_event(event_new_version, &e);
}

void central_server::on_user_check(const packet& m) {
  std::string nick = m.get_field(0).get_text();
  if (nick.empty()) return;
  // The id arrives as two halves, low in field 2 and high in field 3: 5 and 1 give 0x100000005.
  // The high half is widened before the shift because shifting a 32-bit value by 32 is undefined.
  uint64_t cid = m.get_field(2).get_u32() | (uint64_t{m.get_field(3).get_u32()} << 32);
  // Only an answer to a check this room filed, for the same nick, may continue a login: anything else
  // would let the Central Server's side vouch for a connection it was never asked about.
  auto it = cookie_requests_.find(cid);
  if (it == cookie_requests_.end() || to_upper_ascii(it->second.nick) != to_upper_ascii(nick)) {
    log(LOG_DEBUG, "Central Server: dropped cookie answer for %s", std::to_string(cid).c_str());
    return;
  }
  // Erased before the answer is passed on, so one filed check accepts one answer and a repeat for
  // the same cid is dropped above. `it` must not be used after this.
  cookie_requests_.erase(it);
  packet p(central_message::user_check_result);
  p.add(0, nick);
  // The joined cid takes one field where the message used two, so later indices differ from the
  // source: 9 to 15 become 8 to 14, while 16 and up keep their numbers and 15 is left unset.
  p.add(1, cid);
  p.add(2, m.get_field(4).get_u8());
  p.add(3, m.get_field(5).get_string());
  p.add(4, m.get_field(6).get_u32());
  p.add(5, m.get_field(1).get_u32());
  p.add(6, m.get_field(7).get_u8());
  // Only the low byte is kept: 0x102 becomes 2.
  p.add(7, static_cast<uint8_t>(m.get_field(8).get_u32() & 0xFF));
  for (int32_t i = 8; i <= 14; ++i) p.add(i, m.get_field(i + 1).get_u32());
  for (int32_t i = 16; i <= 20; ++i) p.add(i, m.get_field(i).get_u32());
  // Field 21 is left out when empty, whereas field 80 is added even when it is empty.
  if (!m.get_field(21).get_string().empty()) p.add(21, m.get_field(21).get_string());
  p.add(80, m.get_field(80).get_string());
  send_data(p);
}

// Closes an op list exchange: the sink gets the records gathered so far with the values in fields
// 0 and 1. A false result means local changes remain, so the next one is sent. With no sink the
// exchange counts as done.
void central_server::on_oplist_received(const packet& m) {
  bool done = true;
  if (notification_sink_)
    done = notification_sink_->oplist_received(
        room_name_, received_oplist_, static_cast<int32_t>(m.get_field(0).get_u32()), m.get_field(1).get_text());
  received_oplist_.clear();
  if (!done && session_ && roles_) send_sync_item(false);
}

// Decodes the session's buffered records into received_oplist_, which keeps growing over several
// such messages until on_oplist_received takes it. Each record is a length byte, the nick and a
// 4-byte little-endian role, so a 3-letter nick takes 1 + 3 + 4 = 8 bytes.
void central_server::on_oplist_records() {
  if (!session_) return;
  const std::string& records = session_->oplist_records;
  size_t at = 0;
  while (at + 1 <= records.size()) {
    // The cast to an unsigned byte matters where char is signed: a length of 200 would otherwise
    // turn negative and become a huge size_t.
    size_t length = static_cast<uint8_t>(records[at]);
    // A record cut short ends the loop, and its bytes go when the buffer is cleared below.
    if (at + 1 + length + 4 > records.size()) break;
    std::string nick = to_lower_ascii(records.substr(at + 1, length));
    binary_stream role_bytes(records.substr(at + 1 + length, 4));
    uint32_t role = role_bytes.read_u32_le();
    // Advances before the role test, so a record with a role outside the range is skipped without
    // stopping the loop.
    at += 1 + length + 4;
    // Nicks are already lower case here, and emplace keeps the first entry, so a later record for
    // the same nick in another case changes nothing.
    if (role >= ROLE_FRIEND && role <= ROLE_OWNER) received_oplist_.emplace(nick, static_cast<int32_t>(role));
  }
  session_->oplist_records.clear();
}

void central_server::on_account_answer(const packet& m) {
  uint64_t key = 0;
  // The answer's own key is not read from it; answers are paired with requests in sending order.
  // After requests with keys 7 and 9, the first answer gets 7 and the second 9. With no request
  // waiting the key is 0.
  if (!account_request_keys_.empty()) {
    key = account_request_keys_.front();
    account_request_keys_.pop_front();
  }
  packet p(central_message::account_change_answer);
  p.add(0, profile_.get_field(field::room_name).get_string());
  p.add(1, m.get_field(0).get_u32());
  p.add(2, key);
  send_data(p);
}

// ---------------------------------------------------------------- requests of the room server

void central_server::send_cookie_check(uint64_t cid, const cookie_request& request) {
  packet p(central_request::cookie_check);
  p.add(0, request.nick);
  // The cid travels as two 32-bit halves, low first, which on_user_check joins again to find the
  // request.
  p.add(1, static_cast<uint32_t>(cid & 0xFFFFFFFFu));
  p.add(2, static_cast<uint32_t>(cid >> 32));
  p.add(3, request.kind);
  p.add(4, request.address);
  p.add(5, uint8_t{2});
  for (int32_t i = 0; i < 4; ++i) p.add(6 + i, request.cookie[i]);
  post_to_session(p);
}

bool central_server::request_cookie_match(uint64_t cid, const std::string& nick, uint32_t kind, uint32_t address,
                                          const uint32_t cookie[4]) {
  // There is one request per cid: a second call overwrites the first in place, and a null cookie
  // is stored as four zeros.
  auto [it, filed] = cookie_requests_.try_emplace(cid);
  it->second.nick = nick;
  it->second.kind = kind;
  it->second.address = address;
  for (int i = 0; i < 4; ++i) it->second.cookie[i] = cookie ? cookie[i] : 0;
  log(LOG_DEBUG,
      filed ? "Central Server: cached serial request for %s" : "Central Server: replaced cached serial request for %s",
      std::to_string(cid).c_str());
  // False means filed but not sent; the entry waits in the map for send_delayed_cookie_requests.
  if (!active_ || !signed_on_) return false;
  send_cookie_check(cid, it->second);
  log(LOG_DEBUG, "Central Server: requesting cookie match for %s", std::to_string(cid).c_str());
  return true;
}

void central_server::send_delayed_cookie_requests() {
  if (!active_ || !signed_on_) return;
  // Entries stay filed after sending, until an answer or remove_cookie_request takes them out, so
  // another call sends them again. Nothing called in this loop may erase from the map.
  for (const auto& [cid, request] : cookie_requests_) {
    if (session_) send_cookie_check(cid, request);
    log(LOG_DEBUG, "Central Server: delayed requesting cookie match for %s", std::to_string(cid).c_str());
  }
}

void central_server::remove_cookie_request(uint64_t cid) {
  // A missing entry is an ordinary case, since on_user_check removes a request once it is
  // answered.
  if (cookie_requests_.erase(cid) != 0) {
    log(LOG_DEBUG, "Central Server: removed cookie request for %s", std::to_string(cid).c_str());
  } else {
    log(LOG_DEBUG, "Central Server: not found expired cookie request for %s", std::to_string(cid).c_str());
  }
}

void central_server::SendPeople(bool joined, const std::string& nick) {
  // Joins and leaves before sign-on are dropped, not kept for later.
  if (!active_ || !signed_on_) return;
  packet p(joined ? central_request::member_present : central_request::member_left);
  p.add(0, nick);
  post_to_session(p);
}

void central_server::request_gift_image(uint32_t hash, const std::string& extension) {
  LOG_CHANNEL(LOG_DEBUG, "gift_test", "request gift image from cs. hash: %d, ext.size: %d", static_cast<int>(hash),
              static_cast<int>(extension.size()));
  packet p(central_request::gift_image);
  p.add(0, hash);
  p.add(1, extension);
  post_to_session(p);
}

// Replaces the editable fields, stores the result in the cache and sends it to the directory. The
// e-mail argument is ignored: the packet carries the one already in profile_, which set_room_info
// can change.
bool central_server::update_room_info(uint32_t extensions, const std::string&, const std::string& homepage,
                                      const std::string& country, const std::string& comment) {
  if (!active_ || !signed_on_ || !session_) return false;
  // Every field is checked before any changes: a refusal leaves the profile as it was.
  if (homepage.size() > max_homepage || comment.size() > max_comment || country.size() > max_country) return false;
  for (int32_t i : {field::homepage, field::comment, field::extensions, field::country_code}) profile_.fields.erase(i);
  profile_.add(field::homepage, homepage);
  profile_.add(field::comment, comment);
  profile_.add(field::extensions, extensions);
  profile_.add(field::country_code, country);
  packet p(central_message::server_profile);
  p.add(field::room_name, profile_.get_field(field::room_name).get_string());
  p.add(field::kept_text, std::string());
  p.add(field::email, profile_.get_field(field::email).get_string());
  p.add(field::homepage, homepage);
  p.add(field::comment, comment);
  p.add(field::extensions, extensions);
  p.add(field::country_code, country);
  // The hash is taken over the exact packet being sent, and on_profile compares the same kind of
  // hash with the directory's.
  uint32_t hash = profile_cache_ ? profile_cache_->store_profile(p) : profile_hash(p.serialize());
  session_->send_room_info(p, hash);
  // on_profile reads this count to learn that an update went out while the room server was
  // handling the received profile.
  ++profile_updates_sent_;
  return true;
}

// Works without a sign-on, as it only changes profile_. Comment comes before country here, the
// reverse of update_room_info, and since both are strings the compiler will not catch a swap.
bool central_server::set_room_info(uint32_t extensions, const std::string& email, const std::string& homepage,
                                   const std::string& comment, const std::string& country) {
  // A length equal to its limit passes: an e-mail of 79 bytes is accepted, one of 80 refuses the
  // call.
  if (email.size() > max_email || homepage.size() > max_homepage || comment.size() > max_comment ||
      country.size() > max_country)
    return false;
  for (int32_t i : {field::email, field::homepage, field::comment, field::extensions, field::country_code})
    profile_.fields.erase(i);
  profile_.add(field::email, email);
  profile_.add(field::homepage, homepage);
  profile_.add(field::comment, comment);
  profile_.add(field::extensions, extensions);
  profile_.add(field::country_code, country);
  return true;
}

bool central_server::request_account_change(uint64_t key, uint32_t flags, const std::string& text3,
                                            const std::string& text1, const std::string& text2) {
  if (!active_ || !signed_on_ || !session_) return false;
  // Queued only after the checks above, so a refused call leaves no key behind to shift the
  // pairing in on_account_answer.
  account_request_keys_.push_back(key);
  session_->send_user_info(flags, text3, text1, text2);
  return true;
}

// False means the value was not sent, and it is not kept for a later sign-on.
bool central_server::report_room_value(uint32_t value) {
  if (!active_ || !signed_on_ || !session_) return false;
  session_->send_room_value(value);
  return true;
}

bool central_server::report_user_count(uint32_t count) { return report_room_value(count); }

void central_server::send_info_text(const std::string& text) {
  if (active_ && signed_on_ && session_) session_->send_info_text(text);
}

bool central_server::get_profile_fields(uint32_t& extensions, std::string& email, std::string& homepage,
                                        std::string& country, std::string& comment) const {
  // On false the output arguments are left untouched.
  if (!active_ || !signed_on_) return false;
  extensions = profile_.get_field(field::extensions).get_u32();
  email = profile_.get_field(field::email).get_string();
  homepage = profile_.get_field(field::homepage).get_string();
  country = profile_.get_field(field::country_code).get_string();
  comment = profile_.get_field(field::comment).get_string();
  return true;
}

void central_server::get_auth_values(uint32_t values[3]) const {
  // Gives elements 1 to 3; element 0 is returned by get_auth_value. `values` must have room for
  // three.
  for (int i = 0; i < 3; ++i) values[i] = auth_values_[1 + i];
}

}  // namespace pls
