#include "server/console_link/ipc_interface.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/packet.h"
#include "engine/stream_framer.h"
#include "platform/ipc_name.h"
#include "platform/testutil.h"
#include "server/console_link/link_packets.h"
#include "server/console_link/link_signal.h"
#include "server/console_link/link_testutil.h"
#include "server/console_link/shared_memory.h"

namespace pls {

namespace {

constexpr int32_t worker = ipc_interface::work_thread_index;
using events = std::vector<std::string>;

// The console end tells its client the link is down and then deletes it: waits for the second half.
bool link_gone(ipc_interface& console) {
  for (int i = 0; i < 400 && console.link_exists(); ++i) console.wait_passes(worker, 1);
  return !console.link_exists();
}

// One end of the channel played by the test itself: it writes link packets and reads what the link wrote.
class hand_end : public pls_connection_proto {
 public:
  explicit hand_end(bool is_server) : channel_(is_server, false) {
    ok = channel_.initialize() && channel_.create(shared_memory::link_buffer_size) == 0;
    framer_.set_payload_limit(ipc_interface::largest_frame_payload);
  }
  // Writes one link packet; the link's thread may hold the buffer for a moment, as a real end would see.
  // `wake` false: as a keep-alive is written, leaving the link's thread asleep.
  void send(uint32_t id, bool wake = true) {
    std::string r = make_link_record(packet(id));
    int32_t rc = shared_memory::busy;
    for (int i = 0; i < 10000 && rc == shared_memory::busy; ++i) {
      rc = channel_.write_records(r.data(), r.size(), wake);
      if (rc == shared_memory::busy) sleep_ms(1);
    }
    ASSERT_EQ(rc, static_cast<int32_t>(r.size()));
  }
  // The ids of the packets the link has written since the last call.
  std::vector<uint32_t> received() {
    std::vector<unsigned char> dest(shared_memory::link_buffer_size);
    int32_t rc = channel_.read_records(dest.data(), dest.size());
    last_read = rc;
    if (rc > 0) framer_.feed(dest.data(), static_cast<size_t>(rc));
    if (rc > 0) total_read += static_cast<size_t>(rc);
    std::vector<uint32_t> out;
    out.swap(ids_);
    return out;
  }
  // Lets `link` run until the packet `id` shows up here; false when it never does.
  bool wait_for(ipc_interface& link, uint32_t id) {
    for (int i = 0; i < 400; ++i) {
      link.wait_passes(worker, 1);
      for (uint32_t got : received()) {
        if (got == id) return true;
      }
    }
    return false;
  }
  void on_message(packet& message) override { ids_.push_back(message.id); }
  // The wake-up word this end would sleep on: it changes each time the link wakes this end.
  uint32_t wakes() { return link_signal_value(channel_.incoming_signal()); }

  bool ok = false;
  int32_t last_read = 0;
  size_t total_read = 0;

 private:
  shared_memory channel_;
  stream_framer framer_{this, link_frame_marker, link_frame_marker_length, link_frame_mode};
  std::vector<uint32_t> ids_;
};

class LocalLink : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_set_manual(100000);
    server_.attach_control_server(&control_);
    ASSERT_EQ(server_.init(), 0);
    ASSERT_TRUE(server_.start_thread());
  }
  void TearDown() override {
    server_.stop();
    clock_set_real();
  }

  // Lets both ends run a few steps; with the clock held, nothing times out meanwhile.
  static void settle(ipc_interface& a, ipc_interface& b) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(a.wait_passes(worker, 2));
      ASSERT_TRUE(b.wait_passes(worker, 2));
    }
  }

  // A hand-played console brings the server's link up.
  void hand_console_up(hand_end& console) {
    ASSERT_TRUE(console.ok);
    console.send(LINK_HELLO);
    ASSERT_TRUE(console.wait_for(server_, LINK_HELLO_REPLY));
    size_t before = control_.events().size();
    console.send(LINK_HELLO_CONFIRM);
    ASSERT_TRUE(control_.wait_events(before + 1));
    ASSERT_EQ(control_.events().back(), "opened");
  }

  scoped_ipc_namespace ns_;
  recording_link_peer control_;
  ipc_interface server_{false};
};

