/*
 * Runs the outgoing-connection client against loopback sockets and checks which notifications
 * reach a derived class. counting_client supplies the connection objects, counts openings and
 * closings under its own mutex and asks for each opened connection to be closed again, so a
 * successful connect ends as one opening and one closing. The notifications arrive on the work
 * thread while the test body runs on its own, so the tests poll the counts with wait_until.
 */
#include "console/client/tcp_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "engine/traffic_stats.h"

namespace pls {
namespace {

class plain_connection : public tcp_connection_proto {
 public:
  plain_connection(uint64_t cid, const sockaddr_in& remote) : tcp_connection_proto(cid, remote) { state = 2; }
  void on_data(const char*, int32_t) override {}
};

// Counts the notifications; on_connected and on_closed may start a new connection from inside, under
// the test client's own lock, as the control client does.
class counting_client : public tcp_client {
 public:
  // Stops here, while the mutex and counters that the notifications use still exist; the base
  // destructor runs after they are gone.
  ~counting_client() override { stop(); }
  std::unique_ptr<tcp_connection_proto> make_connection(const sockaddr_in& address, int32_t) override {
    auto c = std::make_unique<plain_connection>(stats.next_cid(), address);
    c->connect_deadline = clock_ms() + 20000;
    return c;
  }
  void on_connected(uint64_t cid) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++connected;
    // Must not wait: this runs inside a notification with the mutex held, and waiting would hold
    // up both.
    if (reconnect_port) tcp_client::connect(loopback_ip(), reconnect_port, nullptr, 0, false);
    send_close_request(cid, 2);
  }
  void on_closed(uint64_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++closed;
  }
  int count(int& which) {
    std::lock_guard<std::mutex> lock(mutex);
    return which;
  }
  traffic_stats stats;
  std::mutex mutex;
  int connected = 0;
  int closed = 0;
  std::atomic<uint16_t> reconnect_port{0};
};

TEST(tcp_client, resolve_reads_dotted_text_without_a_lookup_and_refuses_unknown_names) {
  uint32_t address = 0;
  ASSERT_TRUE(tcp_client::resolve("127.0.0.1", address));
  EXPECT_EQ(address, loopback_ip());
  EXPECT_TRUE(tcp_client::resolve("localhost", address));
  // The .invalid top-level domain is reserved, so no resolver should find this name.
  EXPECT_FALSE(tcp_client::resolve("no-such-host.invalid", address));
  EXPECT_FALSE(tcp_client::resolve("", address));
}

TEST(tcp_client, a_refused_connection_gives_one_close_and_no_connect) {
  counting_client client;
  client.start();
  const uint16_t port = free_server_port();
  uint64_t cid = 0;
  EXPECT_FALSE(client.connect(loopback_ip(), port, &cid, 0, true));  // waits for the socket thread's answer
  ASSERT_TRUE(client.connect(loopback_ip(), port, &cid, 0, false));  // returns at once
  // The waiting call's close is counted too, hence two for the two attempts.
  ASSERT_TRUE(wait_until([&] { return client.count(client.closed) == 2; }));
  EXPECT_EQ(client.count(client.connected), 0);
  EXPECT_FALSE(client.is_connecting(cid));
  EXPECT_FALSE(client.is_connected(cid));
}

TEST(tcp_client, a_close_for_an_unknown_id_calls_nothing) {
  counting_client client;
  client.start();
  // Neither id came from connect. The real connection below accounts for one opening and one
  // closing, so passing on either event would raise a count to two.
  client.insert_packet(std::string(), 12345, EV_CONNECTION_CLOSED, 2);
  client.insert_packet(std::string(), 12346, EV_CONNECTED, 2);
  uint16_t port = 0;
  int listener = listen_loopback(port);
  ASSERT_TRUE(client.connect_by_name("127.0.0.1", port, nullptr, 0, true));
  ASSERT_TRUE(wait_until([&] { return client.count(client.closed) == 1; })) << client.count(client.closed);
  EXPECT_EQ(client.count(client.connected), 1);
  close(listener);
}

// Connections that open and close while the notifications start new ones and other threads connect:
// no lock cycle between this class, the derived client and the core (run it under ThreadSanitizer).
TEST(tcp_client, connect_and_close_storm) {
  counting_client client;
  uint16_t port = 0;
  int listener = listen_loopback(port, 1024);
  std::atomic<bool> accepting{true};
  std::thread acceptor([&] {
    while (accepting) {
      int fd = accept(listener, nullptr, nullptr);
      if (fd >= 0) close(fd);
    }
  });
  client.reconnect_port = port;
  client.start();
  constexpr int threads = 4;
  constexpr int per_thread = 25;
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < per_thread; ++i) client.connect(loopback_ip(), port, nullptr, 0, false);
    });
  for (auto& t : callers) t.join();
  // At least 4 * 25 = 100 openings; those started from on_connected count as well, so the total
  // may be higher.
  ASSERT_TRUE(wait_until([&] { return client.count(client.connected) >= threads * per_thread; }, 20000));
  // Ends the chain in which each opening starts another connection, before the client stops.
  client.reconnect_port = 0;
  client.stop();
  // Cleared before the shutdown wakes the blocked accept, so that the loop ends at its next check.
  accepting = false;
  shutdown(listener, SHUT_RDWR);
  close(listener);
  acceptor.join();
}

}  // namespace
}  // namespace pls
