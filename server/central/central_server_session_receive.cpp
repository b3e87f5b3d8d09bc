/*
 * Turns what arrives from the Central Server into messages for the room's client and into session
 * state. Bytes collect in input_, whose run cuts them into frames; on_frame picks a path by
 * channel, and dispatch_data picks a handler by the SNAC's family and subtype. Handlers read the
 * body front to back through one shared stream, so their reads must keep the wire order, skipped
 * values included. A sealed frame is opened and sent through on_frame once more. The oplist
 * buffer, the last oplist result, the session id and the keepalive time outlive a single frame.
 */
#include "server/central/central_server_session.h"

#include <cstdio>
#include <map>
#include <set>

#include "engine/logger.h"
#include "engine/packet.h"
#include "server/central/binary_stream.h"
#include "server/central/snac.h"
#include "server/rooms/profile_fields.h"

namespace pls {

namespace {

// Reads up to `count` u32 LE items, never more than the bytes present hold.
std::set<uint32_t> read_distinct_items(binary_stream& body, uint32_t count) {
  // The set drops duplicates and sorts: 7, 3, 7 comes back as 3, 7. Asking for four available
  // bytes on each turn means a count of 0xFFFFFFFF with one item behind it ends after that item.
  std::set<uint32_t> items;
  for (uint32_t i = 0; i < count && body.available() >= 4; ++i) items.insert(body.read_u32_le());
  return items;
}

}  // namespace

// ---- receiving ----

void central_server_session::on_bytes(const std::string& bytes, uint64_t cid) {
  // Bytes from a connection that has since been replaced are dropped. The second test is needed
  // because two ids that both hold no_connection would pass the first one.
  if (cid != connection_id_ || cid == no_connection) return;
  input_.append(bytes);
  // Nothing is expected before the connection stands, so the whole buffer is emptied and a later
  // run cannot start in the middle of such bytes.
  if (stage == stage_connecting) {
    input_.clear();
    return;
  }
  // Mode and stage are looked at only after the run, so a frame handled in it that moves the stage
  // counts. In any other mode or stage, bytes out of step do not close the connection here.
  bool in_step = input_.run([this](const frame_view& frame) { on_frame(frame, 0); });
  // A signed-on peer whose bytes are out of step is not trusted further: the link is dropped and the
  // room signs on again after the back-off.
  if (!in_step && mode == mode_room && stage == stage_authorized) {
    LOG(LOG_ERRORS, "Central Server: bytes out of step, connection closed");
    close_connection();
  }
}

// Enters the same path as on_bytes with a frame already cut, past the input buffer and the
// connection id check.
void central_server_session::receive_frame(uint8_t channel, const std::string& payload) {
  frame_view frame;
  frame.channel = channel;
  frame.payload = payload;
  on_frame(frame, 0);
}

// The depth says how many sealed frames enclose this one. Only dispatch_data needs it, as sealed
// frames are opened from there alone.
void central_server_session::on_frame(const frame_view& frame, int depth) {
  switch (frame.channel) {
    case channel_login: login_step(frame.payload); break;
    case channel_data: dispatch_data(frame.payload, depth); break;
    case channel_data2: dispatch_channel8(frame.payload); break;
    default: break;
  }
}

// Only the pair (3, 4) counts on this channel, and dispatch_data has no case for it, so the same
// SNAC on the ordinary data channel does nothing.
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
  // Family and subtype are folded into one number so that a single comparison decides: (6, 17)
  // becomes 0x00060011.
  uint32_t key = (uint32_t(h.family) << 16) | h.subtype;
  auto is = [key](uint16_t f, uint16_t s) { return key == ((uint32_t(f) << 16) | s); };
  if (is(1, 1)) return on_authorized(body);
  if (is(2, 2)) return on_login_result(body);
  if (is(2, 4) || is(2, 20)) return on_profile(body);
  if (is(3, 7)) return on_oplist_records(body);
  if (is(3, 9)) return on_oplist_add_result(body);
  if (is(3, 23)) return on_oplist_revision(body);
  if (is(4, 1)) {
    // This number is not posted, but it must be read to bring the stream to the text.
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
    // The first two bytes change places in the message: bytes 1, 2, then a skipped one, then the
    // u16 5 give field 0 = 2, field 1 = 1, field 2 = 5.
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
    // Zero ends the wait that request_keepalive began when it stored the time of sending.
    keepalive_sent_at = 0;
    return;
  }
  if (is(6, 17)) return on_user_record(body);
  if (is(6, 18)) return on_session_id(body);
  if (is(6, 121)) return on_sealed_frame(body, depth);
  if (is(8, 1)) return on_gift(body);
  // Has to stay below the test for (8, 1): placed above it, this line would take gifts too, and
  // on_family8_values drops subtype 1.
  if (h.family == 8) return on_family8_values(body, h.subtype);
  if (is(18, 4)) return on_value_set(body);
  if (is(33, 34)) return on_authorizer_answer(body);
  if (is(34, 1)) return on_user_signon_answer(body);
}