TEST_F(LocalLink, console_end_opens_the_link_and_messages_pass_both_ways_in_order) {
  test_console_end end;
  auto& [client, console] = end;
  EXPECT_FALSE(console.send_data("early"));  // no link yet
  ASSERT_TRUE(console.open_link());
  EXPECT_FALSE(console.open_link());  // one link at a time
  ASSERT_TRUE(control_.wait_events(1));
  ASSERT_TRUE(client.wait_events(1));
  EXPECT_EQ(control_.events(), events{"opened"});
  EXPECT_EQ(client.events(), events{"up"});
  EXPECT_TRUE(server_.link_up());
  EXPECT_EQ(server_.init(), 1);

  // Two messages between two steps: two records, two calls, in order.
  ASSERT_TRUE(console.send_data(local_console_hello()));
  ASSERT_TRUE(console.send_data("second"));
  ASSERT_TRUE(control_.wait_events(3));
  EXPECT_EQ(control_.events(), (events{"opened", "message:" + local_console_hello(), "message:second"}));
  ASSERT_TRUE(server_.send_data("reply"));
  ASSERT_TRUE(client.wait_events(2));
  EXPECT_EQ(client.events().back(), "message:reply");

  // A second console finds the console marker taken.
  ipc_interface other(false);
  other.attach_client_handler(&client);
  EXPECT_FALSE(other.open_link());
}

TEST_F(LocalLink, server_answers_hello_goes_up_on_confirm_and_ignores_a_hello_while_up) {
  hand_end console(false);
  ASSERT_TRUE(console.ok);
  console.send(LINK_PING);  // not up: no answer, no session
  console.send(LINK_HELLO_REPLY);
  console.send(LINK_HELLO);
  ASSERT_TRUE(console.wait_for(server_, LINK_HELLO_REPLY));
  EXPECT_TRUE(control_.events().empty());
  console.send(LINK_HELLO_CONFIRM);
  ASSERT_TRUE(control_.wait_events(1));
  EXPECT_EQ(control_.events(), events{"opened"});

  console.send(LINK_HELLO);
  console.send(LINK_PING);
  ASSERT_TRUE(console.wait_for(server_, LINK_PONG));
  for (int i = 0; i < 10; ++i) {
    server_.wait_passes(worker, 1);
    auto ids = console.received();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), LINK_HELLO_REPLY), 0);
  }
}

// Keep-alives wake neither end (each reads them at its own step); messages wake the other end at once.
TEST_F(LocalLink, a_pong_leaves_the_console_asleep_and_a_message_wakes_it) {
  hand_end console(false);
  hand_console_up(console);
  const uint32_t asleep = console.wakes();
  for (int i = 0; i < 3; ++i) {
    console.send(LINK_PING);
    ASSERT_TRUE(console.wait_for(server_, LINK_PONG));
  }
  EXPECT_EQ(console.wakes(), asleep);
  ASSERT_TRUE(server_.send_data("news"));
  ASSERT_TRUE(console.wait_for(server_, LINK_DATA));
  EXPECT_NE(console.wakes(), asleep);
}

TEST_F(LocalLink, a_ping_leaves_the_server_asleep_and_a_message_wakes_it) {
  server_.stop();
  hand_end server(true);
  ASSERT_TRUE(server.ok);
  test_console_end end;
  auto& [client, console] = end;
  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(server.wait_for(console, LINK_HELLO));
  server.send(LINK_HELLO_REPLY);
  ASSERT_TRUE(client.wait_events(1));
  ASSERT_TRUE(server.wait_for(console, LINK_HELLO_CONFIRM));
  const uint32_t asleep = server.wakes();
  for (int i = 0; i < 3; ++i) {
    clock_advance(ipc_interface::ping_period_ms);
    ASSERT_TRUE(server.wait_for(console, LINK_PING));
  }
  EXPECT_EQ(server.wakes(), asleep);
  ASSERT_TRUE(console.send_data("news"));
  ASSERT_TRUE(server.wait_for(console, LINK_DATA));
  EXPECT_NE(server.wakes(), asleep);
}

