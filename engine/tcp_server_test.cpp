#include "engine/tcp_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/clock_testutil.h"
#include "engine/logger.h"
#include "engine/net_testutil.h"
#include "engine/traffic_stats.h"

namespace pls {

namespace {

class test_server;

// Echoes what it reads (on the socket thread, as a protocol connection answers) or records it.
class test_connection : public tcp_connection_proto {
 public:
  test_connection(int handle, traffic_stats* stats, const sockaddr_in& remote, test_server* owner, bool echo)
      : tcp_connection_proto(handle, stats, remote), owner_(owner), echo_(echo) {
    state = 1;
  }
  test_connection(uint64_t cid, const sockaddr_in& remote, test_server* owner, bool echo)
      : tcp_connection_proto(cid, remote), owner_(owner), echo_(echo) {}
  void on_data(const char* data, int32_t size) override;
  // False: every send waits in the queue, as a TLS connection's enciphered bytes do.
  bool sends_bytes_as_given() const override { return as_given; }

  bool as_given = true;
  int32_t largest_chunk = 0;
  int32_t chunks = 0;

 private:
  test_server* owner_;
  bool echo_;
};

// A server for tests: takes every socket, records events, and drops closed connections as a real
// server's handler does.
class test_server : public tcp_server {
 public:
  explicit test_server(bool outgoing = false, bool echo = true) : tcp_server(outgoing), echo_(echo) {
    stats.next_cid();
  }
  ~test_server() override { stop(); }

  void on_accepted_socket(uint16_t, int handle, const sockaddr_in& remote) override {
    IncomingConnection(std::make_unique<test_connection>(handle, &stats, remote, this, echo_));
  }
  bool accept_connection(tcp_connection_proto*) override { return accept_all; }
  void on_timer() override { timers++; }
  bool timer_idle() override { return idle_timer; }
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override {
    if (code == 7 && cid == request_hook_cid && on_request) std::exchange(on_request, nullptr)();
    {
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(server_event{cid, code, direction, data});
    }
    if (code == EV_CONNECTION_CLOSED && remove_on_close) remove_connection(cid);
    if (code == 666) throw std::runtime_error("handler failed");
    if (code == 667) throw 667;
    if (code == 100) insert_packet(std::string("from handler"), cid, 101, 1);
    if (code == 200) {
      send_coalesced(std::make_shared<const std::string>("A"), cid);
      send_data(std::string("B"), cid);
    }
    if (code == 300) fan_out(data);
    // A login's long answer (a user list): `data` bytes written while corked.
    if (code == 501) {
      cork(cid);
      send_data(std::string(std::stoul(data), 'u'), cid);
    }
    if (code == 202) {
      send_coalesced(std::make_shared<const std::string>("N"), fanout);
      for (uint64_t to : fanout) send_data(std::string("x"), to);
    }
    if (code == 203) send_coalesced(std::make_shared<const std::string>(data), fanout);
    if (code == 204) send_shared(std::make_shared<const std::string>(data), fanout);
    if (code == 201) {
      char probe[8];
      peeked_during_pass = recv(peek_fd, probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT);
      send_coalesced(std::make_shared<const std::string>("C"), cid);
    }
    if (code == 0 && handoff_target) hand_off(cid, data);
    if (code == 500) run_script(cid, data);
    if (code == 400 || code == 401) {
      // Bytes of each kind: moved, kept by the caller, shared.
      send_data(std::string("1"), cid);
      const std::string kept = "2";
      send_data(kept, cid);
      send_shared(std::make_shared<const std::string>("3"), cid);
      handler_sent = true;
      if (code == 401) remove_connection(cid);
    }
  }
  void on_connection_added(uint64_t cid) override {
    std::lock_guard<std::mutex> lock(m);
    added.push_back(cid);
  }

  // Moves a live connection to `handoff_target` the way the main server hands clients on.
  void hand_off(uint64_t cid, const std::string& first_message) {
    std::unique_ptr<tcp_connection_proto> target;
    {
      auto lock = lock_connections();
      auto it = connections.find(cid);
      if (it == connections.end()) return;
      target = std::make_unique<test_connection>(cid, it->second->remote, handoff_target, true);
      it->second->move_to(*target);
      connections.erase(it);
    }
    handoff_target->IncomingConnection(std::move(target), moved_input{first_message, 0, std::string()});
  }

  // A handler's sends to `cid`, one letter each, the next character the bytes where one is needed:
  // k cork, u uncork, o cork another connection, d moved bytes, K bytes the caller keeps, s shared bytes,
  // n a notice, N a notice to the fanout list, c graceful close, r removal, p peeks at the client's socket
  // (peek_fd) and notes whether anything had arrived.
  void run_script(uint64_t cid, const std::string& script) {
    for (size_t at = 0; at < script.size(); ++at) {
      char op = script[at];
      std::string bytes = at + 1 < script.size() ? script.substr(at + 1, 1) : std::string();
      switch (op) {
        case 'k': cork(cid); break;
        case 'u': uncork(); break;
        case 'o': cork(cid + 1000); break;
        case 'c': close_gracefully(cid); break;
        case 'r': remove_connection(cid); break;
        case 'p': {
          char probe[8];
          peeked_during_pass = recv(peek_fd, probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT);
          break;
        }
        case 'd': send_data(std::string(bytes), cid), ++at; break;
        case 'K': send_data(static_cast<const std::string&>(bytes), cid), ++at; break;
        case 's': send_shared(std::make_shared<const std::string>(bytes), cid), ++at; break;
        case 'n': send_coalesced(std::make_shared<const std::string>(bytes), cid), ++at; break;
        case 'N': send_coalesced(std::make_shared<const std::string>(bytes), std::vector<uint64_t>{cid}), ++at; break;
        default: break;
      }
    }
  }

  // Registers the accepted end of a fresh loopback connection; returns the client's socket.
  int connect_client(uint64_t* cid = nullptr) {
    int client = -1;
    sockaddr_in remote{};
    int accepted = accept_loopback(client, remote);
    auto c = std::make_unique<test_connection>(accepted, &stats, remote, this, echo_);
    c->as_given = sends_as_given;
    if (cid) *cid = c->cid;
    IncomingConnection(std::move(c));
    return client;
  }

  std::vector<server_event> events_with(int32_t code) {
    std::lock_guard<std::mutex> lock(m);
    std::vector<server_event> out;
    for (auto& e : seen)
      if (e.code == code) out.push_back(e);
    return out;
  }
  size_t event_count() {
    std::lock_guard<std::mutex> lock(m);
    return seen.size();
  }
  std::string received_by(uint64_t cid) {
    std::lock_guard<std::mutex> lock(m);
    return received[cid];
  }
  bool has_connection(uint64_t cid) {
    auto lock = lock_connections();
    return connections.count(cid) != 0;
  }
  size_t queued_bytes(uint64_t cid) {
    auto lock = lock_connections();
    auto it = connections.find(cid);
    return it == connections.end() ? 0 : it->second->queued_bytes();
  }
  test_connection* connection(uint64_t cid) {
    auto lock = lock_connections();
    auto it = connections.find(cid);
    return it == connections.end() ? nullptr : static_cast<test_connection*>(it->second.get());
  }
  // One message to every connection of `fanout`, shared, as a room sends a chat line; notes the most the
  // connection `watched` held queued.
  void fan_out(const std::string& message) {
    auto frame = std::make_shared<const std::string>(message);
    if (fan_out_as_list) {
      send_shared(frame, fanout);
    } else {
      for (uint64_t cid : fanout) send_shared(frame, cid);
    }
    auto lock = lock_connections();
    auto it = connections.find(watched);
    if (it != connections.end() && it->second->queued_bytes() > most_queued) most_queued = it->second->queued_bytes();
  }
  void set_queue_limit(uint64_t cid, size_t bytes) {
    auto lock = lock_connections();
    auto it = connections.find(cid);
    if (it != connections.end()) it->second->set_send_queue_limit(bytes);
  }
  void set_input_limit(uint64_t cid, size_t bytes) {
    auto lock = lock_connections();
    auto it = connections.find(cid);
    if (it != connections.end()) it->second->set_input_queue_limit(bytes);
  }
  size_t queued_events() {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    return events.size();
  }
  // Holds the connections lock as the socket thread does during its pass.
  std::unique_lock<ranked_mutex> hold_table() { return std::unique_lock<ranked_mutex>(connections_mutex); }
  // Single passes for tests that drive a server without its threads.
  void socket_pass() { poll_sockets(); }
  int32_t work_pass() { return process_events(); }

  traffic_stats stats;
  std::atomic<bool> accept_all{true};
  std::atomic<bool> remove_on_close{true};
  bool sends_as_given = true;  // the connections connect_client makes
  std::atomic<int> timers{0};
  std::atomic<bool> idle_timer{false};
  test_server* handoff_target = nullptr;
  bool queue_reads = false;  // each read queues event 7 with its bytes
  // Event 7 of this connection runs `on_request` (once) before it is recorded.
  uint64_t request_hook_cid = 0;
  std::function<void()> on_request;
  int peek_fd = -1;
  std::vector<uint64_t> fanout;
  bool fan_out_as_list = false;  // event 300: one send for the whole list instead of one per connection
  uint64_t watched = 0;
  size_t most_queued = 0;
  ssize_t peeked_during_pass = 0;
  std::atomic<bool> handler_sent{false};
  std::mutex m;
  std::vector<server_event> seen;
  std::vector<uint64_t> added;
  std::map<uint64_t, std::string> received;

