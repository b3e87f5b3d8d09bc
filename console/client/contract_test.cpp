// The control server's encoders and the console's decoders must agree on every payload: generated
// records go through the server's writer and the console's reader and come back field by field.
// The console's argument encoders are checked the other way round, against the server's readers.
#include <gtest/gtest.h>

#include <random>

#include "console/client/operation_arguments.h"
#include "console/client/payload_decoders.h"
#include "server/control/control_payloads.h"
#include "server/rooms/list_payloads.h"

namespace pls {
namespace {

// Records per test; the user and configuration tests divide it by ten because each of their rounds
// builds a whole table.
constexpr int rounds = 200;

// Supplies the random field values. Each test gets its own fixture object, so the generator starts
// from the same seed every time and a failure repeats whatever other tests ran before it.
class contract : public ::testing::Test {
 protected:
  uint32_t u32() { return static_cast<uint32_t>(rng()); }
  // The first half is widened before the shift, because shifting a 32-bit value by 32 is
  // undefined.
  uint64_t u64() { return (uint64_t{u32()} << 32) | u32(); }
  // Gives 0 to n - 1; n must not be zero.
  uint32_t below(uint32_t n) { return u32() % n; }
  // Any bytes, the empty text included (the packet leaves empty fields out; readers see "").
  std::string text(size_t max = 24) {
    // The + 1 makes max itself a possible length: for 24, below(25) gives 0 to 24. Zero bytes may
    // occur inside, so a reader that stopped at the first one would be caught.
    std::string out(below(static_cast<uint32_t>(max + 1)), '\0');
    for (char& c : out) c = static_cast<char>(below(256));
    return out;
  }
  // Never empty thanks to the "n" and at least one digit, so it can serve as a key. Two calls may
  // still return the same text.
  std::string nick() { return "n" + std::to_string(below(1000000)) + text(6); }
  std::string dotted() {
    return std::to_string(below(256)) + "." + std::to_string(below(256)) + "." + std::to_string(below(256)) + "." +
           std::to_string(below(256));
  }

