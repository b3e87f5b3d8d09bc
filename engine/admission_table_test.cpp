#include "engine/admission_table.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace pls {

namespace {

uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return htonl(a << 24 | b << 16 | c << 8 | d); }

TEST(admission_table, an_address_at_its_cap_is_refused_and_others_still_come_in) {
  admission_table table({.total = 10, .per_address = 2});
  EXPECT_TRUE(table.add(1, ip(10, 0, 0, 1)).admitted);
  EXPECT_TRUE(table.add(2, ip(10, 0, 0, 1)).admitted);
  admission_table::outcome third = table.add(3, ip(10, 0, 0, 1));
  EXPECT_FALSE(third.admitted);
  EXPECT_FALSE(third.evicted);
  EXPECT_EQ(table.counted().refused, 1u);
  EXPECT_TRUE(table.add(4, ip(10, 0, 0, 2)).admitted);
  EXPECT_EQ(table.from(ip(10, 0, 0, 1)), 2u);
  EXPECT_EQ(table.size(), 3u);
  // An entry that goes makes room for its address again.
  EXPECT_TRUE(table.erase(1));
  EXPECT_FALSE(table.erase(1));
  EXPECT_TRUE(table.add(5, ip(10, 0, 0, 1)).admitted);
}

// Network 10.0.0.0/24 gets three entries from two addresses (20, 21, 22), 10.0.1.0/24 two (11, 12), keys in
// the order 11, 20, 21, 12, 22.
void add_two_networks(admission_table& table) {
  table.add(11, ip(10, 0, 1, 7));
  table.add(20, ip(10, 0, 0, 1));
  table.add(21, ip(10, 0, 0, 2));
  table.add(12, ip(10, 0, 1, 8));
  table.add(22, ip(10, 0, 0, 1));
}

TEST(admission_table, a_full_table_gives_up_the_oldest_entry_of_the_network_holding_the_most) {
  admission_table table({.total = 6, .per_address = 4});
  // Network 10.0.0.0/24 holds three from two addresses, 10.0.1.0/24 two, 192.168.5.0/24 one.
  add_two_networks(table);
  table.add(30, ip(192, 168, 5, 1));
  admission_table::outcome newcomer = table.add(40, ip(172, 16, 0, 1));
  EXPECT_TRUE(newcomer.admitted);
  ASSERT_TRUE(newcomer.evicted);
  EXPECT_EQ(newcomer.evicted_key, 20u);
  EXPECT_EQ(newcomer.evicted_address, ip(10, 0, 0, 1));
  EXPECT_FALSE(table.contains(20));
  EXPECT_EQ(table.size(), 6u);
  // Two networks hold two each now: the one with the older entry gives it up.
  newcomer = table.add(41, ip(172, 16, 9, 1));
  ASSERT_TRUE(newcomer.evicted);
  EXPECT_EQ(newcomer.evicted_key, 11u);
  EXPECT_TRUE(table.contains(40));
  EXPECT_TRUE(table.contains(30));
  // The owner's log line: two given up, the last from 10.0.1.0/24; taken once.
  const admission_table::counts counts = table.take_counts();
  EXPECT_EQ(counts.evicted, 2u);
  EXPECT_EQ(counts.refused, 0u);
  EXPECT_EQ(counts.last_evicted_network, ip(10, 0, 1, 0));
  EXPECT_FALSE(table.counted().any());
}

