/*
 * Turns payload strings into the console's records. Packet payloads share one path: reset the
 * output, parse, then copy numbered fields, cutting texts to their limits; in a user list each
 * item is itself a packet that goes through the single-user reader. The op and ban lists are raw
 * bytes walked with a running offset, and there a length has to be checked against the bytes left
 * before anything behind it is read.
 */
#include "console/client/payload_decoders.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "console/client/server_texts.h"
#include "engine/packet.h"
#include "engine/utils.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

namespace {

// Ban list record layout.
constexpr size_t ban_id_size = 8;
// One flags byte holds the period in its low three bits and three independent flags above them;
// the nick and address flags also decide which parts follow in the record.
constexpr uint8_t ban_period_bits = 0x07;
constexpr uint8_t ban_flag_action = 0x08;
constexpr uint8_t ban_flag_nick = 0x10;
constexpr uint8_t ban_flag_address = 0x20;
constexpr int32_t ban_last_period = 4;  // 0 hour .. 4 year

bool parse_payload(const std::string& in, packet& p) { return !in.empty() && p.parse(in); }

// A count read from a payload, bounded by the fields present: every listed item leaves at least one
// field in the bytes, so a forged count (or forged far-apart indexes) cannot drive a long loop.
int64_t bounded_count(const packet& p) {
  // Counting starts at id 2 because field 1 is the count itself. A claim of 0xFFFFFFFF with only
  // fields 2 and 0x7FFFFFFF present gives 2.
  const auto listed = std::distance(p.fields.lower_bound(2), p.fields.end());
  return std::min<int64_t>(p.get_field(1).get_u32(), listed);
}

std::string text(const packet& p, int32_t index) { return p.get_field(index).value; }

// A text of the server's, bounded before anything holds it.
std::string bounded_text(const packet& p, int32_t index, size_t limit = max_server_text_bytes) {
  std::string t = text(p, index);
  bound_server_text(t, limit);
  return t;
}

// Ports travel as 32 bits; a value that does not fit 16 bits is no port.
uint16_t port_of(const packet& p, int32_t index) {
  const uint32_t v = p.get_field(index).get_u32();
  // 70000 becomes 0; a bare cast would turn it into port 4464.
  return v > 0xFFFF ? 0 : static_cast<uint16_t>(v);
}

uint32_t u32_le_at(const std::string& in, size_t at) {
  uint32_t v = 0;
  // Going from the last byte down leaves the first one in the low bits: 04 03 02 01 reads as
  // 0x01020304. The caller must have checked that four bytes remain.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
  return v;
}

uint64_t u64_le_at(const std::string& in, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[at + i]);
  return v;
}

// Four bytes in network order as dotted text.
std::string dotted_at(const std::string& in, size_t at) {
  uint32_t network_order = 0;
  // Copying keeps the bytes in payload order and needs no alignment; 0a 00 00 01 comes out as
  // 10.0.0.1.
  std::memcpy(&network_order, in.data() + at, 4);
  return ip_to_text(network_order);
}

}  // namespace

void read_server_state_payload(const std::string& in, server_state_info& out) {
  out = server_state_info{};
  packet p;
  if (!parse_payload(in, p)) return;
  out.version_major = p.get_field(1).get_u8();
  out.version_minor = p.get_field(2).get_u8();
  out.version_build = p.get_field(3).get_u32();
  out.newer_major = p.get_field(4).get_u8();
  out.newer_minor = p.get_field(5).get_u8();
  out.newer_build = p.get_field(6).get_u32();
  out.main_listener_state = p.get_field(7).get_u8();
  out.main_port = port_of(p, 8);
  out.web_listener_state = p.get_field(9).get_u8();
  out.web_port = port_of(p, 10);
  out.tls_state = p.get_field(11).get_u8();
  out.flags = p.get_field(12).get_u32();
  out.os_description = bounded_text(p, 13, max_os_description_bytes);
}

void read_room_info_payload(const std::string& in, room_info& out) {
  out = room_info{};
  packet p;
  if (!parse_payload(in, p)) return;
  out.name = bounded_text(p, 1, max_server_name_bytes);
  out.logon_password = bounded_text(p, 2);
  out.flags = p.get_field(3).get_u32();
  out.value_a = p.get_field(4).get_u32();
  out.value_b = p.get_field(5).get_u32();
  out.user_count = p.get_field(6).get_u32();
  out.state = p.get_field(7).get_u8();
  out.error_code = p.get_field(8).get_u32();
  out.port_state = p.get_field(10).get_u8();
  // Unlike the server's ports, this one is read as a 16-bit field, so it needs no range check.
  out.port = p.get_field(11).get_u16();
}

void read_statistics_payload(const std::string& in, statistics_info& out) {
  out = statistics_info{};
  packet p;
  if (!parse_payload(in, p)) return;
  // The table maps a counter to its field, and the two orders differ: counters 4 and 5 come from
  // fields 9 and 10.
  for (size_t i = 0; i < out.counters.size(); ++i) out.counters[i] = p.get_field(statistics_field_of[i]).get_u64();
}