  std::mt19937 rng{20261213};
};

TEST_F(contract, server_state) {
  for (int i = 0; i < rounds; ++i) {
    server_state_record s;
    s.major = static_cast<uint8_t>(below(256));
    s.minor = static_cast<uint8_t>(below(256));
    s.build = u32();
    s.announced_major = static_cast<uint8_t>(below(256));
    s.announced_minor = static_cast<uint8_t>(below(256));
    s.announced_build = u32();
    // States stay below 256, so the casts to int32_t in the checks cannot change their value.
    s.main_state = below(256);
    s.main_port = static_cast<uint16_t>(below(65536));
    s.web_state = below(256);
    s.web_port = static_cast<uint16_t>(below(65536));
    s.ssl_state = below(256);
    s.flags = u32();
    s.system_text = text(80);
    std::string bytes;
    write_server_state_payload(s, bytes);
    client::server_state_info c;
    client::read_server_state_payload(bytes, c);
    EXPECT_EQ(c.version_major, s.major);
    EXPECT_EQ(c.version_minor, s.minor);
    EXPECT_EQ(c.version_build, s.build);
    EXPECT_EQ(c.newer_major, s.announced_major);
    EXPECT_EQ(c.newer_minor, s.announced_minor);
    EXPECT_EQ(c.newer_build, s.announced_build);
    EXPECT_EQ(c.main_listener_state, static_cast<int32_t>(s.main_state));
    EXPECT_EQ(c.main_port, s.main_port);
    EXPECT_EQ(c.web_listener_state, static_cast<int32_t>(s.web_state));
    EXPECT_EQ(c.web_port, s.web_port);
    EXPECT_EQ(c.tls_state, static_cast<int32_t>(s.ssl_state));
    EXPECT_EQ(c.flags, s.flags);
    EXPECT_EQ(c.os_description, s.system_text);
  }
}

TEST_F(contract, room_info_for_full_and_room_control) {
  for (int i = 0; i < rounds; ++i) {
    control_room_info r;
    r.name = nick();
    r.logon_password = text();
    r.flags = below(4);
    r.state_a = u32();
    r.state_b = u32();
    r.user_count = u32();
    // States run from 1 to 3; zero is not generated.
    r.state = 1 + below(3);
    r.sign_on_error = u32();
    r.port_state = 1 + below(3);
    r.port = static_cast<uint16_t>(below(65536));
    // The same record is written once for each kind, with fresh bytes and a fresh result, so
    // nothing decoded for kind 3 can hide a field left out for kind 4.
    for (uint32_t kind : {3u, 4u}) {
      const bool restricted = kind == 4;
      std::string bytes;
      write_room_info_payload(r, bytes, kind);
      client::room_info c;
      client::read_room_info_payload(bytes, c);
      EXPECT_EQ(c.name, r.name);
      // Room control must not receive the logon password, and it sees only the lowest flag bit:
      // flags 3 arrive as 1 and flags 2 as 0. All other fields are the same for both kinds.
      EXPECT_EQ(c.logon_password, restricted ? "" : r.logon_password);
      EXPECT_EQ(c.flags, restricted ? r.flags & 1 : r.flags);
      EXPECT_EQ(c.value_a, r.state_a);
      EXPECT_EQ(c.value_b, r.state_b);
      EXPECT_EQ(c.user_count, r.user_count);
      EXPECT_EQ(c.state, static_cast<int32_t>(r.state));
      EXPECT_EQ(c.error_code, r.sign_on_error);
      EXPECT_EQ(c.port_state, static_cast<int32_t>(r.port_state));
      EXPECT_EQ(c.port, r.port);
    }
  }
}

// Both sides keep the ten counters in the same member order.
TEST_F(contract, statistics_keep_their_order) {
  for (int i = 0; i < rounds; ++i) {
    statistics_record s;
    // Values use all 64 bits, so a counter cut to 32 bits shows up, as do two counters that change
    // places.
    for (uint64_t& v : s.values) v = u64();
    std::string bytes;
    write_statistics_payload(s, bytes);
    client::statistics_info c;
    client::read_statistics_payload(bytes, c);
    for (size_t k = 0; k < 10; ++k) EXPECT_EQ(c.counters[k], s.values[k]) << "counter " << k;
  }
}

TEST_F(contract, profile) {
  for (int i = 0; i < rounds; ++i) {
    // Filled by position, so the order here must follow the members: password, email, homepage,
    // comment, extensions, country code.
    room_profile_record r{text(), text(), text(), text(), u32(), text(4)};
    std::string bytes;
    write_room_profile_payload(r, bytes);
    client::profile_info c;
    client::read_profile_payload(bytes, c);
    EXPECT_EQ(c, (client::profile_info{r.password, r.email, r.homepage, r.comment, r.extensions, r.country_code}));
  }
}

TEST_F(contract, users_one_and_listed) {
  for (int i = 0; i < rounds / 10; ++i) {
    user_table users;
    // May be zero, which makes the empty list one of the possible cases.
    const uint32_t n = below(30);
    for (uint32_t k = 0; k < n; ++k) {
      user_record u{nick(), static_cast<uint8_t>(below(256)), u32(), u32()};
      // A repeated nick replaces the earlier user, so the check below compares with the size of
      // the table and not with n.
      users[u.nick] = u;
    }
    std::string bytes;
    write_user_list_payload(users, bytes);
    client::user_map c;
    client::read_user_list_payload(bytes, c);
    ASSERT_EQ(c.size(), users.size());
    for (const auto& [key, u] : users) {
      // The lookup inserts an empty record when the nick is missing, so a lost user fails the
      // comparison instead of stopping the test.
      const client::user_info& got = c[u.nick];
      EXPECT_EQ(got, (client::user_info{u.nick, u.age, u.flags, u.value}));
    }
  }
}

TEST_F(contract, configuration_entries) {
  for (int i = 0; i < rounds / 10; ++i) {
    config_entry_table entries;
    const uint32_t n = below(40);
    for (uint32_t k = 0; k < n; ++k) {
      // Name and value are drawn separately from the default value, so a reader that mixed up the
      // two texts would not match.
      pls::config_entry e{static_cast<uint8_t>(below(256)), nick(), text(), u32(), text()};
      entries[e.name] = e;
    }
    std::string bytes;
    write_config_entries_payload(entries, bytes);
    client::config_map c;
    client::read_config_entries_payload(bytes, c);
    ASSERT_EQ(c.size(), entries.size());
    for (const auto& [key, e] : entries)
      EXPECT_EQ(c[e.name], (client::config_entry{e.type, e.name, e.value, e.flags, e.default_value}));
  }
}

// Complete records decode; a record cut anywhere is dropped with everything after it.
TEST_F(contract, oplist_whole_and_cut_at_every_byte) {
  oplist_map ops;
  // Equal nicks collapse into one entry, so there may be fewer than 25 records.
  for (int k = 0; k < 25; ++k) ops[nick()] = static_cast<int32_t>(below(5));
  std::string bytes;
  write_oplist_payload(ops, bytes);
  client::oplist_map whole;
  client::read_oplist_payload(bytes, whole);
  EXPECT_EQ(whole, (client::oplist_map(ops.begin(), ops.end())));

  client::oplist_map expected;
  // Byte position where the last complete record ends; it moves together with next, in the order
  // of the map, which must also be the order of the payload.
  size_t end = 0;
  auto next = ops.begin();
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    // A record takes its name plus two bytes. With a first name of 5 bytes, cuts 0 to 6 expect
    // nothing and cut 7 expects that one record.
    while (next != ops.end() && end + next->first.size() + 2 <= cut) {
      end += next->first.size() + 2;
      expected.insert(*next++);
    }
    client::oplist_map got;
    // Decodes into a new map for every cut, so records from a longer or shorter prefix cannot
    // blend in.
    client::read_oplist_payload(bytes.substr(0, cut), got);
    ASSERT_EQ(got, expected) << "cut at " << cut;
  }
}

TEST_F(contract, banlist_flags_fields_and_every_cut) {
  ban_list items;
  std::vector<size_t> ends;
  size_t end = 0;
  for (int k = 0; k < 60; ++k) {
    ban_list_item item;
    item.id = u64();
    item.record.action = static_cast<int32_t>(below(2));
    // As the server's list keeps them: a nick, an address with its mask, or both.
    const uint32_t names = 1 + below(3);
    // names is 1, 2 or 3: bit 1 gives a nick, bit 2 an address with its mask, and 3 sets both.
    if (names & 1) item.record.nick = nick();
    if (names & 2) {
      item.record.address = dotted();
      item.record.mask = dotted();
    }
    // Periods run from -1 to 4; a negative one goes with an expiry of 0, the others with a random
    // expiry.
    item.record.period = static_cast<int32_t>(below(6)) - 1;
    item.record.expiry = item.record.period < 0 ? 0 : u32();
    std::string one;
    // Each item is also written alone to learn its length. The running total gives the position
    // where it ends in the full list.
    write_banlist_payload(ban_list{item}, one);
    end += one.size();
    ends.push_back(end);
    items.push_back(item);
  }
  std::string bytes;
  write_banlist_payload(items, bytes);
  // Holds only if the list is the plain sequence of its items with nothing around them; the cut
  // positions below rest on that.
  ASSERT_EQ(bytes.size(), end);

  std::vector<client::ban_entry_ex> expected;
  for (const ban_list_item& item : items) {
    const ban_record& r = item.record;
    expected.push_back({item.id, {static_cast<uint8_t>(r.action), r.nick, r.address, r.mask, r.period, r.expiry}});
  }
  for (size_t cut = 0; cut <= bytes.size(); ++cut) {
    // Counts the items that end at or before the cut. With ends at 20 and 45, cut 19 gives 0, cut
    // 20 gives 1 and cut 45 gives 2. The search needs ends in rising order, which the running
    // total ensures.
    const size_t whole = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin());
    client::banlist got;
    client::read_banlist_payload(bytes.substr(0, cut), got);
    ASSERT_EQ(got, client::banlist(expected.begin(), expected.begin() + static_cast<long>(whole))) << "cut at " << cut;
  }
}

