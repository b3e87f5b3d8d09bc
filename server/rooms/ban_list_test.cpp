/*
 * Checks the ban rules' validation codes, period words, calendar arithmetic, file lines and
 * matcher. Tests that need local times run in a fixed zone with daylight saving time, so their
 * expected moments don't depend on the machine. The matcher is first tried on small lists whose
 * outcome can be worked out by hand. It is then compared with a plain first-match scan over random
 * lists, which include addresses and masks that don't parse.
 */
#include "server/rooms/ban_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "engine/clock.h"
#include "engine/utils.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// A zone with daylight saving time, written as a rule so no time zone database is needed.
constexpr const char* test_zone = "EST5EDT,M3.2.0,M11.1.0";

// The member is built before each test body and destroyed after it, so tests that call
// local_seconds or read dates belong on this fixture. Tests without local times use plain TEST.
class ban_list_test : public ::testing::Test {
 protected:
  scoped_time_zone zone_{test_zone};
};

// Several records break more than one rule, which pins the order of the tests and not just the
// codes. The last has no nick, no address and period 9, and must report 301, not 304.
TEST(ban_records, validation_codes_in_order) {
  struct {
    const char* name;
    ban_record record;
    int32_t code;
  } cases[] = {
      {"nick only", {1, "bob", "", "", -1, 0}, 0},
      {"address and mask", {1, "", "10.0.0.1", "255.255.255.0", 3, 0}, 0},
      {"nick, address and mask", {0, "bob", "10.0.0.1", "255.0.0.0", 4, 0}, 0},
      {"neither nick nor address", {1, "", "", "255.0.0.0", -1, 0}, 301},
      {"nick with a blank", {1, "b ob", "10.0.0.1", "255.0.0.0", -1, 0}, 301},
      {"nick of 40 bytes", {1, std::string(40, 'n'), "", "", -1, 0}, 301},
      {"bad address", {1, "bob", "10.0.0.300", "255.0.0.0", -1, 0}, 302},
      {"bad mask", {1, "", "10.0.0.1", "mask", -1, 0}, 303},
      {"address without mask can never match", {1, "", "10.0.0.1", "", -1, 0}, 303},
      {"nick and address without mask", {1, "bob", "10.0.0.1", "", -1, 0}, 303},
      {"period 5", {1, "bob", "", "", 5, 0}, 304},
      {"period -7 means no expiry", {1, "bob", "", "", -7, 0}, 0},
      {"nick test comes first", {1, "", "", "", 9, 0}, 301},
  };
  for (const auto& c : cases) EXPECT_EQ(check_ban_record(c.record), c.code) << c.name;
}

TEST(ban_records, period_words_both_ways) {
  const std::pair<const char*, int32_t> words[] = {{"no-expire", -1}, {"hour", 0},  {"day", 1},
                                                   {"halfmonth", 2},  {"month", 3}, {"year", 4}};
  for (const auto& [word, number] : words) {
    // 99 is no valid period, so a call that returned true without storing a value would show up.
    int32_t period = 99;
    EXPECT_TRUE(ban_period_from_name(word, period)) << word;
    EXPECT_EQ(period, number);
    std::string name;
    EXPECT_TRUE(ban_period_to_name(number, name));
    EXPECT_EQ(name, word);
  }
  int32_t period = 99;
  for (const char* bad : {"Hour", "week", "", "no_expire"}) EXPECT_FALSE(ban_period_from_name(bad, period)) << bad;
  // Four refused words in a row must leave the caller's value as it was.
  EXPECT_EQ(period, 99);
  std::string name = "x";
  EXPECT_TRUE(ban_period_to_name(-5, name));
  EXPECT_EQ(name, "no-expire");
  EXPECT_FALSE(ban_period_to_name(5, name));
}