void read_profile_payload(const std::string& in, profile_info& out) {
  out = profile_info{};
  packet p;
  if (!parse_payload(in, p)) return;
  namespace field = control_profile_field;
  out.password = bounded_text(p, field::password);
  out.email = bounded_text(p, field::email);
  out.homepage = bounded_text(p, field::homepage);
  out.comment = bounded_text(p, field::comment);
  out.extensions = p.get_field(field::extensions).get_u32();
  out.country_code = bounded_text(p, field::country_code);
}

void read_user_payload(const std::string& in, user_info& out) {
  out = user_info{};
  packet p;
  if (!parse_payload(in, p)) return;
  out.nick = bounded_text(p, 1, max_server_name_bytes);
  out.value_a = p.get_field(2).get_u8();
  out.value_b = p.get_field(3).get_u32();
  out.value_c = p.get_field(4).get_u32();
}

void read_user_list_payload(const std::string& in, user_map& out) {
  out.clear();
  packet p;
  if (!parse_payload(in, p)) return;
  const int64_t count = bounded_count(p);
  // The size test limits distinct nicks, since a repeated nick overwrites its entry without
  // growing the map.
  for (int64_t k = 0; k < count && out.size() < max_users_held; ++k) {
    user_info user;
    // An absent field gives an empty string, so the user comes back reset and is stored under the
    // empty nick.
    read_user_payload(text(p, static_cast<int32_t>(2 + k)), user);
    out[user.nick] = user;
  }
}

void read_config_entries_payload(const std::string& in, config_map& out) {
  out.clear();
  packet p;
  if (!parse_payload(in, p)) return;
  const int64_t count = bounded_count(p);
  for (int64_t k = 0; k < count; ++k) {
    // Entry 0 starts at field 2 and entry 1 at field 7. The count is bounded by fields, not by
    // groups of five, so a forged one can cause surplus passes; those that find no fields share
    // one entry under the empty key.
    const auto base = static_cast<int32_t>(2 + 5 * k);
    config_entry entry;
    entry.key = bounded_text(p, base);
    entry.type = p.get_field(base + 1).get_u8();
    entry.value = bounded_text(p, base + 2);
    entry.flags = p.get_field(base + 3).get_u32();
    entry.default_value = bounded_text(p, base + 4);
    out[entry.key] = entry;
  }
}

void read_oplist_payload(const std::string& in, oplist_map& out) {
  out.clear();
  size_t at = 0;
  while (at < in.size() && out.size() < max_list_entries_held) {
    const size_t length = static_cast<uint8_t>(in[at]);
    // The 2 stands for the length byte and the role byte, so a three-letter nick needs five bytes.
    // The loop condition keeps the subtraction from wrapping.
    if (in.size() - at < length + 2) break;
    std::string nick = in.substr(at + 1, length);
    bound_server_name(nick);
    out[nick] = static_cast<uint8_t>(in[at + 1 + length]);
    // The step uses the length from the payload, not that of the bounded nick, so a shortened name
    // does not shift the next record.
    at += length + 2;
  }
}

void read_banlist_payload(const std::string& in, banlist& out) {
  out.clear();
  size_t at = 0;
  // Every entry: the payload, one frame at most, holds no more than a console's ban cache keeps.
  while (in.size() - at >= min_ban_payload_bytes) {
    ban_entry_ex item;
    item.id = u64_le_at(in, at);
    const uint8_t flags = static_cast<uint8_t>(in[at + ban_id_size]);
    at += ban_id_size + 1;
    const int32_t period = flags & ban_period_bits;
    // Periods 5 to 7 become "never" here, before the expiry test below, so no expiry bytes are
    // expected for them.
    item.entry.period = period <= ban_last_period ? period : ban_period_never;
    item.entry.action = (flags & ban_flag_action) ? 1 : 0;
    if (flags & ban_flag_nick) {
      // The loop's 11-byte minimum less the 9 bytes of id and flags leaves at least two, so the
      // length byte exists and the subtraction below cannot wrap.
      const size_t length = static_cast<uint8_t>(in[at]);
      if (length > in.size() - at - 1) return;
      item.entry.nick = in.substr(at + 1, length);
      bound_server_name(item.entry.nick);
      at += 1 + length;
    }
    if (flags & ban_flag_address) {
      if (in.size() - at < 8) return;
      item.entry.address = dotted_at(in, at);
      item.entry.mask = dotted_at(in, at + 4);
      at += 8;
    }
    if (item.entry.period != ban_period_never) {
      if (in.size() - at < 4) return;
      // The value is read unsigned, so 0xF0000000 is not taken for a negative time.
      item.entry.expiry_time = u32_le_at(in, at);
      at += 4;
    }
    // An entry is added only once complete; the returns above drop the one in progress.
    out.push_back(std::move(item));
  }
}

}  // namespace pls::client
