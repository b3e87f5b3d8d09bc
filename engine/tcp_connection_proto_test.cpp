#include "engine/tcp_connection_proto.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "engine/net_testutil.h"
#include "engine/traffic_stats.h"

namespace pls {

namespace {

// Waits until the socket can take more bytes (the reader thread drains it), at most a second.
void wait_writable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  ::poll(&p, 1, 1000);
}

class recording_connection : public tcp_connection_proto {
 public:
  using tcp_connection_proto::tcp_connection_proto;
  void on_data(const char* data, int32_t size) override { received.append(data, static_cast<size_t>(size)); }
  std::string received;
};

// A connection made from an accepted socket, with a plain blocking peer.
class connection_fixture : public testing::Test {
 protected:
  void SetUp() override {
    stats.next_cid();  // ids of real connections start at 1
    uint16_t port = 0;
    int listener = listen_loopback(port);
    peer = connect_loopback(port);
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    int accepted = accept(listener, reinterpret_cast<sockaddr*>(&remote), &length);
    close(listener);
    c = std::make_unique<recording_connection>(accepted, &stats, remote);
    c->state = 1;
    c->socket->set_non_blocking(true);
  }
  void TearDown() override {
    c.reset();
    if (peer >= 0) close(peer);
  }

  // Sends what is queued the way the socket thread does, until the queue drains or the socket blocks.
  void flush() {
    while (c->has_pending_send()) {
      ssize_t n = c->send_front();
      if (n < 0) break;
      bool drained = false;
      if (!c->on_sent(n, drained) || n == 0) break;
    }
  }
  // Reads until `size` bytes arrived through on_data.
  bool receive_until(size_t size) {
    return wait_until([&] {
      c->receive();
      return c->received.size() >= size;
    });
  }

