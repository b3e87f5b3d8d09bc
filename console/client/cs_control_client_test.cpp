#include "console/client/cs_control_client.h"

#include <gtest/gtest.h>

#include "console/client/pls_control_client.h"
#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "engine/traffic_stats.h"
#include "server/central/central_messages.h"
#include "tools/central_standin/central_standin.h"

namespace pls::client {
namespace {

// Stands in for the control client: its threads never run, so every result stays queued for the test.
class result_sink : public tcp_server {
 public:
  result_sink() : tcp_server(false) {}
  ~result_sink() override { stop(); }
  bool accept_connection(tcp_connection_proto*) override { return false; }
  void on_timer() override {}
  void on_event(std::string&, uint64_t, int32_t, int32_t) override {}
  // Copies the results under events_mutex, because the client posts from its own thread. The
  // events stay in the queue, so each call returns everything since the start of the test, in
  // order of arrival.
  std::vector<packet> results() {
    std::lock_guard<ranked_mutex> lock(events_mutex);
    std::vector<packet> out;
    for (const server_event& e : events) {
      if (e.code != EV_CS_RESULT) continue;
      packet p;
      p.parse(e.data);
      out.push_back(p);
    }
    return out;
  }
};

// The fields hold different values, so two swapped ones would show in the log line that the first
// test expects.
profile_info registration_record() {
  profile_info r;
  r.password = "pw";
  r.email = "owner@example.org";
  r.homepage = "http://example.org/";
  r.comment = "A room";
  r.extensions = 5;
  r.country_code = "de";
  return r;
}

// client_ holds references to stats_ and sink_, so they are declared before it and outlive it. The
// standin_ must be started before the client is built, which needs its port.
class cs_client_test : public ::testing::Test {
 protected:
  void start(central_standin_script script) {
    // Overrides the script, so a test that needs registration off has to set up both ends itself.
    script.registration = true;
    standin_ = std::make_unique<central_standin>(script);
    ASSERT_TRUE(standin_->start());
    client_ = std::make_unique<cs_control_client>(stats_, sink_, "127.0.0.1", standin_->auth_port());
    client_->start();
  }
  void TearDown() override {
    // The client goes first, so its sessions end while the server they talk to still exists.
    client_.reset();
    standin_.reset();
  }
  // Waits for at least n results since the start of the test, not for n new ones.
  bool wait_results(size_t n, int ms = 10000) {
    return wait_until([&] { return sink_.results().size() >= n; }, ms);
  }

