/*
 * Turns control records into the byte strings that travel in a packet field, and back. A writer
 * fills a fresh tagged packet and serializes it. The matching reader picks the values out by the
 * same field numbers and widths, so the two must change together. Lists put their count in field 1
 * and lay their entries out at a fixed stride from field 2. The op list and ban list have no tags:
 * their readers walk raw bytes record by record and stop at the first one that is cut short.
 */
#include "server/control/control_payloads.h"

#include <algorithm>

#include "engine/packet.h"
#include "server/control/control_records.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

namespace {

// Field numbers of the payloads.
namespace state_field {
// These numbers are the wire format: a console finds a value only by its number, so renumbering
// one breaks consoles already built.
constexpr int32_t major = 1, minor = 2, build = 3, announced_major = 4, announced_minor = 5, announced_build = 6,
                  main_state = 7, main_port = 8, web_state = 9, web_port = 10, ssl_state = 11, flags = 12,
                  system_text = 13;
}
namespace info_field {
// No field 9 is written or read here. The gap has to stay, as closing it would move port_state and
// port away from 10 and 11.
constexpr int32_t name = 1, logon_password = 2, flags = 3, state_a = 4, state_b = 5, user_count = 6, state = 7,
                  sign_on_error = 8, port_state = 10, port = 11;
}
namespace profile_field = control_profile_field;
namespace user_field {
constexpr int32_t nick = 1, age = 2, flags = 3, value = 4;
}
namespace start_field {
constexpr int32_t password = 1, remember = 2, autostart = 3;
}
namespace account_field {
constexpr int32_t old_password = 1, new_password = 2, new_email = 3;
}
// Shared by every tagged list below. Entries start in the field after it, which the readers spell
// as 2.
constexpr int32_t count_field = 1;

// Statistics: payload field i + 1 carries this record slot.
constexpr int statistics_slot_of_field[10] = {0, 1, 2, 3, 6, 7, 8, 9, 4, 5};

// Ban list record flags.
constexpr uint8_t ban_period_bits = 0x07;
// This value in the period bits stands for BAN_NO_EXPIRE, and such a record carries no expiry
// bytes. Values 0 to 6 are taken as the period itself.
constexpr uint8_t ban_period_none = 7;
// Set for BAN_DENY, clear for BAN_ALLOW.
constexpr uint8_t ban_flag_deny = 0x08;
// When set, a length byte and the nick follow the flags byte.
constexpr uint8_t ban_flag_nick = 0x10;
// When set, eight bytes follow: the address, then the mask.
constexpr uint8_t ban_flag_address = 0x20;
constexpr size_t ban_id_size = 8;

std::string serialized(const packet& p) { return p.serialize(); }

// Parses a payload; false (nothing to read) for empty or unparsable input.
bool parse_payload(const std::string& in, packet& p) { return !in.empty() && p.parse(in); }

std::string dotted(uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// The caller must have checked that four bytes are present from `at`. Bytes 01 02 03 04 read as
// 0x01020304 in big-endian order and as 0x04030201 otherwise.
uint32_t read_u32_at(const std::string& in, size_t at, bool big_endian) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    // Without the cast to uint8_t, a byte of 0x80 or more would be sign-extended where char is
    // signed and would set all the higher bits of the result.
    uint32_t byte = static_cast<uint8_t>(in[at + i]);
    v |= big_endian ? byte << (8 * (3 - i)) : byte << (8 * i);
  }
  return v;
}

}  // namespace

// The casts choose the width of each field: states go out as one byte and ports as four. The
// reader has to ask for the same width, since a numeric field of another width reads as zero.
void write_server_state_payload(const server_state_record& s, std::string& out) {
  packet p;
  p.add(state_field::major, s.major);
  p.add(state_field::minor, s.minor);
  p.add(state_field::build, s.build);
  p.add(state_field::announced_major, s.announced_major);
  p.add(state_field::announced_minor, s.announced_minor);
  p.add(state_field::announced_build, s.announced_build);
  p.add(state_field::main_state, static_cast<uint8_t>(s.main_state));
  p.add(state_field::main_port, static_cast<uint32_t>(s.main_port));
  p.add(state_field::web_state, static_cast<uint8_t>(s.web_state));
  p.add(state_field::web_port, static_cast<uint32_t>(s.web_port));
  p.add(state_field::ssl_state, static_cast<uint8_t>(s.ssl_state));
  p.add(state_field::flags, s.flags);
  p.add(state_field::system_text, s.system_text);
  out = serialized(p);
}