void central_server_session::on_profile(binary_stream& body) {
  // Only layout 2 is understood, the same number that send_room_info and request_profile write.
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
  // The profile travels as a serialized packet inside field 0, so its room_profile_field numbers
  // cannot collide with the outer message's own fields.
  m.add(0, profile.serialize());
  m.add(1, b);
  post_message(m);
}

// The list may come in several SNACs, each naming its first index, its count and the total.
// Records pile up in oplist_records, and the message that announces them carries no data itself.
void central_server_session::on_oplist_records(binary_stream& body) {
  if (body.read_u16_le() != 1) return;
  uint32_t first = body.read_u32_le();
  uint32_t count = body.read_u32_le();
  uint32_t total = body.read_u32_le();
  LOG(LOG_DEBUG, "incoming oplist records %d/%d/%d", static_cast<int>(first), static_cast<int>(count),
      static_cast<int>(total));
  if (first == 0) oplist_records.clear();
  // The counter restarts whenever the buffer is empty, not only on a first index of 0, so it stays
  // in step with a buffer that was emptied elsewhere.
  if (oplist_records.empty()) {
    oplist_record_count_ = 0;
    oplist_overflow_logged_ = false;
  }
  // The count comes from the peer: stop at the end of the data instead of appending empty records.
  for (uint32_t i = 0; i < count && body.available() > 0; ++i) {
    // Each record is read through a stream of its own, so surplus bytes in one record cannot shift
    // the start of the next.
    binary_stream record(body.read_string16());
    record.read_u32_le();
    std::string nick = record.read_string16();
    uint32_t role = record.read_u32_le();
    // The length is stored below as a single byte; the longest nick kept has 254 bytes, and longer
    // ones are skipped without counting towards the cap.
    if (nick.size() >= 255) continue;
    if (oplist_record_count_ >= max_oplist_records) {
      // The flag keeps this to one log line per list, since every further record, also in later
      // SNACs, comes through here.
      if (!oplist_overflow_logged_) {
        LOG(LOG_ERRORS, "oplist from the central server exceeds %u records; the rest is dropped",
            static_cast<unsigned>(max_oplist_records));
        oplist_overflow_logged_ = true;
      }
      continue;
    }
    ++oplist_record_count_;
    // Stored as length byte, nick, u32 LE role: "bob" with role 2 takes eight bytes, 3 'b' 'o' 'b'
    // 2 0 0 0.
    oplist_records.push_back(static_cast<char>(nick.size()));
    oplist_records += nick;
    oplist_records += u32_le(role);
  }
  // The sum is made in 64 bits because 1 + 0xFFFFFFFF would wrap to 0 in 32. With a total of 10,
  // the chunk at 0 with 6 records stays silent and the one at 6 with 4 posts. Dropped records do
  // not hold the message back.
  if (uint64_t{first} + count >= total) post_message(packet(central_message::oplist_records));
}

