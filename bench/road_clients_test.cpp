// The benchmarks' cheap chat clients against a real room server on loopback, with the clocks moved by
// hand: a user they hold stays in the room through keep-alive after keep-alive.
#include "bench/road_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <chrono>

#include "engine/clock.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/testing/room_server_testutil.h"

namespace pls {
namespace {

// Both clocks stand still from before the room server starts, so its timers run when the test moves them.
struct manual_clocks {
  manual_clocks() { clock_set_manual(1000000, 1700000000); }
  ~manual_clocks() { clock_set_real(); }
};

int connect_to(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(road_client, answers_every_keep_alive_and_stays_in_the_room) {
  manual_clocks clocks;
  room_server_fixture fixture;
  const int32_t lobby = fixture.start_room("Lobby");
  ASSERT_NE(lobby, 0);
  client_poller poller;
  road_client user(connect_to(fixture.port()), "stayer", server_public_key());
  poller.add(&user);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!user.joined && !user.failed && std::chrono::steady_clock::now() < give_up) poller.read_ready(100);
  ASSERT_TRUE(user.joined);
  const uint64_t cid = fixture.wait_for_member(lobby, "stayer");
  ASSERT_NE(cid, 0u);
  auto received = [&] {
    return fixture.server().locked([&]() -> uint64_t {
      pls_connection* c = fixture.server().find_connection(cid);
      return c && c->parser ? c->parser->received() : 0;
    });
  };
  // A keep-alive goes out every second pass of the parser timers (30 s each); a client that answers
  // none of three is dropped at the fourth. Ten keep-alives answered one by one keep the user.
  for (int k = 0; k < 10; ++k) {
    const uint64_t before = received();
    for (int pass = 0; pass < 2; ++pass) {
      clock_advance(30001);
      ASSERT_TRUE(fixture.settle());
    }
    const auto wait_end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received() == before && !user.failed && std::chrono::steady_clock::now() < wait_end) {
      poller.read_ready(20);
      ASSERT_TRUE(fixture.settle());
    }
    ASSERT_NE(received(), before) << "keep-alive " << k << " was not answered";
  }
  poller.read_ready(50);
  EXPECT_FALSE(user.failed);
  EXPECT_EQ(fixture.wait_for_member(lobby, "stayer"), cid);
}

}  // namespace
}  // namespace pls
