#include "server/web/web_file_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/clock.h"

namespace pls {
namespace {

file_cache_key key(int n) { return {"/f" + std::to_string(n), 1, 10}; }

class web_file_cache_test : public testing::Test {
 protected:
  void SetUp() override { clock_set_manual(0, 1000000); }
  void TearDown() override { clock_set_real(); }
};

TEST_F(web_file_cache_test, item_limit_defaults_to_a_tenth_and_never_exceeds_the_capacity) {
  EXPECT_EQ(web_file_cache(31457280, 0).max_item(), 3145728u);
  EXPECT_EQ(web_file_cache(100, 500).max_item(), 100u);
  web_file_cache cache(100, 10);
  EXPECT_FALSE(cache.put(key(1), std::string(11, 'x')));
  EXPECT_EQ(cache.used(), 0u);
  std::string out = "stale";
  EXPECT_FALSE(cache.get(key(1), out));
  EXPECT_TRUE(out.empty());
}

TEST_F(web_file_cache_test, a_changed_file_is_a_new_key) {
  web_file_cache cache(100, 0);
  ASSERT_TRUE(cache.put({"/a", 1, 3}, "old"));
  std::string out;
  EXPECT_FALSE(cache.get({"/a", 2, 3}, out));
  EXPECT_FALSE(cache.get({"/a", 1, 4}, out));
  EXPECT_TRUE(cache.get({"/a", 1, 3}, out));
  EXPECT_EQ(out, "old");
}

TEST_F(web_file_cache_test, eleventh_entry_evicts_the_lowest_score_first) {
  web_file_cache cache(100, 10);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(cache.put(key(i), std::string(10, 'a' + i)));
  // All entries are older than the recency window; entry 4 alone gets extra hits, entry 7 is used
  // again just now. Every other entry scores the same, so the lowest key among them goes first.
  clock_advance(120 * 1000);
  std::string out;
  for (int n = 0; n < 5; ++n) cache.get(key(4), out);
  cache.get(key(7), out);
  ASSERT_TRUE(cache.put(key(10), std::string(10, 'k')));
  EXPECT_EQ(cache.size(), 10u);
  EXPECT_EQ(cache.used(), 100u);
  EXPECT_FALSE(cache.contains(key(0)));
  for (int i = 1; i < 11; ++i) EXPECT_TRUE(cache.contains(key(i))) << i;
}

TEST_F(web_file_cache_test, eviction_frees_at_least_the_space_needed) {
  web_file_cache cache(100, 50);
  ASSERT_TRUE(cache.put(key(1), std::string(30, 'a')));
  ASSERT_TRUE(cache.put(key(2), std::string(30, 'b')));
  ASSERT_TRUE(cache.put(key(3), std::string(30, 'c')));
  clock_advance(1000);
  std::string out;
  cache.get(key(1), out);
  cache.get(key(1), out);
  // 45 bytes need 35 freed: two entries of 30 go, the one used most stays.
  ASSERT_TRUE(cache.put(key(4), std::string(45, 'd')));
  EXPECT_TRUE(cache.contains(key(1)));
  EXPECT_FALSE(cache.contains(key(2)));
  EXPECT_FALSE(cache.contains(key(3)));
  EXPECT_EQ(cache.used(), 75u);
}

}  // namespace
}  // namespace pls
