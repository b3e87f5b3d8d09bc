#include "engine/tcp_listener_group.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/quiet_connection_testutil.h"
#include "engine/tcp_server.h"
#include "engine/traffic_stats.h"
#include "platform/testutil.h"

namespace pls {

namespace {

struct notification {
  uint32_t kind;  // 1 bound, 0 failed or lost
  uint16_t listener;
  uint16_t port;
  bool operator==(const notification& o) const { return kind == o.kind && listener == o.listener && port == o.port; }
};

std::ostream& operator<<(std::ostream& os, const notification& n) {
  return os << "{" << n.kind << ", listener " << n.listener << ", port " << n.port << "}";
}

// Notify and accept target: keeps accepted sockets open and collects listener notifications.
// Its threads are never started; the test runs its work pass to read the notifications.
class sink_server : public tcp_server {
 public:
  sink_server() : tcp_server(false) {}
  ~sink_server() override {
    stop();
    for (auto& a : accepted) close(a.second);
  }
  void on_accepted_socket(uint16_t listener_id, int handle, const sockaddr_in& remote) override {
    std::lock_guard<std::mutex> lock(m);
    if (accept_hook) {
      // Runs on the listener thread as the socket is handed over, before the group's next pass.
      accept_hook();
      accept_hook = nullptr;
    }
    accepted.emplace_back(listener_id, handle);
    last_remote = remote;
  }
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override {
    EXPECT_EQ(code, EV_LISTENER_STATE);
    EXPECT_EQ(cid, 0u);
    EXPECT_EQ(direction, 1);
    const std::optional<listener_notice> notice = listener_notice::parse(data);
    ASSERT_TRUE(notice);
    notes.push_back(notification{notice->bound ? 1u : 0u, notice->id, notice->port});
  }

  std::vector<notification> notifications() {
    process_events();
    return notes;
  }
  bool wait_notifications(size_t n, int timeout_ms = 5000) {
    return wait_until([&] { return notifications().size() >= n; }, timeout_ms);
  }
  size_t accepted_count(uint16_t listener_id) {
    std::lock_guard<std::mutex> lock(m);
    size_t n = 0;
    for (auto& a : accepted) n += a.first == listener_id;
    return n;
  }

  std::mutex m;
  std::vector<std::pair<uint16_t, int>> accepted;
  sockaddr_in last_remote{};
  std::vector<notification> notes;
  std::function<void()> accept_hook;
};

int bind_tcp(uint16_t port, bool listening) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = loopback_address(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && listen(fd, 5) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

// What a failed bind names as the holder of a port this test process listens on.
std::string held_by_this_process() {
  std::string name = file_bytes("/proc/self/comm");
  name = name.substr(0, name.find('\n'));
  return " (held by " + name + ", pid " + std::to_string(::getpid()) + ")";
}

// First of `n` consecutive TCP ports free now, below the system's ephemeral range.
uint16_t free_tcp_run(int n) {
  std::mt19937 rng(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    uint16_t base = static_cast<uint16_t>(20000 + rng() % 10000);
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
      int fd = bind_tcp(static_cast<uint16_t>(base + i), false);
      ok = fd >= 0;
      if (fd >= 0) close(fd);
    }
    if (ok) return base;
  }
  return 0;
}

// The listening descriptor of this process bound to `port`, or -1.
int find_listening_fd(uint16_t port) {
  DIR* d = opendir("/proc/self/fd");
  int found = -1;
  while (dirent* e = readdir(d)) {
    int fd = atoi(e->d_name);
    if (e->d_name[0] == '.' || fd == dirfd(d)) continue;
    int listening = 0;
    socklen_t length = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening && local_port(fd) == port) {
      found = fd;
    }
  }
  closedir(d);
  return found;
}

// Whether a fresh connection from 127.0.0.1 reaches the target (true) or is closed at once (false).
// The client socket is kept open in `keep` when handed over.
bool connection_handed_over(sink_server& target, uint16_t listener_id, uint16_t port, std::vector<int>& keep) {
  size_t before = target.accepted_count(listener_id);
  int fd = connect_loopback(port);
  if (fd < 0) return false;
  bool handed = false;
  bool decided = wait_until([&] {
    if (target.accepted_count(listener_id) > before) {
      handed = true;
      return true;
    }
    char c;
    ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN);
  });
  EXPECT_TRUE(decided);
  if (handed) {
    keep.push_back(fd);
  } else {
    close(fd);
  }
  return handed;
}