 private:
  bool echo_;
};

void test_connection::on_data(const char* data, int32_t size) {
  chunks++;
  if (size > largest_chunk) largest_chunk = size;
  if (owner_->queue_reads) {
    // Each read is a request for the work thread, as a protocol connection queues its messages.
    owner_->insert_packet(std::string(data, static_cast<size_t>(size)), cid, 7, 1);
    return;
  }
  if (owner_->handoff_target) {
    // The first bytes decide the hand-off: queue them as a message for the work thread.
    owner_->insert_packet(std::string(data, static_cast<size_t>(size)), cid, 0, 1);
    return;
  }
  if (echo_) {
    send(std::string(data, static_cast<size_t>(size)));
  } else {
    std::lock_guard<std::mutex> lock(owner_->m);
    owner_->received[cid].append(data, static_cast<size_t>(size));
  }
}

// What the client reads until it has `want` bytes or the server closes the connection.
std::string read_at_least(int client, size_t want) {
  std::string got;
  EXPECT_TRUE(wait_until([&] {
    char buffer[65536];
    ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    return n == 0 || got.size() >= want;
  })) << "read "
      << got.size() << " of " << want << " bytes";
  return got;
}

uint16_t closed_port() {
  uint16_t port = 0;
  int fd = listen_loopback(port);
  close(fd);
  return port;
}

// Event-free client loop: sends `total` bytes to every socket and checks the echo, all at once.
// Sockets listed in `slow` read at most `slow_read` bytes per round, every `slow_every` rounds.
bool run_echo_clients(const std::vector<int>& fds, size_t total, const std::vector<bool>& slow, size_t slow_read,
                      int timeout_ms) {
  struct state {
    size_t sent = 0;
    size_t got = 0;
  };
  std::vector<state> st(fds.size());
  for (int fd : fds) {
    int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<pollfd> pfds(fds.size());
  char buffer[65536];
  int round = 0;
  for (;;) {
    size_t done = 0;
    for (size_t i = 0; i < fds.size(); ++i) {
      pfds[i].fd = fds[i];
      pfds[i].events = POLLIN | (st[i].sent < total ? POLLOUT : 0);
      pfds[i].revents = 0;
      if (st[i].got == total) {
        pfds[i].fd = -1;
        ++done;
      }
    }
    if (done == fds.size()) return true;
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "echo incomplete: " << done << " of " << fds.size() << " connections done";
      return false;
    }
    ::poll(pfds.data(), pfds.size(), 10);
    ++round;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (pfds[i].fd < 0) continue;
      uint32_t seed = static_cast<uint32_t>(i + 1);
      if ((pfds[i].revents & POLLOUT) && st[i].sent < total) {
        size_t n = std::min<size_t>(16384, total - st[i].sent);
        std::string chunk = pattern_bytes(seed, st[i].sent, n);
        ssize_t w = send(fds[i], chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (w > 0) st[i].sent += static_cast<size_t>(w);
      }
      if (pfds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        size_t want = slow[i] ? slow_read : sizeof buffer;
        if (slow[i] && round % 5 != 0) continue;
        ssize_t r = recv(fds[i], buffer, std::min(want, sizeof buffer), 0);
        if (r == 0 || (r < 0 && errno != EAGAIN)) {
          ADD_FAILURE() << "connection " << i << " ended after " << st[i].got << " bytes";
          return false;
        }
        if (r > 0) {
          if (std::string(buffer, static_cast<size_t>(r)) != pattern_bytes(seed, st[i].got, static_cast<size_t>(r))) {
            ADD_FAILURE() << "connection " << i << " got wrong bytes at " << st[i].got;
            return false;
          }
          st[i].got += static_cast<size_t>(r);
        }
      }
    }
  }
}

class manual_clock : public testing::Test {
 protected:
  void SetUp() override { clock_set_manual(100000, 1700000000); }
  void TearDown() override { clock_set_real(); }
};

// ---------------------------------------------------------------- registration and data

TEST(tcp_server, incoming_connection_is_registered_and_echoes_in_order) {
  test_server s;
  s.start();
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  EXPECT_EQ(cid, 1u);
  EXPECT_TRUE(s.has_connection(cid));
  {
    std::lock_guard<std::mutex> lock(s.m);
    EXPECT_EQ(s.added, std::vector<uint64_t>{cid});
  }
  std::string payload = pattern_bytes(1, 0, 300000);
  std::thread writer([&] { write_all(client, payload); });
  std::string got;
  EXPECT_TRUE(read_exact(client, payload.size(), got, 10000));
  writer.join();
  EXPECT_TRUE(got == payload);
  close(client);
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTION_CLOSED).size() == 1; }));
  auto closed = s.events_with(EV_CONNECTION_CLOSED)[0];
  EXPECT_EQ(closed.cid, cid);
  EXPECT_EQ(closed.direction, 1);
  EXPECT_TRUE(closed.data.empty());
  EXPECT_FALSE(s.has_connection(cid));
}

TEST(tcp_server, refused_or_wrong_state_connection_is_closed_without_events) {
  test_server s;
  s.accept_all = false;
  int refused = s.connect_client();
  EXPECT_TRUE(wait_for_eof(refused, 2000));
  close(refused);

  s.accept_all = true;
  uint16_t port = 0;
  int listener = listen_loopback(port);
  int client = connect_loopback(port);
  int accepted = accept(listener, nullptr, nullptr);
  close(listener);
  auto c = std::make_unique<test_connection>(accepted, &s.stats, sockaddr_in{}, &s, true);
  c->state = 2;  // not an incoming connection
  s.IncomingConnection(std::move(c));
  EXPECT_TRUE(wait_for_eof(client, 2000));
  close(client);

  EXPECT_EQ(s.connection_count(), 0u);
  s.work_pass();
  EXPECT_EQ(s.events_with(EV_CONNECTION_CLOSED).size(), 0u);
  std::lock_guard<std::mutex> lock(s.m);
  EXPECT_TRUE(s.added.empty());
}

TEST(tcp_server, a_socket_accepted_elsewhere_is_registered_with_the_connection_buffer_sizes_and_does_not_block) {
  test_server s;
  uint64_t cid = 0;
  int client = s.connect_client(&cid);  // a blocking accept(), with the system's own buffer sizes
  test_connection* c = s.connection(cid);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(setup_of(c->socket->handle()), accepted_setup());
  close(client);
}

TEST(tcp_server, cid_operations_on_unknown_cids_do_nothing) {
  test_server s;
  s.send_data(std::string("x"), 77);
  s.send_data(std::string(), 77);
  s.remove_connection(77);
  s.set_trusted(77, true);
  s.set_connection_stats(77, nullptr);
  s.work_pass();
  EXPECT_EQ(s.event_count(), 0u);
}

TEST(tcp_server, send_data_reaches_the_peer_and_set_trusted_marks_the_connection) {
  test_server s(false, false);
  s.start();
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.set_trusted(cid, true);
  {
    test_connection* c = s.connection(cid);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->trusted);
  }
  s.send_data(std::string("hello "), cid);
  std::string moved = "world";
  s.send_data(std::move(moved), cid);
  std::string got;
  ASSERT_TRUE(read_exact(client, 11, got));
  EXPECT_EQ(got, "hello world");
  ASSERT_TRUE(write_all(client, "up"));
  ASSERT_TRUE(wait_until([&] { return s.received_by(cid) == "up"; }));
  close(client);
}

TEST(tcp_server, close_request_is_abrupt_and_only_the_handler_closes) {
  test_server s;
  s.remove_on_close = false;
  s.start();
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.send_close_request(cid, 1);
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTION_CLOSED).size() == 1; }));
  // The request alone leaves the socket open.
  EXPECT_TRUE(s.has_connection(cid));
  EXPECT_TRUE(is_open_and_quiet(client));
  s.remove_connection(cid);
  EXPECT_FALSE(s.has_connection(cid));
  EXPECT_TRUE(wait_for_eof(client, 2000));
  close(client);
}

TEST(tcp_server, remove_connection_loses_unsent_data) {
  test_server s(false, false);  // no threads: only what the socket took at once is sent
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  std::string payload = pattern_bytes(3, 0, 4 * 1024 * 1024);
  s.send_data(payload, cid);
  ASSERT_GT(s.queued_bytes(cid), 0u);
  s.remove_connection(cid);
  std::string got;
  EXPECT_TRUE(wait_for_eof(client, 5000, &got));
  EXPECT_LT(got.size(), payload.size());
  EXPECT_TRUE(payload.compare(0, got.size(), got) == 0);
  close(client);
}

TEST(tcp_server, send_and_close_writes_what_waits_and_its_bytes_then_closes_at_once_without_a_reset) {
  test_server s(false, false);  // no threads: the call itself writes and closes
  s.sends_as_given = false;     // what is sent waits in the queue, as a TLS connection's bytes do
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.send_data(std::string("queued "), cid);
  // Input nobody read would turn the close into a reset, which may take the answer with it.
  ASSERT_TRUE(write_all(client, "a login the server never reads"));
  ASSERT_TRUE(wait_until([&] {
    int waiting = 0;
    return ioctl(s.connection(cid)->socket->handle(), FIONREAD, &waiting) == 0 && waiting > 0;
  }));
  s.send_and_close("answer", cid);
  EXPECT_FALSE(s.has_connection(cid)) << "closed at once, with no grace";
  std::string got;
  char buffer[256];
  ssize_t n = 0;
  pollfd readable{client, POLLIN, 0};
  while (poll(&readable, 1, 2000) == 1 && (n = recv(client, buffer, sizeof buffer, 0)) > 0)
    got.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(n, 0) << "an end of stream, not a reset: " << std::strerror(errno);
  EXPECT_EQ(got, "queued answer");
  s.work_pass();
  EXPECT_EQ(s.events_with(EV_CONNECTION_CLOSED).size(), 1u) << "its close is handled as any other";
  close(client);
}

