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

int bind_udp_any(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A block is whole, below the ephemeral range and bindable port by port; a port held by anyone (here on
// 127.0.0.1 only) is never inside a block handed out.
TEST(free_udp_port_block, blocks_are_bindable_and_leave_out_a_held_port) {
  const uint16_t ephemeral = first_ephemeral_port();
  udp_port_block first = free_udp_port_block(1001);
  ASSERT_NE(first.first, 0);
  EXPECT_EQ(first.last - first.first, 1000);
  EXPECT_GT(first.first, 1024);
  EXPECT_LT(first.last, ephemeral);
  std::vector<int> bound;
  for (uint32_t port = first.first; port <= first.last; ++port) {
    int fd = bind_udp_any(static_cast<uint16_t>(port));
    EXPECT_GE(fd, 0) << port;
    if (fd >= 0) bound.push_back(fd);
  }
  for (int fd : bound) close(fd);

  int held = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback_address(static_cast<uint16_t>(first.first + 500));
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  for (int i = 0; i < 40; ++i) {
    udp_port_block block = free_udp_port_block(1001);
    ASSERT_NE(block.first, 0);
    EXPECT_FALSE(block.first <= first.first + 500 && first.first + 500 <= block.last) << block.first;
  }
  close(held);
  EXPECT_EQ(free_udp_port_block(0).first, 0);
  EXPECT_EQ(free_udp_port_block(70000).first, 0);
}

}  // namespace
}  // namespace pls