void central_server_session::on_oplist_add_result(binary_stream& body) {
  if (body.read_u16_le() != 1) return;
  uint32_t code = body.read_u32_le();
  std::string nick = body.read_string16();
  uint32_t role = body.read_u32_le();
  LOG(LOG_DEBUG, "oplist add result %d/%s/%d", static_cast<int>(code), nick.c_str(), static_cast<int>(role));
  char text[16];
  // Kept as signed decimal text, so 5 becomes "5" and 0xFFFFFFFF becomes "-1". It waits for the
  // next on_oplist_revision, and a second result before that replaces it.
  std::snprintf(text, sizeof text, "%d", static_cast<int>(code));
  oplist_result_ = text;
}

void central_server_session::on_oplist_revision(binary_stream& body) {
  uint32_t revision = body.read_u32_le();
  packet m(central_message::oplist_received);
  m.add(0, revision);
  m.add(1, oplist_result_);
  post_message(m);
  // Cleared once posted, so a result goes out with one revision and later ones carry an empty
  // text.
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
  // The letter and the three numbers are held back here and only join up as the text in field 80.
  uint8_t letter = body.read_u8();
  uint16_t x = body.read_u16_le();
  uint16_t y = body.read_u16_le();
  uint16_t z = body.read_u16_le();
  m.add(20, body.read_u32_le());
  uint32_t n = body.read_u32_le();
  // A later entry with the same key replaces the earlier one.
  std::map<uint32_t, std::set<uint32_t>> entries;
  // An entry needs eight bytes for its key and its item count, so a large count stops with the
  // data.
  for (uint32_t i = 0; i < n && body.available() >= 8; ++i) {
    uint32_t entry_key = body.read_u32_le();
    uint32_t items = body.read_u32_le();
    entries[entry_key] = read_distinct_items(body, items);
  }
  packet list(0);
  int32_t index = 0;
  for (const auto& [entry_key, items] : entries) {
    // Skipping before index moves keeps the list's fields without gaps. With key 5 holding nothing
    // and key 7 holding 3 and 9, the list has only field 0, an entry with 0 = 7, 1 = 3, 2 = 9.
    if (items.empty()) continue;
    packet entry(0);
    entry.add(0, entry_key);
    int32_t item_index = 1;
    for (uint32_t item : items) entry.add(item_index++, item);
    list.add(index++, entry.serialize());
  }
  if (index > 0) m.add(21, list.serialize());
  char version[64];
  // 'X', 1, 2, 3 gives "X1.2.3". The longest result is 18 characters, so the returned length
  // always lies inside the buffer.
  int length = std::snprintf(version, sizeof version, "%c%d.%d.%d", letter, x, y, z);
  m.add(80, std::string(version, length > 0 ? static_cast<size_t>(length) : 0));
  post_message(m);
}

void central_server_session::on_session_id(binary_stream& body) {
  session_id_ = body.read_u32_le();
  // A session id of 0 leaves pending_ waiting; it goes out when a later answer brings another id.
  if (!pending_.empty() && session_id_ != 0) flush_pending();
}

void central_server_session::on_sealed_frame(binary_stream& body, int depth) {
  // One level only: a sealed frame inside a sealed frame is dropped rather than unwrapped without end.
  if (depth > 0) return;
  std::string plain;
  cipher_.unseal(body, plain);
  frame_view inner;
  // The opened text must be exactly one frame; a byte missing or left over drops it.
  if (!parse_single_frame(plain, inner)) return;
  on_frame(inner, depth + 1);
}

void central_server_session::on_gift(binary_stream& body) {
  // The index follows the order of the numbers on the wire, with r[0] unused. Entries 1, 5, 8, 9
  // and 10 and the fourth text are read only to reach what follows them.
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

// Subtypes without a case are dropped silently. In the messages built here the field numbers
// follow the order on the wire.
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
    // Both subtypes have the same body, a text and a number, and differ only in the message they
    // become.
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
  // The kind is passed on only as the id of the inner packet. Kind 1 with items 9, 4, 9 gives a
  // packet with id 1 and fields 0 = 4, 1 = 9.
  packet set(kind);
  int32_t index = 0;
  for (uint32_t item : items) set.add(index++, item);
  packet m(central_message::sticker_sets);
  m.add(0, s);
  m.add(1, value);
  m.add(2, set.serialize());
  post_message(m);
}

}  // namespace pls