TEST(tcp_server, a_connection_removed_for_the_socket_thread_leaves_the_table_at_once_and_closes_at_its_next_pass) {
  enum class mode { by_hand, threads, threads_in_accept_batch };
  for (mode m : {mode::by_hand, mode::threads, mode::threads_in_accept_batch}) {
    SCOPED_TRACE(static_cast<int>(m));
    const bool threads = m != mode::by_hand;
    test_server s;
    if (threads) s.start();
    uint64_t cid = 0;
    int client = s.connect_client(&cid);
    uint64_t other = 0;
    int other_client = s.connect_client(&other);
    // The socket thread is (nearly always) asleep by now: only a wake gets the removed one closed.
    if (threads) {
      ASSERT_TRUE(s.run_passes(tcp_server::socket_thread, 2));
    }
    {
      // A batch wakes the socket thread when it ends, not at the removal.
      tcp_server::accept_batch batch(m == mode::threads_in_accept_batch ? &s : nullptr);
      s.remove_connection_soon(cid);
      s.remove_connection_soon(cid);  // gone already: nothing
      EXPECT_FALSE(s.has_connection(cid));
    }
    if (!threads) {
      EXPECT_TRUE(is_open_and_quiet(client));
      s.socket_pass();
    }
    EXPECT_TRUE(wait_for_eof(client, 2000));
    EXPECT_TRUE(is_open_and_quiet(other_client));
    EXPECT_TRUE(s.has_connection(other));
    if (!threads) {
      // No close event: its owner removed it.
      s.work_pass();
      EXPECT_TRUE(s.events_with(EV_CONNECTION_CLOSED).empty());
    }
    close(client);
    close(other_client);
  }
}

// A listener thread turns connections away while the work thread corks its answers to others: the
// removal looks at the work thread's cork only from that thread, each removed connection closes and each
// corked one gets every byte in order.
TEST(tcp_server, removals_from_another_thread_while_the_work_thread_corks_leave_both_whole) {
  constexpr int kept = 4, removed = 40, rounds = 50;
  test_server s(false, false);
  s.start();
  std::vector<uint64_t> kept_cids(kept), removed_cids(removed);
  std::vector<int> kept_clients, removed_clients;
  for (uint64_t& cid : kept_cids) kept_clients.push_back(s.connect_client(&cid));
  for (uint64_t& cid : removed_cids) removed_clients.push_back(s.connect_client(&cid));
  std::thread listener([&] {
    for (uint64_t cid : removed_cids) s.remove_connection_soon(cid);
  });
  for (int round = 0; round < rounds; ++round)
    for (uint64_t cid : kept_cids) s.insert_packet(std::string("kdAKBu"), cid, 500, 1);
  listener.join();
  std::string expected;
  for (int round = 0; round < rounds; ++round) expected += "AB";
  for (int client : kept_clients) {
    EXPECT_EQ(read_at_least(client, expected.size()), expected);
    close(client);
  }
  for (int client : removed_clients) {
    EXPECT_TRUE(wait_for_eof(client, 5000));
    close(client);
  }
}

TEST(tcp_server, coalesced_bytes_go_out_together_at_the_end_of_the_pass_in_order) {
  test_server s(false, false);  // no threads: the work pass writes them itself
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.peek_fd = client;
  s.insert_packet(std::string(), cid, 200, 1);
  s.insert_packet(std::string(), cid, 201, 1);
  s.work_pass();
  // Nothing left before the pass ended: "B" queued behind "A", so it waited too.
  EXPECT_EQ(s.peeked_during_pass, -1);
  EXPECT_EQ(s.queued_bytes(cid), 0u);
  std::string got = read_at_least(client, 3);
  EXPECT_EQ(got, "ABC");
  close(client);
}

