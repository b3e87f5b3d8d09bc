/*
 * Checks the order in which ports are handed out, how the cursor behaves when the range changes,
 * the 16-bit edge and calls from several threads. The ports drawn are compared as exact values, so
 * a cursor off by one shows up at once.
 */
#include "engine/port_range.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace pls {

TEST(port_range, hands_out_ports_in_turn_and_wraps_to_first) {
  port_range r(6000, 6002);
  EXPECT_EQ(r.port_count(), 3u);
  std::vector<uint16_t> got;
  for (int i = 0; i < 7; ++i) got.push_back(r.next_port());
  EXPECT_EQ(got, (std::vector<uint16_t>{6000, 6001, 6002, 6000, 6001, 6002, 6000}));
}

TEST(port_range, set_range_moves_cursor_only_when_outside) {
  struct tc {
    const char* name;
    uint16_t first, last;
    uint16_t expected_next;
    uint32_t expected_count;
  };
  // The cursor stands at 6001 in each row. In "cursor above" it lies one past the new last port
  // 6000, so it returns to 5000, and the count is 6000 - 5000 + 1 = 1001.
  for (const tc& c : {tc{"disjoint range", 7000, 7005, 7000, 6}, tc{"cursor inside", 6000, 6005, 6001, 6},
                      tc{"cursor below", 6002, 6010, 6002, 9}, tc{"cursor above", 5000, 6000, 5000, 1001}}) {
    port_range r(6000, 6002);
    r.next_port();  // cursor now 6001
    r.set_range(c.first, c.last);
    EXPECT_EQ(r.port_count(), c.expected_count) << c.name;
    EXPECT_EQ(r.next_port(), c.expected_next) << c.name;
  }
}

TEST(port_range, range_ending_at_65535_wraps_to_first_never_to_zero) {
  port_range r(65534, 65535);
  EXPECT_EQ(r.next_port(), 65534);
  EXPECT_EQ(r.next_port(), 65535);
  EXPECT_EQ(r.next_port(), 65534);

  port_range whole(0, 65535);
  EXPECT_EQ(whole.port_count(), 65536u);  // would read 0 in 16 bits
}

TEST(port_range, single_port_and_inverted_ranges) {
  port_range one(7000, 7000);
  EXPECT_EQ(one.port_count(), 1u);
  EXPECT_EQ(one.next_port(), 7000);
  EXPECT_EQ(one.next_port(), 7000);

  port_range inverted(7005, 7000);
  EXPECT_EQ(inverted.port_count(), 0u);
}

TEST(port_range, concurrent_callers_never_get_the_same_port_in_one_round) {
  // The range has 4000 ports and 4 threads draw 1000 each, exactly one round, so a port given out
  // twice would leave the set smaller than 4000.
  port_range r(10000, 13999);
  std::vector<std::vector<uint16_t>> taken(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread appends only to its own vector, so no lock is needed; t is captured by value
    // because the loop goes on changing it.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) taken[t].push_back(r.next_port());
    });
  }
  for (auto& th : threads) th.join();
  std::set<uint16_t> all;
  for (auto& v : taken) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 4000u);
  EXPECT_EQ(*all.begin(), 10000);
  EXPECT_EQ(*all.rbegin(), 13999);
}

}  // namespace pls
