/*
 * Checks the payload writers and readers against fixed byte vectors, against each other with
 * random records, and against damaged input. The random cases write a record, read it into a fresh
 * one and compare the two. The list cases work out where each record ends and cut the bytes at
 * every length. The remaining cases build short, mistyped or overstated payloads by hand and check
 * what the readers leave in their output.
 */
#include "server/control/control_payloads.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/packet.h"
#include "server/control/payload_vectors_testutil.h"

namespace pls {
namespace {

// Both directions are held to stored bytes. A round trip alone would still pass if a writer and
// its reader changed in the same way, though consoles could no longer decode the result.
TEST(control_payloads, golden_vectors_encode_and_decode) {
  for (const payload_vector& v : golden_payload_vectors()) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(v.encode(), v.bytes);
    EXPECT_TRUE(v.decodes_back(v.bytes));
  }
}

// Random texts include NUL bytes and the empty text (which leaves its field out).
class generator {
 public:
  // The callers pass fixed seeds, so a failing round comes up again on the next run.
  explicit generator(uint32_t seed) : rng_(seed) {}
  uint32_t u32() { return static_cast<uint32_t>(rng_()); }
  uint64_t u64() { return (static_cast<uint64_t>(u32()) << 32) | u32(); }
  // The length runs from 0 to max inclusive, and the characters cover all 256 byte values, so
  // texts must survive without being treated as C strings.
  std::string text(size_t max = 12) {
    std::string s(rng_() % (max + 1), '\0');
    for (char& c : s) c = static_cast<char>(rng_() % 256);
    return s;
  }
  // One to ten capital letters: never empty, and no two nicks can differ by letter case alone.
  std::string nick() {
    std::string s(1 + rng_() % 10, 'a');
    for (char& c : s) c = static_cast<char>('A' + rng_() % 26);
    return s;
  }
  // Numbers from 0 to 255 without leading zeros, the same form the reader produces, so addresses
  // can be compared as text after a round trip.
  std::string dotted() {
    return std::to_string(u32() % 256) + "." + std::to_string(u32() % 256) + "." + std::to_string(u32() % 256) + "." +
           std::to_string(u32() % 256);
  }

 private:
  std::mt19937 rng_;
};

// The record read back must equal the one written, so every value set here has to fit the width of
// its field.
TEST(control_payloads, generated_records_survive_write_and_read) {
  generator g(12345);
  for (int round = 0; round < 200; ++round) {
    server_state_record s;
    s.announced_major = static_cast<uint8_t>(g.u32());
    s.announced_minor = static_cast<uint8_t>(g.u32());
    s.announced_build = g.u32();
    s.main_state = g.u32() % 3;
    s.main_port = static_cast<uint16_t>(g.u32());
    s.web_state = g.u32() % 4;
    s.web_port = static_cast<uint16_t>(g.u32());
    s.ssl_state = g.u32() % 4;
    s.system_text = g.text();
    std::string bytes;
    write_server_state_payload(s, bytes);
    server_state_record s2;
    read_server_state_payload(bytes, s2);
    EXPECT_EQ(s2, s);

    control_room_info r;
    r.name = g.text();
    r.logon_password = g.text();
    // Only the two lowest bits are drawn, because the writer masks the flags and a dropped bit
    // would make the comparison fail.
    r.flags = g.u32() % 4;
    r.state_a = g.u32();
    r.state_b = g.u32();
    r.user_count = g.u32();
    r.state = 1 + g.u32() % 3;
    r.sign_on_error = g.u32();
    r.port_state = 1 + g.u32() % 3;
    r.port = static_cast<uint16_t>(g.u32());
    // Kind 2 is not the restricted kind. With 4 the password would be left out and r2 would differ
    // from r.
    write_room_info_payload(r, bytes, 2);
    control_room_info r2;
    read_room_info_payload(bytes, r2);
    EXPECT_EQ(r2, r);

    statistics_record st;
    for (uint64_t& v : st.values) v = g.u64();
    write_statistics_payload(st, bytes);
    statistics_record st2;
    read_statistics_payload(bytes, st2);
    EXPECT_EQ(st2, st);

    room_profile_record p{g.text(), g.text(), g.text(), g.text(), g.u32(), g.text()};
    write_room_profile_payload(p, bytes);
    room_profile_record p2;
    read_room_profile_payload(bytes, p2);
    EXPECT_EQ(p2, p);

    std::vector<user_action> actions(g.u32() % 6);
    for (user_action& a : actions) a = {g.nick(), g.u32() % 2 == 0};
    write_user_value_list(actions, bytes);
    std::vector<user_action> actions2;
    read_user_value_list(bytes, actions2);
    EXPECT_EQ(actions2, actions);

    // The casts from the full 32-bit range also yield negative values, which must come back with
    // their sign.
    start_room_request sr{g.text(), static_cast<int32_t>(g.u32()), static_cast<int32_t>(g.u32())};
    write_start_room_payload(sr, bytes);
    start_room_request sr2;
    read_start_room_payload(bytes, sr2);
    EXPECT_EQ(sr2, sr);
  }
}

// Every prefix of an op list or ban list payload reads as the records that are complete in it.
TEST(control_payloads, truncated_lists_read_their_complete_records) {
  generator g(777);
  for (int round = 0; round < 40; ++round) {
    oplist_map ops;
    // A nick drawn twice overwrites its earlier entry, so the map can hold fewer operators than
    // were drawn.
    for (uint32_t i = g.u32() % 5; i > 0; --i) ops[g.nick()] = static_cast<int32_t>(g.u32() % 5);
    std::string bytes;
    write_oplist_payload(ops, bytes);
    std::vector<size_t> ends;  // byte length after each record
    size_t at = 0;
    // A record takes its nick plus two bytes, for length and role. Nicks of 3 and 2 letters give
    // ends of 5 and 9.
    for (const auto& [nick, role] : ops) ends.push_back(at += 2 + nick.size());
    // The range includes both the empty prefix and the whole payload.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      std::vector<oplist_record> back;
      read_oplist_payload(bytes.substr(0, cut), back);
      // Counts the ends at or before the cut. With ends 5 and 9, a cut at 8 gives one record and a
      // cut at 9 gives two.
      size_t complete = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin();
      // Has to stop the test on a mismatch, as the loop below moves `it` along with the records
      // read and extra ones would take it past the end.
      ASSERT_EQ(back.size(), complete) << "cut " << cut;
      auto it = ops.begin();
      for (const oplist_record& r : back) {
        EXPECT_EQ(r.nick, it->first);
        EXPECT_EQ(r.role, it->second);
        ++it;
      }
    }

    ban_list bans;
    ends.clear();
    at = 0;
    for (uint32_t i = g.u32() % 5; i > 0; --i) {
      ban_list_item item;
      item.id = g.u64();
      ban_record& r = item.record;
      r.action = g.u32() % 2 ? BAN_DENY : BAN_ALLOW;
      // A rule without a nick gets an address, so each one names at least one of the two.
      bool nick = g.u32() % 2, address = !nick || g.u32() % 2;
      if (nick) r.nick = g.nick();
      if (address) {
        r.address = g.dotted();
        r.mask = g.dotted();
      }
      // Gives -1 to 4, where -1 is a ban without an end.
      r.period = static_cast<int32_t>(g.u32() % 6) - 1;
      // A ban without an end carries no expiry bytes, so another value than 0 would be lost on the
      // way.
      r.expiry = r.period < 0 ? 0 : g.u32();
      bans.push_back(item);
      // Id and flags take nine bytes. A three-letter nick adds 4, an address with mask 8 and an
      // expiry 4, which makes 25 for a rule with all parts.
      ends.push_back(at += 9 + (nick ? 1 + r.nick.size() : 0) + (address ? 8 : 0) + (r.period < 0 ? 0 : 4));
    }
    write_banlist_payload(bans, bytes);
    // The cuts below mean something only if the computed ends match what the writer produced, so
    // the total is checked first.
    ASSERT_EQ(bytes.size(), at);
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
      ban_list back;
      read_banlist_payload(bytes.substr(0, cut), back);
      size_t complete = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin();
      ASSERT_EQ(back.size(), complete) << "cut " << cut;
      auto it = bans.begin();
      for (const ban_list_item& b : back) {
        EXPECT_EQ(b.id, it->id);
        EXPECT_EQ(b.record, it->record);
        ++it;
      }
    }
  }
}