// Covers the cases where calendar steps differ from fixed numbers of seconds. 31 January plus a
// month is 31 February, which becomes 3 March in 2023 but 2 March in the leap year 2024.
TEST_F(ban_list_test, expiry_follows_the_local_calendar) {
  struct {
    const char* name;
    int64_t from;
    int32_t period;
    int64_t expected;
  } cases[] = {
      {"month from 31 January", local_seconds(2023, 1, 31, 10), BAN_MONTH, local_seconds(2023, 3, 3, 10)},
      {"month from 31 January of a leap year", local_seconds(2024, 1, 31, 10), BAN_MONTH,
       local_seconds(2024, 3, 2, 10)},
      {"year from a leap day", local_seconds(2024, 2, 29, 12), BAN_YEAR, local_seconds(2025, 3, 1, 12)},
      {"year across a leap day", local_seconds(2023, 12, 1, 8), BAN_YEAR, local_seconds(2024, 12, 1, 8)},
      {"half month across a month end", local_seconds(2023, 1, 20, 9), BAN_HALFMONTH, local_seconds(2023, 2, 4, 9)},
      {"day across the spring change is 23 hours", local_seconds(2023, 3, 11, 12), BAN_DAY,
       local_seconds(2023, 3, 12, 12)},
      {"hour across the spring change", local_seconds(2023, 3, 12, 1, 30), BAN_HOUR,
       local_seconds(2023, 3, 12, 1, 30) + 3600},
      {"no expiry", local_seconds(2023, 5, 5), BAN_NO_EXPIRE, 0},
      {"unknown period", local_seconds(2023, 5, 5), 9, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ban_expiry_from(c.from, c.period), c.expected) << c.name;
  // Confirms that the zone is in force: the clocks go forward on 12 March 2023, so noon to noon is
  // 82800 seconds. In a zone without that change the day case above would prove nothing about
  // daylight saving.
  EXPECT_EQ(local_seconds(2023, 3, 12, 12) - local_seconds(2023, 3, 11, 12), 23 * 3600);
}

// Every expiry lies after `now`, since the reader would otherwise report expired instead of kept.
// The nicks are in lower case because the reader folds them, and a mixed-case nick would not
// compare equal.
TEST_F(ban_list_test, file_lines_round_trip) {
  const int64_t now = local_seconds(2025, 6, 1);
  const ban_record records[] = {
      {1, "bob", "", "", BAN_NO_EXPIRE, 0},
      {0, "", "10.1.2.3", "255.255.0.0", BAN_NO_EXPIRE, 0},
      {1, "eve", "192.168.0.7", "255.255.255.255", BAN_MONTH, local_seconds(2025, 7, 4, 5, 6, 7)},
      {1, "", "10.0.0.1", "", BAN_YEAR, local_seconds(2026, 1, 2, 3, 4, 5)},  // empty mask survives as empty
      {0, "x", "", "", BAN_HOUR, local_seconds(2025, 6, 1, 1)},
  };
  for (const ban_record& r : records) {
    std::string line;
    ASSERT_TRUE(ban_file_line(r, line));
    ban_record back;
    ASSERT_EQ(parse_ban_line(line, now, back), ban_line_result::kept) << line;
    EXPECT_EQ(back, r) << line;
  }
  std::string line;
  ban_file_line(records[2], line);
  // The exact text is pinned as well, because a round trip alone would still pass if writer and
  // reader changed their format together.
  EXPECT_EQ(line, "deny nick_ip eve 192.168.0.7 255.255.255.255 expire month 07/04/2025 05:06:07");
  ban_file_line(records[3], line);
  // The two blanks after the address stand for the empty mask.
  EXPECT_EQ(line, "deny ip 10.0.0.1  expire year 01/02/2026 03:04:05");
  EXPECT_FALSE(ban_file_line({1, "", "", "", -1, 0}, line));
  EXPECT_FALSE(ban_file_line({1, "bob", "", "", 5, 0}, line));
}

// The first line combines upper case, a one-digit month, day and hour, a surplus word and a
// trailing comment, all of which must be accepted. The table then stops a rule at successive
// points to show which result each gives.
TEST_F(ban_list_test, reader_takes_hand_written_lines_and_drops_the_rest) {
  const int64_t now = local_seconds(2025, 6, 1);
  ban_record r;
  EXPECT_EQ(parse_ban_line("DENY NICK_IP BoB 10.1.2.3 255.255.0.0 EXPIRE MONTH 3/5/2030 7:08:09 extra # note", now, r),
            ban_line_result::kept);
  EXPECT_EQ(r, (ban_record{1, "bob", "10.1.2.3", "255.255.0.0", BAN_MONTH, local_seconds(2030, 3, 5, 7, 8, 9)}));
  EXPECT_EQ(parse_ban_line("allow nick Friend no-expire", now, r), ban_line_result::kept);
  EXPECT_EQ(r, (ban_record{0, "friend", "", "", BAN_NO_EXPIRE, 0}));

  struct {
    const char* line;
    ban_line_result result;
  } cases[] = {
      {"", ban_line_result::skipped},
      {"# just a comment", ban_line_result::skipped},
      {"block nick bob no-expire", ban_line_result::dropped},
      {"deny", ban_line_result::dropped},
      {"deny nick", ban_line_result::dropped},
      {"deny user bob no-expire", ban_line_result::dropped},
      {"deny ip 1.2.3.4", ban_line_result::dropped},
      {"deny nick bob", ban_line_result::dropped},
      {"deny nick bob forever", ban_line_result::dropped},
      {"deny nick bob expire", ban_line_result::dropped},
      {"deny nick bob expire week 01/01/2030 00:00:00", ban_line_result::dropped_quietly},
      {"deny nick bob expire no-expire 01/01/2030 00:00:00", ban_line_result::dropped_quietly},
      {"deny nick bob expire day 13/01/2030 00:00:00", ban_line_result::dropped},
      {"deny nick bob expire day 01/01/2030 24:00:00", ban_line_result::dropped},
      {"deny nick bob expire day 01/01/2030", ban_line_result::dropped},
      {"deny nick bob expire day 05/31/2025 23:59:59", ban_line_result::expired},
      {"deny nick bob expire day 06/01/2025 00:00:00", ban_line_result::expired},  // not later than now
      {"deny nick bob expire day 06/01/2025 00:00:01", ban_line_result::kept},
      {"deny  nick bob no-expire", ban_line_result::dropped},  // two blanks give an empty word
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ban_line(c.line, now, r), c.result) << c.line;
}

// The straightforward reading of the matching rules, to check the indexed matcher against.
bool reference_is_banned(const ban_list& list, const std::string& nick, uint32_t address) {
  // Walks the list in order and returns at the first match, with none of the matcher's buckets or
  // ranks. Keep it this plain, since it is worth comparing with only while it works differently
  // from the index.
  for (const ban_list_item& item : list) {
    const ban_record& r = item.record;
    uint32_t a = 0, m = 0;
    // Both texts must parse before the addresses are compared. Otherwise the zeros in `a` and `m`
    // would match every user.
    bool address_ok = ipv4_from_text(r.address, a) && ipv4_from_text(r.mask, m) && (address & m) == (a & m);
    bool match;
    if (!r.nick.empty())
      match = to_upper_ascii(r.nick) == to_upper_ascii(nick) && (r.address.empty() || address_ok);
    else
      match = !r.address.empty() && address_ok;
    if (match) return r.action != 0;
  }
  return false;
}

// Text that doesn't parse is reported as a test failure, and the caller goes on with address 0.
uint32_t ip(const char* text) {
  uint32_t a = 0;
  EXPECT_TRUE(ipv4_from_text(text, a)) << text;
  return a;
}

// Ids start at 1 while build counts ranks from 0, so the two differ for every rule.
ban_list make_list(std::initializer_list<ban_record> records) {
  ban_list list;
  uint64_t id = 1;
  for (const ban_record& r : records) list.push_back(ban_list_item{id++, r});
  return list;
}

TEST(ban_matcher_rules, first_matching_rule_decides) {
  const ban_record deny_net{1, "", "10.1.2.3", "255.255.0.0", -1, 0};
  const ban_record allow_alice{0, "Alice", "", "", -1, 0};
  ban_matcher m;
  m.build(make_list({allow_alice, deny_net}));
  EXPECT_FALSE(m.is_banned("alice", ip("10.1.9.9")));
  EXPECT_TRUE(m.is_banned("mallory", ip("10.1.9.9")));
  EXPECT_FALSE(m.is_banned("mallory", ip("10.2.9.9")));
  // build replaces the earlier contents; if it added to them, the first list's rules would still
  // take part.
  m.build(make_list({deny_net, allow_alice}));
  EXPECT_TRUE(m.is_banned("ALICE", ip("10.1.9.9")));
  EXPECT_FALSE(m.is_banned("alice", ip("10.2.0.1")));
}

TEST(ban_matcher_rules, nick_rules_with_address_and_rules_that_never_match) {
  ban_matcher m;
  m.build(make_list({{1, "Bob", "192.168.1.10", "255.255.255.255", -1, 0}}));
  // The rule says "Bob" and the user "bOB", so this passes only if both sides are folded to one
  // case.
  EXPECT_TRUE(m.is_banned("bOB", ip("192.168.1.10")));
  EXPECT_FALSE(m.is_banned("bob", ip("192.168.1.11")));
  EXPECT_FALSE(m.is_banned("carol", ip("192.168.1.10")));

  m.build(make_list({{1, "", "192.168.1.10", "", -1, 0},      // empty mask
                     {1, "dave", "192.168.1.10", "", -1, 0},  // nick with an address that cannot match
                     {1, "", "not an address", "255.0.0.0", -1, 0},
                     {1, "", "", "", -1, 0}}));
  EXPECT_FALSE(m.is_banned("eve", ip("192.168.1.10")));
  // The rule for dave has an address but no mask. It must not turn into a ban on the nick from
  // everywhere.
  EXPECT_FALSE(m.is_banned("dave", ip("192.168.1.10")));
  // An empty nick and address 0 are what a wrongly indexed rule would match: one without a nick
  // filed under "", or one whose text didn't parse left at zero.
  EXPECT_FALSE(m.is_banned("", ip("0.0.0.0")));

  // A nick rule decides only for its nick: a later address rule still catches the same user.
  m.build(make_list({{0, "frank", "10.0.0.1", "255.255.255.255", -1, 0}, {1, "", "10.0.0.0", "255.0.0.0", -1, 0}}));
  EXPECT_FALSE(m.is_banned("frank", ip("10.0.0.1")));
  EXPECT_TRUE(m.is_banned("frank", ip("10.0.0.2")));
}

// Only bot1 has an allow rule without an address. The others show that an address, a deny action
// or having no rule each give false.
TEST(ban_matcher_rules, allow_rules_without_address_let_a_nick_in) {
  ban_matcher m;
  m.build(make_list(
      {{0, "Bot1", "", "", -1, 0}, {0, "bot2", "1.2.3.4", "255.255.255.255", -1, 0}, {1, "bot3", "", "", -1, 0}}));
  EXPECT_TRUE(m.allows_nick("BOT1"));
  EXPECT_FALSE(m.allows_nick("bot2"));
  EXPECT_FALSE(m.allows_nick("bot3"));
  EXPECT_FALSE(m.allows_nick("bot4"));
}

TEST(ban_matcher_rules, agrees_with_the_plain_scan_on_random_lists) {
  // The fixed seed gives the same lists on each run, so the round number in a failure message is
  // enough to reproduce it.
  std::mt19937 rng(12345);
  const char* nicks[] = {"alice", "BOB", "Carol", "dave", "eve"};
  const char* addresses[] = {"10.0.0.1", "10.0.1.1", "10.1.0.1", "192.168.1.1", "192.168.1.200", "bad", ""};
  const char* masks[] = {
      "255.255.255.255", "255.255.255.0", "255.255.0.0", "255.0.0.0", "0.0.0.0", "255.0.255.0", "", "x"};
  const char* users[] = {"10.0.0.1", "10.0.0.9", "10.0.1.1", "10.1.5.5", "192.168.1.1", "192.168.1.77", "8.8.8.8"};
  // Takes the array by reference so that sizeof sees its full length; a pointer would give a wrong
  // count.
  auto pick = [&](auto& array) { return array[rng() % (sizeof(array) / sizeof(array[0]))]; };
  for (int round = 0; round < 300; ++round) {
    ban_list list;
    // Sizes run from 0 to 11, so the empty list is covered too.
    int size = static_cast<int>(rng() % 12);
    for (int i = 0; i < size; ++i) {
      ban_record r;
      r.action = static_cast<int32_t>(rng() % 2);
      if (rng() % 2) r.nick = pick(nicks);
      r.address = pick(addresses);
      r.mask = pick(masks);
      list.push_back(ban_list_item{static_cast<uint64_t>(i + 1), r});
    }
    ban_matcher m;
    m.build(list);
    for (const char* nick : nicks) {
      for (const char* user : users) {
        // Users come in lower case while some rules hold "BOB" or "Carol", so each round also
        // exercises the case folding.
        std::string lower = to_lower_ascii(nick);
        // Every list is checked for 5 nicks from 7 addresses, 35 comparisons a round. ASSERT ends
        // the test at the first difference, so one fault doesn't flood the output.
        ASSERT_EQ(m.is_banned(lower, ip(user)), reference_is_banned(list, lower, ip(user)))
            << "round " << round << " nick " << nick << " from " << user;
      }
    }
  }
}

}  // namespace

}  // namespace pls