TEST(tcp_server, a_notice_for_a_list_of_connections_reaches_each_listed_one_once_before_what_follows) {
  test_server s(false, false);  // no threads: the work pass writes them itself
  std::vector<uint64_t> cids(5);
  std::vector<int> clients;
  for (uint64_t& cid : cids) clients.push_back(s.connect_client(&cid));
  // Ascending with a cid nobody has among them, then one out of order; cids[1] is not listed.
  s.fanout = {cids[2], cids[4] + 100, cids[3], cids[0], cids[4]};
  s.insert_packet(std::string(), cids[0], 202, 1);
  s.work_pass();
  for (size_t k : {0u, 2u, 3u, 4u}) {
    std::string got;
    ASSERT_TRUE(wait_until([&] {
      char buffer[8];
      ssize_t n = recv(clients[k], buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
      return got.size() >= 2;
    }));
    EXPECT_EQ(got, "Nx") << "client " << k;
  }
  char buffer[8];
  EXPECT_EQ(recv(clients[1], buffer, sizeof buffer, MSG_DONTWAIT), -1);
  for (int client : clients) close(client);
}

TEST(tcp_server, a_line_for_a_list_of_connections_reaches_each_listed_one_once_in_order_across_lock_groups) {
  test_server s(false, false);  // no threads: the work pass writes them itself
  std::vector<uint64_t> cids(tcp_server::fan_out_group + 6);
  std::vector<int> clients;
  for (uint64_t& cid : cids) clients.push_back(s.connect_client(&cid));
  // Ascending with a cid nobody has among them, and one left for the end, out of order.
  for (size_t k = 0; k < cids.size(); ++k)
    if (k != 10) s.fanout.push_back(cids[k]);
  s.fanout.insert(s.fanout.begin() + 20, cids.back() + 100);
  s.fanout.push_back(cids[10]);
  // The first one has a notice waiting: the line goes behind it.
  s.insert_packet(std::string("nN"), cids[0], 500, 1);
  s.insert_packet(std::string("L"), cids[0], 204, 1);
  s.work_pass();
  for (size_t k = 0; k < clients.size(); ++k) {
    std::string want = k == 0 ? "NL" : "L";
    EXPECT_EQ(read_at_least(clients[k], want.size()), want) << "client " << k;
    char more[4];
    EXPECT_EQ(recv(clients[k], more, sizeof more, MSG_DONTWAIT), -1) << "client " << k;
  }
  for (int client : clients) close(client);
}

TEST(tcp_server, a_line_for_a_list_is_not_written_after_a_close_began_and_a_close_after_it_follows_it) {
  test_server s(false, false);  // no threads: the work pass writes them itself
  uint64_t closed_before = 0, closed_after = 0, open = 0;
  int client_closed_before = s.connect_client(&closed_before);
  int client_closed_after = s.connect_client(&closed_after);
  int client_open = s.connect_client(&open);
  s.fanout = {closed_before, closed_after, open};
  s.insert_packet(std::string("c"), closed_before, 500, 1);
  s.insert_packet(std::string("L"), open, 204, 1);
  s.insert_packet(std::string("c"), closed_after, 500, 1);
  s.work_pass();
  std::string got;
  EXPECT_TRUE(wait_for_eof(client_closed_before, 5000, &got));
  EXPECT_EQ(got, "");
  got.clear();
  EXPECT_TRUE(wait_for_eof(client_closed_after, 5000, &got));
  EXPECT_EQ(got, "L");
  EXPECT_EQ(read_at_least(client_open, 1), "L");
  char more[4];
  EXPECT_EQ(recv(client_open, more, sizeof more, MSG_DONTWAIT), -1) << "still open, nothing more";
  for (int client : {client_closed_before, client_closed_after, client_open}) close(client);
}

TEST(tcp_server, a_line_for_a_list_that_a_socket_takes_in_part_is_finished_before_what_follows_it) {
  test_server s(false, false);  // the work pass by hand, then the threads write the rest
  uint64_t twice = 0, once = 0;
  int client_twice = s.connect_client(&twice);
  int client_once = s.connect_client(&once);
  // Listed twice: the second copy goes whole behind the first, then the close.
  s.fanout = {twice, once, twice};
  const std::string line = pattern_bytes(9, 0, 1000000);
  s.insert_packet(line, once, 204, 1);
  s.insert_packet(std::string("c"), twice, 500, 1);
  s.work_pass();
  EXPECT_GT(s.queued_bytes(twice), line.size()) << "the socket cannot take a megabyte at once";
  s.start();
  std::string got;
  EXPECT_TRUE(wait_for_eof(client_twice, 20000, &got));
  EXPECT_TRUE(got == line + line) << got.size() << " bytes";
  got = read_at_least(client_once, line.size());
  EXPECT_TRUE(got == line) << got.size() << " bytes";
  close(client_twice);
  close(client_once);
}

TEST(tcp_server, coalesced_bytes_wait_for_the_next_pass_while_events_keep_coming_but_not_past_10_ms) {
  clock_set_manual(1000000);
  test_server s(false, false);  // no threads: the passes run by hand
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.socket_pass();  // its first pass registers the connection
  // Event 100's handler queues another event: the pass ends with work waiting, so "A" (and "B" behind it)
  // stay for the next pass; the socket thread's pass leaves them to the work thread.
  s.insert_packet(std::string(), cid, 200, 1);
  s.insert_packet(std::string(), cid, 100, 1);
  s.work_pass();
  EXPECT_EQ(s.queued_bytes(cid), 2u);
  s.socket_pass();
  EXPECT_EQ(s.queued_bytes(cid), 2u);
  // The next pass leaves nothing waiting: written.
  s.work_pass();
  EXPECT_EQ(s.queued_bytes(cid), 0u);
  EXPECT_EQ(read_at_least(client, 2), "AB");
  // Events that never stop coming hold them 10 ms at most.
  s.insert_packet(std::string(), cid, 200, 1);
  s.insert_packet(std::string(), cid, 100, 1);
  s.work_pass();
  EXPECT_EQ(s.queued_bytes(cid), 2u);
  clock_advance(tcp_server::coalesce_ms);
  s.insert_packet(std::string(), cid, 100, 1);
  s.work_pass();
  EXPECT_EQ(s.queued_bytes(cid), 0u);
  EXPECT_EQ(read_at_least(client, 2), "AB");
  close(client);
  clock_set_real();
}

// As many connections as a flush to all of them makes a burst, each in the server's fan-out list; their client
// ends, accepted.
std::vector<int> connect_burst(test_server& s) {
  std::vector<int> clients;
  for (size_t k = 0; k < tcp_server::burst_connections; ++k) {
    uint64_t cid = 0;
    clients.push_back(s.connect_client(&cid));
    s.fanout.push_back(cid);
  }
  s.socket_pass();
  return clients;
}

TEST(tcp_server, in_a_burst_of_notices_to_many_connections_they_are_held_for_the_wider_window_in_order) {
  manual_clock_guard clock(1000000);
  test_server s(false, false);  // no threads: the passes run by hand
  std::vector<int> clients = connect_burst(s);
  uint64_t first = s.fanout.front();
  auto notice = [&](const std::string& text) { s.insert_packet(text, first, 203, 1); };
  // No burst yet: a pass that leaves nothing waiting writes at once, and that flush starts a burst.
  notice("1");
  s.work_pass();
  EXPECT_EQ(s.queued_bytes(first), 0u);
  // In the burst, notices wait out the wider window although nothing else waits.
  notice("2");
  EXPECT_EQ(s.work_pass(), static_cast<int32_t>(tcp_server::burst_coalesce_ms));
  clock_advance(tcp_server::coalesce_ms);
  notice("3");
  EXPECT_EQ(s.work_pass(), static_cast<int32_t>(tcp_server::burst_coalesce_ms - tcp_server::coalesce_ms));
  EXPECT_EQ(s.queued_bytes(first), 2u);
  clock_advance(tcp_server::burst_coalesce_ms - tcp_server::coalesce_ms);
  s.work_pass();
  EXPECT_EQ(s.queued_bytes(first), 0u);
  for (int client : clients) EXPECT_EQ(read_at_least(client, 3), "123");
  // Once no burst flush came for burst_memory_ms, a notice goes out at once again.
  clock_advance(tcp_server::burst_memory_ms + 1);
  notice("4");
  s.work_pass();
  EXPECT_EQ(s.queued_bytes(first), 0u);
  for (int client : clients) EXPECT_EQ(read_at_least(client, 1), "4");
  for (int client : clients) close(client);
}

TEST(tcp_server, a_corked_connection_gets_its_bytes_in_one_write_in_order_with_whatever_else_it_is_sent) {
  struct script_case {
    const char* script;
    const char* expected;
    bool closed;  // the client reads the end of the stream after the bytes
  };
  const script_case cases[] = {
      // Gathered (nothing on the socket while corked), then shared bytes go behind them.
      {"kd1K2pus3d4", "1234", false},
      {"kd1K2ps3d4", "1234", false},
      // A notice, alone or to a list, a close and a removal each send what was gathered first.
      {"kd1pn2d3", "123", false},
      {"kd1pN2d3", "123", false},
      {"kd1d2pc", "12", true},
      {"kd1pcd2", "1", true},  // nothing after the close
      {"kd1pr", "1", true},
      // The cork ends with the event, or when another connection is corked.
      {"kd1d2p", "12", false},
      {"kd1pod2", "12", false},
  };
  for (const script_case& c : cases) {
    SCOPED_TRACE(c.script);
    test_server s(false, false);  // no threads: the passes run by hand
    uint64_t cid = 0;
    int client = s.connect_client(&cid);
    s.socket_pass();
    s.peek_fd = client;
    s.peeked_during_pass = 0;
    s.insert_packet(std::string(c.script), cid, 500, 1);
    s.work_pass();
    EXPECT_EQ(s.peeked_during_pass, -1) << "bytes reached the socket while corked";
    if (c.closed) {
      std::string got;
      EXPECT_TRUE(wait_for_eof(client, 5000, &got));
      EXPECT_EQ(got, c.expected);
    } else {
      EXPECT_EQ(read_at_least(client, strlen(c.expected)), c.expected);
      char more[8];
      EXPECT_EQ(recv(client, more, sizeof more, MSG_DONTWAIT), -1);
    }
    close(client);
  }
}

// A server whose timer has nothing to do sleeps until an event (or a wake) instead of once a period; the
// pass that wakes it runs the timer that fell due meanwhile, once, and the periods go on from there.
TEST(tcp_server, an_idle_timer_lets_the_work_thread_sleep_until_the_next_event) {
  manual_clock_guard clock(1000000);
  test_server s;
  const auto period = static_cast<int32_t>(tcp_server::timer_period_ms);
  s.work_pass();  // the first timer
  EXPECT_LE(s.work_pass(), period + 1);
  s.idle_timer = true;
  EXPECT_EQ(s.work_pass(), tcp_server::idle_timer_wait_ms);
  EXPECT_EQ(s.timers, 1);
  clock_advance(5 * tcp_server::timer_period_ms);
  s.idle_timer = false;
  s.insert_packet(std::string("wake"), 0, 7, 1);
  EXPECT_LE(s.work_pass(), period + 1);
  EXPECT_EQ(s.timers, 2);
}

// The cork buffer grown to a long answer serves the next login's answer while logins come in a burst;
// once none came for a timer period it is given back, so an idle server does not keep a user list's worth.
TEST(tcp_server, the_cork_buffer_grown_for_a_long_answer_is_given_back_at_the_next_quiet_timer) {
  manual_clock_guard clock(1000000);
  test_server s(false, false);
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.socket_pass();
  s.work_pass();  // the first timer
  const size_t answer = 4 * tcp_server::idle_cork_bytes;
  s.insert_packet(std::to_string(answer), cid, 501, 1);
  s.work_pass();
  EXPECT_GE(s.cork_capacity(), answer) << "kept for the next answer";
  // What the socket did not take waits in the queue for the socket passes.
  std::string got;
  for (int pass = 0; pass < 1000 && got.size() < answer; ++pass) {
    s.socket_pass();
    char buffer[65536];
    ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, std::string(answer, 'u'));
  clock_advance(tcp_server::timer_period_ms + 1);
  s.work_pass();
  EXPECT_LE(s.cork_capacity(), tcp_server::idle_cork_bytes);
  // A short answer afterwards still goes out whole.
  s.insert_packet(std::string("100"), cid, 501, 1);
  s.work_pass();
  EXPECT_EQ(read_at_least(client, 100), std::string(100, 'u'));
  close(client);
}

TEST(tcp_server, a_cork_outside_a_work_pass_gathers_nothing) {
  test_server s(false, false);
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.cork(cid);
  s.send_data(std::string("now"), cid);
  EXPECT_EQ(s.queued_bytes(cid), 0u);
  EXPECT_EQ(read_at_least(client, 3), "now");
  s.uncork();
  close(client);
}

TEST(tcp_server, in_a_burst_bytes_other_than_notices_go_out_with_the_notices_before_them_at_once) {
  manual_clock_guard clock(1000000);
  test_server s(false, false);  // no threads: the passes run by hand
  std::vector<int> clients = connect_burst(s);
  uint64_t first = s.fanout.front(), second = s.fanout[1];
  s.insert_packet(std::string("1"), first, 203, 1);
  s.work_pass();  // a flush to every connection: a burst begins
  s.insert_packet(std::string("2"), first, 203, 1);
  s.work_pass();
  ASSERT_EQ(s.queued_bytes(first), 1u) << "the notice waits out the burst's window";
  // A chat line to one of them: it and the notice before it go now; the others' notice still waits.
  s.insert_packet(std::string("kdx"), first, 500, 1);
  s.work_pass();
  EXPECT_EQ(s.queued_bytes(first), 0u);
  EXPECT_EQ(s.queued_bytes(second), 1u);
  EXPECT_EQ(read_at_least(clients[0], 3), "12x");
  clock_advance(tcp_server::burst_coalesce_ms);
  s.work_pass();
  EXPECT_EQ(read_at_least(clients[1], 2), "12");
  for (int client : clients) close(client);
}

TEST(tcp_server, bytes_the_last_pass_held_go_out_when_the_server_stops) {
  test_server s(false, false);  // no threads: the passes run by hand
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.socket_pass();
  s.insert_packet(std::string(), cid, 200, 1);
  s.insert_packet(std::string(), cid, 100, 1);
  s.work_pass();
  ASSERT_EQ(s.queued_bytes(cid), 2u);
  s.stop();
  std::string got = read_at_least(client, 2);
  EXPECT_EQ(got, "AB");
  close(client);
}

TEST(tcp_server, what_another_thread_sent_last_goes_out_with_its_close_when_the_server_stops) {
  test_server s(false, false);  // no threads: no socket pass runs
  s.sends_as_given = false;
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.send_data(std::string("last words"), cid);
  s.close_gracefully(cid);
  ASSERT_EQ(s.queued_bytes(cid), 10u);
  s.stop();
  std::string got;
  EXPECT_TRUE(wait_for_eof(client, 5000, &got));
  EXPECT_EQ(got, "last words");
  close(client);
}

TEST(tcp_server, bytes_go_out_at_once_when_nothing_waits_before_them) {
  test_server s(false, false);  // no threads: no socket pass runs
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.send_data(std::string("first"), cid);
  s.send_shared(std::make_shared<const std::string>("-second"), cid);
  EXPECT_EQ(s.queued_bytes(cid), 0u);
  std::string got = read_at_least(client, 12);
  EXPECT_EQ(got, "first-second");
  close(client);
}

// Runs a work pass for the event `code` on a thread of its own while the table is held, as a socket pass
// holds it, and lets go once the pass has ended (`until_pass_end`) or its handler has sent, or after 5 s;
// true when that came while the table was held.
bool pass_against_held_table(test_server& s, uint64_t cid, int32_t code, bool until_pass_end) {
  s.insert_packet(std::string(), cid, code, 1);
  std::atomic<bool> pass_done{false};
  auto table = s.hold_table();
  std::thread pass([&] {
    s.work_pass();
    pass_done = true;
  });
  auto reached = [&] { return until_pass_end ? pass_done.load() : s.handler_sent.load(); };
  for (int waits = 0; !reached() && waits < 5000; ++waits) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool reached_while_held = reached();
  table.unlock();
  pass.join();
  return reached_while_held;
}

TEST(tcp_server, a_work_pass_against_a_busy_table_ends_without_it_and_the_socket_pass_writes_its_sends) {
  test_server s(false, false);  // passes driven by hand
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  EXPECT_TRUE(pass_against_held_table(s, cid, 400, true)) << "the work pass waited for the table";
  char probe[4];
  EXPECT_EQ(recv(client, probe, sizeof probe, MSG_DONTWAIT), -1) << "nothing was written without the table";
  s.socket_pass();
  // Moved, kept by the caller and shared bytes, in the order sent.
  EXPECT_EQ(read_at_least(client, 3), "123");
  close(client);
}

TEST(tcp_server, bytes_set_aside_go_out_before_the_connection_is_removed) {
  test_server s(false, false);
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  // The removal takes the table once it is let go.
  EXPECT_TRUE(pass_against_held_table(s, cid, 401, false)) << "a send waited for the table";
  std::string got;
  EXPECT_TRUE(wait_for_eof(client, 5000, &got));
  EXPECT_EQ(got, "123");
  EXPECT_FALSE(s.has_connection(cid));
  close(client);
}

TEST(tcp_server, a_buffer_the_caller_keeps_is_queued_only_past_what_the_socket_took) {
  test_server s(false, false);
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  std::string kept = pattern_bytes(5, 0, 1000000);
  const std::string expected = kept;
  s.send_data(static_cast<const std::string&>(kept), cid);
  size_t queued = s.queued_bytes(cid);
  EXPECT_GT(queued, 0u) << "the socket cannot take a megabyte at once";
  EXPECT_LT(queued, expected.size()) << "what it took is not queued again";
  kept.assign(kept.size(), 'x');  // the caller reuses its buffer at once
  s.start();
  std::string got = read_at_least(client, expected.size());
  EXPECT_TRUE(got == expected);
  close(client);
}

TEST_F(manual_clock, graceful_close_sends_everything_then_ends_after_the_grace) {
  test_server s(false, false);
  s.start();
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  std::string payload = pattern_bytes(9, 0, 200000);
  s.send_data(payload, cid);
  s.send_data(std::string(), cid);
  s.send_data(std::string("refused"), cid);
  std::string got;
  EXPECT_TRUE(wait_for_eof(client, 5000, &got));
  EXPECT_TRUE(got == payload);
  // The grace keeps the connection registered and still reading.
  ASSERT_TRUE(write_all(client, "last words"));
  ASSERT_TRUE(wait_until([&] { return s.received_by(cid) == "last words"; }));
  EXPECT_TRUE(s.has_connection(cid));
  clock_advance(6000);
  ASSERT_TRUE(wait_until([&] { return !s.has_connection(cid); }));
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTION_CLOSED).size() == 1; }));
  close(client);
}