// Entries the owner may not give up now (their answer could not be written) are passed over; with none
// left to give up the newcomer is refused, never an entry closed that should not be.
TEST(admission_table, entries_the_filter_declines_are_passed_over_and_with_none_left_the_newcomer_is_refused) {
  const struct {
    const char* name;
    std::vector<uint64_t> declined;
    std::optional<uint64_t> given_up;  // none: the newcomer is refused
  } cases[] = {
      {"nothing declined: the oldest of the fullest network", {}, 20},
      {"its oldest declined: the next of that network", {20}, 21},
      {"that network all declined: the other network's", {20, 21, 22}, 11},
      {"all declined", {11, 12, 20, 21, 22}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admission_table table({.total = 5, .per_address = 4});
    add_two_networks(table);
    auto may_give_up = [&](uint64_t key) {
      return std::find(c.declined.begin(), c.declined.end(), key) == c.declined.end();
    };
    admission_table::outcome newcomer =
        table.add(40, ip(172, 16, 0, 1), admission_table::standing::ordinary, may_give_up);
    EXPECT_EQ(newcomer.admitted, c.given_up.has_value());
    EXPECT_EQ(newcomer.evicted, c.given_up.has_value());
    if (c.given_up) {
      EXPECT_EQ(newcomer.evicted_key, *c.given_up);
    }
    EXPECT_EQ(table.size(), 5u);
  }
  // A kept address at its cap gives up its own oldest entry the filter allows, or is refused.
  admission_table table({.total = 10, .per_address = 2});
  table.add(1, ip(10, 0, 0, 1), admission_table::standing::kept);
  table.add(2, ip(10, 0, 0, 1), admission_table::standing::kept);
  admission_table::outcome third =
      table.add(3, ip(10, 0, 0, 1), admission_table::standing::kept, [](uint64_t key) { return key != 1; });
  ASSERT_TRUE(third.evicted);
  EXPECT_EQ(third.evicted_key, 2u);
  EXPECT_FALSE(table.add(4, ip(10, 0, 0, 1), admission_table::standing::kept, [](uint64_t) { return false; }).admitted);
}

TEST(admission_table, a_kept_address_keeps_its_places_against_newcomers_from_elsewhere_and_its_own_idle_ones) {
  constexpr auto kept = admission_table::standing::kept;
  constexpr auto ordinary = admission_table::standing::ordinary;
  admission_table table({.total = 5, .per_address = 2});
  const uint32_t owner = ip(10, 0, 0, 1);
  // Two kept addresses hold two each, the owner's first one past its hello; one ordinary entry beside them.
  table.add(1, owner, kept);
  table.add(2, owner, kept);
  table.set_progress(1, admission_table::progress::some);
  table.add(3, ip(10, 0, 5, 1), kept);
  table.add(4, ip(10, 0, 5, 1), kept);
  table.add(5, ip(10, 0, 7, 1));
  struct step {
    const char* who;
    uint64_t key;
    uint32_t address;
    admission_table::standing of;
    bool admitted;
    std::optional<uint64_t> evicted;
  };
  const step steps[] = {
      {"a never-seen newcomer gives up an ordinary entry, though kept networks hold more", 6, ip(10, 0, 9, 1), ordinary,
       true, 5},
      {"a kept newcomer gives up an ordinary entry first", 7, ip(10, 0, 6, 1), kept, true, 6},
      {"with only kept entries left, a never-seen newcomer is refused", 8, ip(10, 0, 9, 2), ordinary, false,
       std::nullopt},
      {"the owner at his address's cap gives up its idle entry, not the one past its hello", 9, owner, kept, true, 2},
      {"and again", 10, owner, kept, true, 9},
      {"a kept newcomer with only kept entries left gives up one of the networks holding the most", 11, ip(10, 0, 6, 2),
       kept, true, 3},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.who);
    const admission_table::outcome out = table.add(s.key, s.address, s.of);
    EXPECT_EQ(out.admitted, s.admitted);
    EXPECT_EQ(out.evicted ? std::optional<uint64_t>(out.evicted_key) : std::nullopt, s.evicted);
  }
  EXPECT_TRUE(table.contains(1));
  EXPECT_EQ(table.from(owner), 2u);
  EXPECT_EQ(table.size(), 5u);
}

TEST(admission_table, a_table_filled_from_many_addresses_still_admits_another_network) {
  admission_table table({.total = 4096, .per_address = 16});
  uint64_t key = 1;
  for (uint32_t host = 0; table.size() < table.cap(); ++host) table.add(key++, ip(10, 1 + host / 250, host % 250, 1));
  EXPECT_TRUE(table.above_half());
  admission_table::outcome owner = table.add(key, ip(127, 0, 0, 1));
  EXPECT_TRUE(owner.admitted);
  EXPECT_TRUE(owner.evicted);
  // The newcomer, alone in its network, is not the next to go while others hold more.
  for (int more = 0; more < 100; ++more) EXPECT_NE(table.add(key + 1 + more, ip(10, 9, 9, 9)).evicted_key, key);
  EXPECT_TRUE(table.contains(key));
}

TEST(admission_table, below_a_lowered_cap_each_newcomer_gives_up_one_entry_and_waits) {
  admission_table table({.total = 4, .per_address = 4});
  for (uint64_t key = 1; key <= 4; ++key) table.add(key, ip(10, 0, 0, static_cast<uint32_t>(key)));
  table.set_caps({.total = 2, .per_address = 4});
  admission_table::outcome first = table.add(9, ip(10, 0, 1, 1));
  EXPECT_FALSE(first.admitted);
  EXPECT_TRUE(first.evicted);
  EXPECT_EQ(table.size(), 3u);
  table.add(10, ip(10, 0, 1, 1));
  EXPECT_EQ(table.size(), 2u);
  EXPECT_TRUE(table.add(11, ip(10, 0, 1, 1)).admitted);
  EXPECT_EQ(table.size(), 2u);
  // Each newcomer gave up one entry; the first two were refused as well.
  EXPECT_EQ(table.counted().evicted, 3u);
  EXPECT_EQ(table.counted().refused, 2u);
}