void read_server_state_payload(const std::string& in, server_state_record& s) {
  s = server_state_record{};
  // Zeroed explicitly, so that input without a packet reads as version 0.0 with no flags, whatever
  // the record's own defaults are.
  s.major = s.minor = 0;
  s.build = s.flags = 0;
  packet p;
  if (!parse_payload(in, p)) return;
  s.major = p.get_field(state_field::major).get_u8();
  s.minor = p.get_field(state_field::minor).get_u8();
  s.build = p.get_field(state_field::build).get_u32();
  s.announced_major = p.get_field(state_field::announced_major).get_u8();
  s.announced_minor = p.get_field(state_field::announced_minor).get_u8();
  s.announced_build = p.get_field(state_field::announced_build).get_u32();
  s.main_state = p.get_field(state_field::main_state).get_u8();
  s.main_port = static_cast<uint16_t>(p.get_field(state_field::main_port).get_u32());
  s.web_state = p.get_field(state_field::web_state).get_u8();
  // Ports travel as 32 bits and only the low 16 are kept: 65616 would read as 80.
  s.web_port = static_cast<uint16_t>(p.get_field(state_field::web_port).get_u32());
  s.ssl_state = p.get_field(state_field::ssl_state).get_u8();
  s.flags = p.get_field(state_field::flags).get_u32();
  s.system_text = p.get_field(state_field::system_text).get_string();
}

void write_room_info_payload(const control_room_info& r, std::string& out, uint32_t session_kind) {
  bool restricted = session_kind == restricted_session_kind;
  packet p;
  p.add(info_field::name, r.name);
  p.add(info_field::state_a, r.state_a);
  p.add(info_field::state_b, r.state_b);
  p.add(info_field::user_count, r.user_count);
  p.add(info_field::state, static_cast<uint8_t>(r.state));
  p.add(info_field::sign_on_error, r.sign_on_error);
  // For a restricted session the field is left out altogether, and the reader then gives an empty
  // password.
  if (!restricted) p.add(info_field::logon_password, r.logon_password);
  // Flag bits outside this mask are dropped even for an unrestricted session, so a new room flag
  // reaches no console until it is added here.
  uint32_t visible = restricted
                         ? room_flag_password_protected
                         : room_flag_password_protected | room_flag_start_at_launch | room_flag_logon_password_kept;
  p.add(info_field::flags, r.flags & visible);
  p.add(info_field::port_state, static_cast<uint8_t>(r.port_state));
  p.add(info_field::port, r.port);
  out = serialized(p);
}

void read_room_info_payload(const std::string& in, control_room_info& r) {
  r = control_room_info{};
  // Both states are zeroed after the reset, so 0 marks a room whose payload could not be read.
  r.state = r.port_state = 0;
  packet p;
  if (!parse_payload(in, p)) return;
  r.name = p.get_field(info_field::name).get_string();
  r.logon_password = p.get_field(info_field::logon_password).get_string();
  r.flags = p.get_field(info_field::flags).get_u32();
  r.state_a = p.get_field(info_field::state_a).get_u32();
  r.state_b = p.get_field(info_field::state_b).get_u32();
  r.user_count = p.get_field(info_field::user_count).get_u32();
  r.state = p.get_field(info_field::state).get_u8();
  r.sign_on_error = p.get_field(info_field::sign_on_error).get_u32();
  r.port_state = p.get_field(info_field::port_state).get_u8();
  // The room's port is a two-byte field, unlike the ports of the server state, which take four.
  r.port = p.get_field(info_field::port).get_u16();
}

void write_statistics_payload(const statistics_record& s, std::string& out) {
  packet p;
  // Fields and slots differ from the fifth on: field 5 carries slot 6, and field 9 carries slot 4.
  for (int32_t f = 0; f < 10; ++f) p.add(f + 1, s.values[statistics_slot_of_field[f]]);
  out = serialized(p);
}

void read_statistics_payload(const std::string& in, statistics_record& s) {
  s = statistics_record{};
  packet p;
  if (!parse_payload(in, p)) return;
  // Going through the same table undoes the writer's reordering, so each value returns to its own
  // slot.
  for (int32_t f = 0; f < 10; ++f) s.values[statistics_slot_of_field[f]] = p.get_field(f + 1).get_u64();
}

// The field numbers come from control_profile_field, declared outside this file, so a change there
// changes these bytes too.
void write_room_profile_payload(const room_profile_record& r, std::string& out) {
  packet p;
  p.add(profile_field::password, r.password);
  p.add(profile_field::email, r.email);
  p.add(profile_field::homepage, r.homepage);
  p.add(profile_field::comment, r.comment);
  p.add(profile_field::extensions, r.extensions);
  p.add(profile_field::country_code, r.country_code);
  out = serialized(p);
}

