#include "server/main/pls_main_server.h"

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/packet.h"
#include "engine/stream_framer.h"
#include "engine/tcp_listener_group.h"
#include "platform/testutil.h"
#include "server/main/placeholders/control_server_placeholder.h"
#include "server/main/placeholders/room_server_placeholder.h"

namespace pls {

namespace {

std::string pl10_frame(const packet& message) {
  return stream_framer::make_frame("PL10", 4, message.serialize_indexed());
}

packet first_message(uint32_t id, const std::string& field0) {
  packet p(id);
  p.add(0, field0);
  p.add(1, std::string("more"));
  return p;
}

uint16_t free_port() {
  uint16_t port = 0;
  int fd = listen_loopback(port);
  close(fd);
  return port;
}

// Events of one kind, in order, that a stand-in server has seen.
std::vector<server_event> events_of(placeholder_server& server, int32_t code) {
  std::vector<server_event> out;
  for (auto& e : server.seen_events())
    if (e.code == code) out.push_back(e);
  return out;
}

std::string bytes_of(placeholder_server& server, int32_t code, uint64_t cid) {
  std::string out;
  for (auto& e : server.seen_events())
    if (e.code == code && e.cid == cid) out += e.data;
  return out;
}

class main_server_test : public ::testing::Test {
 protected:
  void start_server(const std::string& extra_config = "") {
    main_port_ = free_port();
    std::string config = "server_port=" + std::to_string(main_port_) + "\n" + "server_port_range=" +
                         std::to_string(main_port_) + "-" + std::to_string(main_port_ + 1000) + "\n" +
                         "interface=127.0.0.1\nlog_level=0\n" + extra_config;
    ASSERT_TRUE(write_text_file(folder_.path() + "pl_server.conf", config));
    group_ = std::make_unique<tcp_listener_group>(false);
    server_ = std::make_unique<pls_main_server>(group_.get());
    server_->start(folder_.path(), folder_.path() + "pl_server.conf", true, folder_.path() + "commands.inc", false,
                   server_id_);
  }
  void TearDown() override {
    if (server_) {
      server_->detach_listeners();
      server_->stop();
    }
    group_.reset();
    server_.reset();
    clock_set_real();
  }
  uint16_t bound_main_port() { return server_->get_listener_status().main_port; }

