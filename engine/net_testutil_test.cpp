#include "engine/net_testutil.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

namespace pls {
namespace {

// Each port must be bindable by a server on every address while the ones handed out before stay bound,
// lie below the ephemeral range and never come twice.
TEST(free_server_port, ports_lie_below_the_ephemeral_range_and_a_server_can_bind_them) {
  const uint16_t ephemeral = first_ephemeral_port();
  std::set<uint16_t> seen;
  std::vector<int> bound;
  for (int i = 0; i < 200; ++i) {
    const uint16_t port = free_server_port();
    ASSERT_NE(port, 0);
    EXPECT_LT(port, ephemeral);
    EXPECT_GT(port, 1024);
    EXPECT_TRUE(seen.insert(port).second) << port;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
    EXPECT_EQ(listen(fd, 1), 0);
    bound.push_back(fd);
  }
  for (int fd : bound) close(fd);
}

}  // namespace
}  // namespace pls