  traffic_stats stats_;
  result_sink sink_;
  std::unique_ptr<central_standin> standin_;
  std::unique_ptr<cs_control_client> client_;
};

TEST_F(cs_client_test, registration_answers_become_the_consoles_codes) {
  central_standin_script script;
  script.taken_names = {"Taken"};
  start(script);
  ASSERT_TRUE(client_->register_room("NewRoom", registration_record()));
  ASSERT_TRUE(wait_results(1));
  // Sent only after the first result is in, which fixes the order of r[0] and r[1] below.
  ASSERT_TRUE(client_->register_room("Taken", registration_record()));
  ASSERT_TRUE(wait_results(2));
  std::vector<packet> r = sink_.results();
  EXPECT_EQ(r[0].id, cs_control_client::registration_result);
  EXPECT_EQ(r[0].get_field(0).get_u32(), cs_control_client::cs_registered);
  EXPECT_EQ(r[0].get_field(1).get_text(), "NewRoom");
  EXPECT_EQ(r[1].get_field(0).get_u32(), cs_control_client::cs_name_already_used);
  EXPECT_TRUE(standin_->wait_for_log(
      "register room=NewRoom email=owner@example.org homepage=http://example.org/ description=A room flags=5 "
      "location=de result=1"));
  // The entry is erased before its result is posted, so no further wait is needed here.
  EXPECT_EQ(client_->pending_count(), 0u);
}

TEST_F(cs_client_test, another_refusal_gives_the_unknown_error) {
  central_standin_script script;
  // Neither 0 nor 1, so registration_code takes its default branch.
  script.registration_refusal = 5;
  start(script);
  ASSERT_TRUE(client_->register_room("R", registration_record()));
  ASSERT_TRUE(wait_results(1));
  EXPECT_EQ(sink_.results()[0].get_field(0).get_u32(), cs_control_client::cs_unknown_error);
}

TEST_F(cs_client_test, a_silent_server_gives_the_time_out_after_30_to_31_seconds) {
  central_standin_script script;
  // At this stage the registration still arrives and is logged, but no verdict follows.
  script.silent_stage = 2;
  start(script);
  clock_set_manual(clock_ms() + 5000);  // ahead of the timers the real clock set
  ASSERT_TRUE(client_->run_passes(tcp_server::work_thread, 2));
  // The deadline is taken from the manual clock at this call, so the steps below are exact.
  ASSERT_TRUE(client_->register_room("R", registration_record()));
  // Wait for the request to arrive before moving the clock, so that the time-out comes from the
  // server's silence and not from an unfinished connection.
  ASSERT_TRUE(standin_->wait_for_log("register room=R"));
  clock_advance(30000);  // the deadline itself is not past
  ASSERT_TRUE(client_->run_passes(tcp_server::work_thread, 3));
  // on_timer ends a request only when its deadline is less than the present time; at exactly 30000
  // ms they are equal and the request stays.
  EXPECT_TRUE(sink_.results().empty());
  clock_advance(1001);  // the next once-a-second check after the deadline
  ASSERT_TRUE(client_->run_passes(tcp_server::work_thread, 2));
  ASSERT_TRUE(wait_results(1));
  EXPECT_EQ(sink_.results()[0].get_field(0).get_u32(), cs_control_client::cs_response_timeout);
  // The clock functions act on the whole process, so later tests need the real clock back.
  clock_set_real();
}

// With no request waiting the timer has nothing to end, and the work thread sleeps until the next one.
TEST_F(cs_client_test, the_timer_has_work_only_while_a_request_waits) {
  central_standin_script script;
  script.silent_stage = 2;
  start(script);
  EXPECT_TRUE(client_->timer_idle());
  clock_set_manual(clock_ms() + 5000);
  ASSERT_TRUE(client_->register_room("R", registration_record()));
  EXPECT_FALSE(client_->timer_idle());
  ASSERT_TRUE(standin_->wait_for_log("register room=R"));
  // No pass asked for: the thread, woken by the request, counts the time out on its own.
  clock_advance(cs_control_client::request_timeout_ms + tcp_server::timer_period_ms + 1);
  ASSERT_TRUE(wait_results(1));
  EXPECT_EQ(sink_.results()[0].get_field(0).get_u32(), cs_control_client::cs_response_timeout);
  // on_timer erases the entry before posting and holds the lock throughout, so once the result is
  // visible the table is already empty.
  EXPECT_TRUE(client_->timer_idle());
  clock_set_real();
}

TEST_F(cs_client_test, a_refused_connection_gives_connection_closed) {
  start({});
  standin_->set_refusing(true);
  // True although the connection will fail: starting a request does not wait for the connection.
  // The refusal arrives later as an event and ends the request with code 21.
  ASSERT_TRUE(client_->register_room("R", registration_record()));
  ASSERT_TRUE(wait_results(1));
  EXPECT_EQ(sink_.results()[0].get_field(0).get_u32(), cs_control_client::cs_connection_closed);
}

TEST_F(cs_client_test, a_lookup_brings_the_rooms_address) {
  central_standin_script script;
  // Set up by hand because start() would turn registration on.
  script.registration = false;
  standin_ = std::make_unique<central_standin>(script);
  ASSERT_TRUE(standin_->start());
  client_ = std::make_unique<cs_control_client>(stats_, sink_, "127.0.0.1", standin_->auth_port());
  client_->start();
  ASSERT_TRUE(client_->locate_room(7, script.room_name, script.password));
  ASSERT_TRUE(wait_results(1));
  packet r = sink_.results()[0];
  EXPECT_EQ(r.id, cs_control_client::lookup_result);
  // An empty field 0 means that no failure reason was given.
  EXPECT_EQ(r.get_field(0).get_text(), "");
  // The session id passed to locate_room, not the request id, which is 1 for a new client.
  EXPECT_EQ(r.get_field(1).get_u32(), 7u);
  EXPECT_EQ(r.get_field(3).get_u32(), 6005u);
}

TEST(cs_control_client, a_host_that_does_not_resolve_fails_at_once) {
  traffic_stats stats;
  result_sink sink;
  // The .invalid domain is reserved and never resolves, so this needs no particular network.
  cs_control_client client(stats, sink, "no-such-host.invalid", 2778);
  EXPECT_FALSE(client.register_room("R", registration_record()));
  EXPECT_EQ(client.pending_count(), 0u);
  EXPECT_TRUE(sink.results().empty());
  // The name is resolved before an id is taken, so the failed call used none.
  EXPECT_EQ(client.next_request_id(), 1u);
}

TEST(cs_control_client, defaults_and_request_ids) {
  traffic_stats stats;
  result_sink sink;
  // 0x10000 is not zero, but its low 16 bits are, so it selects the default port just as 0 would.
  cs_control_client client(stats, sink, nullptr, 0x10000);
  EXPECT_EQ(client.host(), cs_control_client::default_host);
  EXPECT_EQ(client.port(), cs_control_client::default_port);
  client.set_next_request_id(0);
  EXPECT_EQ(client.next_request_id(), 1u);
}

TEST(cs_control_client, registration_codes) {
  // Builds a serialized answer; an empty field0 leaves field 0 out altogether, which gives the
  // refusal without a code.
  auto answer = [](uint32_t id, const std::string& field0) {
    packet m(id);
    if (!field0.empty()) m.add(0, field0);
    return m.serialize();
  };
  // The four raw bytes of the number in the machine's own order.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  struct row {
    std::string answer;
    uint32_t code;
  };
  // The "\x01\x00" row holds a single byte, since a literal converted to std::string ends at its
  // first zero. Like the missing field, it falls short of the 4 bytes a code needs.
  const std::vector<row> rows = {
      {"", cs_control_client::cs_connection_closed},
      {answer(central_message::user_accepted, ""), cs_control_client::cs_registered},
      {answer(central_message::user_refused, u32(1)), cs_control_client::cs_name_already_used},
      {answer(central_message::user_refused, u32(5)), cs_control_client::cs_unknown_error},
      {answer(central_message::user_refused, u32(0)), cs_control_client::cs_connection_closed},
      {answer(central_message::user_refused, ""), cs_control_client::cs_connection_closed},
      {answer(central_message::user_refused, "\x01\x00"), cs_control_client::cs_connection_closed},
      {answer(999, ""), cs_control_client::cs_connection_closed},
  };
  for (const row& r : rows) EXPECT_EQ(cs_control_client::registration_code(r.answer), r.code);
}

TEST(cs_control_client, lookup_answers) {
  auto answer = [](uint32_t id, const packet_field& f) {
    packet m(id);
    m.add_field(f);
    return m.serialize();
  };
  struct row {
    std::string answer;
    std::string reason;
    uint32_t port;
  };
  // 70000 wraps to 4464 and is accepted, while port 0, a missing port and the broadcast address
  // are refused. Failure code 4 has no reason of its own and gives the unknown error; the empty
  // answer stands for a lost connection.
  const std::vector<row> rows = {
      {answer(central_message::server_address, packet_field(0, "10.0.0.5:7000")), "", 7000},
      {answer(central_message::server_address, packet_field(0, "10.0.0.5:70000")), "", 4464},
      {answer(central_message::server_address, packet_field(0, "10.0.0.5:0")), "cs_unknown_error", 0},
      {answer(central_message::server_address, packet_field(0, "10.0.0.5")), "cs_unknown_error", 0},
      {answer(central_message::server_address, packet_field(0, "255.255.255.255:80")), "cs_unknown_error", 0},
      {answer(central_message::server_address_failed, packet_field(0, uint32_t{1})), "cs_incorrect_password", 0},
      {answer(central_message::server_address_failed, packet_field(0, uint32_t{2})), "cs_room_not_exists", 0},
      {answer(central_message::server_address_failed, packet_field(0, uint32_t{11})), "cs_room_offline", 0},
      {answer(central_message::server_address_failed, packet_field(0, uint32_t{4})), "cs_unknown_error", 0},
      {"", "cs_response_timeout", 0},
  };
  for (const row& r : rows) {
    packet p = cs_control_client::lookup_packet(3, r.answer);
    EXPECT_EQ(p.get_field(0).get_text(), r.reason);
    // The session id must come back in successes and failures alike, as it alone ties the result
    // to its session.
    EXPECT_EQ(p.get_field(1).get_u32(), 3u);
    // Failures carry no field 3, and a missing field reads as 0.
    EXPECT_EQ(p.get_field(3).get_u32(), r.port);
  }
}

}  // namespace
}  // namespace pls::client
