/*
 * Exercises the socket class against real loopback connections, with a plain descriptor playing
 * the other end. Network events arrive a little later than the call that causes them, so the tests
 * repeat a poll through wait_until() or wait with a timeout instead of expecting the state at
 * once. The tests about the shutdown grace run on a hand-driven clock, which lets them step
 * exactly onto the deadline and past it.
 */
#include "engine/tcp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "engine/clock.h"
#include "engine/net_testutil.h"

namespace pls {

namespace {

// A connected pair: `s` is the engine's socket (non-blocking), `peer` a plain blocking socket.
struct socket_pair {
  // One thread can do both ends: the kernel completes the connect from the listener's queue before
  // accept() is called. No handover is active, so the adopted handle is not known to be
  // non-blocking and has to be switched.
  socket_pair() {
    uint16_t port = 0;
    int listener = listen_loopback(port);
    peer = connect_loopback(port);
    int accepted = accept(listener, nullptr, nullptr);
    close(listener);
    s = std::make_unique<tcp_socket_in>(accepted);
    s->set_non_blocking(true);
  }
  ~socket_pair() {
    // A test that closes peer itself sets it to -1, so the number is not closed twice.
    if (peer >= 0) close(peer);
  }
  std::unique_ptr<tcp_socket_in> s;
  int peer = -1;
};

// The port was free to bind a moment ago and nothing listens on it after the close, so a connect
// to it is refused.
uint16_t closed_port() {
  uint16_t port = 0;
  int fd = listen_loopback(port);
  close(fd);
  return port;
}

class tcp_socket_clock : public testing::Test {
 protected:
  // Sets the calendar to 1700000000 seconds, the base of the deadlines expected below.
  void SetUp() override { clock_set_manual(1000, 1700000000); }
  void TearDown() override { clock_set_real(); }
};

TEST(tcp_socket_in, without_socket_every_call_returns_minus_one) {
  tcp_socket_in s;
  sockaddr_in a = loopback_address(1);
  socklen_t length = sizeof a;
  char buffer[4];
  int one = 1;
  // Both start true to show that poll() clears them even when it fails.
  bool r = true, w = true;
  EXPECT_EQ(s.connect(a), -1);
  EXPECT_EQ(s.bind(a), -1);
  EXPECT_EQ(s.listen(5), -1);
  EXPECT_EQ(s.accept(&a, &length), -1);
  EXPECT_EQ(s.receive(buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(s.send(buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(s.set_option(SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), -1);
  EXPECT_EQ(s.set_non_blocking(true), -1);
  EXPECT_EQ(s.poll(r, w), -1);
  EXPECT_FALSE(r);
  EXPECT_FALSE(w);
  EXPECT_EQ(s.wait_readable(0), -1);
  s.set_receive_buffer(32768);  // ignored without a socket
  s.set_send_buffer(32768);
  EXPECT_FALSE(s.is_open());
}

TEST(tcp_socket_in, poll_reports_readable_and_writable) {
  socket_pair p;
  bool readable = true, writable = false;
  ASSERT_EQ(p.s->poll(readable, writable), 1);
  EXPECT_FALSE(readable);
  EXPECT_TRUE(writable);
  EXPECT_EQ(p.s->wait_readable(0), 0);
  ASSERT_TRUE(write_all(p.peer, "x"));
  // Waiting here first lets the byte arrive, since the poll() that follows has a zero timeout.
  EXPECT_EQ(p.s->wait_readable(2), 1);
  ASSERT_EQ(p.s->poll(readable, writable), 1);
  EXPECT_TRUE(readable);
}

TEST(tcp_socket_in, peer_close_reads_as_end_of_stream_not_as_error) {
  socket_pair p;
  close(p.peer);
  p.peer = -1;
  bool readable = false, writable = false;
  ASSERT_TRUE(wait_until([&] { return p.s->poll(readable, writable) == 1 && readable; }));
  char c;
  // A closed peer is an ordinary readable socket whose read yields 0 bytes; poll() must not close
  // it.
  EXPECT_EQ(p.s->receive(&c, 1, 0), 0);
}

TEST(tcp_socket_in, send_to_a_vanished_peer_fails_without_a_signal) {
  socket_pair p;
  // Reset the connection: linger 0 makes close() send RST.
  linger l{1, 0};
  setsockopt(p.peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(p.peer);
  p.peer = -1;
  std::string data(65536, 'z');
  ssize_t n = 0;
  // The process would die of SIGPIPE here if send did not suppress it.
  ASSERT_TRUE(wait_until([&] {
    n = p.s->send(data.data(), data.size(), 0);
    // EAGAIN only means that the send buffer is full for now, so the loop goes on until a real
    // error appears.
    return n < 0 && errno != EAGAIN;
  }));
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

TEST(tcp_socket_in, refused_non_blocking_connect_is_closed_never_writable) {
  tcp_socket_in s;
  ASSERT_GE(s.create(), 0);
  ASSERT_EQ(s.set_non_blocking(true), 0);
  int r = s.connect(loopback_address(closed_port()));
  ASSERT_TRUE(r == 0 || errno == EINPROGRESS || errno == ECONNREFUSED);
  bool readable = false, writable = false;
  // Each poll() overwrites writable, so this remembers whether any round reported it. A refused
  // connect can raise POLLOUT together with POLLERR, and poll_result() must look at the error
  // first.
  bool saw_writable = false;
  ASSERT_TRUE(wait_until([&] {
    int result = s.poll(readable, writable);
    if (result == 1 && writable) saw_writable = true;
    return result == -1;
  }));
  EXPECT_FALSE(saw_writable);
  EXPECT_FALSE(s.is_open());
}

TEST(tcp_socket_in, successful_non_blocking_connect_has_no_pending_error) {
  uint16_t port = 0;
  int listener = listen_loopback(port);
  tcp_socket_in s;
  ASSERT_GE(s.create(), 0);
  ASSERT_EQ(s.set_non_blocking(true), 0);
  s.connect(loopback_address(port));
  bool readable = false, writable = false;
  // Writability marks the end of the connect. The listener never accepts, yet the handshake
  // completes in its queue.
  ASSERT_TRUE(wait_until([&] { return s.poll(readable, writable) == 1 && writable; }));
  EXPECT_EQ(s.pending_error(), 0);
  close(listener);
}

TEST_F(tcp_socket_clock, shutdown_send_grace_then_close) {
  socket_pair p;
  ASSERT_EQ(p.s->shutdown_send(5), 0);
  int64_t deadline = p.s->shutdown_deadline();
  // 1700000000 plus 5 seconds of grace.
  EXPECT_EQ(deadline, 1700000005);
  // A second call keeps the first deadline.
  clock_advance(3000);
  EXPECT_EQ(p.s->shutdown_send(5), 0);
  EXPECT_EQ(p.s->shutdown_deadline(), deadline);

  // The peer sees the end of the stream while we can still read what it sends.
  EXPECT_TRUE(wait_for_eof(p.peer, 2000));
  ASSERT_TRUE(write_all(p.peer, "late"));
  bool readable = false, writable = true;
  ASSERT_TRUE(wait_until([&] { return p.s->poll(readable, writable) == 1 && readable; }));
  EXPECT_FALSE(writable);  // never writable during the grace
  char buffer[8];
  EXPECT_EQ(p.s->receive(buffer, sizeof buffer, 0), 4);

  clock_advance(2000);  // exactly at the deadline: still open
  // The clock has moved 3000 + 2000 ms and stands at 1700000005. The deadline counts as over only
  // when it is less than the current time, so this poll() still succeeds; one second later it does
  // not.
  ASSERT_EQ(p.s->poll(readable, writable), 1);
  EXPECT_FALSE(writable);
  clock_advance(1000);  // past it
  EXPECT_EQ(p.s->poll(readable, writable), -1);
  EXPECT_FALSE(p.s->is_open());
}

TEST_F(tcp_socket_clock, wait_readable_closes_after_the_grace) {
  socket_pair p;
  p.s->shutdown_send(5);
  EXPECT_EQ(p.s->wait_readable(0), 0);
  // Six seconds put the clock at 1700000006, past the deadline of 1700000005, so wait_readable()
  // closes the socket before polling.
  clock_advance(6000);
  EXPECT_EQ(p.s->wait_readable(0), -1);
  EXPECT_FALSE(p.s->is_open());
}

// Guards the use of poll(): select() with its usual fd_set cannot hold descriptors from 1024 up.
TEST(tcp_socket_in, works_on_descriptors_above_1023) {
  ASSERT_GE(raise_fd_limit(4096), 2000u);
  std::vector<int> filler;
  // dup() returns the lowest free number, so once it reaches 1100 the lower ones are taken and new
  // sockets land above them.
  while (filler.empty() || filler.back() < 1100) {
    int fd = dup(STDERR_FILENO);
    ASSERT_GE(fd, 0);
    filler.push_back(fd);
  }
  {
    socket_pair p;
    ASSERT_GT(p.s->handle(), 1023);
    ASSERT_TRUE(write_all(p.peer, "above"));
    EXPECT_EQ(p.s->wait_readable(2), 1);
    bool readable = false, writable = false;
    ASSERT_EQ(p.s->poll(readable, writable), 1);
    EXPECT_TRUE(readable);
    EXPECT_TRUE(writable);
  }
  for (int fd : filler) close(fd);
}

}  // namespace

}  // namespace pls
