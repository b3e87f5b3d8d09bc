#include "engine/local_address_list.h"

#include <gtest/gtest.h>

#include <set>

namespace pls {

namespace {

TEST(local_address_list, refresh_lists_the_host_names_addresses_once_each) {
  local_address_list list;
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(list.address(0), 0u);
  // Every host this runs on resolves its own name (the hosts file lists it).
  ASSERT_TRUE(list.refresh());
  ASSERT_GE(list.count(), 1u);
  ASSERT_LE(list.count(), local_address_list::max_addresses);
  std::set<uint32_t> seen;
  for (size_t i = 0; i < list.count(); ++i) {
    EXPECT_NE(list.address(i), 0u);
    EXPECT_TRUE(seen.insert(list.address(i)).second) << "listed twice";
  }
  EXPECT_EQ(list.address(list.count()), 0u);
  // A second refresh starts again instead of adding to the list.
  size_t first = list.count();
  ASSERT_TRUE(list.refresh());
  EXPECT_EQ(list.count(), first);
}

}  // namespace

}  // namespace pls
