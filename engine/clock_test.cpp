/*
 * Checks the manual clock's stepping and the real clock's start, restoring real time after each
 * test.
 */
#include "engine/clock.h"

#include <gtest/gtest.h>

namespace pls {

namespace {

struct ClockTest : ::testing::Test {
  void TearDown() override { clock_set_real(); }
};

TEST_F(ClockTest, manual_clock_moves_only_by_hand) {
  clock_set_manual(1000, 1700000000);
  EXPECT_EQ(clock_ms(), 1000u);
  EXPECT_EQ(calendar_now(), 1700000000);
  // Sleeps at least 2 real milliseconds, yet manual time stays at 1000.
  sleep_ms(5);
  EXPECT_EQ(clock_ms(), 1000u);
  clock_advance(60000);
  EXPECT_EQ(clock_ms(), 61000u);
  EXPECT_EQ(calendar_now(), 1700000060);
}

TEST_F(ClockTest, calendar_accumulates_sub_second_steps) {
  clock_set_manual(0, 100);
  // Four 250 ms steps reach 101000 ms; truncating each step to whole seconds would leave 100.
  for (int i = 0; i < 4; ++i) clock_advance(250);
  EXPECT_EQ(calendar_now(), 101);
}

TEST_F(ClockTest, real_clock_is_monotonic_from_init) {
  clock_init();
  uint64_t a = clock_ms();
  uint64_t b = clock_ms();
  EXPECT_LE(a, b);
  EXPECT_LT(a, 1000u);
  EXPECT_GT(calendar_now(), 1600000000);
}

}  // namespace

}  // namespace pls
