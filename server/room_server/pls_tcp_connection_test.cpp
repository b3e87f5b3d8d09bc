/*
 * Feeds raw bytes to a client connection and checks which events it leaves in the server's queue:
 * forwarded messages and close requests. A test first calls make_server, which builds the rooms
 * manager, the server and the connection in the order they depend on each other, and then drives
 * the connection through feed or send_messages. The clock is manual, so a flood window ends only
 * when a test advances time. The server's threads never run, so nothing takes events out and the
 * counts add up over a whole test.
 */
#include "server/room_server/pls_tcp_connection.h"

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "engine/stream_framer.h"
#include "engine/traffic_stats.h"
#include "platform/testutil.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// A room server whose threads never run: the events a connection posts stay in its queue for the test.
class queue_probe : public pls_server {
 public:
  // Only the rooms manager is real, because the connection reads its configuration through it; the
  // other collaborators can stay null while no server thread runs.
  explicit queue_probe(server_manager* rooms)
      : pls_server(0, rooms, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {}
  // Client messages queued, and close requests queued.
  int messages() { return count(0); }
  int closes() { return count(EV_CONNECTION_CLOSED); }
  // Returns a copy made under the lock, so a test can look at the events after the mutex is
  // released.
  std::vector<server_event> taken() {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    return {events.begin(), events.end()};
  }

 private:
  // Code 0 marks a client message, so one scan serves both messages() and closes().
  int count(int32_t code) {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    int n = 0;
    for (const auto& e : events) n += e.code == code ? 1 : 0;
    return n;
  }
};

std::string frame_of(uint32_t id) {
  packet p(id);
  p.add(0, std::string("x"));
  return stream_framer::make_frame(pl10_marker, pl10_marker_length, p.serialize_indexed());
}

class flood_test : public ::testing::Test {
 protected:
  // Time starts at a fixed 100000 ms, so window ends can be worked out exactly; TearDown gives the
  // real clock back to tests that follow.
  void SetUp() override { clock_set_manual(100000); }
  void TearDown() override { clock_set_real(); }

  // A server whose global configuration holds `config`.
  void make_server(const std::string& config) {
    FILE* f = std::fopen(folder_.file("pl_server.conf").c_str(), "wb");
    std::fputs(config.c_str(), f);
    // The file must be closed, and so flushed, before the manager is built from it; the connection
    // reads flood_protection once at construction, so a later change would not reach it.
    std::fclose(f);
    rooms_ = std::make_unique<server_manager>(folder_.path(), folder_.file("pl_server.conf"), true);
    server_ = std::make_unique<queue_probe>(rooms_.get());
    connection_ = std::make_unique<pls_tcp_connection>(5, sockaddr_in{}, server_.get());
  }
  void feed(const std::string& bytes) { connection_->on_data(bytes.data(), static_cast<int32_t>(bytes.size())); }
  void send_messages(uint32_t id, int n) {
    for (int k = 0; k < n; ++k) feed(frame_of(id));
  }

