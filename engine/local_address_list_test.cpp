#include "engine/local_address_list.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <unistd.h>

#include <set>

namespace pls {

namespace {

TEST(local_address_list, refresh_lists_the_host_names_addresses_once_each) {
  local_address_list list;
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(list.address(0), 0u);
  // The list is the host name's addresses: a machine whose own name does not resolve has none to give.
  char host[256] = {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (gethostname(host, sizeof host - 1) != 0 || getaddrinfo(host, nullptr, &hints, &found) != 0)
    GTEST_SKIP() << "this host's name does not resolve";
  freeaddrinfo(found);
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
