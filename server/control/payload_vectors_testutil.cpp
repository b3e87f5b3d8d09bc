/*
 * Builds sample payloads of the control protocol, each with the exact bytes expected and two
 * functions that run the real writer and reader on it. The expected bytes are put together here
 * from small helpers or spelled out in hex, apart from the writers, so that a change of format in
 * a writer shows up as a difference. Each builder fills a record, composes its bytes and wraps
 * both in a payload_vector; golden_payload_vectors gathers them for the caller.
 */
#include "server/control/payload_vectors_testutil.h"

#include "server/control/control_payloads.h"

namespace pls {

// Turns pairs of hex digits into bytes: `high` holds the first digit of a pair, or -1 when none is
// pending, so "1f" gives 1 * 16 + 15 = 31. Any other character is skipped, which allows spaces
// between bytes, and a digit left without a partner at the end adds nothing.
std::string hex_bytes(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  return out;
}

// Lowest byte first whatever the machine's own byte order: 6005 is 0x1775 and becomes 75 17 00 00.
std::string u32_le(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string u64_le(uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// A field is its index and its value's length, four bytes each and lowest byte first, then the
// value. Field 1 holding the single byte 5 is 01 00 00 00 01 00 00 00 05.
std::string field_bytes(int32_t index, const std::string& value) {
  return u32_le(static_cast<uint32_t>(index)) + u32_le(static_cast<uint32_t>(value.size())) + value;
}

namespace {

// Stands before the first field of a payload made of fields, including each user record nested in
// a list. The oplist and banlist payloads have no such start.
const std::string head = hex_bytes("ff ff ff ff");
std::string u8(uint8_t v) { return std::string(1, static_cast<char>(v)); }
// The value widens to 32 bits and its two low bytes come first, so cutting after two loses
// nothing: 6010 gives 7a 17.
std::string u16_le(uint16_t v) { return u32_le(v).substr(0, 2); }

// For payloads whose writer and reader share one record type with ==. Both lambdas hold their own
// copy of the record, because the builder's local is gone by the time they run. Payloads that need
// an extra argument, or are read into another type than they are written from, fill the
// payload_vector themselves.
template <class Record>
payload_vector make_vector(std::string name, std::string bytes, Record record,
                           void (*write)(const Record&, std::string&), void (*read)(const std::string&, Record&)) {
  payload_vector v;
  v.name = std::move(name);
  v.bytes = std::move(bytes);
  v.encode = [record, write] {
    std::string out;
    write(record, out);
    return out;
  };
  v.decodes_back = [record, read](const std::string& in) {
    Record back;
    read(in, back);
    return back == record;
  };
  return v;
}

payload_vector server_state_vector() {
  server_state_record s;
  s.announced_major = 5;
  s.announced_minor = 1;
  s.announced_build = 400;
  s.main_state = 1;
  s.main_port = 6005;
  s.web_state = 3;
  s.web_port = 5999;
  s.ssl_state = 1;
  s.system_text = "Linux 6.1";
  // Fields 1 to 3 and 12 have no assignment above, so the values expected for them come from the
  // record's defaults or the writer, and these bytes change along with those. The ports take four
  // bytes here, against two for a room's own port.
  std::string bytes = head + field_bytes(1, u8(5)) + field_bytes(2, u8(0)) + field_bytes(3, u32_le(341)) +
                      field_bytes(4, u8(5)) + field_bytes(5, u8(1)) + field_bytes(6, u32_le(400)) +
                      field_bytes(7, u8(1)) + field_bytes(8, u32_le(6005)) + field_bytes(9, u8(3)) +
                      field_bytes(10, u32_le(5999)) + field_bytes(11, u8(1)) + field_bytes(12, u32_le(0x18)) +
                      field_bytes(13, "Linux 6.1");
  return make_vector("server_state", bytes, s, write_server_state_payload, read_server_state_payload);
}

control_room_info sample_room() {
  control_room_info r;
  r.name = "Lobby";
  r.logon_password = "pw";
  r.flags = 3;
  r.state_a = 7;
  r.state_b = 8;
  r.user_count = 2;
  r.state = room_online;
  r.sign_on_error = 0;
  r.port_state = own_port_bound;
  r.port = 6010;
  return r;
}

// Kind 4 is the reduced form: field 2 with the password is left out and the flags shrink from 3 to
// 1. The other fields keep their indices, and neither form has a field 9. The states are written
// as plain numbers, so renumbering the enums would show.
payload_vector room_info_vector(uint32_t kind) {
  control_room_info r = sample_room();
  bool restricted = kind == 4;
  std::string bytes = head + field_bytes(1, "Lobby");
  if (!restricted) bytes += field_bytes(2, "pw");
  bytes += field_bytes(3, u32_le(restricted ? 1 : 3)) + field_bytes(4, u32_le(7)) + field_bytes(5, u32_le(8)) +
           field_bytes(6, u32_le(2)) + field_bytes(7, u8(3)) + field_bytes(8, u32_le(0)) + field_bytes(10, u8(1)) +
           field_bytes(11, u16_le(6010));
  payload_vector v;
  v.name = restricted ? "room_info_kind4" : "room_info_kind3";
  v.bytes = bytes;
  v.encode = [r, kind] {
    std::string out;
    write_room_info_payload(r, out, kind);
    return out;
  };
  v.decodes_back = [r, restricted](const std::string& in) {
    control_room_info back;
    read_room_info_payload(in, back);
    // The reader cannot return what kind 4 withheld, so the expected record loses its password and
    // all flags but one before the comparison.
    control_room_info seen = r;
    if (restricted) {
      seen.logon_password.clear();
      seen.flags &= room_flag_password_protected;
    }
    return back == seen;
  };
  return v;
}

payload_vector statistics_vector() {
  statistics_record s;
  // Every slot gets a different value, so two swapped slots cannot go unnoticed. Slot 6 holds 7,
  // which is why field 5 expects 7 below.
  for (int k = 0; k < 10; ++k) s.values[k] = static_cast<uint64_t>(k + 1);
  // Fields 1..10 carry slots 0, 1, 2, 3, 6, 7, 8, 9, 4, 5.
  const uint64_t by_field[10] = {1, 2, 3, 4, 7, 8, 9, 10, 5, 6};
  std::string bytes = head;
  for (int f = 0; f < 10; ++f) bytes += field_bytes(f + 1, u64_le(by_field[f]));
  return make_vector("statistics", bytes, s, write_statistics_payload, read_statistics_payload);
}

payload_vector profile_vector() {
  room_profile_record r{"secret", "a@b.c", "http://h", "hello", 9, "DE"};
  std::string bytes = head + field_bytes(1, "secret") + field_bytes(2, "a@b.c") + field_bytes(3, "http://h") +
                      field_bytes(4, "hello") + field_bytes(5, u32_le(9)) + field_bytes(6, "DE");
  return make_vector("room_profile", bytes, r, write_room_profile_payload, read_room_profile_payload);
}

payload_vector user_vector() {
  // 0x104 has two different non-zero bytes and appears as 04 01 00 00, so a wrong byte order would
  // be caught.
  user_record u{"Ann", 30, 0x104, 77};
  std::string bytes = head + field_bytes(1, "Ann") + field_bytes(2, u8(30)) + field_bytes(3, u32_le(0x104)) +
                      field_bytes(4, u32_le(77));
  return make_vector("user", bytes, u, write_user_payload, read_user_payload);
}

// The first field is the number of users, and each user follows in a field of its own from index 2
// on. The empty list is the head and a count of 0.
payload_vector user_list_vector(bool empty) {
  user_table users;
  if (!empty) {
    users["bob"] = {"bob", 20, 1, 0};
    users["Ann"] = {"Ann", 30, 2, 5};
  }
  std::string bytes = head + field_bytes(1, u32_le(static_cast<uint32_t>(users.size())));
  if (!empty) {
    // Case-insensitive order: Ann before bob.
    std::string ann =
        head + field_bytes(1, "Ann") + field_bytes(2, u8(30)) + field_bytes(3, u32_le(2)) + field_bytes(4, u32_le(5));
    std::string bob =
        head + field_bytes(1, "bob") + field_bytes(2, u8(20)) + field_bytes(3, u32_le(1)) + field_bytes(4, u32_le(0));
    // Each user is a whole payload with its own head and its own indices from 1. Ann's takes 4 +
    // 11 + 9 + 12 + 12 = 48 bytes, which is the length that field 2 carries.
    bytes += field_bytes(2, ann) + field_bytes(3, bob);
  }
  payload_vector v;
  v.name = empty ? "user_list_empty" : "user_list";
  v.bytes = bytes;
  v.encode = [users] {
    std::string out;
    write_user_list_payload(users, out);
    return out;
  };
  v.decodes_back = [users](const std::string& in) {
    std::vector<user_record> back;
    read_user_list_payload(in, back);
    // The table is written but a vector is read back, so the table is flattened in its own order,
    // the one the payload follows.
    std::vector<user_record> want;
    for (const auto& [nick, u] : users) want.push_back(u);
    return back == want;
  };
  return v;
}

// After the count, each entry owns five indices: entry 0 has 2 to 6 and entry 1 has 7 to 11. The
// second entry starts at 7 even though field 6 is missing, so an omitted field never shifts those
// behind it.
payload_vector config_entries_vector() {
  config_entry_table entries;
  entries["room_port"] = {3, "room_port", "6010", 0, "6010"};
  entries["Motd"] = {1, "Motd", "hi", 2, ""};
  // Case-insensitive order: Motd, room_port; Motd's empty default leaves field 6 out.
  std::string bytes = head + field_bytes(1, u32_le(2)) + field_bytes(2, "Motd") + field_bytes(3, u8(1)) +
                      field_bytes(4, "hi") + field_bytes(5, u32_le(2)) + field_bytes(7, "room_port") +
                      field_bytes(8, u8(3)) + field_bytes(9, "6010") + field_bytes(10, u32_le(0)) +
                      field_bytes(11, "6010");
  payload_vector v;
  v.name = "config_entries";
  v.bytes = bytes;
  v.encode = [entries] {
    std::string out;
    write_config_entries_payload(entries, out);
    return out;
  };
  v.decodes_back = [entries](const std::string& in) {
    std::vector<config_entry> back;
    read_config_entries_payload(in, back);
    std::vector<config_entry> want;
    for (const auto& [name, e] : entries) want.push_back(e);
    return back == want;
  };
  return v;
}

payload_vector start_room_vector() {
  // The negative last value checks the signed case: -1 travels as four ff bytes.
  start_room_request r{"logon", 1, -1};
  std::string bytes =
      head + field_bytes(1, "logon") + field_bytes(2, u32_le(1)) + field_bytes(3, hex_bytes("ff ff ff ff"));
  return make_vector("start_room", bytes, r, write_start_room_payload, read_start_room_payload);
}

payload_vector user_actions_vector() {
  std::vector<user_action> a{{"x", false}, {"yy", true}};
  // Each pair takes two indices after the count, the string at 2 + 2 * i and its flag as one byte
  // at 3 + 2 * i.
  std::string bytes = head + field_bytes(1, u32_le(2)) + field_bytes(2, "x") + field_bytes(3, u8(0)) +
                      field_bytes(4, "yy") + field_bytes(5, u8(1));
  return make_vector("user_actions", bytes, a, write_user_value_list, read_user_value_list);
}

payload_vector account_change_vector() {
  account_change_request r{"old", "new", "e@x"};
  std::string bytes = head + field_bytes(1, "old") + field_bytes(2, "new") + field_bytes(3, "e@x");
  return make_vector("account_change", bytes, r, write_account_change_request, read_account_change_request);
}

payload_vector oplist_vector() {
  oplist_map ops{{"BOB", ROLE_OWNER}};
  payload_vector v;
  v.name = "oplist_bob_owner";
  // A compact form without indices: a length byte of 3, the letters BOB, then the role in one
  // byte.
  v.bytes = hex_bytes("03 42 4f 42 04");
  v.encode = [ops] {
    std::string out;
    write_oplist_payload(ops, out);
    return out;
  };
  v.decodes_back = [](const std::string& in) {
    std::vector<oplist_record> back;
    read_oplist_payload(in, back);
    return back.size() == 1 && back[0].nick == "BOB" && back[0].role == ROLE_OWNER;
  };
  return v;
}

payload_vector banlist_vector() {
  ban_list list;
  ban_list_item forever;
  forever.id = 1;
  forever.record = {BAN_DENY, "x", "", "", BAN_NO_EXPIRE, 0};
  list.push_back(forever);
  ban_list_item day;
  day.id = 0x0102030405060708ull;
  day.record = {BAN_ALLOW, "", "10.1.2.3", "255.255.0.0", BAN_DAY, 0x11223344};
  list.push_back(day);
  std::string bytes = hex_bytes("01 00 00 00 00 00 00 00 1f 01 78") +
                      hex_bytes("08 07 06 05 04 03 02 01 21 0a 01 02 03 ff ff 00 00 44 33 22 11");
  payload_vector v;
  v.name = "banlist";
  v.bytes = bytes;
  v.encode = [list] {
    std::string out;
    write_banlist_payload(list, out);
    return out;
  };
  v.decodes_back = [list](const std::string& in) {
    ban_list back;
    read_banlist_payload(in, back);
    // Equal sizes are established first because the loop below checks only the end of `list` while
    // it advances both iterators.
    if (back.size() != list.size()) return false;
    auto a = back.begin();
    for (auto b = list.begin(); b != list.end(); ++a, ++b)
      if (a->id != b->id || !(a->record == b->record)) return false;
    return true;
  };
  return v;
}

}  // namespace

// A new builder takes effect only once it is listed here. The vectors are built afresh on every
// call, so a caller may alter its own.
std::vector<payload_vector> golden_payload_vectors() {
  return {server_state_vector(),   room_info_vector(3), room_info_vector(4),     statistics_vector(),
          profile_vector(),        user_vector(),       user_list_vector(false), user_list_vector(true),
          config_entries_vector(), start_room_vector(), user_actions_vector(),   account_change_vector(),
          oplist_vector(),         banlist_vector()};
}

}  // namespace pls