TEST_F(LocalLink, a_silent_console_is_dropped_after_the_limit_and_not_before) {
  hand_end console(false);
  hand_console_up(console);
  // The confirm was handled at the held time; the limit counts from there.
  clock_advance(ipc_interface::silence_limit_ms);
  ASSERT_TRUE(server_.wait_passes(worker, 5));
  EXPECT_EQ(control_.events(), events{"opened"});
  clock_advance(1);
  ASSERT_TRUE(control_.wait_events(2));
  EXPECT_EQ(control_.events(), (events{"opened", "closed"}));
  EXPECT_FALSE(server_.link_up());
  // The server keeps its channel for the next console.
  hand_console_up(console);
}

TEST_F(LocalLink, server_bye_takes_the_link_down_first_and_is_written_after) {
  hand_end console(false);
  hand_console_up(console);
  EXPECT_TRUE(server_.close_link());
  ASSERT_TRUE(control_.wait_events(2));
  EXPECT_EQ(control_.events().back(), "closed");
  ASSERT_TRUE(console.wait_for(server_, LINK_BYE));
  EXPECT_FALSE(server_.close_link());
  EXPECT_FALSE(server_.send_data("late"));
}

TEST_F(LocalLink, console_end_goes_on_the_server_bye_and_its_own_bye_reaches_the_server) {
  test_console_end end;
  auto& [client, console] = end;

  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(client.wait_events(1));
  ASSERT_TRUE(control_.wait_events(1));  // the console is up first, the server a step later
  ASSERT_TRUE(server_.close_link());
  ASSERT_TRUE(client.wait_events(2));
  EXPECT_EQ(client.events(), (events{"up", "down"}));
  EXPECT_TRUE(link_gone(console));

  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(client.wait_events(3));
  ASSERT_TRUE(control_.wait_events(3));  // opened, closed, opened
  EXPECT_TRUE(console.close_link());
  ASSERT_TRUE(control_.wait_events(4));
  EXPECT_EQ(control_.events(), (events{"opened", "closed", "opened", "closed"}));
  ASSERT_TRUE(client.wait_events(4));
  EXPECT_EQ(client.events().back(), "down");
  EXPECT_TRUE(link_gone(console));
}

TEST_F(LocalLink, a_stopping_server_writes_what_it_sent_and_then_its_bye) {
  hand_end console(false);
  hand_console_up(console);
  ASSERT_TRUE(server_.send_data("last words"));
  server_.stop();
  EXPECT_EQ(console.received(), (std::vector<uint32_t>{LINK_DATA, LINK_BYE}));
  EXPECT_EQ(control_.events(), events{"opened"});  // a stop tells its own side nothing
}

TEST_F(LocalLink, a_console_learns_of_a_stopped_server_from_its_bye_before_any_silence_limit) {
  test_console_end end;
  auto& [client, console] = end;
  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(control_.wait_events(1));
  ASSERT_TRUE(client.wait_events(1));
  // The clock stands still: only a bye can take the console's link down.
  server_.stop();
  ASSERT_TRUE(client.wait_events(2));
  EXPECT_EQ(client.events(), (events{"up", "down"}));
  EXPECT_TRUE(link_gone(console));
}

