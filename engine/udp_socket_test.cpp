/*
 * Runs udp_socket against real loopback sockets: how it walks a port range, binds a fixed port,
 * counts bytes, reports readiness and treats datagrams that are too long. The tests first look for
 * a run of free ports, then occupy some of them with plain sockets to force the busy cases. The
 * later tests share a fixture with one bound socket and a plain peer that sends to it, so results
 * can be checked from both ends.
 */
#include "engine/udp_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <vector>

#include "engine/net_testutil.h"
#include "engine/port_range.h"
#include "engine/udp_receive_batch.h"

namespace pls {

namespace {

// The caller must close the descriptor it gets; on a failed bind nothing stays open and the result
// is -1.
int bind_udp(uint16_t port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = loopback_address(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// First port of `n` consecutive UDP ports that are free now, below the system's ephemeral range.
uint16_t free_udp_run(int n) {
  std::mt19937 rng(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    // The start lies in 20000..29999, so even a run of 25 ends at 30023 at most, under Linux's
    // usual ephemeral start of 32768. The random choice makes it unlikely that test runs side by
    // side pick the same ports.
    uint16_t base = static_cast<uint16_t>(20000 + rng() % 10000);
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      int fd = bind_udp(static_cast<uint16_t>(base + i));
      ok = fd >= 0;
      // Each probe is closed at once, because the test has to bind these ports itself.
      if (fd >= 0) close(fd);
    }
    if (ok) return base;
  }
  // Port 0 stands for no run found; the callers assert against it before building a range.
  return 0;
}

TEST(udp_socket, successive_sockets_take_successive_ports_of_the_range) {
  uint16_t base = free_udp_run(3);
  ASSERT_NE(base, 0);
  // Both ends belong to the range, so this one holds three ports.
  port_range range(base, static_cast<uint16_t>(base + 2));
  udp_socket a(&range), b(&range);
  ASSERT_TRUE(a.bind_in_range(65536, 65536, loopback_ip()));
  ASSERT_TRUE(b.bind_in_range(65536, 65536, loopback_ip()));
  EXPECT_EQ(a.bound_port(), base);
  EXPECT_EQ(b.bound_port(), base + 1);
  EXPECT_EQ(local_port(a.handle()), base);
  // Already open: refused, nothing changes.
  EXPECT_FALSE(a.bind_in_range(65536, 65536, loopback_ip()));
  EXPECT_EQ(a.bound_port(), base);
}

TEST(udp_socket, busy_port_is_skipped_for_every_later_caller) {
  uint16_t base = free_udp_run(4);
  ASSERT_NE(base, 0);
  int busy = bind_udp(base);
  ASSERT_GE(busy, 0);
  port_range range(base, static_cast<uint16_t>(base + 3));
  udp_socket a(&range), b(&range);
  ASSERT_TRUE(a.bind_in_range(8192, 8192, loopback_ip()));
  EXPECT_EQ(a.bound_port(), base + 1);
  // The cursor lives in the shared range, so b goes on after a's port instead of meeting the busy
  // one again.
  ASSERT_TRUE(b.bind_in_range(8192, 8192, loopback_ip()));
  EXPECT_EQ(b.bound_port(), base + 2);
  close(busy);
}

TEST(udp_socket, every_port_taken_tries_each_once_and_fails_closed) {
  // 25 ports: more than one run of 11 failures, so the pause between runs is crossed twice.
  const int n = 25;
  uint16_t base = free_udp_run(n);
  ASSERT_NE(base, 0);
  std::vector<int> busy;
  // These sockets stay open during the search, which makes each bind in the range fail with
  // EADDRINUSE.
  for (int i = 0; i < n; ++i) busy.push_back(bind_udp(static_cast<uint16_t>(base + i)));
  for (int fd : busy) ASSERT_GE(fd, 0);
  port_range range(base, static_cast<uint16_t>(base + n - 1));
  range.next_port();  // start in the middle: the search must still cover the whole range once
  // Compared after the failed search to show that no descriptor was left open.
  int before = open_fd_count();
  udp_socket s(&range);
  EXPECT_FALSE(s.bind_in_range(8192, 8192, loopback_ip()));
  EXPECT_FALSE(s.is_open());
  EXPECT_EQ(s.bound_port(), 0);
  EXPECT_EQ(open_fd_count(), before);
  // n ports tried plus the one taken for the next attempt: the cursor went once around and one more.
  EXPECT_EQ(range.next_port(), base + 2);

  // The cursor now stands at base + 3, so the next search meets two busy ports and succeeds on its
  // third try, at base + 5. It also shows that a failed search leaves the object fit for another.
  close(busy[5]);
  EXPECT_TRUE(s.bind_in_range(8192, 8192, loopback_ip()));
  EXPECT_EQ(s.bound_port(), base + 5);
  for (int fd : busy) close(fd);
}

TEST(udp_socket, without_range_or_socket_nothing_happens) {
  udp_socket no_range(nullptr);
  EXPECT_FALSE(no_range.bind_in_range(1024, 1024, loopback_ip()));
  EXPECT_FALSE(no_range.is_open());

  char buffer[16];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  EXPECT_EQ(no_range.close(), -1);
  EXPECT_EQ(no_range.wait_readable(0), -1);
  EXPECT_EQ(no_range.receive_from(buffer, sizeof buffer, 0, &from, &length), -1);
  EXPECT_EQ(no_range.send_to(buffer, sizeof buffer, 0, &from, length), -1);
  EXPECT_EQ(no_range.set_non_blocking(true), -1);
  EXPECT_EQ(no_range.wait_writable(0), -1);
  // Both start as true, so the checks below prove that poll clears them even without a socket.
  bool readable = true, writable = true;
  EXPECT_EQ(no_range.poll(readable, writable), -1);
  EXPECT_FALSE(readable);
  EXPECT_FALSE(writable);
}

TEST(udp_socket, bind_port_takes_the_given_port_outside_the_range) {
  uint16_t base = free_udp_run(2);
  ASSERT_NE(base, 0);
  // The range holds base alone, which puts the wanted port just outside it.
  port_range range(base, base);
  udp_socket s(&range);
  const uint16_t wanted = static_cast<uint16_t>(base + 1);
  ASSERT_TRUE(s.bind_port(wanted, 200000, 150000, loopback_ip()));
  EXPECT_EQ(s.bound_port(), wanted);
  EXPECT_EQ(local_port(s.handle()), wanted);
  int size = 0;
  socklen_t length = sizeof size;
  ASSERT_EQ(getsockopt(s.handle(), SOL_SOCKET, SO_RCVBUF, &size, &length), 0);
  // Linux doubles the size asked for to make room for its own bookkeeping, so the value read back
  // is checked as a lower bound, not for equality.
  EXPECT_GE(size, 200000);
  ASSERT_EQ(getsockopt(s.handle(), SOL_SOCKET, SO_SNDBUF, &size, &length), 0);
  EXPECT_GE(size, 150000);
  // Already open: refused, the socket kept.
  EXPECT_FALSE(s.bind_port(0, 1024, 1024, loopback_ip()));
  EXPECT_EQ(s.bound_port(), wanted);
  // The range was left alone: its port is still free for another socket.
  udp_socket other(&range);
  EXPECT_TRUE(other.bind_in_range(1024, 1024, loopback_ip()));
  EXPECT_EQ(other.bound_port(), base);
}

TEST(udp_socket, bind_port_on_a_busy_port_fails_closed_and_port_0_picks_one) {
  uint16_t base = free_udp_run(1);
  ASSERT_NE(base, 0);
  int busy = bind_udp(base);
  ASSERT_GE(busy, 0);
  // bind_port does not use the range, so a null one is enough here.
  udp_socket s(nullptr);
  EXPECT_FALSE(s.bind_port(base, 1024, 1024, loopback_ip()));
  EXPECT_FALSE(s.is_open());
  EXPECT_EQ(s.bound_port(), 0);
  close(busy);
  // The same object binds again after its failure; with port 0 the number can only come from the
  // read-back in finish_bind.
  ASSERT_TRUE(s.bind_port(0, 1024, 1024, loopback_ip()));
  EXPECT_NE(s.bound_port(), 0);
  EXPECT_EQ(local_port(s.handle()), s.bound_port());
}

// Fixture with a bound, non-blocking socket s and a plain socket peer that sends to it. The tests
// may read an empty queue without hanging.
class udp_pair : public testing::Test {
 protected:
  void SetUp() override {
    base = free_udp_run(2);
    ASSERT_NE(base, 0);
    range = std::make_unique<port_range>(base, static_cast<uint16_t>(base + 1));
    s = std::make_unique<udp_socket>(range.get());
    ASSERT_TRUE(s->bind_in_range(65536, 65536, loopback_ip()));
    ASSERT_EQ(s->set_non_blocking(true), 0);
    // Left unbound: the system gives it a port at its first send, so its port has a meaning only
    // after send_from_peer.
    peer = socket(AF_INET, SOCK_DGRAM, 0);
    to = loopback_address(s->bound_port());
  }
  void TearDown() override {
    // Still -1 when an assertion stopped SetUp early, since TearDown runs in that case too.
    if (peer >= 0) close(peer);
  }
  // A failed assertion leaves only this helper; the test that called it goes on.
  void send_from_peer(const std::string& data) {
    ASSERT_EQ(sendto(peer, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(data.size()));
  }

  uint16_t base = 0;
  // Declared before s because members are destroyed in reverse order: the range must outlive the
  // socket that points to it.
  std::unique_ptr<port_range> range;
  std::unique_ptr<udp_socket> s;
  int peer = -1;
  sockaddr_in to{};
};

TEST_F(udp_pair, counts_bytes_both_ways_and_close_resets) {
  // An empty queue gives 0, which must stay distinct from the -1 of a closed socket.
  EXPECT_EQ(s->wait_readable(0), 0);
  send_from_peer("hello");
  EXPECT_EQ(s->wait_readable(2), 1);
  char buffer[64];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  ASSERT_EQ(s->receive_from(buffer, sizeof buffer, 0, &from, &length), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(s->bytes_in(), 5u);
  EXPECT_EQ(ntohs(from.sin_port), local_port(peer));

  // The reply goes to the address the receive filled in, so its arrival at the peer also proves
  // that address right.
  ASSERT_EQ(s->send_to("abc", 3, 0, &from, length), 3);
  EXPECT_EQ(s->bytes_out(), 3u);
  char reply[8];
  ASSERT_EQ(recv(peer, reply, sizeof reply, 0), 3);

  // A failed receive adds nothing.
  EXPECT_EQ(s->receive_from(buffer, sizeof buffer, 0, &from, &length), -1);
  EXPECT_EQ(s->bytes_in(), 5u);

  EXPECT_EQ(s->close(), 0);
  EXPECT_EQ(s->bound_port(), 0);
  EXPECT_EQ(s->bytes_in(), 0u);
  EXPECT_EQ(s->bytes_out(), 0u);
  EXPECT_EQ(s->close(), -1);
}

TEST_F(udp_pair, wait_writable_and_poll_report_readiness_without_closing) {
  EXPECT_EQ(s->wait_writable(0), 1);
  // Each flag starts as the opposite of what is expected, so one that poll failed to write would
  // show.
  bool readable = true, writable = false;
  EXPECT_EQ(s->poll(readable, writable), 1);
  EXPECT_FALSE(readable);
  EXPECT_TRUE(writable);
  send_from_peer("ping");
  ASSERT_EQ(s->wait_readable(2), 1);
  EXPECT_EQ(s->poll(readable, writable), 1);
  EXPECT_TRUE(readable);
  EXPECT_TRUE(writable);
  EXPECT_TRUE(s->is_open());
  s->close();
  EXPECT_EQ(s->wait_writable(0), -1);
}

TEST_F(udp_pair, oversized_datagram_is_dropped_not_cut) {
  send_from_peer(std::string(100, 'x'));
  send_from_peer("short");
  ASSERT_EQ(s->wait_readable(2), 1);
  char buffer[50];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  ASSERT_TRUE(wait_until([&] {
    char probe[200];
    // MSG_PEEK leaves the datagram in the queue, so the probe does not take away the one
    // receive_from is meant to drop.
    return recv(s->handle(), probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT) > 0;
  }));
  // The first datagram reports 100 bytes against a buffer of 50 and is dropped; the same call then
  // returns the second, and only its 5 bytes are counted.
  ssize_t n = s->receive_from(buffer, sizeof buffer, 0, &from, &length);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(std::string(buffer, 5), "short");
  EXPECT_EQ(s->bytes_in(), 5u);

  // Alone, an oversized datagram reads as no datagram.
  send_from_peer(std::string(100, 'y'));
  ASSERT_EQ(s->wait_readable(2), 1);
  errno = 0;
  EXPECT_EQ(s->receive_from(buffer, sizeof buffer, 0, &from, &length), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
  EXPECT_EQ(s->bytes_in(), 5u);
  EXPECT_EQ(s->wait_readable(0), 0);
}

TEST_F(udp_pair, receive_many_reads_up_to_the_slots_and_marks_cut_datagrams) {
  udp_receive_batch batch(4, 50);
  errno = 0;
  EXPECT_EQ(s->receive_many(batch, 4), -1);  // nothing waits
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

  // The lengths are 3, 100, 0, 5, 4 and 4. The first read takes four datagrams and counts 3 + 0 +
  // 5 = 8 bytes; the second adds 4 + 4 to reach 16. The empty one checks that length 0 still takes
  // a slot.
  for (const std::string& d : {std::string("one"), std::string(100, 'x'), std::string(), std::string("three"),
                               std::string("four"), std::string("five")})
    send_from_peer(d);
  ASSERT_EQ(s->wait_readable(2), 1);
  ASSERT_EQ(s->receive_many(batch, 9), 4);  // no more than the batch holds
  auto text = [&](unsigned i) { return std::string(reinterpret_cast<char*>(batch.data(i)), batch.length(i)); };
  EXPECT_EQ("one", text(0));
  EXPECT_FALSE(batch.truncated(0));
  EXPECT_TRUE(batch.truncated(1));
  EXPECT_FALSE(batch.truncated(2));
  EXPECT_EQ(0u, batch.length(2));
  EXPECT_EQ("three", text(3));
  EXPECT_EQ(local_port(peer), ntohs(batch.sender(3).sin_port));
  EXPECT_EQ(loopback_ip(), batch.sender(3).sin_addr.s_addr);
  EXPECT_EQ(8u, s->bytes_in());  // the cut datagram counts nothing

  // Fewer waiting than asked for: what there is.
  ASSERT_EQ(s->receive_many(batch, 4), 2);
  // Each read fills the slots from 0 again, so the earlier contents of these two are gone.
  EXPECT_EQ("four", text(0));
  EXPECT_EQ("five", text(1));
  EXPECT_EQ(16u, s->bytes_in());
}

}  // namespace

}  // namespace pls