  traffic_stats stats;
  std::unique_ptr<recording_connection> c;
  int peer = -1;
};

TEST_F(connection_fixture, takes_its_id_from_the_statistics) {
  EXPECT_EQ(c->cid, 1u);
  recording_connection second(-1, &stats, sockaddr_in{});
  EXPECT_EQ(second.cid, 2u);
  recording_connection empty;
  EXPECT_EQ(empty.cid, ~uint64_t{0});
}

TEST_F(connection_fixture, graceful_close_sends_queued_data_then_half_closes_and_refuses_more) {
  EXPECT_TRUE(c->send(std::string("first")));     // queue was empty
  EXPECT_FALSE(c->send(std::string(" second")));  // data already waiting
  EXPECT_FALSE(c->send(std::string()));           // the close marker
  EXPECT_FALSE(c->send(std::string("after")));    // still accepted before the marker is reached
  flush();
  EXPECT_TRUE(c->closing());
  EXPECT_FALSE(c->has_pending_send());  // what followed the marker was dropped
  EXPECT_FALSE(c->send(std::string("refused")));
  EXPECT_FALSE(c->has_pending_send());

  std::string got;
  EXPECT_TRUE(wait_for_eof(peer, 2000, &got));
  EXPECT_EQ(got, "first second");

  // During the grace what the peer sends still arrives.
  ASSERT_TRUE(write_all(peer, "bye"));
  ASSERT_TRUE(receive_until(3));
  EXPECT_EQ(c->received, "bye");
}

TEST_F(connection_fixture, third_zero_read_in_a_row_ends_the_connection) {
  ASSERT_TRUE(write_all(peer, "data"));
  ASSERT_TRUE(receive_until(4));
  shutdown(peer, SHUT_WR);
  ASSERT_TRUE(wait_until([&] {
    char probe;
    return recv(c->socket->handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }));
  EXPECT_TRUE(c->receive());
  EXPECT_EQ(c->zero_reads(), 1);
  EXPECT_TRUE(c->receive());
  EXPECT_FALSE(c->receive());
}

TEST_F(connection_fixture, would_block_read_keeps_the_connection) {
  EXPECT_TRUE(c->receive());
  EXPECT_EQ(c->zero_reads(), 0);
  EXPECT_TRUE(c->received.empty());
}

TEST_F(connection_fixture, received_bytes_reach_statistics_past_10240_or_at_destruction) {
  struct tc {
    const char* name;
    size_t bytes;
    uint64_t reported_before_destruction;
  };
  for (const tc& t : {tc{"over threshold", 10241, 10241}, tc{"at threshold", 10240, 0}}) {
    SetUp();
    stats.reset();
    ASSERT_TRUE(write_all(peer, std::string(t.bytes, 'a')));
    // One read takes it all: wait until every byte is waiting in the socket.
    ASSERT_TRUE(wait_until([&] {
      char probe[20000];
      return recv(c->socket->handle(), probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT) == static_cast<ssize_t>(t.bytes);
    }));
    ASSERT_TRUE(c->receive());
    ASSERT_EQ(c->received.size(), t.bytes) << t.name;
    uint64_t in = 0, out = 0;
    stats.get_bytes(in, out);
    EXPECT_EQ(in, t.reported_before_destruction) << t.name;
    c.reset();
    stats.get_bytes(in, out);
    EXPECT_EQ(in, t.bytes) << t.name;
    TearDown();
  }
}

TEST_F(connection_fixture, sent_bytes_reach_statistics) {
  c->send(std::string(20000, 's'));
  flush();
  std::string got;
  ASSERT_TRUE(read_exact(peer, 20000, got));
  uint64_t in = 0, out = 0;
  stats.get_bytes(in, out);
  EXPECT_EQ(out, 20000u);
}

TEST_F(connection_fixture, partly_sent_string_keeps_its_rest_in_order) {
  int small = 4096;
  setsockopt(c->socket->handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const size_t size = 2 * 1024 * 1024;
  std::string payload = pattern_bytes(7, 0, size);
  c->send(payload);
  c->send(std::string("tail"));
  ssize_t n = c->send_front();
  ASSERT_GT(n, 0);
  ASSERT_LT(static_cast<size_t>(n), size);
  bool drained = true;
  EXPECT_TRUE(c->on_sent(n, drained));
  EXPECT_FALSE(drained);
  EXPECT_EQ(c->queued_bytes(), size - static_cast<size_t>(n) + 4);

  std::string got;
  std::thread reader([&] { read_exact(peer, size + 4, got, 20000); });
  for (int spins = 0; c->has_pending_send() && spins < 200000; ++spins) {
    ssize_t m = c->send_front();
    if (m < 0) {
      wait_writable(c->socket->handle());
      continue;
    }
    c->on_sent(m, drained);
  }
  reader.join();
  EXPECT_EQ(got, payload + "tail");
  EXPECT_FALSE(c->has_pending_send());
}

TEST_F(connection_fixture, queue_over_the_limit_marks_overflow_and_frees_the_queue) {
  // Each piece counts its bookkeeping too.
  c->set_send_queue_limit(1000 + 2 * tcp_connection_proto::piece_overhead);
  EXPECT_TRUE(c->send(std::string(600, 'a')));
  EXPECT_FALSE(c->send(std::string(400, 'b')));  // exactly at the limit: queued
  EXPECT_FALSE(c->send_overflowed());
  EXPECT_EQ(c->queued_bytes(), 1000u);
  EXPECT_FALSE(c->send(std::string(1, 'c')));
  EXPECT_TRUE(c->send_overflowed());
  EXPECT_FALSE(c->has_pending_send());
  EXPECT_EQ(c->queued_bytes(), 0u);
  EXPECT_FALSE(c->send(std::string("x")));
}

// A server that bounds its connections' queues together reads their sum: a share left behind by any way
// a queue ends would hold that server's bound full for good.
TEST_F(connection_fixture, its_share_of_the_server_sum_follows_its_queue_to_the_end) {
  constexpr size_t overhead = tcp_connection_proto::piece_overhead;
  auto total = std::make_shared<std::atomic<size_t>>(1000);  // the other connections' shares
  c->send(std::string("before it was counted"));
  c->set_queue_total(total);
  EXPECT_EQ(total->load(), 1000 + 21 + overhead) << "what it held already";
  flush();
  EXPECT_EQ(total->load(), 1000u) << "drained";
  // More than the socket takes at once: what is left counts, and a partial send takes its part out.
  c->send(std::string(8 * 1024 * 1024, 'x'));
  flush();
  ASSERT_TRUE(c->has_pending_send());
  EXPECT_EQ(total->load(), 1000 + c->queued_bytes() + overhead);
  // Handed to a connection of another server: the queue goes with it, and so does its share.
  recording_connection target;
  auto other = std::make_shared<std::atomic<size_t>>(0);
  ASSERT_TRUE(c->move_to(target));
  EXPECT_EQ(total->load(), 1000u);
  target.set_queue_total(other);
  EXPECT_EQ(other->load(), target.queued_bytes() + overhead);
  // Over its bound: the queue goes, and its share.
  target.set_send_queue_limit(target.queued_bytes() + 2 * overhead);
  EXPECT_FALSE(target.send(std::string(overhead + 1, 'y')));
  ASSERT_TRUE(target.send_overflowed());
  EXPECT_EQ(other->load(), 0u);
  // Gone with bytes queued.
  {
    recording_connection third(7, sockaddr_in{});
    third.set_queue_total(total);
    third.send(std::string(500, 'z'));
    EXPECT_EQ(total->load(), 1500 + overhead);
  }
  EXPECT_EQ(total->load(), 1000u);
}

TEST_F(connection_fixture, move_to_hands_over_the_live_connection) {
  c->send(std::string("queued before the move"));
  c->trusted = true;
  recording_connection target;
  ASSERT_TRUE(c->move_to(target));
  EXPECT_EQ(c->cid, ~uint64_t{0});
  EXPECT_EQ(c->socket, nullptr);
  EXPECT_EQ(c->stats, nullptr);
  EXPECT_FALSE(c->has_pending_send());
  c.reset();  // closes nothing

  EXPECT_EQ(target.cid, 1u);
  EXPECT_EQ(target.state, 1);
  EXPECT_TRUE(target.trusted);
  EXPECT_EQ(target.stats, &stats);
  target.send(std::string(", and after"));
  while (target.has_pending_send()) {
    ssize_t n = target.send_front();
    ASSERT_GT(n, 0);
    bool drained = false;
    target.on_sent(n, drained);
  }
  std::string got;
  ASSERT_TRUE(read_exact(peer, 33, got));
  EXPECT_EQ(got, "queued before the move, and after");
  ASSERT_TRUE(write_all(peer, "back"));
  ASSERT_TRUE(wait_until([&] {
    target.receive();
    return target.received == "back";
  }));
}

TEST_F(connection_fixture, move_after_partial_send_keeps_only_the_unsent_rest) {
  int small = 4096;
  setsockopt(c->socket->handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const size_t size = 1024 * 1024;
  std::string payload = pattern_bytes(3, 0, size);
  c->send(payload);
  ssize_t n = c->send_front();
  ASSERT_GT(n, 0);
  bool drained = false;
  c->on_sent(n, drained);
  recording_connection target;
  c->move_to(target);
  std::string got;
  std::thread reader([&] { read_exact(peer, size, got, 10000); });
  for (int spins = 0; target.has_pending_send() && spins < 200000; ++spins) {
    ssize_t m = target.send_front();
    if (m < 0) {
      wait_writable(target.socket->handle());
      continue;
    }
    target.on_sent(m, drained);
  }
  reader.join();
  EXPECT_FALSE(target.has_pending_send());
  EXPECT_EQ(got.size(), payload.size());
  EXPECT_TRUE(got == payload);
}

TEST_F(connection_fixture, shared_and_own_pieces_keep_their_order_across_a_partial_send_and_a_move) {
  int small = 4096;
  setsockopt(c->socket->handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const size_t size = 1024 * 1024;
  std::string payload = pattern_bytes(5, 0, size);
  auto first = std::make_shared<const std::string>(payload.substr(0, size / 2));
  auto last = std::make_shared<const std::string>(payload.substr(size * 3 / 4));
  c->send_shared(first);
  c->send(payload.substr(size / 2, size / 4));
  c->send_shared(last);
  EXPECT_EQ(c->queued_bytes(), size);
  ssize_t n = c->send_front();
  ASSERT_GT(n, 0);
  bool drained = false;
  c->on_sent(n, drained);
  recording_connection target;
  c->move_to(target);
  std::string got;
  std::thread reader([&] { read_exact(peer, size, got, 10000); });
  for (int spins = 0; target.has_pending_send() && spins < 200000; ++spins) {
    ssize_t m = target.send_front();
    if (m < 0) {
      wait_writable(target.socket->handle());
      continue;
    }
    target.on_sent(m, drained);
  }
  reader.join();
  EXPECT_TRUE(got == payload);
  // What other connections share was read, never changed.
  EXPECT_TRUE(*first == payload.substr(0, size / 2));
  EXPECT_TRUE(*last == payload.substr(size * 3 / 4));
}

TEST(tcp_connection_proto, without_socket_nothing_is_read_or_sent) {
  recording_connection c(42, sockaddr_in{});
  EXPECT_EQ(c.cid, 42u);
  EXPECT_FALSE(c.receive());
  c.send(std::string("x"));
  EXPECT_EQ(c.send_front(), -1);
}

}  // namespace

}  // namespace pls