class listener_group_clock : public testing::Test {
 protected:
  void SetUp() override { clock_set_manual(1000000, 1700000000); }
  void TearDown() override {
    for (int fd : keep) close(fd);
    clock_set_real();
  }
  std::vector<int> keep;
};

TEST(tcp_listener_group, bind_now_returns_the_port_without_notification) {
  sink_server target;
  tcp_listener_group group(true);
  uint16_t port = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(port, 0);
  EXPECT_EQ(group.bound_port(0), port);
  // A second listener bound by the thread: once its notice arrives, the thread has run passes.
  EXPECT_EQ(group.add_listener(1, false, 0, 0, 0, &target, &target, loopback_ip()), 0);
  ASSERT_TRUE(target.wait_notifications(1));
  ASSERT_TRUE(group.run_passes(0, 3));
  auto notes = target.notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].kind, 1u);
  EXPECT_EQ(notes[0].listener, 1);
  EXPECT_EQ(notes[0].port, group.bound_port(1));
  EXPECT_NE(notes[0].port, 0);

  // Adding an existing id changes nothing and reports its port.
  EXPECT_EQ(group.add_listener(0, true, 1, 0, 0, nullptr, nullptr, 0), port);
  EXPECT_EQ(group.bound_port(0), port);
}

TEST(tcp_listener_group, accepted_sockets_reach_the_accept_target_with_the_listener_id) {
  sink_server target;
  tcp_listener_group group(true);
  uint16_t port = group.add_listener(7, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(port, 0);
  std::vector<int> keep;
  ASSERT_TRUE(connection_handed_over(target, 7, port, keep));
  std::lock_guard<std::mutex> lock(target.m);
  EXPECT_EQ(target.last_remote.sin_addr.s_addr, loopback_ip());
  EXPECT_EQ(ntohs(target.last_remote.sin_port), local_port(keep[0]));
  for (int fd : keep) close(fd);
}

// An accept target whose hand-over waits at a gate the test holds: as a server that takes a lock of its
// own for each connection, which another thread holds meanwhile.
class gated_server : public tcp_server {
 public:
  gated_server() : tcp_server(false) {}
  ~gated_server() override {
    open();
    stop();
    for (int fd : accepted) close(fd);
  }
  void on_accepted_socket(uint16_t, int handle, const sockaddr_in&) override {
    std::unique_lock<std::mutex> lock(m);
    ++calls_begun;
    changed.notify_all();
    changed.wait(lock, [&] { return !closed; });
    accepted.push_back(handle);
    ++calls_ended;
  }
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string&, uint64_t, int32_t, int32_t) override {}

  bool wait_for_call(int timeout_ms = 5000) {
    std::unique_lock<std::mutex> lock(m);
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return calls_begun > 0; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(m);
    closed = false;
    changed.notify_all();
  }
  int ended() {
    std::lock_guard<std::mutex> lock(m);
    return calls_ended;
  }

  std::mutex m;
  std::condition_variable changed;
  bool closed = true;
  int calls_begun = 0;
  int calls_ended = 0;
  std::vector<int> accepted;
};

