// Sending from many sockets with one system call, on real loopback sockets. Where the kernel offers no
// ring the same sends go out one by one, and these tests hold for that too.
#include "server/relay/uring_sender.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/port_range.h"
#include "engine/udp_socket.h"
#include "server/relay/relay_testutil.h"

namespace pls {

namespace {

struct loop_socket {
  port_range any{0, 0};
  udp_socket socket{&any};
  loop_socket() { EXPECT_TRUE(socket.bind_in_range(1 << 20, 1 << 20, loopback_address(1))); }
  uint16_t port() const { return socket.bound_port(); }
  sockaddr_in address() const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = loopback_address(1);
    a.sin_port = htons(port());
    return a;
  }
};

struct arrival {
  std::string text;
  uint16_t from;
  bool operator==(const arrival& o) const { return text == o.text && from == o.from; }
};

// Takes `count` datagrams (waiting up to a second for each), then checks that no more are waiting.
std::vector<arrival> take(loop_socket& s, size_t count) {
  std::vector<arrival> got;
  char buffer[2048];
  while (got.size() < count && s.socket.wait_readable(1) == 1) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = s.socket.receive_from(buffer, sizeof buffer, MSG_DONTWAIT, &from, &length);
    if (n < 0) break;
    got.push_back({std::string(buffer, static_cast<size_t>(n)), ntohs(from.sin_port)});
  }
  EXPECT_NE(1, s.socket.wait_readable(0)) << "more than " << count << " datagrams arrived";
  return got;
}

// Queues `text` (which must outlive the submit) from socket `fd` to `to` as one vector.
void queue(uring_sender& sender, int fd, const sockaddr_in& to, const std::string& text, uint32_t* sent) {
  uring_sender::message m = sender.add(fd, sent);
  m.vectors[0] = iovec{const_cast<char*>(text.data()), text.size()};
  m.header->msg_name = const_cast<sockaddr_in*>(&to);
  m.header->msg_namelen = sizeof to;
  m.header->msg_iov = m.vectors;
  m.header->msg_iovlen = 1;
}

TEST(uring_sender, messages_leave_from_their_own_sockets_in_order_with_their_byte_counts) {
  uring_sender sender(16);
  loop_socket a, b, near, far;
  sockaddr_in to_near = near.address(), to_far = far.address();
  uint32_t sent_a = 0, sent_b = 0;
  std::string a1 = "a one", b1 = "b one!", a2 = "a two", a3 = "a three";
  queue(sender, a.socket.handle(), to_near, a1, &sent_a);
  queue(sender, b.socket.handle(), to_near, b1, &sent_b);
  queue(sender, a.socket.handle(), to_far, a2, &sent_a);
  // A message of three parts whose middle lies in the message's own slot.
  uring_sender::message m = sender.add(a.socket.handle(), &sent_a);
  std::memcpy(m.sequence_slot, "12345678", uring_sender::sequence_slot_size);
  std::string head = "<", tail = ">";
  m.vectors[0] = iovec{head.data(), head.size()};
  m.vectors[1] = iovec{m.sequence_slot, uring_sender::sequence_slot_size};
  m.vectors[2] = iovec{tail.data(), tail.size()};
  m.header->msg_name = &to_near;
  m.header->msg_namelen = sizeof to_near;
  m.header->msg_iov = m.vectors;
  m.header->msg_iovlen = 3;
  queue(sender, a.socket.handle(), to_near, a3, &sent_a);
  EXPECT_EQ(5u, sender.queued());
  sender.submit();
  EXPECT_EQ(0u, sender.queued());

  std::vector<arrival> at_near = take(near, 4);
  std::vector<arrival> from_a, from_b;
  for (const arrival& x : at_near) (x.from == a.port() ? from_a : from_b).push_back(x);
  EXPECT_EQ((std::vector<arrival>{{a1, a.port()}, {"<12345678>", a.port()}, {a3, a.port()}}), from_a);
  EXPECT_EQ((std::vector<arrival>{{b1, b.port()}}), from_b);
  EXPECT_EQ((std::vector<arrival>{{a2, a.port()}}), take(far, 1));
  EXPECT_EQ(a1.size() + a2.size() + 10 + a3.size(), sent_a);
  EXPECT_EQ(b1.size(), sent_b);

  // The sender is used again after a submit.
  queue(sender, b.socket.handle(), to_far, b1, &sent_b);
  sender.submit();
  EXPECT_EQ((std::vector<arrival>{{b1, b.port()}}), take(far, 1));
  EXPECT_EQ(2 * b1.size(), sent_b);
}