TEST_F(manual_clock, the_socket_thread_waits_without_passes_once_no_connection_runs_on_the_clock) {
  // A grace runs on the clock, so the socket thread looks again soon while one runs; once it ended, or
  // its connection was removed during it, nothing is due and the thread waits for its sockets alone.
  for (bool removed_during_grace : {false, true}) {
    test_server s(false, false);
    s.start();
    std::vector<int> clients;
    std::vector<uint64_t> cids(20);
    for (uint64_t& cid : cids) clients.push_back(s.connect_client(&cid));
    s.send_data(std::string(), cids[3]);
    std::string got;
    ASSERT_TRUE(wait_for_eof(clients[3], 5000, &got));
    if (removed_during_grace) {
      s.remove_connection(cids[3]);
    } else {
      clock_advance(6000);
      ASSERT_TRUE(wait_until([&] { return !s.has_connection(cids[3]); }));
    }
    ASSERT_TRUE(s.run_passes(tcp_server::socket_thread, 2));
    uint64_t passes = s.pass_count(tcp_server::socket_thread);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(s.pass_count(tcp_server::socket_thread), passes) << "removed during the grace: " << removed_during_grace;
    // The others are still served.
    ASSERT_TRUE(write_all(clients[11], "x"));
    ASSERT_TRUE(wait_until([&] { return s.received_by(cids[11]) == "x"; }));
    for (int fd : clients) close(fd);
  }
}

TEST(tcp_server, one_pass_writes_whole_strings_past_32k_and_reads_at_most_32k) {
  test_server s(false, false);  // passes driven by hand
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  // Coalesced bytes wait for a pass (sent bytes would go out at once).
  for (int i = 0; i < 10; ++i)
    s.send_coalesced(std::make_shared<const std::string>(10240, static_cast<char>('a' + i)), cid);
  EXPECT_EQ(s.queued_bytes(cid), 10u * 10240);
  s.socket_pass();
  // Four whole strings went out: the fourth took the pass past 32768 bytes.
  EXPECT_EQ(s.queued_bytes(cid), 6u * 10240);

  std::string big(40000, 'r');
  ASSERT_TRUE(write_all(client, big));
  ASSERT_TRUE(wait_until([&] {
    char probe[40000];
    test_connection* c = s.connection(cid);
    return recv(c->socket->handle(), probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT) == 40000;
  }));
  s.socket_pass();
  EXPECT_EQ(s.received_by(cid).size(), 32768u);
  s.socket_pass();
  EXPECT_EQ(s.received_by(cid).size(), 40000u);
  close(client);
}

// What a connection's queue held is freed when the queue drains or the connection closes: megabytes of it
// go back to the system once the server has been quiet a while, not when a burst of events happens to
// come. The clock stands still here, so a trim asked for stays waiting.
TEST_F(manual_clock, a_queue_of_megabytes_that_drains_or_closes_asks_for_the_heap_trim) {
  struct row {
    const char* name;
    size_t bytes;
    bool peer_closes;  // else it reads everything
    bool trim;
  };
  const std::vector<row> rows = {
      {"a small queue drains", 64 * 1024, false, false},
      {"a large queue drains", 6 * 1024 * 1024, false, true},
      {"a small queue closes", 64 * 1024, true, false},
      {"a large queue closes", 6 * 1024 * 1024, true, true},
  };
  for (const row& r : rows) {
    test_server s(false, false);
    s.start();
    uint64_t cid = 0;
    int client = s.connect_client(&cid);
    // Sent before the client reads any: what the sockets do not take waits in the queue.
    const std::string chunk(r.bytes / 4, 'q');
    for (int i = 0; i < 4; ++i) s.send_data(chunk, cid);
    if (r.peer_closes) {
      close(client);
      EXPECT_TRUE(wait_until([&] { return !s.has_connection(cid); })) << r.name;
    } else {
      std::string read(65536, '\0');
      size_t got = 0;
      while (got < r.bytes) {
        ssize_t n = recv(client, read.data(), read.size(), 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      EXPECT_EQ(got, r.bytes) << r.name;
      close(client);
      ASSERT_TRUE(wait_until([&] { return !s.has_connection(cid); })) << r.name;
    }
    ASSERT_TRUE(s.run_passes(tcp_server::work_thread, 2));
    EXPECT_EQ(s.heap_trim_waiting(), r.trim) << r.name;
  }
}

TEST(tcp_server, peer_that_stops_reading_is_closed_at_the_queue_limit) {
  test_server s(false, false);
  s.start();
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  // The client never reads: the queue grows until the cap closes the connection.
  std::string chunk(256 * 1024, 'q');
  for (int i = 0; i < 40 && s.has_connection(cid); ++i) {
    s.send_data(chunk, cid);
    ASSERT_TRUE(s.run_passes(tcp_server::socket_thread, 1));
  }
  ASSERT_TRUE(wait_until([&] { return !s.has_connection(cid); }));
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTION_CLOSED).size() == 1; }));
  close(client);
}

// What a read queues for the work thread is bounded per connection: past its bound the connection is
// closed without another read, and its requests still queued go with it (its close stays).
TEST(tcp_server, a_peer_whose_requests_outrun_the_work_thread_is_closed_at_its_input_bound) {
  test_server s;
  s.queue_reads = true;
  uint64_t flooder = 0;
  uint64_t other = 0;
  int client = s.connect_client(&flooder);
  int quiet = s.connect_client(&other);
  const std::string request(1024, 'r');
  const size_t per_request = request.size() + tcp_server::event_overhead;
  s.set_input_limit(flooder, 4 * per_request);
  ASSERT_EQ(send(quiet, "hello", 5, 0), 5);
  s.socket_pass();
  // Requests handled as they come never reach the bound, however many.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    s.socket_pass();
    s.work_pass();
  }
  ASSERT_TRUE(s.has_connection(flooder));
  ASSERT_EQ(s.events_with(7).size(), 21u);
  // Four waiting fit; the fifth passes the bound.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    s.socket_pass();
  }
  ASSERT_TRUE(s.has_connection(flooder));
  ASSERT_EQ(send(quiet, "again", 5, 0), 5);
  ASSERT_EQ(send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  s.socket_pass();
  EXPECT_FALSE(s.has_connection(flooder));
  EXPECT_EQ(s.queued_events(), 2u) << "the other connection's request and the flooder's close";
  s.work_pass();
  EXPECT_EQ(s.events_with(7).size(), 22u) << "none of the flooder's four waiting requests was handled";
  ASSERT_EQ(s.events_with(EV_CONNECTION_CLOSED).size(), 1u);
  EXPECT_EQ(s.events_with(EV_CONNECTION_CLOSED)[0].cid, flooder);
  EXPECT_EQ(s.events_with(7).back().cid, other);
  EXPECT_TRUE(s.has_connection(other));
  char byte = 0;
  EXPECT_EQ(recv(client, &byte, 1, 0), 0) << "closed";
  close(client);
  close(quiet);
}

// The work thread may have taken a connection's requests already when it passes its bound: those are
// skipped too, and its close is still handled.
TEST(tcp_server, requests_the_work_thread_took_are_dropped_once_their_connection_is_closed_at_its_bound) {
  test_server s;
  s.queue_reads = true;
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  const std::string request(1024, 'r');
  s.set_input_limit(cid, 4 * (request.size() + tcp_server::event_overhead));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    s.socket_pass();
  }
  // While the first of them is handled, the peer floods and the socket thread reads it.
  s.request_hook_cid = cid;
  s.on_request = [&] {
    const std::string flood(64 * 1024, 'f');
    ASSERT_EQ(send(client, flood.data(), flood.size(), 0), static_cast<ssize_t>(flood.size()));
    for (int i = 0; i < 10 && s.has_connection(cid); ++i) s.socket_pass();
  };
  s.work_pass();
  EXPECT_FALSE(s.has_connection(cid));
  EXPECT_EQ(s.events_with(7).size(), 1u) << "the two taken with it were skipped";
  s.work_pass();
  EXPECT_EQ(s.events_with(EV_CONNECTION_CLOSED).size(), 1u);
  close(client);
}

