#include "engine/login_throttle.h"

#include <gtest/gtest.h>

#include <iterator>

#include "engine/clock_testutil.h"

namespace pls {
namespace {

constexpr uint32_t guesser = 0x0A000001;
constexpr uint32_t owner = 0x0A000002;

TEST(login_throttle, delay_grows_after_the_free_failures_and_stops_at_the_ceiling) {
  manual_clock_guard clock(1000000);
  login_throttle throttle;
  // Failures so far -> the wait of the next attempt from the same address for the same account.
  const uint64_t expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
  for (uint32_t failures = 0; failures < std::size(expected); ++failures) {
    EXPECT_EQ(throttle.delay_ms("room lobby", guesser), expected[failures]) << failures << " failures";
    throttle.record("room lobby", guesser, false);
  }
  // Thousands more never make it a lock-out.
  for (int i = 0; i < 5000; ++i) throttle.record("room lobby", guesser, false);
  EXPECT_EQ(throttle.delay_ms("room lobby", guesser), login_throttle::max_delay_ms);
}

TEST(login_throttle, account_and_address_count_apart_and_the_longer_wait_holds) {
  manual_clock_guard clock(1000000);
  login_throttle throttle;
  for (int i = 0; i < 5; ++i) throttle.record("full control", guesser, false);  // 4000 ms on both keys
  EXPECT_EQ(throttle.delay_ms("full control", owner), 4000u) << "the account is slowed from any address";
  EXPECT_EQ(throttle.delay_ms("room other", guesser), 4000u) << "the address is slowed for any account";
  EXPECT_EQ(throttle.delay_ms("room other", owner), 0u);
  // The owner's success clears the account and the owner's address, not the guesser's address.
  for (int i = 0; i < 3; ++i) throttle.record("room mine", owner, false);
  EXPECT_EQ(throttle.delay_ms("room other", owner), 1000u);
  throttle.record("full control", owner, true);
  EXPECT_EQ(throttle.delay_ms("room other", owner), 0u);
  EXPECT_EQ(throttle.delay_ms("full control", owner), 0u);
  EXPECT_EQ(throttle.delay_ms("full control", guesser), 4000u);
  EXPECT_EQ(throttle.delay_ms("room other", guesser), 4000u);
}

TEST(login_throttle, counts_fade_after_a_quiet_spell) {
  manual_clock_guard clock(1000000);
  login_throttle throttle;
  for (int i = 0; i < 6; ++i) throttle.record("room lobby", guesser, false);
  clock_advance(login_throttle::forget_after_ms);
  EXPECT_EQ(throttle.delay_ms("room lobby", guesser), 8000u) << "not yet quiet long enough";
  clock_advance(1);
  EXPECT_EQ(throttle.delay_ms("room lobby", guesser), 0u);
  EXPECT_EQ(throttle.entries(), 0u) << "faded entries are dropped";
  // A failure after the quiet spell starts from one again.
  throttle.record("room lobby", guesser, false);
  EXPECT_EQ(throttle.delay_ms("room lobby", guesser), 0u);
}

TEST(login_throttle, many_addresses_keep_the_tables_bounded) {
  manual_clock_guard clock(1000000);
  login_throttle throttle;
  for (uint32_t a = 0; a < login_throttle::max_entries + 500; ++a) {
    throttle.record("room " + std::to_string(a), 0x0B000000 + a, false);
    clock_advance(1);
  }
  EXPECT_EQ(throttle.entries(), 2 * login_throttle::max_entries);
  // The oldest went; the newest are still counted.
  throttle.record("room 0", 0x0B000000, false);
  EXPECT_EQ(throttle.delay_ms("room 0", 0x0B000000), 0u) << "one failure, counted afresh";
}

TEST(login_throttle, an_address_is_known_to_the_accounts_it_logged_in_to_the_newest_few_of_each) {
  manual_clock_guard clock(1000000);
  login_throttle throttle;
  throttle.remember("full control", owner);
  // A failure from it, or any time, does not make it forgotten.
  throttle.record("full control", owner, false);
  clock_advance(login_throttle::forget_after_ms * 10);
  EXPECT_TRUE(throttle.known("full control", owner));
  EXPECT_FALSE(throttle.known("room lobby", owner)) << "known to the account it logged in to only";
  EXPECT_FALSE(throttle.known("full control", guesser));

  // A room's password used from many addresses turns over that room's list, not the owner's.
  for (uint32_t a = 0; a < login_throttle::known_per_account + 4; ++a) {
    throttle.remember("room lobby", 0x0B000000 + a);
    clock_advance(1);
  }
  EXPECT_FALSE(throttle.known("room lobby", 0x0B000000)) << "the oldest went";
  EXPECT_TRUE(throttle.known("room lobby", 0x0B000000 + login_throttle::known_per_account + 3));
  EXPECT_TRUE(throttle.known("full control", owner));
  // Logging in again makes an address the newest.
  throttle.remember("room lobby", 0x0B000004);
  throttle.remember("room lobby", 0x0B0000FF);
  EXPECT_TRUE(throttle.known("room lobby", 0x0B000004));
  EXPECT_FALSE(throttle.known("room lobby", 0x0B000005));
  EXPECT_EQ(throttle.known_entries(), 1 + login_throttle::known_per_account);

  // Accounts are bounded too: the one whose last login is oldest goes first.
  for (uint32_t a = 0; a < login_throttle::max_entries; ++a) {
    clock_advance(1);
    throttle.remember("room " + std::to_string(a), owner);
  }
  EXPECT_FALSE(throttle.known("full control", owner));
  EXPECT_TRUE(throttle.known("room 0", owner));
}

}  // namespace
}  // namespace pls