TEST_F(LocalLink, pings_keep_the_link_up_until_the_console_stops_without_a_word) {
  test_console_end end;
  auto& [client, console] = end;
  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(control_.wait_events(1));
  ASSERT_TRUE(client.wait_events(1));
  for (int i = 0; i < 8; ++i) {  // eight seconds of pings and pongs
    clock_advance(ipc_interface::ping_period_ms);
    settle(console, server_);
  }
  EXPECT_EQ(control_.events(), events{"opened"});
  EXPECT_EQ(client.events(), events{"up"});

  console.stop();  // no bye, no more pings
  clock_advance(ipc_interface::silence_limit_ms + ipc_interface::ping_period_ms);
  ASSERT_TRUE(control_.wait_events(2));
  EXPECT_EQ(control_.events().back(), "closed");
}

TEST_F(LocalLink, console_end_gives_up_on_a_server_that_never_answers) {
  server_.stop();
  hand_end server(true);
  ASSERT_TRUE(server.ok);
  test_console_end end;
  auto& [client, console] = end;
  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(server.wait_for(console, LINK_HELLO));
  clock_advance(ipc_interface::silence_limit_ms + 1);
  ASSERT_TRUE(client.wait_events(1));
  EXPECT_EQ(client.events(), events{"silent"});
  EXPECT_TRUE(link_gone(console));
  EXPECT_TRUE(console.open_link());  // and may try again
}

// The largest message is three times a channel buffer: it crosses in several records and arrives whole.
TEST_F(LocalLink, the_largest_message_is_sent_and_one_byte_more_is_refused_with_a_log_line) {
  temp_folder logs;
  log_to_folder(logs.path(), LOG_ERRORS);
  hand_end console(false);
  hand_console_up(console);
  EXPECT_TRUE(server_.send_data(std::string(ipc_interface::refused_message_size - 1, 'm')));
  EXPECT_FALSE(server_.send_data(std::string(ipc_interface::refused_message_size, 'm')));
  EXPECT_NE(logged_text(logs.path()).find("ipc_interface::send_data() error - trying to overflow buffer size"),
            std::string::npos);
  stop_logging_to_files();
  ASSERT_GT(ipc_interface::largest_message, 3u * shared_memory::link_buffer_size);
  EXPECT_TRUE(console.wait_for(server_, LINK_DATA));
  EXPECT_GE(console.total_read, ipc_interface::largest_message);
}

// Snapshots of a long ban list or of a server with many rooms run to megabytes: whatever the sender takes
// reaches the other end whole, in both directions.
TEST_F(LocalLink, messages_of_megabytes_up_to_the_largest_the_sender_takes_arrive_whole) {
  test_console_end end;
  auto& [client, console] = end;
  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(control_.wait_events(1));
  ASSERT_TRUE(client.wait_events(1));
  const size_t sizes[] = {3 * 1024 * 1024, stream_framer::max_payload + 1, ipc_interface::refused_message_size - 1};
  // Megabytes pass through the buffer a block per step: a loaded or instrumented build takes many seconds.
  constexpr uint32_t transfer_bound_ms = 120000;
  size_t seen = 1;
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string message = pattern_bytes(static_cast<uint32_t>(size), 0, size);
    ASSERT_TRUE(server_.send_data(message));
    ASSERT_TRUE(client.wait_events(++seen, transfer_bound_ms));
    EXPECT_TRUE(client.events().back() == "message:" + message);
    ASSERT_TRUE(console.send_data(message));
    ASSERT_TRUE(control_.wait_events(seen, transfer_bound_ms));
    EXPECT_TRUE(control_.events().back() == "message:" + message);
  }
  EXPECT_EQ(client.events().size(), seen) << "the link stayed up";
}

TEST_F(LocalLink, init_refuses_a_console_end_and_a_second_server) {
  ipc_interface console(false);
  EXPECT_EQ(console.init(), -1);
  recording_link_peer other_control;
  ipc_interface second(false);
  second.attach_control_server(&other_control);
  EXPECT_EQ(second.init(), 2);
  EXPECT_FALSE(second.open_link());
}