// Over the send bound, a connection is not read again, and what its reads queued goes at once: its
// answers have nobody to go to.
TEST(tcp_server, a_connection_over_its_send_bound_is_dropped_with_the_requests_it_queued) {
  test_server s;
  s.queue_reads = true;
  s.sends_as_given = false;  // every answer waits in the queue, as a TLS connection's do
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  s.set_queue_limit(cid, 1024);
  const std::string request(512, 'r');
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(send(client, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    s.socket_pass();
  }
  // The first request's answer passes the bound: the two behind it are not handled.
  s.request_hook_cid = cid;
  s.on_request = [&] { s.send_data(std::string(2048, 'a'), cid); };
  s.work_pass();
  EXPECT_EQ(s.events_with(7).size(), 1u);
  EXPECT_FALSE(s.has_connection(cid)) << "dropped when the pass wrote its answers";
  s.work_pass();
  EXPECT_EQ(s.events_with(EV_CONNECTION_CLOSED).size(), 1u);
  close(client);
}

// A peer asked to close that reads nothing of what waits before the close, and goes on sending, is
// closed once it has sent its input bound: otherwise it would hold the connection as long as it likes.
TEST(tcp_server, a_peer_that_goes_on_sending_after_its_close_was_asked_is_closed_at_its_input_bound) {
  test_server s;
  s.queue_reads = true;
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  constexpr size_t bound = 64 * 1024;
  s.set_input_limit(cid, bound);
  int small = 16 * 1024;  // what the client's socket holds in flight stays below the bound
  setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  s.start();
  // More than the sockets take: the close waits behind it for a reader that never comes.
  s.send_data(std::string(4 * 1024 * 1024, 'a'), cid);
  s.close_gracefully(cid);
  const std::string chunk(4096, 'r');
  size_t sent = 0;
  ASSERT_TRUE(wait_until([&] {
    ssize_t n = send(client, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    return !s.has_connection(cid);
  }));
  EXPECT_GT(sent, bound);
  EXPECT_LT(sent, 4 * bound) << "closed soon after its bound, not when the client stopped";
  close(client);
}

// ---------------------------------------------------------------- events and timer

TEST(tcp_server, event_data_limit_is_20971520_bytes) {
  test_server s;
  s.insert_packet(std::string(20971520, 'e'), 5, 7, 1);
  s.insert_packet(std::string(20971521, 'e'), 5, 8, 1);
  const std::string copied(20971521, 'c');
  s.insert_packet(copied, 5, 9, 1);
  s.work_pass();
  EXPECT_EQ(s.events_with(7).size(), 1u);
  EXPECT_EQ(s.events_with(7)[0].data.size(), 20971520u);
  EXPECT_EQ(s.events_with(8).size(), 0u);
  EXPECT_EQ(s.events_with(9).size(), 0u);
}

TEST(tcp_server, events_are_handled_in_order_and_handler_events_wait_for_the_next_pass) {
  test_server s;
  s.insert_packet(std::string("a"), 1, 100, 1);
  s.insert_packet(std::string("b"), 2, 5, 2);
  s.work_pass();
  ASSERT_EQ(s.event_count(), 2u);
  EXPECT_EQ(s.events_with(101).size(), 0u);  // queued by the handler: next pass
  s.work_pass();
  std::lock_guard<std::mutex> lock(s.m);
  ASSERT_EQ(s.seen.size(), 3u);
  EXPECT_EQ(s.seen[0].code, 100);
  EXPECT_EQ(s.seen[1].code, 5);
  EXPECT_EQ(s.seen[1].cid, 2u);
  EXPECT_EQ(s.seen[1].direction, 2);
  EXPECT_EQ(s.seen[1].data, "b");
  EXPECT_EQ(s.seen[2].code, 101);
}

TEST(tcp_server, a_throwing_handler_loses_only_its_own_event) {
  test_server s;
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  ASSERT_GE(client, 0);
  s.insert_packet(std::string("a"), 1, 666, 1);
  s.insert_packet(std::string("b"), 2, 5, 1);
  s.insert_packet(std::string("c"), 3, 667, 1);
  s.send_close_request(cid, 1);
  s.work_pass();
  // Every event after a throwing one is still handled, the close among them.
  EXPECT_EQ(s.event_count(), 4u);
  EXPECT_EQ(s.events_with(5).size(), 1u);
  EXPECT_EQ(s.events_with(EV_CONNECTION_CLOSED).size(), 1u);
  EXPECT_FALSE(s.has_connection(cid));
  close(client);
}

TEST_F(manual_clock, timer_runs_at_once_then_every_1000_ms) {
  test_server s;
  s.work_pass();
  EXPECT_EQ(s.timers, 1);
  s.work_pass();
  clock_advance(1000);
  s.work_pass();
  EXPECT_EQ(s.timers, 1);  // due when the clock is past the deadline, not at it
  clock_advance(1);
  s.work_pass();
  EXPECT_EQ(s.timers, 2);
  clock_advance(5000);
  s.work_pass();
  s.work_pass();
  EXPECT_EQ(s.timers, 3);  // a late timer runs once, not once per missed period
}

TEST_F(manual_clock, running_work_thread_keeps_the_timer_period_of_the_clock) {
  test_server s;
  s.start();
  ASSERT_TRUE(wait_until([&] { return s.timers == 1; }));
  // Passes without the clock moving (woken by hand, as events would) run no timer.
  ASSERT_TRUE(s.run_passes(tcp_server::work_thread, 3));
  clock_advance(1000);
  ASSERT_TRUE(s.run_passes(tcp_server::work_thread, 3));
  EXPECT_EQ(s.timers, 1);
  clock_advance(1);
  ASSERT_TRUE(wait_until([&] { return s.timers == 2; }));
}

// Answers through the work thread, the path of every message a room server handles.
class work_thread_echo : public test_server {
 public:
  static constexpr int32_t echo_code = 1;
  work_thread_echo() : test_server(false, false) {}
  ~work_thread_echo() override { stop(); }  // before this class's handler goes away
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override {
    if (code == echo_code) {
      send_data(std::move(data), cid);
      return;
    }
    test_server::on_event(data, cid, code, direction);
  }
  void on_accepted_socket(uint16_t, int handle, const sockaddr_in& remote) override;
};

class forwarding_connection : public tcp_connection_proto {
 public:
  forwarding_connection(int handle, traffic_stats* stats, const sockaddr_in& remote, tcp_server* owner)
      : tcp_connection_proto(handle, stats, remote), owner_(owner) {
    state = 1;
  }
  void on_data(const char* data, int32_t size) override {
    owner_->insert_packet(std::string(data, static_cast<size_t>(size)), cid, work_thread_echo::echo_code, 1);
  }

 private:
  tcp_server* owner_;
};

void work_thread_echo::on_accepted_socket(uint16_t, int handle, const sockaddr_in& remote) {
  IncomingConnection(std::make_unique<forwarding_connection>(handle, &stats, remote, this));
}

TEST(tcp_server, reply_queued_on_the_work_thread_reaches_the_client_without_waiting_for_a_period) {
  work_thread_echo s;
  s.start();
  int client = -1;
  sockaddr_in remote{};
  int accepted = accept_loopback(client, remote);
  s.IncomingConnection(std::make_unique<forwarding_connection>(accepted, &s.stats, remote, &s));
  const int rounds = 100;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::string message = "ping " + std::to_string(i);
    ASSERT_TRUE(write_all(client, message));
    std::string got;
    ASSERT_TRUE(read_exact(client, message.size(), got)) << "round " << i;
    ASSERT_EQ(got, message);
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Threads that slept 25 ms between passes needed two passes a round trip, at least one sleep, which no
  // load shortens; waking on the work gives well under a millisecond here. The bound stays under one sleep
  // and leaves the rest to a loaded machine and sanitizers.
  EXPECT_LT(elapsed / rounds, std::chrono::milliseconds(20))
      << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms for " << rounds;
  close(client);
}

TEST(tcp_server, idle_server_threads_wait_without_passes) {
  test_server s;
  s.start();
  std::vector<int> clients;
  for (int i = 0; i < 50; ++i) clients.push_back(s.connect_client());
  ASSERT_TRUE(wait_until([&] { return s.timers >= 1; }));
  ASSERT_TRUE(s.run_passes(tcp_server::socket_thread, 2));
  uint64_t socket_passes = s.pass_count(tcp_server::socket_thread);
  uint64_t work_passes = s.pass_count(tcp_server::work_thread);
  // Nothing arrives and nothing is due: the socket thread stays in its wait, and the work thread
  // wakes for its timer at most.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(s.pass_count(tcp_server::socket_thread), socket_passes);
  EXPECT_LE(s.pass_count(tcp_server::work_thread), work_passes + 2);
  // And the first byte ends the wait.
  ASSERT_TRUE(write_all(clients[7], "x"));
  std::string got;
  EXPECT_TRUE(read_exact(clients[7], 1, got));
  for (int fd : clients) close(fd);
}

TEST(tcp_server, stop_discards_events_and_closes_connections) {
  test_server s;
  int client = s.connect_client();
  s.insert_packet(std::string("pending"), 1, 42, 1);
  s.stop();
  EXPECT_EQ(s.event_count(), 0u);
  EXPECT_EQ(s.connection_count(), 0u);
  EXPECT_TRUE(wait_for_eof(client, 2000));
  close(client);
  s.stop();  // a second stop is harmless
}

TEST(tcp_server, stop_while_another_thread_queues_events_is_safe) {
  // A listener's thread reports to a server whatever the owner is doing, stop() included.
  for (int round = 0; round < 20; ++round) {
    test_server s;
    s.start();
    std::atomic<bool> go{true};
    std::thread producer([&] {
      while (go.load()) s.insert_packet(std::string(64, 'x'), 0, EV_LISTENER_STATE, 1);
    });
    s.stop();
    go = false;
    producer.join();
  }
}

TEST(tcp_server, destroyed_without_stop_logs_and_cleans_up) {
  the_logger().configure(nullptr, 0, LOG_ERRORS, false, false);
  the_logger().enable(nullptr, false, false);
  int client = -1;
  testing::internal::CaptureStdout();
  {
    // A server whose destructor forgets stop(); its handlers use nothing of their own.
    class careless_server : public tcp_server {
     public:
      careless_server() : tcp_server(false) {}
      bool accept_connection(tcp_connection_proto*) override { return true; }
      void on_timer() override {}
      void on_event(std::string&, uint64_t, int32_t, int32_t) override {}
    } s;
    traffic_stats stats;
    uint16_t port = 0;
    int listener = listen_loopback(port);
    client = connect_loopback(port);
    int accepted = accept(listener, nullptr, nullptr);
    close(listener);
    s.IncomingConnection(std::make_unique<test_connection>(accepted, &stats, sockaddr_in{}, nullptr, false));
  }
  // Console lines go out from the logger's own thread.
  EXPECT_TRUE(the_logger().drain_console(std::chrono::seconds(10)));
  std::string out = testing::internal::GetCapturedStdout();
  the_logger().configure(nullptr, 0, 0, false, false);
  EXPECT_NE(out.find("server is not cleaned up!"), std::string::npos) << out;
  EXPECT_TRUE(wait_for_eof(client, 2000));
  close(client);
}

// ---------------------------------------------------------------- outgoing connections

std::unique_ptr<test_connection> outgoing_to(test_server& s, uint16_t port, uint64_t deadline) {
  auto c = std::make_unique<test_connection>(-1, &s.stats, loopback_address(port), &s, false);
  c->state = 2;
  c->connect_deadline = deadline;
  return c;
}

TEST(tcp_server, outgoing_connection_reports_connected_once_and_carries_data) {
  test_server s(true, false);
  s.start();
  uint16_t port = 0;
  int listener = listen_loopback(port);
  auto c = outgoing_to(s, port, clock_ms() + 20000);
  uint64_t cid = c->cid;
  ASSERT_TRUE(s.create_connection(std::move(c), loopback_ip()));
  int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTED).size() == 1; }));
  auto ev = s.events_with(EV_CONNECTED)[0];
  EXPECT_EQ(ev.cid, cid);
  EXPECT_EQ(ev.direction, 2);
  s.send_data(std::string("out"), cid);
  std::string got;
  ASSERT_TRUE(read_exact(peer, 3, got));
  ASSERT_TRUE(write_all(peer, "in"));
  ASSERT_TRUE(wait_until([&] { return s.received_by(cid) == "in"; }));
  ASSERT_TRUE(s.run_passes(tcp_server::socket_thread, 3));
  ASSERT_TRUE(s.run_passes(tcp_server::work_thread, 2));
  EXPECT_EQ(s.events_with(EV_CONNECTED).size(), 1u);
  close(peer);
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTION_CLOSED).size() == 1; }));
  EXPECT_EQ(s.events_with(EV_CONNECTION_CLOSED)[0].direction, 2);
  close(listener);
}