// Each output starts with other than default values, so a reader that returned early without
// clearing it would be noticed. The three-byte input is not empty but too short to parse.
TEST(control_payloads, readers_clear_their_output_for_empty_or_short_input) {
  for (const std::string& in : {std::string(), std::string("\xff\xff\xff", 3)}) {
    start_room_request sr{"x", 1, 1};
    read_start_room_payload(in, sr);
    EXPECT_EQ(sr, start_room_request{});
    std::vector<user_action> actions{{"a", true}};
    read_user_value_list(in, actions);
    EXPECT_TRUE(actions.empty());
    account_change_request ac{"a", "b", "c"};
    read_account_change_request(in, ac);
    EXPECT_EQ(ac, account_change_request{});
    statistics_record st;
    st.values[3] = 9;
    read_statistics_payload(in, st);
    EXPECT_EQ(st, statistics_record{});
    user_record u{"n", 1, 2, 3};
    read_user_payload(in, u);
    EXPECT_EQ(u, user_record{});
  }
}

// A wrong width affects only its own field: the password beside it is still read.
TEST(control_payloads, numeric_fields_of_the_wrong_width_read_as_zero) {
  packet p;
  p.add(1, std::string("pw"));
  p.add(2, static_cast<uint16_t>(1));  // two bytes where four belong
  p.add(3, static_cast<uint8_t>(1));
  start_room_request sr;
  read_start_room_payload(p.serialize(), sr);
  EXPECT_EQ(sr.logon_password, "pw");
  EXPECT_EQ(sr.remember, 0);
  EXPECT_EQ(sr.autostart, 0);
}

// A count far beyond the entries present reserves and reads no more entries than there are fields.
TEST(control_payloads, forged_counts_are_bounded_by_the_fields_present) {
  // Three fields in all, while the count claims 4294967295 entries.
  packet p;
  p.add(1, uint32_t{0xFFFFFFFF});
  p.add(2, std::string("a"));
  p.add(3, uint8_t{1});
  std::vector<user_action> actions;
  read_user_value_list(p.serialize(), actions);
  ASSERT_LE(actions.size(), 3u);
  // The entry that is really there must still be read; bounding the count does not reject the
  // payload.
  EXPECT_EQ(actions[0], (user_action{"a", true}));
  std::vector<user_record> users;
  // The same packet goes to the other list readers. Its fields do not fit their entries, so only
  // the number of entries is checked.
  read_user_list_payload(p.serialize(), users);
  EXPECT_LE(users.size(), 3u);
  std::vector<config_entry> entries;
  read_config_entries_payload(p.serialize(), entries);
  EXPECT_LE(entries.size(), 3u);
}

}  // namespace
}  // namespace pls