  temp_folder folder_;
  uint32_t server_id_[4] = {1, 2, 3, 4};
  uint16_t main_port_ = 0;
  std::unique_ptr<tcp_listener_group> group_;
  std::unique_ptr<pls_main_server> server_;
};

TEST_F(main_server_test, listens_on_the_configured_port_and_reports_it) {
  start_server();
  listener_status status = server_->get_listener_status();
  EXPECT_EQ(status.main_state, listener_status::listening);
  EXPECT_EQ(status.main_port, main_port_);
  EXPECT_EQ(status.web_state, listener_status::web_disabled);
  EXPECT_EQ(status.web_port, 5999);
  int fd = connect_loopback(main_port_);
  EXPECT_GE(fd, 0);
  close(fd);
}

TEST_F(main_server_test, probes_the_range_when_the_port_is_taken) {
  uint16_t taken = 0;
  int holder = listen_loopback(taken);
  ASSERT_GE(holder, 0);
  // A probing range must span at least 1000 ports.
  uint32_t first = taken + 1000u <= 65535u ? taken : taken - 1000u;
  uint32_t last = first + 1000u;
  std::string config = "server_port=" + std::to_string(taken) + "\nserver_port_range=" + std::to_string(first) +
                       "-" + std::to_string(last) + "\ninterface=127.0.0.1\n";
  ASSERT_TRUE(write_text_file(folder_.path() + "pl_server.conf", config));
  group_ = std::make_unique<tcp_listener_group>(false);
  server_ = std::make_unique<pls_main_server>(group_.get());
  server_->start(folder_.path(), folder_.path() + "pl_server.conf", true, folder_.path() + "commands.inc", false,
                 server_id_);
  listener_status status = server_->get_listener_status();
  EXPECT_EQ(status.main_state, listener_status::listening);
  EXPECT_NE(status.main_port, taken);
  EXPECT_GE(status.main_port, first);
  EXPECT_LE(status.main_port, last);
  int fd = connect_loopback(status.main_port);
  EXPECT_GE(fd, 0);
  close(fd);
  close(holder);
}

TEST_F(main_server_test, a_first_message_with_another_packet_id_closes_at_once) {
  start_server();
  int fd = connect_loopback(bound_main_port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(write_all(fd, pl10_frame(first_message(5, "x"))));
  EXPECT_TRUE(wait_for_eof(fd));
  EXPECT_TRUE(wait_until([&] { return server_->pending_count() == 0; }));
  EXPECT_TRUE(server_->room_server()->seen_events().empty());
  close(fd);
}

struct handoff_case {
  const char* name;
  std::string field0;
  bool to_control;
};

class main_server_handoff_test : public main_server_test, public ::testing::WithParamInterface<handoff_case> {};

TEST_P(main_server_handoff_test, first_message_moves_the_socket_with_the_bytes_that_followed) {
  const handoff_case& c = GetParam();
  start_server();
  int fd = connect_loopback(bound_main_port());
  ASSERT_GE(fd, 0);
  // The first message and the start of what follows in one write: nothing may be lost.
  ASSERT_TRUE(write_all(fd, pl10_frame(first_message(0, c.field0)) + "tail-1"));

  placeholder_server& target = c.to_control ? static_cast<placeholder_server&>(*server_->control_server())
                                            : static_cast<placeholder_server&>(*server_->room_server());
  placeholder_server& other = c.to_control ? static_cast<placeholder_server&>(*server_->room_server())
                                           : static_cast<placeholder_server&>(*server_->control_server());
  int32_t first_code = c.to_control ? pls_main_server::control_event_packet : pls_main_server::room_event_first_message;
  int32_t bytes_code = c.to_control ? pls_control_server::event_console_bytes : pls_server::event_client_bytes;

  ASSERT_TRUE(wait_until([&] { return !events_of(target, first_code).empty(); }));
  server_event first = events_of(target, first_code).front();
  EXPECT_EQ(first.cid, 1u) << "connection ids start at 1; 0 is the local console's";
  EXPECT_EQ(first.direction, 1);
  packet hello;
  ASSERT_TRUE(hello.parse(first.data));
  EXPECT_EQ(hello.id, 0u);
  EXPECT_EQ(hello.get_field(0).get_string(), c.field0);
  EXPECT_EQ(hello.get_field(1).get_string(), "more");
  EXPECT_TRUE(target.holds(first.cid));
  if (c.to_control) {
    EXPECT_TRUE(server_->control_server()->holds_tls_connection(first.cid));
  }

  EXPECT_TRUE(wait_until([&] { return bytes_of(target, bytes_code, first.cid) == "tail-1"; }));
  ASSERT_TRUE(write_all(fd, "tail-2"));
  EXPECT_TRUE(wait_until([&] { return bytes_of(target, bytes_code, first.cid) == "tail-1tail-2"; }));
  EXPECT_TRUE(other.seen_events().empty());
  EXPECT_EQ(server_->pending_count(), 0u);
  close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    cases, main_server_handoff_test,
    ::testing::Values(handoff_case{"console_hello", "@@SERVICE_CHNL#", true},
                      handoff_case{"chat_client", "somebody", false},
                      handoff_case{"other_letter_case_is_a_chat_client", "@@service_chnl#", false},
                      handoff_case{"longer_text_is_a_chat_client", "@@SERVICE_CHNL#x", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(main_server_test, a_connection_silent_for_60_seconds_is_closed) {
  clock_set_manual(1000000);
  start_server();
  int fd = connect_loopback(bound_main_port());
  ASSERT_GE(fd, 0);
  // A frame with an invalid length only resets the framer: the connection stays waiting.
  ASSERT_TRUE(write_all(fd, std::string("PL10\0\0\0\0", 8)));
  ASSERT_TRUE(wait_until([&] { return server_->pending_count() == 1; }));
  // One second more, then two passes of the work thread: its timer has seen the new time.
  constexpr int32_t work_thread = 0;
  auto step = [&] {
    clock_advance(1000);
    ASSERT_TRUE(server_->wait_passes(work_thread, 2));
  };
  for (int second = 0; second < 55; ++second) step();
  EXPECT_TRUE(is_open_and_quiet(fd));
  EXPECT_EQ(server_->pending_count(), 1u);
  for (int second = 55; second < 70; ++second) step();
  EXPECT_TRUE(wait_for_eof(fd));
  EXPECT_TRUE(wait_until([&] { return server_->pending_count() == 0; }));
  close(fd);
}

TEST_F(main_server_test, web_listener_listens_when_enabled_and_goes_when_disabled) {
  uint16_t web = free_port();
  start_server("web_interface_enabled=on\nweb_server_port=" + std::to_string(web) + "\n");
  listener_status status = server_->get_listener_status();
  EXPECT_EQ(status.web_state, listener_status::listening);
  EXPECT_EQ(status.web_port, web);
  int fd = connect_loopback(web);
  ASSERT_GE(fd, 0);
  // Nothing serves the web port yet: the connection is closed, not left hanging.
  EXPECT_TRUE(wait_for_eof(fd));
  close(fd);

  server_->rooms_manager()->global_config()->set_bool("web_interface_enabled", false);
  server_->request_web_listener_update();
  EXPECT_TRUE(wait_until([&] {
    return server_->control_server()->last_listener_status().web_state == listener_status::web_disabled;
  }));
  EXPECT_EQ(server_->get_listener_status().web_port, web);
  EXPECT_EQ(group_->bound_port(pls_main_server::web_listener_id), 0);
}

TEST_F(main_server_test, room_ports_share_listeners_and_go_with_their_last_room) {
  start_server();
  EXPECT_EQ(server_->add_room_port(bound_main_port(), "a"), 0) << "the main port needs no listener";
  uint16_t port = free_port();
  EXPECT_EQ(server_->add_room_port(port, "Alpha"), port);
  EXPECT_EQ(server_->add_room_port(port, "beta"), port);
  EXPECT_EQ(group_->bound_port(port), port);
  server_->remove_room_port(port, "ALPHA");
  EXPECT_EQ(group_->bound_port(port), port) << "beta still uses it";
  server_->remove_room_port(port, "beta");
  EXPECT_EQ(group_->bound_port(port), 0);
  EXPECT_LT(connect_loopback(port), 0);
}

TEST_F(main_server_test, a_room_port_connection_is_sorted_like_a_main_port_one) {
  start_server();
  uint16_t port = free_port();
  ASSERT_EQ(server_->add_room_port(port, "room"), port);
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(write_all(fd, pl10_frame(first_message(0, "nick"))));
  EXPECT_TRUE(wait_until([&] { return !events_of(*server_->room_server(), 0).empty(); }));
  close(fd);
}

TEST_F(main_server_test, after_detach_listener_changes_do_nothing) {
  start_server();
  server_->detach_listeners();
  uint16_t port = free_port();
  EXPECT_EQ(server_->add_room_port(port, "room"), 0);
  EXPECT_EQ(group_->bound_port(port), 0);
}

}  // namespace

}  // namespace pls