void read_room_profile_payload(const std::string& in, room_profile_record& r) {
  r = room_profile_record{};
  packet p;
  if (!parse_payload(in, p)) return;
  r.password = p.get_field(profile_field::password).get_string();
  r.email = p.get_field(profile_field::email).get_string();
  r.homepage = p.get_field(profile_field::homepage).get_string();
  r.comment = p.get_field(profile_field::comment).get_string();
  r.extensions = p.get_field(profile_field::extensions).get_u32();
  r.country_code = p.get_field(profile_field::country_code).get_string();
}

void write_user_payload(const user_record& u, std::string& out) {
  packet p;
  p.add(user_field::nick, u.nick);
  p.add(user_field::age, u.age);
  p.add(user_field::flags, u.flags);
  p.add(user_field::value, u.value);
  out = serialized(p);
}

void read_user_payload(const std::string& in, user_record& u) {
  u = user_record{};
  packet p;
  if (!parse_payload(in, p)) return;
  u.nick = p.get_field(user_field::nick).get_string();
  u.age = p.get_field(user_field::age).get_u8();
  u.flags = p.get_field(user_field::flags).get_u32();
  u.value = p.get_field(user_field::value).get_u32();
}

// Each user is serialized as a packet of its own and nested as text in one field, so user i sits
// in field 2 + i. The order is that of the map, by nick without letter case.
void write_user_list_payload(const user_table& users, std::string& out) {
  packet p;
  p.add(count_field, static_cast<uint32_t>(users.size()));
  int32_t f = count_field + 1;
  std::string one;
  for (const auto& [nick, user] : users) {
    // Reusing `one` works because the writer replaces its content instead of appending to it.
    write_user_payload(user, one);
    p.add(f++, one);
  }
  out = serialized(p);
}

void read_user_list_payload(const std::string& in, std::vector<user_record>& users) {
  users.clear();
  packet p;
  if (!parse_payload(in, p)) return;
  // The count comes from the sender, so it must be bounded before resize() allocates for it.
  uint32_t n = bounded_count(p, p.get_field(count_field).get_u32());
  users.resize(n);
  // An entry that does not parse stays in the list as a cleared record, so the later ones keep
  // their positions.
  for (uint32_t i = 0; i < n; ++i) read_user_payload(p.get_field(static_cast<int32_t>(2 + i)).get_string(), users[i]);
}

// Each entry takes five consecutive fields: the first fills 2 to 6, the second 7 to 11. The name
// sent is the entry's own, not the map key.
void write_config_entries_payload(const config_entry_table& entries, std::string& out) {
  packet p;
  p.add(count_field, static_cast<uint32_t>(entries.size()));
  int32_t base = 2;
  for (const auto& [name, e] : entries) {
    p.add(base, e.name);
    p.add(base + 1, e.type);
    p.add(base + 2, e.value);
    p.add(base + 3, e.flags);
    p.add(base + 4, e.default_value);
    base += 5;
  }
  out = serialized(p);
}

void read_config_entries_payload(const std::string& in, std::vector<config_entry>& entries) {
  entries.clear();
  packet p;
  if (!parse_payload(in, p)) return;
  // The bound is the number of fields, not of entries. An overstated count can therefore still
  // leave entries at the end whose fields are absent.
  uint32_t n = bounded_count(p, p.get_field(count_field).get_u32());
  entries.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    int32_t base = static_cast<int32_t>(2 + 5 * i);
    config_entry& e = entries[i];
    e.name = p.get_field(base).get_string();
    e.type = p.get_field(base + 1).get_u8();
    e.value = p.get_field(base + 2).get_string();
    e.flags = p.get_field(base + 3).get_u32();
    e.default_value = p.get_field(base + 4).get_string();
  }
}

// The two signed settings go out as unsigned 32-bit values and are cast back on reading, so -1
// travels as 0xFFFFFFFF and returns as -1.
void write_start_room_payload(const start_room_request& r, std::string& out) {
  packet p;
  p.add(start_field::password, r.logon_password);
  p.add(start_field::remember, static_cast<uint32_t>(r.remember));
  p.add(start_field::autostart, static_cast<uint32_t>(r.autostart));
  out = serialized(p);
}

void read_start_room_payload(const std::string& in, start_room_request& r) {
  r = start_room_request{};
  packet p;
  if (!parse_payload(in, p)) return;
  r.logon_password = p.get_field(start_field::password).get_string();
  r.remember = static_cast<int32_t>(p.get_field(start_field::remember).get_u32());
  r.autostart = static_cast<int32_t>(p.get_field(start_field::autostart).get_u32());
}

