/*
 * Turns the requests of the room's client into SNACs for the Central Server. on_request finds the
 * request's id in request_table and calls the member listed there, which reads the numbered
 * fields, writes them to a stream in wire order and passes the result to send_snac. Sending comes
 * last, so a text that put_string16 refuses ends the work before anything goes out. The send_
 * members at the end build their SNACs the same way but take their values directly, without the
 * table. The oplist result, the keepalive time and the session id are shared with the receiving
 * side.
 */
#include "server/central/central_server_session.h"

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "server/central/binary_stream.h"
#include "server/central/snac.h"
#include "server/rooms/profile_fields.h"

namespace pls {

namespace {

// The text up to its first zero byte, as the requests take their nicks and records.
std::string text_until_nul(const std::string& value) { return value.substr(0, value.find('\0')); }

// Logs the id and not the text. As it returns nothing, a handler can return its call and so stop
// before send_snac.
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

// The answer says only whether the id is in the table: 1 also covers requests that were refused or
// had nothing to send, 0 means an unknown id.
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
  // The body is only the layout number, the one on_profile insists on in the answer.
  body.write_u16_le(2);
  send_snac(2, 3, body.bytes);
}

void central_server_session::request_member(const packet& request) {
  binary_stream body;
  std::string text = text_until_nul(request.get_field(0).get_string());
  // An empty text, or one that starts with a zero byte, sends nothing and logs nothing.
  if (text.empty()) return;
  if (!put_string16(body, text)) return log_refused(request);
  // Two requests share this member; present goes out as (6, 5), left as (6, 6).
  send_snac(6, request.id == central_request::member_present ? 5 : 6, body.bytes);
}

void central_server_session::request_cookie_check(const packet& request) {
  binary_stream body;
  std::string nick = text_until_nul(request.get_field(0).get_string());
  if (nick.empty()) return;
  if (!put_string16(body, nick)) return log_refused(request);
  uint8_t flag = request.get_field(5).get_u8();
  // The wire order is not the field order: 3, 1, 2, then the flag from 5, then 4.
  body.write_u32_le(request.get_field(3).get_u32());
  body.write_u32_le(request.get_field(1).get_u32());
  body.write_u32_le(request.get_field(2).get_u32());
  body.write_u8(flag);
  body.write_u32_le(request.get_field(4).get_u32());
  // Without the flag, four zeros take the places of fields 6 to 9, so the body keeps its length
  // either way.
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
  // Forgets the result of an earlier change, so the next revision cannot report it as the outcome
  // of this one. This happens even when the nick is then refused.
  oplist_result_.clear();
  std::string nick = request.get_field(0).get_string();
  uint32_t role = request.get_field(1).get_u32();
  LOG(LOG_DEBUG, set ? "adding to cs oplist %s/%d" : "deleting from cs oplist %s/%d", nick.c_str(),
      static_cast<int>(role));
  body.write_u16_le(1);
  if (!put_string16(body, nick)) return log_refused(request);
  body.write_u32_le(role);
  // (3, 1) sets a role and (3, 3) removes one; the bodies have the same layout, the role included.
  send_snac(3, set ? 1 : 3, body.bytes);
}

void central_server_session::request_keepalive(const packet&) {
  // Stays set until the answer (6, 10) puts it back to 0 in dispatch_data.
  keepalive_sent_at = static_cast<uint32_t>(calendar_now());
  if (session_id_ != 0) {
    send_snac(6, 9, "");
  } else {
    // Before a session id is known, the frame is built here and handed to send_raw, so the
    // keepalive does not depend on having one.
    send_raw(make_frame(channel_data, sequence_, make_snac(6, 9, "")));
  }
}

void central_server_session::request_port_change(const packet& request) {
  binary_stream body;
  uint16_t port = request.get_field(0).get_u16();
  LOG(LOG_DEBUG, "requesting to change port %d", port);
  body.write_u16_le(port);
  // The answer, (4, 6), is only logged by dispatch_data.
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
  // The body has the layout on_profile reads: 2, six texts, a number, the country code, a number.
  // The blank texts must stay in the list, or everything after them would move up.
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
  // The texts go out in the order b, c, a, unlike the parameters. The first refusal skips the
  // rest.
  if (!put_string16(body, b) || !put_string16(body, c) || !put_string16(body, a)) {
    LOG(LOG_ERRORS, "Central Server: user info refused: text too long");
    return;
  }
  // The only SNAC here that names a channel; it is the one dispatch_channel8 reads.
  send_snac(3, 3, body.bytes, channel_data2);
}

void central_server_session::send_info_text(const std::string& text) {
  binary_stream body;
  // A number comes before the text, as in the (4, 1) that dispatch_data receives.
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
  // The body is one number and holds no text, so there is nothing to refuse.
  send_snac(6, 72, body.bytes);
}

}  // namespace pls