TEST(LocalLinkOwners, a_buffer_another_account_could_open_makes_the_server_refuse_the_link_logged_once) {
  scoped_ipc_namespace ns;
  temp_folder logs;
  log_to_folder(logs.path(), LOG_ERRORS);
  const std::string object = ipc_object_path("PlsLocalCS");
  ASSERT_TRUE(plant_ipc_object("PlsLocalCS", 0666, shared_memory::link_buffer_size));
  recording_link_peer control;
  // The main server tries again every few seconds; the reason is logged the first time only.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ipc_interface server(false);
    server.attach_control_server(&control);
    EXPECT_EQ(server.init(), -1);
    EXPECT_FALSE(server.link_exists());
  }
  const std::string log = logged_text(logs.path());
  const std::string line = "IPC: a shared object of the local console link is refused: '" + object + "' has mode 0666";
  const size_t first = log.find(line);
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log;
  // A console finds no link to open.
  test_console_end end;
  EXPECT_FALSE(end.link.open_link());

  // Once the object is gone, the next attempt makes the link.
  ASSERT_TRUE(ipc_object_remove("PlsLocalCS"));
  ipc_interface server(false);
  server.attach_control_server(&control);
  EXPECT_EQ(server.init(), 0);
  stop_logging_to_files();
}

// --- the other end in a process of its own ---

TEST_F(LocalLink, console_process_says_hello_and_its_kill_takes_the_link_down_for_the_next_console) {
  link_peer_process first("console");
  ASSERT_TRUE(control_.wait_events(2));
  EXPECT_EQ(control_.events(), (events{"opened", "message:" + local_console_hello()}));
  for (const auto& name : ns_.objects()) {
    struct stat st = {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(ns_.objects().size(), 6u);

  first.kill_hard();
  ASSERT_TRUE(server_.wait_passes(worker, 5));
  EXPECT_EQ(control_.events().size(), 2u);
  clock_advance(ipc_interface::silence_limit_ms + 1);
  ASSERT_TRUE(control_.wait_events(3));
  EXPECT_EQ(control_.events().back(), "closed");

  link_peer_process second("console");
  ASSERT_TRUE(control_.wait_events(5));
  EXPECT_EQ(control_.events()[3], "opened");
  EXPECT_EQ(control_.events()[4], "message:" + local_console_hello());
}

TEST_F(LocalLink, a_killed_server_process_leaves_nothing_that_stops_the_restart) {
  server_.stop();
  test_console_end end;
  auto& [client, console] = end;

  link_peer_process first("server");
  ASSERT_EQ(first.wait_line("init"), "init 0");
  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(client.wait_events(1));
  EXPECT_EQ(first.wait_line("opened"), "opened");
  ASSERT_TRUE(console.send_data("to the first"));
  EXPECT_EQ(first.wait_line("message"), "message " + to_hex("to the first"));

  first.kill_hard();
  clock_advance(ipc_interface::silence_limit_ms + 1);
  ASSERT_TRUE(client.wait_events(2));
  EXPECT_EQ(client.events().back(), "silent");
  ASSERT_TRUE(link_gone(console));

  link_peer_process second("server");
  ASSERT_EQ(second.wait_line("init"), "init 0");
  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(client.wait_events(3));
  EXPECT_EQ(client.events().back(), "up");
  EXPECT_EQ(second.wait_line("opened"), "opened");
  ASSERT_TRUE(console.send_data("to the second"));
  EXPECT_EQ(second.wait_line("message"), "message " + to_hex("to the second"));
}

}  // namespace

}  // namespace pls

