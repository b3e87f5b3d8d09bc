#include "engine/heap_trim.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

namespace pls {
namespace {

TEST(heap_trim, trims_once_per_burst_and_only_after_the_quiet_spell) {
  heap_trim policy;
  uint64_t now = 10000;
  for (uint32_t i = 0; i < heap_trim::burst_events; ++i) policy.note(now += 10);
  EXPECT_FALSE(policy.due(now + heap_trim::quiet_ms - 1));
  EXPECT_TRUE(policy.due(now + heap_trim::quiet_ms));
  // Nothing came since: later ticks leave the heap alone.
  EXPECT_FALSE(policy.due(now + 10 * heap_trim::quiet_ms));
}

TEST(heap_trim, a_few_logins_or_a_burst_still_going_do_not_trim) {
  heap_trim policy;
  uint64_t now = 10000;
  for (uint32_t i = 0; i + 1 < heap_trim::burst_events; ++i) policy.note(now += 10);
  EXPECT_FALSE(policy.due(now + 60000));
  // The burst reaches its size but logins keep coming faster than the quiet spell.
  for (int tick = 0; tick < 20; ++tick) {
    now += heap_trim::quiet_ms / 2;
    policy.note(now);
    EXPECT_FALSE(policy.due(now + heap_trim::quiet_ms / 4)) << tick;
  }
  EXPECT_TRUE(policy.due(now + heap_trim::quiet_ms));
  EXPECT_FALSE(policy.due(now + 2 * heap_trim::quiet_ms));
}

// One close that freed as much as a burst of them (a connection closed over its bound) trims as they do;
// closes that freed little do not, however their bytes add up below the mark.
TEST(heap_trim, one_large_close_trims_as_a_burst_of_small_ones_does) {
  heap_trim large;
  large.note(10000);
  large.note_freed(10000, heap_trim::burst_bytes);
  EXPECT_TRUE(large.pending());
  EXPECT_EQ(large.quiet_left(10000 + 100), heap_trim::quiet_ms - 100);
  EXPECT_FALSE(large.due(10000 + heap_trim::quiet_ms - 1));
  EXPECT_TRUE(large.due(10000 + heap_trim::quiet_ms));
  EXPECT_FALSE(large.pending());
  EXPECT_FALSE(large.due(10000 + 10 * heap_trim::quiet_ms));

  heap_trim small;
  uint64_t now = 10000;
  for (int i = 0; i < 8; ++i) small.note_freed(now += 10, heap_trim::burst_bytes / 16);
  EXPECT_FALSE(small.due(now + 60000)) << "half the mark in all";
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
  // A sanitizer build has an allocator of its own, which neither this heap's figures nor the trim reach.
  if (mallinfo2().uordblks < blocks * block) GTEST_SKIP() << "the heap is not the C library's";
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
