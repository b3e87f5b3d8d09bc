#include "server/control/test_console_testutil.h"

#include <gtest/gtest.h>
#include <poll.h>

#include "server/testing/control_fixture_testutil.h"

namespace pls {
namespace {

// True once the server has closed its side: everything it sent before is in the socket by then.
bool peer_closed(int fd, int timeout_ms) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, timeout_ms) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

// A look with no time to wait still reads what has arrived: a loaded machine may look late, never too early.
TEST_F(control_server_test, a_console_reads_what_has_arrived_whatever_its_time_out) {
  start_server();
  test_console console;
  packet hello_reply;
  ASSERT_TRUE(console.connect(main_port_) && console.send_hello(4) && console.read_clear(hello_reply));
  ASSERT_TRUE(console.start_tls());
  EXPECT_FALSE(console.wait_closed(0)) << "open, and nothing came";
  packet login(102);
  login.add(1, std::string("Nowhere"));
  login.add(2, std::string(room_password));
  ASSERT_TRUE(console.send(login));
  ASSERT_TRUE(peer_closed(console.socket(), 20000));

  packet finished;
  ASSERT_TRUE(console.wait_for(105, finished, 0));
  EXPECT_EQ(finished.get_field(1).get_string(), "room_deleted");
  EXPECT_TRUE(console.wait_closed(0));
}

// Refused in clear, it never starts TLS: a look inside TLS finds nothing.
TEST_F(control_server_test, a_console_refused_in_clear_finds_nothing_inside_tls) {
  start_server();
  test_console console;
  packet refusal;
  ASSERT_TRUE(console.connect(main_port_) && console.send_hello(3, 9, 9) && console.read_clear(refusal));
  ASSERT_EQ(refusal.id, 105u);
  packet none;
  EXPECT_FALSE(console.wait_for(105, none, 0));
  EXPECT_FALSE(console.wait_for(105, none, 10));
}

}  // namespace
}  // namespace pls