void write_user_value_list(const std::vector<user_action>& actions, std::string& out) {
  packet p;
  p.add(count_field, static_cast<uint32_t>(actions.size()));
  for (size_t i = 0; i < actions.size(); ++i) {
    // Two fields per action: the third action (i = 2) has its nick in field 6 and its ban byte in
    // field 7.
    int32_t base = static_cast<int32_t>(2 + 2 * i);
    p.add(base, actions[i].nick);
    p.add(base + 1, static_cast<uint8_t>(actions[i].ban ? 1 : 0));
  }
  out = serialized(p);
}

void read_user_value_list(const std::string& in, std::vector<user_action>& actions) {
  actions.clear();
  packet p;
  if (!parse_payload(in, p)) return;
  uint32_t n = bounded_count(p, p.get_field(count_field).get_u32());
  actions.resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    int32_t base = static_cast<int32_t>(2 + 2 * i);
    actions[i].nick = p.get_field(base).get_string();
    // Any nonzero byte counts as a ban, though the writer sends only 0 or 1.
    actions[i].ban = p.get_field(base + 1).get_u8() != 0;
  }
}

// An empty text leaves its field out and reads back as empty, so the receiver cannot tell an empty
// value from one that was not given.
void write_account_change_request(const account_change_request& r, std::string& out) {
  packet p;
  p.add(account_field::old_password, r.old_password);
  p.add(account_field::new_password, r.new_password);
  p.add(account_field::new_email, r.new_email);
  out = serialized(p);
}

void read_account_change_request(const std::string& in, account_change_request& r) {
  r = account_change_request{};
  packet p;
  if (!parse_payload(in, p)) return;
  r.old_password = p.get_field(account_field::old_password).get_string();
  r.new_password = p.get_field(account_field::new_password).get_string();
  r.new_email = p.get_field(account_field::new_email).get_string();
}

// A record is a length byte, the nick and a role byte: 03 'b' 'o' 'b' 02 is bob with role 2, five
// bytes in all.
void read_oplist_payload(const std::string& in, std::vector<oplist_record>& entries) {
  entries.clear();
  size_t at = 0;
  while (at < in.size()) {
    size_t n = static_cast<uint8_t>(in[at]);
    // Checks the length byte, the nick and the role together before anything is copied, so a
    // partial record adds nothing.
    if (in.size() - at < 1 + n + 1) break;
    entries.push_back({in.substr(at + 1, n), static_cast<uint8_t>(in[at + 1 + n])});
    at += 2 + n;
  }
}

// A record is an 8-byte id, a flags byte and then the optional parts in fixed order: nick, address
// with mask, expiry. With flags 0x1F it is a deny rule with a nick, no address and no expiry.
void read_banlist_payload(const std::string& in, ban_list& items) {
  items.clear();
  size_t at = 0;
  // `at` never passes the end, because each step of `p` is checked first; otherwise this unsigned
  // subtraction would wrap. The least a record needs is its id and flags, nine bytes.
  while (in.size() - at >= ban_id_size + 1) {
    ban_list_item item;
    size_t p = at;
    item.id = 0;
    for (size_t i = 0; i < ban_id_size; ++i)
      item.id |= static_cast<uint64_t>(static_cast<uint8_t>(in[p + i])) << (8 * i);
    p += ban_id_size;
    uint8_t flags = static_cast<uint8_t>(in[p++]);
    ban_record& r = item.record;
    uint8_t period = flags & ban_period_bits;
    r.period = period == ban_period_none ? static_cast<int32_t>(BAN_NO_EXPIRE) : period;
    r.action = (flags & ban_flag_deny) ? BAN_DENY : BAN_ALLOW;
    if (flags & ban_flag_nick) {
      // The flags byte may be the last one present, so the length byte needs its own check before
      // it is read.
      if (p >= in.size()) break;
      size_t n = static_cast<uint8_t>(in[p]);
      if (in.size() - p - 1 < n) break;
      r.nick = in.substr(p + 1, n);
      p += 1 + n;
    }
    if (flags & ban_flag_address) {
      if (in.size() - p < 8) break;
      // Address and mask are big-endian, so their bytes stand in the order of the dotted text,
      // while the id and the expiry are little-endian.
      r.address = dotted(read_u32_at(in, p, true));
      r.mask = dotted(read_u32_at(in, p + 4, true));
      p += 8;
    }
    // Without a period nothing is read, and the expiry keeps the record's default.
    if (period != ban_period_none) {
      if (in.size() - p < 4) break;
      r.expiry = read_u32_at(in, p, false);
      p += 4;
    }
    // Only a complete record gets here. A break above drops the half-filled item and ends the
    // reading, as the start of a next record could not be found. `r` refers into `item` and must
    // not be used after the move.
    items.push_back(std::move(item));
    at = p;
  }
}

}  // namespace pls