TEST_F(contract, room_operation_arguments_read_back_on_the_server) {
  for (int i = 0; i < rounds; ++i) {
    const client::sign_on_record sign_on{text(), below(2) ? 1 : -1, below(2) ? 1 : -1};
    // Shared by all three writers, so each has to replace what the one before it left; otherwise
    // its reader would start on old bytes.
    std::string bytes;
    client::write_start_room_argument(sign_on, bytes);
    start_room_request request;
    read_start_room_payload(bytes, request);
    EXPECT_EQ(request, (start_room_request{sign_on.logon_password, sign_on.save_password, sign_on.sign_on_at_start}));

    std::vector<client::kick_entry> kicks;
    std::vector<user_action> actions;
    for (uint32_t k = 1 + below(5); k > 0; --k) {
      // ban is -1, 0 or 1. The server keeps only whether it is non-zero, so -1 and 1 both read
      // back as true.
      kicks.push_back({nick(), static_cast<int32_t>(below(3)) - 1});
      actions.push_back({kicks.back().nick, kicks.back().ban != 0});
    }
    client::write_user_value_list(kicks, bytes);
    std::vector<user_action> read;
    read_user_value_list(bytes, read);
    // Compared as vectors, so the order of the entries and any repeated nick must survive as well.
    EXPECT_EQ(read, actions);

    const client::account_change_record change{text(), text(), text()};
    client::write_room_profile_request(change, bytes);
    account_change_request got;
    read_account_change_request(bytes, got);
    // All three texts may be empty, and an empty one must come back empty without shifting its
    // neighbours.
    EXPECT_EQ(got, (account_change_request{change.current_password, change.new_password, change.new_email}));
  }
}

}  // namespace
}  // namespace pls
