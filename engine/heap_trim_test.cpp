#include "engine/heap_trim.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

namespace pls {
namespace {

struct counting_trim {
  int trims = 0;
  heap_trim policy{[this] { ++trims; }};
};

TEST(heap_trim, trims_once_per_burst_and_only_after_the_quiet_spell) {
  counting_trim t;
  uint64_t now = 10000;
  for (uint32_t i = 0; i < heap_trim::burst_events; ++i) t.policy.note(now += 10);
  EXPECT_FALSE(t.policy.on_timer(now + heap_trim::quiet_ms - 1));
  EXPECT_TRUE(t.policy.on_timer(now + heap_trim::quiet_ms));
  EXPECT_EQ(t.trims, 1);
  // Nothing came since: later ticks leave the heap alone.
  EXPECT_FALSE(t.policy.on_timer(now + 10 * heap_trim::quiet_ms));
  EXPECT_EQ(t.trims, 1);
}

TEST(heap_trim, a_few_logins_or_a_burst_still_going_do_not_trim) {
  counting_trim t;
  uint64_t now = 10000;
  for (uint32_t i = 0; i + 1 < heap_trim::burst_events; ++i) t.policy.note(now += 10);
  EXPECT_FALSE(t.policy.on_timer(now + 60000));
  // The burst reaches its size but logins keep coming faster than the quiet spell.
  for (int tick = 0; tick < 20; ++tick) {
    now += heap_trim::quiet_ms / 2;
    t.policy.note(now);
    EXPECT_FALSE(t.policy.on_timer(now + heap_trim::quiet_ms / 4)) << tick;
  }
  EXPECT_TRUE(t.policy.on_timer(now + heap_trim::quiet_ms));
  EXPECT_EQ(t.trims, 1);
}

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What the policy is for: small blocks freed between blocks that stay are not returned by freeing them,
// and are by the trim.
TEST(heap_trim, the_trim_returns_free_pages_held_between_live_blocks) {
  constexpr size_t block = 1000, blocks = 32768, keep_every = 64;
  std::vector<std::unique_ptr<char[]>> all(blocks);
  for (auto& b : all) {
    b.reset(new char[block]);
    for (size_t i = 0; i < block; i += 512) b[i] = 1;  // touched, so resident
  }
  for (size_t i = 0; i < blocks; ++i)
    if (i % keep_every != keep_every - 1) all[i].reset();
  long before = resident_kb();
  heap_trim::return_free_pages();
  long after = resident_kb();
  // About 31 MB were freed in runs of 62 KB between kept blocks.
  EXPECT_GT(before - after, 16 * 1024) << before << " KB before, " << after << " KB after";
}

}  // namespace
}  // namespace pls
