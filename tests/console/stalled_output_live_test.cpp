// A server whose terminal takes nothing (stopped by Ctrl+S, a pipe nobody reads) keeps serving: its console
// lines wait or are lost, its log files keep every line, and a console is answered as before.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::live_server;

// A connection from loopback address 127.1.x.y (the `n`th; each its own, below the antiflood limit) that
// says nothing and ends: the server logs its arrival and its close. True once the server closed its end
// too, so the lines were logged; false when it did not within the safety time.
bool connect_and_leave(uint16_t port, int n) {
  const int fd = connect_loopback_from(numbered_loopback(1, n), port);
  if (fd < 0) return false;
  ::shutdown(fd, SHUT_WR);
  pollfd p{fd, POLLIN, 0};
  char byte;
  bool closed = ::poll(&p, 1, 5000) == 1 && ::read(fd, &byte, 1) <= 0;
  ::close(fd);
  return closed;
}

TEST(stalled_output_live, a_terminal_that_takes_nothing_stops_no_thread_of_the_server) {
  live_server world;
  testing::live_server_options options;
  options.output_unread = true;
  options.server_keys = {{"console_log_level", "7"}, {"log_level", "2"}};
  ASSERT_TRUE(world.start(options));

  // Three console lines each, some 250 bytes: far more than the pipe and the server's console queue hold.
  constexpr int connections = 3000;
  int served = 0;
  while (served < connections && connect_and_leave(world.main_port(), served)) ++served;
  EXPECT_EQ(served, connections) << "the server stopped closing connections after " << served;

  const auto asked = std::chrono::steady_clock::now();
  const testing::command_result rooms = world.plctl_raw({"--local", "rooms"});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  EXPECT_EQ(rooms.code, 0) << rooms.err << " after " << took.count() << " ms";
  EXPECT_EQ(rooms.out.rfind("Lobby\tstate=", 0), 0u) << rooms.out;

  // The files kept every line the terminal did not show.
  ASSERT_TRUE(world.stop_server());
  EXPECT_GE(occurrences(world.server_log(), ") is closed"), static_cast<size_t>(served)) << world.diagnostics();
}

}  // namespace
}  // namespace pls