namespace pls {
namespace {

TEST_F(LocalLink, the_console_pings_once_a_period_and_not_in_between) {
  server_.stop();
  hand_end server(true);
  ASSERT_TRUE(server.ok);
  test_console_end end;
  auto& [client, console] = end;
  ASSERT_TRUE(console.open_link());
  ASSERT_TRUE(server.wait_for(console, LINK_HELLO));
  server.send(LINK_HELLO_REPLY);
  ASSERT_TRUE(client.wait_events(1));
  ASSERT_TRUE(server.wait_for(console, LINK_PING));  // the first one goes with the link's start

  auto pings_after = [&](uint64_t advance) {
    clock_advance(advance);
    server.send(LINK_PONG);  // the answer keeps the console's limit away
    console.run_passes(worker, 20);
    auto ids = server.received();
    return std::count(ids.begin(), ids.end(), LINK_PING);
  };
  EXPECT_EQ(pings_after(ipc_interface::ping_period_ms - 1), 0);
  EXPECT_EQ(pings_after(1), 1);
  EXPECT_EQ(pings_after(ipc_interface::ping_period_ms / 2), 0);
  EXPECT_EQ(pings_after(ipc_interface::ping_period_ms / 2), 1);
  EXPECT_EQ(client.events(), events{"up"});
}

// On the real clock: how many passes each end's thread makes while nothing happens, and how soon a
// message wakes the other end.
TEST(LocalLinkSleep, an_idle_link_sleeps_between_pings_and_a_message_wakes_the_other_end_at_once) {
  clock_set_real();
  scoped_ipc_namespace ns;
  recording_link_peer control;
  ipc_interface server(false);
  server.attach_control_server(&control);
  ASSERT_EQ(server.init(), 0);
  ASSERT_TRUE(server.start_thread());
  {
    test_console_end end;
    auto& [client, console] = end;
    // No ping nor the server's read of them falls due within the test: whatever wakes a thread here is
    // the other end or queued work.
    console.set_ping_period(60'000);
    server.set_ping_period(60'000);
    ASSERT_TRUE(console.open_link());
    ASSERT_TRUE(control.wait_events(1));
    ASSERT_TRUE(client.wait_events(1));

    // The link's set-up over: neither thread made a pass for 100 ms (a loaded machine stretches the
    // set-up; a thread stepping on a timer never gets there, and fails below).
    uint64_t console_passes = console.pass_count(worker), server_passes = server.pass_count(worker);
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const uint64_t c = console.pass_count(worker), s = server.pass_count(worker);
      if (c == console_passes && s == server_passes) break;
      console_passes = c;
      server_passes = s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // A thread stepping on a timer would have made several passes by now; a sleeping one at most the
    // tail of the link's set-up.
    EXPECT_LE(console.pass_count(worker) - console_passes, 2u);
    EXPECT_LE(server.pass_count(worker) - server_passes, 2u);

    // With no ping due, only the message itself can end the sleep of both threads.
    ASSERT_TRUE(console.send_data("wake up"));
    ASSERT_TRUE(control.wait_events(2));
    EXPECT_EQ(control.events().back(), "message:wake up");
    ASSERT_TRUE(server.send_data("and you"));
    ASSERT_TRUE(client.wait_events(2));
    EXPECT_EQ(client.events().back(), "message:and you");
  }
  server.stop();
}

// On the real clock: the server reads a ping that did not wake it at its next step, a ping period later.
TEST(LocalLinkSleep, the_server_answers_a_ping_that_did_not_wake_it_within_a_period) {
  clock_set_real();
  scoped_ipc_namespace ns;
  recording_link_peer control;
  ipc_interface server(false);
  server.attach_control_server(&control);
  server.set_ping_period(20);
  ASSERT_EQ(server.init(), 0);
  ASSERT_TRUE(server.start_thread());
  {
    hand_end console(false);
    ASSERT_TRUE(console.ok);
    console.send(LINK_HELLO);
    ASSERT_TRUE(console.wait_for(server, LINK_HELLO_REPLY));
    console.send(LINK_HELLO_CONFIRM);
    ASSERT_TRUE(control.wait_events(1));
    console.send(LINK_PING, false);
    // Well inside the silence limit, which would also wake the server (and end the link).
    bool answered = false;
    for (int i = 0; i < 200 && !answered; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (uint32_t id : console.received()) answered |= id == LINK_PONG;
    }
    EXPECT_TRUE(answered);
  }
  server.stop();
}

}  // namespace
}  // namespace pls