// A hand-over waits for something the caller of the group holds (the control server's lock, say): the
// group's own calls still go through at once, since the target is called with the group's mutex let go.
TEST(tcp_listener_group, a_target_that_waits_holds_up_no_caller_of_the_group) {
  gated_server target;
  tcp_listener_group group(false);
  uint16_t port = group.add_listener(3, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(port, 0);
  int client = connect_loopback(port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(target.wait_for_call());

  auto calls = std::async(std::launch::async, [&] {
    uint16_t other = group.add_listener(4, true, 0, 0, 0, &target, &target, loopback_ip());
    bool moved = group.set_port(4, 0, loopback_ip());
    return other != 0 && moved && group.bound_port(3) == port && group.remove_listener(4);
  });
  const bool in_time = calls.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  target.open();
  ASSERT_TRUE(in_time) << "the group's calls waited for the target's hand-over";
  EXPECT_TRUE(calls.get());
  EXPECT_TRUE(wait_until([&] { return target.ended() == 1; }));
  close(client);
}

// Once remove_listener returns, its target may be freed: a hand-over under way to it is waited for.
TEST(tcp_listener_group, removing_a_listener_waits_for_its_hand_over_under_way) {
  auto target = std::make_unique<gated_server>();
  tcp_listener_group group(false);
  uint16_t port = group.add_listener(5, true, 0, 0, 0, target.get(), target.get(), loopback_ip());
  ASSERT_NE(port, 0);
  int client = connect_loopback(port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(target->wait_for_call());

  std::atomic<int> ended_at_return{-1};
  auto removal = std::async(std::launch::async, [&] {
    group.remove_listener(5);
    ended_at_return = target->ended();
  });
  // Not over while the hand-over is: what it returns to may free the target.
  EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  target->open();
  ASSERT_EQ(removal.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(ended_at_return.load(), 1) << "remove_listener returned during the hand-over";
  target.reset();
  EXPECT_EQ(group.bound_port(5), 0);
  close(client);
}

TEST(tcp_listener_group, busy_preferred_port_probes_the_range_from_its_first_port) {
  uint16_t base = free_tcp_run(6);
  ASSERT_NE(base, 0);
  // Preferred base+4 and range start base are taken: base+1 is bound, not base+5.
  int busy_preferred = bind_tcp(static_cast<uint16_t>(base + 4), true);
  int busy_first = bind_tcp(base, true);
  ASSERT_GE(busy_preferred, 0);
  ASSERT_GE(busy_first, 0);
  sink_server target;
  tcp_listener_group group(true);
  uint16_t port = group.add_listener(0, true, static_cast<uint16_t>(base + 4), base, static_cast<uint16_t>(base + 5),
                                     &target, &target, loopback_ip());
  EXPECT_EQ(port, base + 1);
  close(busy_preferred);
  close(busy_first);
}

TEST(tcp_listener_group, without_range_only_the_preferred_port_is_tried) {
  uint16_t base = free_tcp_run(2);
  ASSERT_NE(base, 0);
  int busy = bind_tcp(base, true);
  sink_server target;
  tcp_listener_group group(true);
  EXPECT_EQ(group.add_listener(0, true, base, 0, 0, &target, &target, loopback_ip()), 0);
  EXPECT_EQ(group.bound_port(0), 0);
  close(busy);
}

TEST(tcp_listener_group, free_preferred_port_is_reused_after_its_connections_closed) {
  // Address reuse: a port whose last connection sits in TIME_WAIT can be bound again at once.
  uint16_t base = free_tcp_run(1);
  ASSERT_NE(base, 0);
  sink_server target;
  {
    tcp_listener_group group(false);
    ASSERT_EQ(group.add_listener(0, true, base, 0, 0, &target, &target, loopback_ip()), base);
    std::vector<int> keep;
    ASSERT_TRUE(connection_handed_over(target, 0, base, keep));
    // The server side closes first, so its end goes to TIME_WAIT.
    {
      std::lock_guard<std::mutex> lock(target.m);
      for (auto& a : target.accepted) close(a.second);
      target.accepted.clear();
    }
    wait_for_eof(keep[0], 2000);
    close(keep[0]);
  }
  tcp_listener_group again(false);
  EXPECT_EQ(again.add_listener(0, true, base, 0, 0, &target, &target, loopback_ip()), base);
}

TEST_F(listener_group_clock, failed_bind_is_retried_every_5000_ms) {
  uint16_t base = free_tcp_run(1);
  ASSERT_NE(base, 0);
  int busy = bind_tcp(base, true);
  sink_server target;
  tcp_listener_group group(true);
  EXPECT_EQ(group.add_listener(3, false, base, 0, 0, &target, &target, loopback_ip()), 0);
  ASSERT_TRUE(target.wait_notifications(1));
  EXPECT_EQ(target.notifications()[0], (notification{0, 3, base}));

  clock_advance(4999);
  ASSERT_TRUE(group.run_passes(0, 3));
  EXPECT_EQ(target.notifications().size(), 1u);  // no attempt before the 5 s are over
  clock_advance(1);
  ASSERT_TRUE(target.wait_notifications(2));
  EXPECT_EQ(target.notifications()[1], (notification{0, 3, base}));  // still busy

  close(busy);
  clock_advance(5000);
  ASSERT_TRUE(target.wait_notifications(3));
  EXPECT_EQ(target.notifications()[2], (notification{1, 3, base}));
  EXPECT_EQ(group.bound_port(3), base);
}

// A port another program holds: each failed bind gives the system's reason, and a listener that names its
// settings gets one error line naming them, not another for each retry that fails alike.
TEST_F(listener_group_clock, a_port_held_elsewhere_is_logged_with_the_reason_and_the_settings_that_decide_it) {
  uint16_t base = free_tcp_run(3);
  ASSERT_NE(base, 0);
  std::vector<int> busy;
  for (int i = 0; i < 3; ++i) busy.push_back(bind_tcp(static_cast<uint16_t>(base + i), true));
  for (int fd : busy) ASSERT_GE(fd, 0);
  temp_folder logs;
  log_to_folder(logs.path(), LOG_MAIN | LOG_ERRORS);
  sink_server target;
  tcp_listener_group group(true);
  const std::string settings = "the main port (server_port in \"x.conf\")";
  const std::string p0 = std::to_string(base), p1 = std::to_string(base + 1), p2 = std::to_string(base + 2);
  EXPECT_EQ(group.add_listener(0, true, base, 0, 0, &target, &target, loopback_ip(), settings), 0);
  EXPECT_EQ(group.add_listener(1, true, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 1),
                               static_cast<uint16_t>(base + 2), &target, &target, loopback_ip(), "the probing port"),
            0);
  EXPECT_EQ(group.add_listener(2, true, static_cast<uint16_t>(base + 2), 0, 0, &target, &target, loopback_ip()), 0);
  // The retries of all three, every 5 s, fail alike.
  for (size_t round = 1; round <= 2; ++round) {
    clock_advance(tcp_listener_group::retry_ms);
    ASSERT_TRUE(target.wait_notifications(3 * round));
  }
  const std::string log = logged_text(logs.path());
  stop_logging_to_files();
  const auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Listener group: port binding failed (" + p0 + "): address already in use\n"), 3u) << log;
  // The line with the settings names what holds the port, here this test.
  EXPECT_EQ(count("Listener group: " + settings + " cannot be bound: port " + p0 +
                  " on 127.0.0.1: address already in use" + held_by_this_process() + "; tried again every 5 s\n"),
            1u)
      << log;
  EXPECT_EQ(
      count("Listener group: the probing port cannot be bound: port " + p1 + " on 127.0.0.1: address already in use" +
            held_by_this_process() + ", nor any port of " + p1 + "-" + p2 + "; tried again every 5 s\n"),
      1u)
      << log;
  // A listener that names no settings gets only its failed binds.
  EXPECT_EQ(count("Listener group: port binding failed (" + p2 + "): address already in use\n"), 6u) << log;
  EXPECT_EQ(count(" cannot be bound: "), 2u) << log;
  for (int fd : busy) close(fd);
}

// Finding a port's holder walks every process's descriptors: it is looked up for a reason that is logged,
// not again for each retry that fails alike, and again once the reason changes.
TEST_F(listener_group_clock, the_holder_of_a_busy_port_is_looked_up_only_for_a_reason_it_logs) {
  uint16_t base = free_tcp_run(2);
  ASSERT_NE(base, 0);
  int busy = bind_tcp(base, true);
  ASSERT_GE(busy, 0);
  std::mutex looked_mutex;
  std::vector<uint16_t> looked;
  const auto lookups = [&] {
    std::lock_guard<std::mutex> lock(looked_mutex);
    return looked;
  };
  sink_server target;
  tcp_listener_group group(true, [&](uint16_t port) {
    std::lock_guard<std::mutex> lock(looked_mutex);
    looked.push_back(port);
    return std::string(" (held by the fake)");
  });
  EXPECT_EQ(group.add_listener(0, true, base, 0, 0, &target, &target, loopback_ip(), "the web port"), 0);
  EXPECT_EQ(lookups(), std::vector<uint16_t>{base});
  EXPECT_EQ(group.unbound_reason(0),
            "port " + std::to_string(base) + " on 127.0.0.1: address already in use (held by the fake)");
  // A listener without settings logs no reason, so it looks nobody up.
  EXPECT_EQ(group.add_listener(1, true, base, 0, 0, &target, &target, loopback_ip()), 0);
  for (size_t round = 1; round <= 2; ++round) {
    clock_advance(tcp_listener_group::retry_ms);
    ASSERT_TRUE(target.wait_notifications(2 * round));
  }
  EXPECT_EQ(lookups(), std::vector<uint16_t>{base});
  EXPECT_NE(group.unbound_reason(0).find("(held by the fake)"), std::string::npos);

  // Another port is another reason: its holder is looked up, once.
  const uint16_t next = static_cast<uint16_t>(base + 1);
  int busy_next = bind_tcp(next, true);
  ASSERT_GE(busy_next, 0);
  ASSERT_TRUE(group.set_port(0, next, loopback_ip()));
  ASSERT_TRUE(target.wait_notifications(5));
  clock_advance(tcp_listener_group::retry_ms);
  ASSERT_TRUE(target.wait_notifications(7));
  EXPECT_EQ(lookups(), (std::vector<uint16_t>{base, next}));
  EXPECT_EQ(group.unbound_reason(0),
            "port " + std::to_string(next) + " on 127.0.0.1: address already in use (held by the fake)");
  close(busy);
  close(busy_next);
}

TEST_F(listener_group_clock, lost_listening_socket_is_reported_and_rebound) {
  sink_server target;
  tcp_listener_group group(true);
  uint16_t port = group.add_listener(2, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(port, 0);
  int fd = find_listening_fd(port);
  ASSERT_GE(fd, 0);
  // Put a failed socket (a refused connect, error pending) in the listener's place.
  uint16_t closed_port = 0;
  int l = listen_loopback(closed_port);
  close(l);
  int broken = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in a = loopback_address(closed_port);
  connect(broken, reinterpret_cast<sockaddr*>(&a), sizeof a);
  pollfd p{broken, POLLOUT, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  ASSERT_NE(p.revents & POLLERR, 0);
  {
    std::lock_guard<std::mutex> lock(target.m);
    target.accept_hook = [&] { dup2(broken, fd); };
  }
  int trigger = connect_loopback(port);
  ASSERT_GE(trigger, 0);
  keep.push_back(trigger);

  ASSERT_TRUE(target.wait_notifications(1));
  close(broken);
  EXPECT_EQ(target.notifications()[0], (notification{0, 2, port}));
  EXPECT_EQ(group.bound_port(2), 0);
  clock_advance(5000);
  ASSERT_TRUE(target.wait_notifications(2));
  auto rebound = target.notifications()[1];
  EXPECT_EQ(rebound.kind, 1u);
  EXPECT_EQ(rebound.listener, 2);
  EXPECT_NE(group.bound_port(2), 0);
  EXPECT_TRUE(connection_handed_over(target, 2, group.bound_port(2), keep));
}

TEST(tcp_listener_group, set_port_rebinds_only_on_a_change) {
  uint16_t base = free_tcp_run(2);
  ASSERT_NE(base, 0);
  sink_server target;
  tcp_listener_group group(false);
  ASSERT_EQ(group.add_listener(0, true, base, 0, 0, &target, &target, loopback_ip()), base);
  EXPECT_TRUE(group.set_port(0, base, loopback_ip()));
  ASSERT_TRUE(group.run_passes(0, 3));
  EXPECT_TRUE(target.notifications().empty());
  EXPECT_EQ(group.bound_port(0), base);
  EXPECT_TRUE(listening_in_this_process(base));

  EXPECT_TRUE(group.set_port(0, static_cast<uint16_t>(base + 1), loopback_ip()));
  ASSERT_TRUE(target.wait_notifications(1));
  EXPECT_EQ(target.notifications()[0], (notification{1, 0, static_cast<uint16_t>(base + 1)}));
  EXPECT_EQ(group.bound_port(0), base + 1);
  EXPECT_FALSE(listening_in_this_process(base));  // the old port is closed

  EXPECT_FALSE(group.set_port(9, base, 0));
  EXPECT_FALSE(group.set_port_range(9, 1, 2));
  EXPECT_TRUE(group.set_port_range(0, 1, 2));
  EXPECT_FALSE(group.remove_listener(9));
}

TEST_F(listener_group_clock, eleventh_connection_in_10_s_blocks_the_address) {
  sink_server target;
  tcp_listener_group group(true);
  uint16_t port = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(port, 0);

  // A window is fixed: 5 connections, then the window ends and counting starts again.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(connection_handed_over(target, 0, port, keep)) << i;
  clock_advance(10000);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(connection_handed_over(target, 0, port, keep)) << i;
  clock_advance(9999);
  EXPECT_FALSE(connection_handed_over(target, 0, port, keep));  // the 11th inside the window
  EXPECT_EQ(target.accepted_count(0), 15u);

  // Blocked for 300 s from the refusal that started it, however often the address tries meanwhile.
  for (int second = 10; second < 300; second += 10) {
    clock_advance(10000);
    EXPECT_FALSE(connection_handed_over(target, 0, port, keep)) << second;
  }
  EXPECT_EQ(group.antiflood_entries(0), 1u);
  clock_advance(10001);  // 300 s + 1 ms: the block is over
  EXPECT_TRUE(connection_handed_over(target, 0, port, keep));
  EXPECT_EQ(target.accepted_count(0), 16u);
  // The counting starts afresh: ten more within the window pass, the eleventh blocks again.
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(connection_handed_over(target, 0, port, keep)) << i;
  EXPECT_FALSE(connection_handed_over(target, 0, port, keep));
}

// Lowers the process's descriptor limit to the descriptors open now, so that no new one can be made,
// until the scope ends.
class descriptors_exhausted {
 public:
  descriptors_exhausted() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int probe = dup(0);  // the lowest free number: every one below it is in use
    close(probe);
    rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(probe);
    setrlimit(RLIMIT_NOFILE, &low);
  }
  ~descriptors_exhausted() { setrlimit(RLIMIT_NOFILE, &saved_); }
  descriptors_exhausted(const descriptors_exhausted&) = delete;
  descriptors_exhausted& operator=(const descriptors_exhausted&) = delete;

 private:
  rlimit saved_{};
};

TEST_F(listener_group_clock, out_of_descriptors_the_listener_rests_instead_of_spinning) {
  sink_server target;
  tcp_listener_group group(false);
  uint16_t port = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(port, 0);
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  sockaddr_in address = loopback_address(port);
  {
    descriptors_exhausted full;
    // The connection waits in the backlog: the listener is readable, but accept() has no descriptor.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(wait_until([&] { return group.failed_accepts(0) >= 1; }));
    // With the clock standing still the listener rests: no second try, however long the thread runs.
    for (int pass = 0; pass < 50; ++pass) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(group.failed_accepts(0), 1u);
    clock_advance(tcp_listener_group::descriptor_backoff_ms);
    ASSERT_TRUE(wait_until([&] { return group.failed_accepts(0) >= 2; }));
    EXPECT_EQ(target.accepted_count(0), 0u);
  }
  // Descriptors again: the waiting connection is taken once the rest is over.
  clock_advance(tcp_listener_group::descriptor_backoff_ms);
  EXPECT_TRUE(wait_until([&] { return target.accepted_count(0) == 1; }));
  EXPECT_EQ(group.failed_accepts(0), 2u);
  close(client);
}

TEST_F(listener_group_clock, flood_tables_are_per_listener_and_survive_re_adding) {
  sink_server target;
  tcp_listener_group group(true);
  uint16_t first = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  uint16_t second = group.add_listener(1, true, 0, 0, 0, &target, &target, loopback_ip());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(connection_handed_over(target, 0, first, keep));
  EXPECT_FALSE(connection_handed_over(target, 0, first, keep));
  // The same address is still welcome at the other listener.
  EXPECT_TRUE(connection_handed_over(target, 1, second, keep));

  // A removed and re-added listener keeps its old flood entries until they are purged.
  EXPECT_TRUE(group.remove_listener(0));
  EXPECT_EQ(group.bound_port(0), 0);
  uint16_t again = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(again, 0);
  EXPECT_FALSE(connection_handed_over(target, 0, again, keep));
}

TEST_F(listener_group_clock, purge_forgets_quiet_addresses_every_60_s) {
  sink_server target;
  tcp_listener_group group(true);
  uint16_t port = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_TRUE(connection_handed_over(target, 0, port, keep));
  EXPECT_EQ(group.antiflood_entries(0), 1u);
  // The first pass purged at once; the next purge is due 60 s later, when the window has long ended.
  clock_advance(60001);
  ASSERT_TRUE(wait_until([&] { return group.antiflood_entries(0) == 0; }));
}

// A few curl checks and a browser, a script of plctl commands, or the owner's own idle consoles and logins
// can meet the block: the guides say when, in words that must stay true to the limits.
TEST(tcp_listener_group, the_guides_state_the_flood_block_the_listeners_apply) {
  static_assert(tcp_listener_group::antiflood_limit == 10);
  static_assert(tcp_listener_group::antiflood_window_ms == 10000);
  static_assert(tcp_listener_group::antiflood_block_ms == 5 * 60000);
  const struct {
    const char* guide;
    const char* words;
  } rows[] = {
      {"web_admin.md", "refuses an address that opens more than ten connections within ten seconds, for five minutes"},
      {"plctl.md", "the server refuses an address's eleventh connection within 10 s for five minutes"},
      // The places kept for the owner's addresses must not read as if they lifted it.
      {"configuration.md",
       "The places kept above do not lift the listeners' flood rule, which holds for every address, listed, "
       "remembered or 127.0.0.1 alike: an address that opens an 11th connection to the main port within 10 s of its "
       "first is refused there for 5 minutes"},
  };
  for (const auto& r : rows) {
    std::string text = file_bytes(source_root() + "/docs/" + r.guide);
    std::replace(text.begin(), text.end(), '\n', ' ');
    // Folded lines and list indents read as one space.
    for (size_t at = text.find("  "); at != std::string::npos; at = text.find("  ", at)) text.erase(at, 1);
    EXPECT_NE(text.find(r.words), std::string::npos) << r.guide;
  }
}

TEST(tcp_listener_group, without_flood_protection_every_connection_is_taken) {
  sink_server target;
  tcp_listener_group group(false);
  uint16_t port = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  std::vector<int> keep;
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(connection_handed_over(target, 0, port, keep)) << i;
  EXPECT_EQ(group.antiflood_entries(0), 0u);
  for (int fd : keep) close(fd);
}

// Starts `n` non-blocking connects to the port at once, without waiting for any; false when a socket
// could not be made.
bool start_connects(uint16_t port, size_t n, std::vector<int>& clients) {
  sockaddr_in a = loopback_address(port);
  for (size_t i = 0; i < n; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    clients.push_back(fd);
  }
  return true;
}

TEST(tcp_listener_group, burst_of_clients_connecting_at_once_is_all_handed_over) {
  ASSERT_GE(raise_fd_limit(4096), 1200u);
  sink_server target;
  tcp_listener_group group(false);
  uint16_t port = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(port, 0);
  // Every connect is started before any is accepted: the backlog holds them until the thread takes them.
  const size_t n = 500;
  std::vector<int> clients;
  ASSERT_TRUE(start_connects(port, n, clients));
  EXPECT_TRUE(wait_until([&] { return target.accepted_count(0) == n; }, 10000)) << target.accepted_count(0);
  for (int fd : clients) close(fd);
}

// Registers every accepted socket as a connection, as the servers of the process do.
class registering_server : public tcp_server {
 public:
  registering_server() : tcp_server(false) { stats_.next_cid(); }
  ~registering_server() override { stop(); }
  void on_accepted_socket(uint16_t, int handle, const sockaddr_in& remote) override {
    IncomingConnection(std::make_unique<quiet_connection>(handle, &stats_, remote));
  }
  bool accept_connection(tcp_connection_proto*) override { return true; }
  void on_timer() override {}
  void on_event(std::string&, uint64_t, int32_t, int32_t) override {}
  // The socket handles of the registered connections.
  std::vector<int> handles() {
    auto lock = lock_connections();
    std::vector<int> found;
    for (auto& [cid, c] : connections) found.push_back(c->socket->handle());
    return found;
  }

 private:
  traffic_stats stats_;
};

// The setup of the socket a listener group of its own registers for one loopback connection.
void registered_setup(socket_setup& out) {
  registering_server target;
  tcp_listener_group group(false);
  uint16_t port = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(port, 0);
  int client = connect_loopback(port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(wait_until([&] { return target.handles().size() == 1; }));
  out = setup_of(target.handles()[0]);
  close(client);
}

TEST(tcp_listener_group, a_registered_connection_has_the_connection_buffer_sizes_and_does_not_block) {
  const socket_setup wanted = accepted_setup();
  // A fresh socket's own sizes differ, or this would prove nothing.
  int fresh = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_NE(setup_of(fresh), wanted);
  close(fresh);
  socket_setup registered;
  ASSERT_NO_FATAL_FAILURE(registered_setup(registered));
  EXPECT_EQ(registered, wanted);
}

// Loopback's segments are as large as its MTU allows (just under 64 KiB). A send buffer that holds only
// one of them has the peer acknowledge each after its delayed-ACK timer: a long answer stalls ~40 ms per
// segment.
TEST(tcp_listener_group, an_accepted_socket_can_have_two_full_loopback_segments_in_flight) {
  constexpr int loopback_segment = 65536;
  const int most = setup_with_buffers(loopback_segment, 2 * loopback_segment).send_buffer;
  if (most < 2 * loopback_segment) {
    GTEST_SKIP() << "this machine caps send buffers at " << most << " bytes (net.core.wmem_max)";
  }
  socket_setup registered;
  ASSERT_NO_FATAL_FAILURE(registered_setup(registered));
  EXPECT_GE(registered.send_buffer, 2 * loopback_segment);
}

// Counts the page faults of the listener thread while it registers connections.
class fault_counting_server : public registering_server {
 public:
  void on_accepted_socket(uint16_t id, int handle, const sockaddr_in& remote) override {
    if (accepted_ == 0) first_faults_ = thread_faults();
    registering_server::on_accepted_socket(id, handle, remote);
    last_faults_ = thread_faults();
    accepted_.fetch_add(1);
  }
  size_t accepted() const { return accepted_.load(); }
  long faults() const { return last_faults_ - first_faults_; }

 private:
  static long thread_faults() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_minflt;
  }
  std::atomic<size_t> accepted_{0};
  long first_faults_ = 0;  // listener thread only, read once accepted_ says it is done
  long last_faults_ = 0;
};

TEST(tcp_listener_group, first_burst_after_the_start_finds_its_heap_pages_faulted_in) {
  // A sanitizer build has an allocator of its own, which neither the C library's figures nor its arenas
  // describe: the warming is still done, but the pages it faults are not the ones the records take.
  {
    constexpr size_t probe = 64 * 1024;
    const size_t before = mallinfo2().uordblks;
    void* p = std::malloc(probe);
    static_cast<volatile char*>(p)[0] = 1;  // used, so the pair is not optimised away
    const bool c_library_heap = mallinfo2().uordblks >= before + probe;
    std::free(p);
    if (!c_library_heap) GTEST_SKIP() << "the heap is not the C library's";
  }
  ASSERT_GE(raise_fd_limit(4096), 2100u);
  fault_counting_server target;
  tcp_listener_group group(false);
  uint16_t port = group.add_listener(0, true, 0, 0, 0, &target, &target, loopback_ip());
  ASSERT_NE(port, 0);
  // A fresh thread's heap grows a page per few connections, each page a fault, unless it was warmed.
  const size_t n = 1000;
  std::vector<int> clients;
  ASSERT_TRUE(start_connects(port, n, clients));
  ASSERT_TRUE(wait_until([&] { return target.accepted() == n; }, 10000)) << target.accepted();
  EXPECT_LT(target.faults(), 16) << "pages faulted in while registering " << n << " connections";
  for (int fd : clients) close(fd);
}

TEST(tcp_listener_group, base_server_closes_sockets_it_does_not_take) {
  // A target that does not override the hand-over must not leak the descriptor.
  class plain_server : public tcp_server {
   public:
    plain_server() : tcp_server(false) {}
    ~plain_server() override { stop(); }
    bool accept_connection(tcp_connection_proto*) override { return true; }
    void on_timer() override {}
    void on_event(std::string&, uint64_t, int32_t, int32_t) override {}
  } plain;
  tcp_listener_group group(false);
  uint16_t port = group.add_listener(0, true, 0, 0, 0, nullptr, &plain, loopback_ip());
  int fd = connect_loopback(port);
  EXPECT_TRUE(wait_for_eof(fd, 2000));
  close(fd);
}

}  // namespace

}  // namespace pls