// Which entry a full table gives up, by how far each entry's login has come.
struct progress_case {
  const char* name;
  struct held {
    uint64_t key;
    uint32_t network;  // 10.0.<network>.0/24
    uint32_t host;
    admission_table::progress level;
  };
  std::vector<held> entries;
  std::optional<uint64_t> victim;  // none: every entry is being verified and the newcomer is refused
};

using progress = admission_table::progress;

class admission_progress_test : public ::testing::TestWithParam<progress_case> {};

TEST_P(admission_progress_test, a_full_table_gives_up_the_right_entry) {
  const progress_case& c = GetParam();
  admission_table table({.total = c.entries.size(), .per_address = 8});
  for (const auto& e : c.entries) {
    ASSERT_TRUE(table.add(e.key, ip(10, 0, e.network, e.host)).admitted);
    ASSERT_TRUE(table.set_progress(e.key, e.level));
  }
  admission_table::outcome newcomer = table.add(100, ip(172, 16, 0, 1));
  if (!c.victim) {
    EXPECT_FALSE(newcomer.admitted);
    EXPECT_FALSE(newcomer.evicted);
    EXPECT_EQ(table.counted().refused, 1u);
    EXPECT_EQ(table.size(), c.entries.size());
    return;
  }
  EXPECT_TRUE(newcomer.admitted);
  ASSERT_TRUE(newcomer.evicted);
  EXPECT_EQ(newcomer.evicted_key, *c.victim);
  EXPECT_FALSE(table.contains(*c.victim));
  EXPECT_EQ(table.size(), c.entries.size());
}

INSTANTIATE_TEST_SUITE_P(
    cases, admission_progress_test,
    ::testing::Values(
        // One entry per network: the oldest without progress goes, not the older ones that made some.
        progress_case{"one_per_network_the_oldest_without_progress",
                      {{1, 1, 1, progress::some},
                       {2, 2, 1, progress::verifying},
                       {3, 3, 1, progress::none},
                       {4, 4, 1, progress::none}},
                      3},
        // With none left without progress, the oldest with some goes; one being verified never does.
        progress_case{"none_idle_the_oldest_progressing",
                      {{1, 1, 1, progress::verifying}, {2, 2, 1, progress::some}, {3, 3, 1, progress::some}},
                      2},
        progress_case{"all_verified_the_newcomer_is_refused",
                      {{1, 1, 1, progress::verifying}, {2, 2, 1, progress::verifying}},
                      std::nullopt},
        // The network holding the most still goes first, whatever its entries' progress.
        progress_case{"the_fullest_network_first",
                      {{1, 1, 1, progress::none}, {2, 2, 1, progress::some}, {3, 2, 2, progress::some}},
                      2},
        // Inside a network too, an entry without progress goes before an older one with some.
        progress_case{"inside_a_network_the_one_without_progress",
                      {{1, 1, 1, progress::some}, {2, 1, 2, progress::none}, {3, 2, 1, progress::none}},
                      2},
        // Entries being verified count towards their network's size, though they are never given up.
        progress_case{"verified_entries_count_for_their_network",
                      {{1, 2, 1, progress::none}, {2, 1, 1, progress::verifying}, {3, 1, 2, progress::some}},
                      3},
        progress_case{"a_network_only_verified_is_passed_over",
                      {{1, 1, 1, progress::verifying}, {2, 1, 2, progress::verifying}, {3, 2, 1, progress::some}},
                      3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(admission_table, progress_moves_with_its_entry_and_leaves_with_it) {
  admission_table table({.total = 2, .per_address = 2});
  EXPECT_FALSE(table.set_progress(7, progress::some));
  table.add(1, ip(10, 0, 0, 1));
  table.add(2, ip(10, 0, 0, 1));
  ASSERT_TRUE(table.set_progress(1, progress::verifying));
  // Back to no progress: it is the oldest again and goes first.
  ASSERT_TRUE(table.set_progress(1, progress::none));
  EXPECT_EQ(table.add(3, ip(10, 0, 1, 1)).evicted_key, 1u);
  // A verified entry that leaves frees its place and its address's share.
  ASSERT_TRUE(table.set_progress(2, progress::verifying));
  ASSERT_TRUE(table.erase(2));
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.from(ip(10, 0, 0, 1)), 0u);
  admission_table::outcome next = table.add(4, ip(10, 0, 0, 1));
  EXPECT_TRUE(next.admitted);
  EXPECT_FALSE(next.evicted);
  // Both left are without progress, one per network: the older goes.
  EXPECT_EQ(table.add(5, ip(10, 0, 2, 1)).evicted_key, 3u);
}

}  // namespace

}  // namespace pls