  // Members are destroyed in reverse order: the connection goes before the server it points to,
  // the server before its rooms manager, and the folder last.
  temp_folder folder_;
  std::unique_ptr<server_manager> rooms_;
  std::unique_ptr<queue_probe> server_;
  std::unique_ptr<pls_tcp_connection> connection_;
};

// The first message opens the window uncounted and the next ten bring the count to 10, the
// maximum; the twelfth makes it 11 and is refused.
TEST_F(flood_test, eleven_messages_in_a_window_pass_and_the_twelfth_closes_unqueued) {
  make_server("");
  send_messages(PACKET_TYPE_TEXT, 11);
  EXPECT_EQ(server_->messages(), 11);
  EXPECT_EQ(server_->closes(), 0);
  send_messages(PACKET_TYPE_TEXT, 1);
  EXPECT_EQ(server_->messages(), 11) << "the twelfth is dropped";
  EXPECT_EQ(server_->closes(), 1);
}

TEST_F(flood_test, a_new_window_starts_after_five_seconds) {
  make_server("");
  send_messages(PACKET_TYPE_TEXT, 11);
  // The window opened at 100000, so at 105000 a message still falls inside it and is the twelfth;
  // at 105001 a new window opens and eleven pass again.
  clock_advance(5000);
  send_messages(PACKET_TYPE_TEXT, 1);
  EXPECT_EQ(server_->closes(), 1) << "the window ends only after its last millisecond";
  clock_advance(1);
  send_messages(PACKET_TYPE_TEXT, 11);
  EXPECT_EQ(server_->closes(), 1);
}

TEST_F(flood_test, video_open_and_close_never_count) {
  make_server("");
  send_messages(PACKET_TYPE_VIDEO_OPEN, 40);
  send_messages(PACKET_TYPE_VIDEO_CLOSE, 40);
  // The 80 video messages before these leave the count alone, so eleven texts still fit: 40 + 40 +
  // 11 = 91 queued.
  send_messages(PACKET_TYPE_TEXT, 11);
  EXPECT_EQ(server_->closes(), 0);
  EXPECT_EQ(server_->messages(), 91);
}

struct limits_off_case {
  const char* name;
  std::string config;
  bool trusted;
};

class flood_limits_off_test : public flood_test, public ::testing::WithParamInterface<limits_off_case> {};

TEST_P(flood_limits_off_test, neither_limit_applies) {
  make_server(GetParam().config);
  connection_->trusted = GetParam().trusted;
  send_messages(PACKET_TYPE_TEXT, 30);
  // With the clock standing still, both chunks fall in the byte window the messages opened, some
  // 600000 bytes against a limit of 102400. The filler holds no frame marker, so the message count
  // stays 30.
  feed(std::string(300000, 'z'));
  feed(std::string(300000, 'z'));
  EXPECT_EQ(server_->closes(), 0);
  EXPECT_EQ(server_->messages(), 30);
}

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, flood_limits_off_test,
                         ::testing::Values(limits_off_case{"setting_off", "flood_protection=off\n", false},
                                           limits_off_case{"trusted_connection", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(flood_test, bytes_up_to_the_limit_pass_and_one_more_closes) {
  make_server("");
  feed(std::string(100000, 'a'));  // opens the window
  feed(std::string(2400, 'a'));    // exactly 102400
  EXPECT_EQ(server_->closes(), 0);
  // This byte makes the sum 102401, the first value above the limit.
  feed(std::string(1, 'a'));
  EXPECT_EQ(server_->closes(), 1);
  feed(std::string(1, 'a'));
  EXPECT_EQ(server_->closes(), 2) << "every further chunk of the window asks again";
}

TEST_F(flood_test, the_chunk_that_opens_a_window_is_not_compared) {
  make_server("");
  feed(std::string(200000, 'a'));
  EXPECT_EQ(server_->closes(), 0);
  // One millisecond past the 1000 ms window, so the next chunk opens a new one and again goes
  // uncompared.
  clock_advance(1001);
  feed(std::string(200000, 'a'));
  EXPECT_EQ(server_->closes(), 0);
  // The opening chunk was still counted, so this single byte is compared as 200001 and closes.
  feed(std::string(1, 'a'));
  EXPECT_EQ(server_->closes(), 1);
}

TEST_F(flood_test, built_on_an_accepted_socket_it_takes_the_next_cid_and_works_the_same) {
  make_server("flood_protection=off\n");
  traffic_stats stats;
  // Uses up ids 0 and 1, so the connection must take 2 and leave 3 as the next.
  stats.next_cid();
  stats.next_cid();
  int client = -1;
  sockaddr_in remote{};
  int accepted = accept_loopback(client, remote);
  ASSERT_GE(accepted, 0);
  pls_tcp_connection c(accepted, &stats, remote, server_.get());
  EXPECT_EQ(c.cid, 2u);
  EXPECT_EQ(stats.peek_cid(), 3u);
  EXPECT_EQ(c.state, 1);
  ASSERT_NE(c.socket, nullptr);
  EXPECT_EQ(c.socket->handle(), accepted);
  EXPECT_EQ(c.remote.sin_port, remote.sin_port);
  EXPECT_FALSE(c.flood_checks());
  EXPECT_TRUE(c.before_login());
  std::string frame = frame_of(PACKET_TYPE_TEXT);
  c.on_data(frame.data(), static_cast<int32_t>(frame.size()));
  std::vector<server_event> events = server_->taken();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cid, 2u);
  EXPECT_EQ(events[0].code, 0);
  // Only the client's end is closed here; the accepted handle is held by the connection's own
  // socket.
  close(client);
}

TEST_F(flood_test, a_message_arrives_as_a_layout1_event_for_its_cid) {
  make_server("");
  packet p(PACKET_TYPE_TEXT);
  p.add(0, std::string("hello"));
  p.add(1, std::string());
  feed(stream_framer::make_frame(pl10_marker, pl10_marker_length, p.serialize_indexed()));
  std::vector<server_event> events = server_->taken();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].cid, 5u);
  EXPECT_EQ(events[0].code, 0);
  EXPECT_EQ(events[0].direction, 1);
  packet event;
  // The frame was built with the indexed layout, so parsing the event's data also checks that the
  // connection serialised the message anew.
  ASSERT_TRUE(event.parse(events[0].data));
  EXPECT_EQ(event.id, static_cast<uint32_t>(PACKET_TYPE_TEXT));
  EXPECT_EQ(event.get_field(0).get_string(), "hello");
  EXPECT_EQ(event.get_field(1).get_string(), std::string(1, '\0')) << "an empty field arrives as one zero byte";
}

}  // namespace

}  // namespace pls
