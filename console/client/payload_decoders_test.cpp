/*
 * Feeds the payload readers with bytes built in the tests and compares the decoded records. Packet
 * payloads come from packet's own serializer, while op and ban lists are spelled out byte by byte,
 * so their layout is fixed here. Several damage cases put a good record before the broken one,
 * which shows both that decoding stops and that the earlier entry is kept. Some outputs start
 * filled to show that the readers reset them.
 */
#include "console/client/payload_decoders.h"

#include <gtest/gtest.h>

#include "engine/packet.h"

namespace pls::client {
namespace {

// Shifting puts the lowest byte first whatever the host's byte order: 1 becomes 01 followed by
// seven zero bytes.
std::string u64_le(uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The low 32 bits are the first four bytes of the 64-bit form.
std::string u32_le(uint32_t v) { return u64_le(v).substr(0, 4); }

TEST(payload_decoders, server_state_reads_every_field_at_its_width) {
  packet p;
  p.add(1, uint8_t{5});
  p.add(2, uint8_t{0});
  p.add(3, uint32_t{341});
  p.add(4, uint8_t{5});
  p.add(5, uint8_t{1});
  p.add(6, uint32_t{400});
  p.add(7, uint8_t{1});
  p.add(8, uint32_t{6005});
  p.add(9, uint8_t{2});
  p.add(10, uint32_t{443});
  p.add(11, uint8_t{3});
  p.add(12, uint32_t{0x18});
  p.add(13, std::string("Linux 6.1"));
  server_state_info s;
  read_server_state_payload(p.serialize(), s);
  // The values follow the order of the record's members. The main, web and TLS states are 1, 2 and
  // 3, so a swap among them would show.
  const server_state_info expected{5, 0, 341, 5, 1, 400, 1, 6005, 2, 443, 3, 0x18, "Linux 6.1"};
  EXPECT_EQ(s, expected);
}

TEST(payload_decoders, a_port_above_65535_is_refused_not_cut) {
  packet p;
  // Cut to 16 bits this would read as 4464, so the 0 expected below tells refusal from truncation;
  // 65535 is the highest value that passes.
  p.add(8, uint32_t{70000});
  p.add(10, uint32_t{65535});
  server_state_info s;
  read_server_state_payload(p.serialize(), s);
  EXPECT_EQ(s.main_port, 0);
  EXPECT_EQ(s.web_port, 65535);
}

TEST(payload_decoders, unreadable_input_gives_reset_records) {
  // The empty string is turned away before the packet parser and the two bytes reach it; for the
  // ban list both are just shorter than its 11-byte minimum.
  for (const std::string& bad : {std::string(), std::string("\x01\x02", 2)}) {
    server_state_info s;
    s.flags = 7;
    read_server_state_payload(bad, s);
    EXPECT_EQ(s, server_state_info{});
    room_info r;
    r.name = "x";
    r.port_state = control_own_port::bound;
    read_room_info_payload(bad, r);
    EXPECT_EQ(r, room_info{});
    EXPECT_EQ(r.port_state, control_own_port::none);
    user_map users{{"a", {}}};
    read_user_list_payload(bad, users);
    EXPECT_TRUE(users.empty());
    banlist bans{ban_entry_ex{}};
    read_banlist_payload(bad, bans);
    EXPECT_TRUE(bans.empty());
  }
}

TEST(payload_decoders, room_info_with_fields_of_the_wrong_width_reads_zero) {
  packet p;
  p.add(1, std::string("Lobby"));
  p.add(3, uint32_t{3});
  p.add(6, uint16_t{12});  // a u32 field sent as 2 bytes
  p.add(7, uint8_t{3});
  p.add(8, uint32_t{21});
  p.add(10, uint8_t{1});
  p.add(11, uint16_t{6006});
  room_info r;
  read_room_info_payload(p.serialize(), r);
  EXPECT_EQ(r.name, "Lobby");
  EXPECT_EQ(r.flags, 3u);
  // The two-byte 12 reads as 0, not as 12, and the fields after it still decode.
  EXPECT_EQ(r.user_count, 0u);
  EXPECT_EQ(r.state, control_room_state::online);
  EXPECT_EQ(r.error_code, 21u);
  EXPECT_EQ(r.port_state, control_own_port::bound);
  EXPECT_EQ(r.port, 6006);
}

TEST(payload_decoders, statistics_fields_nine_and_ten_are_the_fifth_and_sixth_counters) {
  packet p;
  p.add(9, uint64_t{99});
  p.add(10, uint64_t{1010});
  statistics_info s;
  read_statistics_payload(p.serialize(), s);
  // Absent fields leave their counters at 0, so just the two sent show, at indexes 4 and 5.
  EXPECT_EQ(s.counters, (std::array<uint64_t, 10>{0, 0, 0, 0, 99, 1010, 0, 0, 0, 0}));
  packet all;
  // Each field carries its own number as its value, so the array expected below spells out which
  // field feeds which counter.
  for (uint32_t f = 1; f <= 10; ++f) all.add(static_cast<int32_t>(f), uint64_t{f});
  read_statistics_payload(all.serialize(), s);
  EXPECT_EQ(s.counters, (std::array<uint64_t, 10>{1, 2, 3, 4, 9, 10, 5, 6, 7, 8}));
}

TEST(payload_decoders, profile_keeps_its_field_order) {
  packet p;
  // The field numbers are written out instead of taken from the protocol's constants, so a changed
  // constant would fail here.
  p.add(1, std::string("pw"));
  p.add(2, std::string("a@b.c"));
  p.add(3, std::string("http://h"));
  p.add(4, std::string("comment"));
  p.add(5, uint32_t{6});
  p.add(6, std::string("us"));
  profile_info out;
  read_profile_payload(p.serialize(), out);
  EXPECT_EQ(out, (profile_info{"pw", "a@b.c", "http://h", "comment", 6, "us"}));
}

// Builds the nested packet that one user-list field carries, with the widths the reader expects: a
// byte, then two 32-bit values.
std::string user_payload(const std::string& nick, uint8_t a, uint32_t b, uint32_t c) {
  packet u;
  u.add(1, nick);
  u.add(2, a);
  u.add(3, b);
  u.add(4, c);
  return u.serialize();
}

TEST(payload_decoders, user_list_keeps_the_later_of_two_equal_nicks_and_bounds_its_count) {
  packet p;
  // The count claims over four billion users, but three fields follow it, so the reader makes
  // three passes.
  p.add(1, uint32_t{0xFFFFFFFF});
  p.add(2, user_payload("ann", 1, 2, 3));
  p.add(3, user_payload("bob", 4, 5, 6));
  p.add(4, user_payload("ann", 7, 8, 9));
  user_map users;
  read_user_list_payload(p.serialize(), users);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users["ann"], (user_info{"ann", 7, 8, 9}));
  EXPECT_EQ(users["bob"], (user_info{"bob", 4, 5, 6}));
}

// A forged count with one field far away must not walk every index in between.
TEST(payload_decoders, a_forged_count_with_a_far_field_ends_at_once) {
  packet p;
  p.add(1, uint32_t{0xFFFFFFFF});
  p.add(2, user_payload("ann", 1, 2, 3));
  p.add(0x7FFFFFFF, std::string("far"));
  user_map users;
  read_user_list_payload(p.serialize(), users);
  // Two fields count as listed, so the passes read fields 2 and 3. The far field adds to the bound
  // but is not reached.
  EXPECT_EQ(users.size(), 2u);  // ann, and the empty entry a missing field reads as
  config_map entries;
  read_config_entries_payload(p.serialize(), entries);
  // Here the two passes start at fields 2 and 7, so the map cannot exceed two entries.
  EXPECT_LE(entries.size(), 3u);
}

TEST(payload_decoders, config_entries_come_in_fives) {
  packet p;
  p.add(1, uint32_t{2});
  // The index runs on across both keys, which puts max_users in fields 2 to 6 and motd in 7 to 11.
  int32_t i = 2;
  for (const char* key : {"max_users", "motd"}) {
    p.add(i++, std::string(key));
    p.add(i++, uint8_t{2});
    p.add(i++, std::string("v-") + key);
    p.add(i++, uint32_t{4});
    p.add(i++, std::string("d-") + key);
  }
  config_map entries;
  read_config_entries_payload(p.serialize(), entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries["motd"], (config_entry{2, "motd", "v-motd", 4, "d-motd"}));
  read_config_entries_payload(std::string(), entries);
  EXPECT_TRUE(entries.empty());
}

TEST(payload_decoders, oplist_drops_a_cut_record_and_keeps_those_before) {
  // The literals are split because a hex escape takes in every hex digit after it: "\x03" joined
  // to "ann" would swallow the a.
  const std::string whole = std::string(
      "\x03"
      "ann"
      "\x04"
      "\x03"
      "bob"
      "\x01",
      10);
  struct row {
    const char* name;
    std::string bytes;
    oplist_map expected;
  };
  // A record here is five bytes long, so the 9-byte prefix lacks only bob's role and the 6-byte
  // one ends after bob's length byte.
  const row rows[] = {
      {"whole", whole, {{"ann", 4}, {"bob", 1}}},
      {"role missing", whole.substr(0, 9), {{"ann", 4}}},
      {"length only", whole.substr(0, 6), {{"ann", 4}}},
      {"empty nick", std::string("\x00\x02", 2), {{"", 2}}},
      {"empty", "", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    oplist_map out{{"old", 1}};
    read_oplist_payload(r.bytes, out);
    EXPECT_EQ(out, r.expected);
  }
}

ban_entry_ex ban(uint64_t id, uint8_t action, const char* nick, const char* address, const char* mask, int32_t period,
                 int64_t expiry) {
  return ban_entry_ex{id, ban_entry{action, nick, address, mask, period, expiry}};
}

TEST(payload_decoders, banlist_records_and_their_damage) {
  // id 1: deny, nick "eve", address 10.0.0.1/255.255.255.255, a day, expiring at 0x01020304.
  const std::string full = u64_le(1) +
                           std::string(
                               "\x39\x03"
                               "eve"
                               "\x0a\x00\x00\x01\xff\xff\xff\xff",
                               13) +
                           u32_le(0x01020304);
  // id 2: period 7, address bit only: no nick, no expiry.
  const std::string address_only = u64_le(2) + std::string("\x27\xc0\xa8\x01\x00\xff\xff\xff\x00", 9);
  // id 3: the shortest decodable record: a one-letter nick, never expiring (11 bytes).
  const std::string shortest = u64_le(3) + std::string(
                                               "\x17\x01"
                                               "x",
                                               3);
  // Flags 0x39 are period 1 plus the action (0x08), nick (0x10) and address (0x20) bits, so all
  // the optional parts follow.
  const ban_entry_ex first = ban(1, 1, "eve", "10.0.0.1", "255.255.255.255", 1, 0x01020304);
  // Flags 0x27 are period 7 with the address bit; 7 is beyond the last period, hence the -1 and no
  // expiry bytes.
  const ban_entry_ex second = ban(2, 0, "", "192.168.1.0", "255.255.255.0", -1, 0);
  const ban_entry_ex third = ban(3, 0, "x", "", "", -1, 0);
  struct row {
    const char* name;
    std::string bytes;
    banlist expected;
  };
  // The nick, address and expiry cuts are 12 bytes each, long enough to enter the loop, so the
  // length checks inside it must stop them; the 9-byte tail fails the loop's minimum. In the
  // period 5 and 6 rows two zero bytes pad a 9-byte record up to that minimum, and once it is read
  // the two left over end the loop.
  const row rows[] = {
      {"three records", full + address_only + shortest, {first, second, third}},
      {"a 9-byte tail is lost", full + u64_le(4) + std::string("\x07", 1), {first}},
      {"nick longer than the rest",
       full + u64_le(5) +
           std::string("\x17\x09"
                       "ab",
                       4),
       {first}},
      {"address cut", full + u64_le(6) + std::string("\x27\x01\x02\x03", 4), {first}},
      {"expiry cut", full + u64_le(7) + std::string("\x00\x01\x02\x03", 4), {first}},
      {"period 5 never expires",
       full + u64_le(8) + std::string("\x05\x00\x00", 3),
       {first, ban(8, 0, "", "", "", -1, 0)}},
      {"period 6 never expires", u64_le(9) + std::string("\x0e\x00\x00", 3), {ban(9, 1, "", "", "", -1, 0)}},
      {"an expiry above 2^31 stays positive",
       u64_le(10) + std::string("\x04", 1) + u32_le(0xF0000000) + std::string("\x00\x00", 2),
       {ban(10, 0, "", "", "", 4, 0xF0000000)}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    banlist out;
    read_banlist_payload(r.bytes, out);
    EXPECT_EQ(out, r.expected);
  }
}

}  // namespace
}  // namespace pls::client