TEST(tcp_server, only_outgoing_servers_open_connections) {
  test_server incoming_only(false, false);
  uint16_t port = 0;
  int listener = listen_loopback(port);
  EXPECT_FALSE(incoming_only.create_connection(outgoing_to(incoming_only, port, 0), 0));
  test_server s(true, false);
  auto wrong_state = outgoing_to(s, port, 0);
  wrong_state->state = 1;
  EXPECT_FALSE(s.create_connection(std::move(wrong_state), 0));
  EXPECT_EQ(s.connection_count(), 0u);
  close(listener);
}

size_t open_descriptor_count() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

TEST(tcp_server, outgoing_connection_from_a_foreign_local_address_fails_without_a_leak) {
  test_server s(true, false);
  uint16_t port = 0;
  int listener = listen_loopback(port);
  size_t before = open_descriptor_count();
  // 192.0.2.1 belongs to no interface here, so the bind to it fails.
  EXPECT_FALSE(s.create_connection(outgoing_to(s, port, 0), inet_addr("192.0.2.1")));
  EXPECT_EQ(open_descriptor_count(), before);
  EXPECT_EQ(s.connection_count(), 0u);
  s.work_pass();
  EXPECT_EQ(s.event_count(), 0u);  // a refused call is its own answer: no event follows
  close(listener);
}

TEST(tcp_server, refused_outgoing_connect_is_reported_closed_never_connected) {
  test_server s(true, false);
  s.start();
  auto c = outgoing_to(s, closed_port(), clock_ms() + 20000);
  uint64_t cid = c->cid;
  ASSERT_TRUE(s.create_connection(std::move(c), 0));
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTION_CLOSED).size() == 1; }));
  auto ev = s.events_with(EV_CONNECTION_CLOSED)[0];
  EXPECT_EQ(ev.cid, cid);
  EXPECT_EQ(ev.direction, 2);
  EXPECT_EQ(s.events_with(EV_CONNECTED).size(), 0u);
}

TEST_F(manual_clock, connect_that_never_completes_is_dropped_after_its_deadline) {
  // A listener with a full backlog ignores new handshakes, so the connect stays pending.
  uint16_t port = 0;
  int listener = listen_loopback(port, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = loopback_address(port);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  test_server s(true, false);
  s.start();
  uint64_t now = clock_ms();
  auto c = outgoing_to(s, port, now + 20000);
  ASSERT_TRUE(s.create_connection(std::move(c), 0));
  size_t before = s.connection_count();
  clock_advance(19000);
  ASSERT_TRUE(s.run_passes(tcp_server::socket_thread, 3));
  ASSERT_TRUE(s.run_passes(tcp_server::work_thread, 2));
  EXPECT_EQ(s.events_with(EV_CONNECTION_CLOSED).size(), 0u);
  clock_advance(3001);  // past the deadline and past the next 2000 ms check
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTION_CLOSED).size() >= 1; }));
  auto closed = s.events_with(EV_CONNECTION_CLOSED);
  EXPECT_EQ(closed.back().direction, 2);
  EXPECT_EQ(s.events_with(EV_CONNECTED).size(), 0u);
  EXPECT_EQ(s.connection_count(), before - 1);
  for (int fd : fillers) close(fd);
  close(listener);
}

// ---------------------------------------------------------------- hand-off

TEST(tcp_server, hand_off_moves_a_live_connection_without_losing_bytes) {
  test_server target(false, true);
  test_server source(false, true);
  source.handoff_target = &target;
  target.start();
  source.start();
  uint64_t cid = 0;
  int client = source.connect_client(&cid);
  ASSERT_TRUE(write_all(client, "hello"));
  // The first message is handed to the target as an event; then the target echoes everything.
  ASSERT_TRUE(wait_until([&] { return target.has_connection(cid); }));
  EXPECT_FALSE(source.has_connection(cid));
  ASSERT_TRUE(wait_until([&] { return target.events_with(0).size() == 1; }));
  EXPECT_EQ(target.events_with(0)[0].data, "hello");
  EXPECT_EQ(target.events_with(0)[0].cid, cid);
  ASSERT_TRUE(write_all(client, "echo me"));
  std::string got;
  ASSERT_TRUE(read_exact(client, 7, got));
  EXPECT_EQ(got, "echo me");
  close(client);
  ASSERT_TRUE(wait_until([&] { return target.events_with(EV_CONNECTION_CLOSED).size() == 1; }));
  EXPECT_EQ(source.events_with(EV_CONNECTION_CLOSED).size(), 0u);
}

TEST(tcp_server, a_moved_connection_gets_what_was_read_of_it_before_what_it_sends_next) {
  test_server target(false, false);  // passes driven by hand
  int client = -1;
  sockaddr_in remote{};
  int accepted = accept_loopback(client, remote);
  ASSERT_GE(accepted, 0);
  auto moved = std::make_unique<test_connection>(accepted, &target.stats, remote, &target, false);
  uint64_t cid = moved->cid;
  // The client sent more while its first message and the bytes after it were on their way here.
  ASSERT_TRUE(write_all(client, "-and-then"));
  target.IncomingConnection(std::move(moved), tcp_server::moved_input{"first", 7, "following"});
  target.socket_pass();
  target.work_pass();
  EXPECT_EQ(target.received_by(cid), "following-and-then");
  ASSERT_EQ(target.events_with(7).size(), 1u);
  EXPECT_EQ(target.events_with(7)[0].data, "first");
  EXPECT_EQ(target.events_with(7)[0].cid, cid);
  EXPECT_EQ(target.events_with(7)[0].direction, 1);
  close(client);
}

// ---------------------------------------------------------------- scale

class many_connections : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(raise_fd_limit(8192), 4000u); }

  // Connects `n` clients to the server. The listener group's backlog of 5 would hold a burst of
  // connects back for seconds, so the sockets are accepted here and handed over as a listener does.
  std::vector<int> connect_many(test_server& s, int n) {
    uint16_t port = 0;
    int listener = listen_loopback(port, 4096);
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
      int fd = connect_loopback(port);
      EXPECT_GE(fd, 0);
      fds.push_back(fd);
      sockaddr_in remote{};
      socklen_t length = sizeof remote;
      int accepted = accept(listener, reinterpret_cast<sockaddr*>(&remote), &length);
      EXPECT_GE(accepted, 0);
      s.on_accepted_socket(0, accepted, remote);
    }
    close(listener);
    EXPECT_EQ(s.connection_count(), static_cast<size_t>(n));
    return fds;
  }

  void slow_reader_of_a_fan_out(bool as_list);
};