TEST(uring_sender, more_messages_than_entries_all_go_out_in_order) {
  uring_sender sender(4);
  loop_socket from, to;
  sockaddr_in address = to.address();
  uint32_t sent = 0;
  std::vector<std::string> texts;
  for (int i = 0; i < 11; ++i) texts.push_back("message " + std::to_string(i));
  for (const std::string& t : texts) queue(sender, from.socket.handle(), address, t, &sent);
  EXPECT_EQ(11u % 4, sender.queued());  // the full rounds went out as more were added
  sender.submit();
  std::vector<arrival> expect;
  uint32_t bytes = 0;
  for (const std::string& t : texts) {
    expect.push_back({t, from.port()});
    bytes += static_cast<uint32_t>(t.size());
  }
  EXPECT_EQ(expect, take(to, texts.size()));
  EXPECT_EQ(bytes, sent);
}

TEST(uring_sender, a_refused_send_is_dropped_and_the_rest_still_go_out) {
  uring_sender sender(8);
  loop_socket from, to;
  sockaddr_in address = to.address();
  uint32_t sent = 0, refused = 0;
  std::string first = "first", last = "last", huge(70000, 'x');  // larger than any UDP datagram
  queue(sender, from.socket.handle(), address, first, &sent);
  queue(sender, -1, address, first, &refused);  // no socket at all
  queue(sender, from.socket.handle(), address, huge, &refused);
  queue(sender, from.socket.handle(), address, last, &sent);
  sender.submit();
  EXPECT_EQ((std::vector<arrival>{{first, from.port()}, {last, from.port()}}), take(to, 2));
  EXPECT_EQ(first.size() + last.size(), sent);
  EXPECT_EQ(0u, refused);
}

// A connected datagram pair whose writing end is full: a further send would wait for the reader.
struct full_pair {
  int fds[2] = {-1, -1};
  int filled = 0;  // datagrams waiting at the reading end
  full_pair() {
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds));
    int least = 1;  // raised to the kernel's least
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &least, sizeof least);
    char byte = 'f';
    while (send(fds[0], &byte, 1, MSG_DONTWAIT) == 1) ++filled;
    EXPECT_EQ(EAGAIN, errno);
  }
  ~full_pair() {
    close(fds[0]);
    close(fds[1]);
  }
  // Reads everything waiting at the reading end; the datagrams read.
  int drain() {
    int got = 0;
    char buffer[64];
    while (recv(fds[1], buffer, sizeof buffer, MSG_DONTWAIT) >= 0) ++got;
    return got;
  }
};

// A message to a full socket, between two to a loopback socket: the submit comes back without waiting
// for the full socket, its datagram dropped and the others sent.
void full_socket_drops_its_datagram(uring_sender& sender) {
  full_pair full;
  loop_socket from, to;
  sockaddr_in address = to.address();
  uint32_t sent = 0, dropped = 0;
  std::string before = "before", stuck = "stuck", after = "after";
  queue(sender, from.socket.handle(), address, before, &sent);
  uring_sender::message m = sender.add(full.fds[0], &dropped);
  m.vectors[0] = iovec{stuck.data(), stuck.size()};
  m.header->msg_iov = m.vectors;
  m.header->msg_iovlen = 1;
  queue(sender, from.socket.handle(), address, after, &sent);

  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread submitter([&] {
    sender.submit();
    done.set_value();
  });
  // Real time, only as a bound: a submit that waits for the socket would wait for ever.
  bool returned = finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  int read = full.drain();  // also lets a waiting send finish, so the thread ends
  submitter.join();
  ASSERT_TRUE(returned) << "the submit waited for the full socket";
  EXPECT_EQ(full.filled, read) << "the datagram for the full socket was sent after all";
  EXPECT_EQ(0u, dropped);
  EXPECT_EQ((std::vector<arrival>{{before, from.port()}, {after, from.port()}}), take(to, 2));
  EXPECT_EQ(before.size() + after.size(), sent);
}

TEST(uring_sender, through_the_ring_a_full_socket_drops_its_datagram_without_stalling) {
  uring_sender sender(8);
  if (!sender.usable()) GTEST_SKIP() << "this kernel or sandbox refuses io_uring: the ring cannot be tested here";
  full_socket_drops_its_datagram(sender);
}

TEST(uring_sender, without_a_ring_a_full_socket_drops_its_datagram_without_stalling) {
  rings_refused refused;
  uring_sender sender(8);
  EXPECT_FALSE(sender.usable());
  full_socket_drops_its_datagram(sender);
}

}  // namespace

}  // namespace pls