TEST_F(many_connections, thousand_connections_keep_every_byte_in_order_with_a_slow_reader) {
  test_server s(false, true);
  s.start();
  std::vector<int> fds = connect_many(s, 1000);
  std::vector<bool> slow(fds.size(), false);
  slow[17] = true;
  slow[500] = true;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(run_echo_clients(fds, 200000, slow, 4096, 120000));
  auto wall_us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  auto cpu_us =
      (after.ru_utime.tv_sec - before.ru_utime.tv_sec) * 1000000L + (after.ru_utime.tv_usec - before.ru_utime.tv_usec) +
      (after.ru_stime.tv_sec - before.ru_stime.tv_sec) * 1000000L + (after.ru_stime.tv_usec - before.ru_stime.tv_usec);
  // While the slow readers trail behind, nothing may spin: the whole process stays well under
  // the cores it could burn. A generous bound; the pace itself is measured in the benchmark.
  EXPECT_LT(cpu_us, wall_us * 3) << "cpu " << cpu_us << " us over " << wall_us << " us";
  EXPECT_EQ(s.connection_count(), 1000u);
  for (int fd : fds) close(fd);
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTION_CLOSED).size() == 1000u; }, 10000));
  EXPECT_EQ(s.connection_count(), 0u);
}

// A fan-out of `messages` to 2,000 clients, one of which never reads; one send per connection or one for
// the whole list.
void many_connections::slow_reader_of_a_fan_out(bool as_list) {
  constexpr int clients = 2000;
  constexpr int messages = 400;
  constexpr size_t message_size = 1024;
  constexpr size_t limit = 16384;
  constexpr int window = 16;  // messages sent ahead of the slowest of the readers
  test_server s(false, false);
  std::vector<int> fds = connect_many(s, clients);
  ASSERT_EQ(fds.size(), static_cast<size_t>(clients));
  // Its socket takes little, so the server's queue for it fills soon.
  int small = 4096;
  setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  {
    std::lock_guard<std::mutex> lock(s.m);
    s.fanout = s.added;
  }
  for (uint64_t cid : s.fanout) s.set_queue_limit(cid, limit);
  const uint64_t slow_cid = s.fanout[0];
  s.watched = slow_cid;
  s.fan_out_as_list = as_list;
  s.start();

  // Every client but the first reads on one thread and checks each byte: message k is all 'a' + k % 26.
  std::vector<std::atomic<int>> complete(messages);
  std::atomic<bool> bad{false};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<size_t> got(fds.size(), 0);
    for (size_t i = 1; i < fds.size(); ++i) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = i;
      epoll_ctl(ep, EPOLL_CTL_ADD, fds[i], &ev);
    }
    std::vector<epoll_event> ready(256);
    char buffer[65536];
    while (!stop) {
      int n = epoll_wait(ep, ready.data(), static_cast<int>(ready.size()), 50);
      for (int r = 0; r < n; ++r) {
        size_t i = ready[static_cast<size_t>(r)].data.u64;
        ssize_t k = recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
        for (ssize_t b = 0; b < k; ++b, ++got[i]) {
          size_t m = got[i] / message_size;
          if (m >= messages || buffer[b] != static_cast<char>('a' + m % 26)) bad = true;
          if (m < messages && got[i] % message_size == message_size - 1) ++complete[m];
        }
      }
    }
    close(ep);
  });
  for (int m = 0; m < messages && !bad; ++m) {
    if (m >= window) {
      ASSERT_TRUE(wait_until([&] { return complete[static_cast<size_t>(m - window)] == clients - 1; }, 20000))
          << "message " << m - window;
    }
    s.insert_packet(std::string(message_size, static_cast<char>('a' + m % 26)), 0, 300, 1);
  }
  ASSERT_TRUE(wait_until([&] { return complete[messages - 1] == clients - 1; }, 20000));
  stop = true;
  reader.join();
  EXPECT_FALSE(bad);
  // The client that never read was closed, holding no more than its limit on the way.
  EXPECT_FALSE(s.has_connection(slow_cid));
  ASSERT_TRUE(wait_until([&] { return s.events_with(EV_CONNECTION_CLOSED).size() == 1; }));
  EXPECT_EQ(s.events_with(EV_CONNECTION_CLOSED)[0].cid, slow_cid);
  EXPECT_LE(s.most_queued, limit);
  EXPECT_GT(s.most_queued, 0u);
  EXPECT_EQ(s.connection_count(), static_cast<size_t>(clients - 1));
  for (int fd : fds) close(fd);
}

TEST_F(many_connections, slow_reader_of_a_fan_out_is_closed_at_its_limit_while_1999_others_get_everything) {
  slow_reader_of_a_fan_out(false);
}

TEST_F(many_connections, slow_reader_of_a_fan_out_to_a_list_is_closed_at_its_limit_while_1999_others_get_everything) {
  slow_reader_of_a_fan_out(true);
}

TEST_F(many_connections, fifteen_hundred_connections_on_descriptors_above_1023) {
  test_server s(false, true);
  s.start();
  std::vector<int> fds = connect_many(s, 1500);
  EXPECT_GT(fds.back(), 1023);
  std::vector<bool> slow(fds.size(), false);
  EXPECT_TRUE(run_echo_clients(fds, 1000, slow, 0, 60000));
  for (int fd : fds) close(fd);
  ASSERT_TRUE(wait_until([&] { return s.connection_count() == 0; }, 10000));
}

TEST_F(many_connections, stop_while_connections_are_busy_ends_cleanly) {
  auto s = std::make_unique<test_server>(false, true);
  s->start();
  std::vector<int> fds = connect_many(*s, 200);
  std::atomic<bool> running{true};
  std::thread pump([&] {
    std::string chunk(8192, 'p');
    char buffer[65536];
    while (running) {
      for (int fd : fds) {
        send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      }
    }
  });
  // Checked once the pump has ended: a failed assertion must not leave its thread running. The bound is
  // generous, as passes over 200 busy connections are slow in an instrumented build.
  bool passed = s->wait_passes(tcp_server::socket_thread, 50, 120000);
  s->stop();
  EXPECT_EQ(s->connection_count(), 0u);
  s.reset();
  running = false;
  pump.join();
  EXPECT_TRUE(passed);
  for (int fd : fds) {
    EXPECT_TRUE(wait_for_eof(fd, 2000));
    close(fd);
  }
}

TEST_F(many_connections, clients_ping_ponging_through_the_work_thread_each_get_every_answer) {
  // Many clients keep the socket thread's passes long, so the work thread's answers often meet the table
  // held and are set aside: each must still reach its client whole and in turn. One message out per
  // client at a time, so an answer that is never written stops its client instead of being pushed on by
  // the client's next bytes.
  work_thread_echo s;
  s.start();
  std::vector<int> fds = connect_many(s, 300);
  constexpr int rounds = 60;
  auto message = [](size_t client, int round) {
    return "client " + std::to_string(client) + " round " + std::to_string(round) + ";";
  };
  std::vector<pollfd> watched(fds.size());
  std::vector<int> answered(fds.size(), 0);
  std::vector<std::string> got(fds.size());
  for (size_t i = 0; i < fds.size(); ++i) {
    watched[i] = pollfd{fds[i], POLLIN, 0};
    ASSERT_TRUE(write_all(fds[i], message(i, 0)));
  }
  size_t finished = 0;
  auto last_progress = std::chrono::steady_clock::now();
  while (finished < fds.size()) {
    ASSERT_LT(std::chrono::steady_clock::now() - last_progress, std::chrono::seconds(20))
        << finished << " of " << fds.size() << " clients done; an answer stalled";
    ::poll(watched.data(), watched.size(), 100);
    for (size_t i = 0; i < fds.size(); ++i) {
      if (watched[i].fd < 0 || (watched[i].revents & POLLIN) == 0) continue;
      char buffer[256];
      ssize_t n = ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT);
      ASSERT_GT(n, 0) << "client " << i << " lost its connection";
      got[i].append(buffer, static_cast<size_t>(n));
      std::string expected = message(i, answered[i]);
      if (got[i].size() < expected.size()) continue;
      ASSERT_EQ(got[i], expected) << "client " << i;
      got[i].clear();
      last_progress = std::chrono::steady_clock::now();
      if (++answered[i] == rounds) {
        watched[i].fd = -1;
        ++finished;
      } else {
        ASSERT_TRUE(write_all(fds[i], message(i, answered[i])));
      }
    }
  }
  for (int fd : fds) close(fd);
}

// ---------------------------------------------------------------- reading events and closing by cid

TEST(tcp_server, get_data_takes_events_oldest_first_and_false_once_empty) {
  test_server s;  // no threads: nothing else takes the events
  s.insert_packet(std::string("first"), 5, 10, 1);
  s.insert_packet(std::string("second"), 6, 11, 2);
  std::string data;
  uint64_t cid = 0;
  int32_t code = 0;
  ASSERT_TRUE(s.get_data(data, cid, code));
  EXPECT_EQ(data, "first");
  EXPECT_EQ(cid, 5u);
  EXPECT_EQ(code, 10);
  ASSERT_TRUE(s.get_data(data, cid, code));
  EXPECT_EQ(data, "second");
  EXPECT_EQ(cid, 6u);
  EXPECT_EQ(code, 11);
  // Empty: false, and the outputs keep what the last call gave.
  EXPECT_FALSE(s.get_data(data, cid, code));
  EXPECT_EQ(data, "second");
  EXPECT_EQ(cid, 6u);
  s.work_pass();
  EXPECT_EQ(s.event_count(), 0u);  // taken events never reach the handler as well
}

TEST(tcp_server, short_close_request_closes_as_outgoing) {
  test_server s;
  s.remove_on_close = false;
  s.send_close_request(42);
  s.work_pass();
  auto closed = s.events_with(EV_CONNECTION_CLOSED);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].cid, 42u);
  EXPECT_EQ(closed[0].direction, 2);
}

TEST_F(manual_clock, close_gracefully_sends_what_is_queued_before_the_close) {
  test_server s(false, false);
  s.start();
  uint64_t cid = 0;
  int client = s.connect_client(&cid);
  std::string payload = pattern_bytes(3, 0, 100000);
  s.send_data(payload, cid);
  s.close_gracefully(cid);
  std::string got;
  EXPECT_TRUE(wait_for_eof(client, 5000, &got));
  EXPECT_TRUE(got == payload);
  clock_advance(6000);
  ASSERT_TRUE(wait_until([&] { return !s.has_connection(cid); }));
  close(client);
}

}  // namespace

}  // namespace pls
