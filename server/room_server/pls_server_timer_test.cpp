/*
 * Tests the timer jobs through a fixture with client connections and clocks the test can move. A
 * test adds users, drains the messages their joins caused, puts deadlines into the server's state
 * under its lock, and calls advance before it looks at messages, recorded notification calls or
 * state. Periods are compared strictly, so many steps are one millisecond longer than a round
 * time, such as 2001 for 2 seconds. Messages left undrained would show up in the next comparison.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "engine/traffic_stats.h"
#include "server/relay/udp_server.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/testing/pls_server_media_testutil.h"

namespace pls {

namespace {

using lines = std::vector<std::string>;

packet with_nick(uint32_t id, const std::string& nick) {
  packet p(id);
  p.add(0, nick);
  return p;
}

void publishes(pls_connection& c) {
  c.has_video = true;
  c.video_format = 0x02;
}

// Every job runs at the timer's first call, when the room server starts; each test then moves the clocks
// from there. Periods: statistics 10 s, parser timers 30 s, user checks 2 s, user-change flush 3 s, the
// rooms' jobs every call.
class timer_test : public ::testing::Test {
 protected:
  server_room& room() { return *room_.server().find_room(room_.room_id()); }

  // User entries (messages 32/33) the user received, up to now.
  int user_entries(media_user& user) {
    // The marker goes out after whatever was already sent, so reading up to it takes the earlier
    // messages without guessing how long to wait. They are consumed: a second call counts only
    // newer entries.
    room_.with(user, [](pls_connection& c) { c.parser->send_server_text("--end--"); });
    int n = 0;
    while (auto m = user.client.receive()) {
      if (describe(*m) == "text --end--") break;
      if (m->id == MESSAGE_USER_LIST || m->id == MESSAGE_USER_LIST_EX) ++n;
    }
    return n;
  }

  media_room room_;
};

// How far a connection got on the login road before it stopped.
struct login_deadline_case {
  const char* name;
  int stage;  // 0 connected only, 1 LOGIN sent, 2 CLIENT_INFO sent too (the Central Server never answers)
};

class login_deadline_test : public timer_test, public ::testing::WithParamInterface<login_deadline_case> {};

// Stops a connection at one of three points before it is verified, then checks both sides of the
// deadline. With a timeout of T seconds, the loop advances T-1 seconds and the connection must
// still be open; one more second must close it.
TEST_P(login_deadline_test, a_user_not_verified_is_closed_at_the_deadline_whatever_keep_alives_he_answers) {
  const login_deadline_case& c = GetParam();
  media_user& alice = room_.add("alice");
  // alice must be added before this, because her own login needs the answer.
  room_.server().locked([&] { room_.fixture().central().answer_at_once = false; });
  pl10_client waiting;
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = "waiting";
  if (c.stage == 0) {
    ASSERT_TRUE(waiting.connect(room_.fixture().port()));
  } else if (c.stage == 1) {
    ASSERT_TRUE(waiting.connect(room_.fixture().port()));
    ASSERT_TRUE(waiting.send(make_login(login)));
  } else {
    ASSERT_TRUE(waiting.connect(room_.fixture().port()));
    ASSERT_TRUE(waiting.log_in(login, pl10_client_claims{}));
    // Waits until the login check has arrived, so the clock does not move while the login messages
    // are still being handled.
    ASSERT_TRUE(
        wait_until([&] { return room_.server().locked([&] { return !room_.fixture().central().checks.empty(); }); }));
  }
  // alice and the waiting connection: the server must know both before the clock moves, or the
  // deadline would start late.
  ASSERT_TRUE(wait_until([&] { return room_.fixture().client_count() == 2; }));
  // Keep-alives come every minute, and he answers each: that does not extend the deadline.
  uint64_t second = 1000;
  for (int64_t s = 1; s < pls_server::default_login_timeout_s; ++s) {
    room_.advance(second);
    while (waiting.receive(0)) {
    }
  }
  EXPECT_FALSE(waiting.closed_by_server());
  room_.advance(second);
  EXPECT_TRUE(waiting.wait_closed());
  // The verified user stays.
  room_.advance(second);
  EXPECT_FALSE(alice.client.closed_by_server());
  EXPECT_EQ(room_.fixture().client_count(), 1u);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(cases, login_deadline_test,
                         ::testing::Values(login_deadline_case{"never_sends_login", 0},
                                           login_deadline_case{"login_only", 1},
                                           login_deadline_case{"check_never_answered", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(timer_test, a_microphone_block_ends_at_the_first_user_check_after_it_and_is_announced) {
  media_user& alice = room_.add("alice");
  media_user& bob = room_.add("bob");
  // User checks fall at about 2 and 4 seconds. At 2 the block until second 3 still stands; at 4 it
  // is past, so bob gets exactly one entry.
  room_.with(alice, [](pls_connection& c) { c.timed_state = static_cast<int32_t>(calendar_now() + 3); });
  user_entries(bob);
  room_.advance(2001);
  room_.with(alice, [](pls_connection& c) { EXPECT_NE(c.timed_state, 0); });
  EXPECT_EQ(user_entries(bob), 0);
  room_.advance(2001);
  room_.with(alice, [](pls_connection& c) { EXPECT_EQ(c.timed_state, 0); });
  EXPECT_EQ(user_entries(bob), 1);
}

// Two viewers with a limit of 5 seconds differ only in the capability, which selects the notice or
// the text. Checks come at about 2, 4 and 6 seconds, so the streams end at 6, not at 5.
TEST_F(timer_test, free_video_time_closes_the_stream_and_tells_both_sides) {
  media_user& publisher = room_.add("publisher", publishes);
  auto limited = [](uint32_t capabilities) {
    return [capabilities](pls_connection& c) {
      c.video_time_limit = 5;
      c.capabilities |= capabilities;
    };
  };
  media_user& noticed = room_.add("noticed", limited(capability_expired_video_notice));
  media_user& texted = room_.add("texted", limited(0));
  for (media_user* v : {&noticed, &texted}) {
    v->client.send(with_nick(PACKET_TYPE_VIDEO_OPEN, "Publisher"));
    ASSERT_EQ(room_.messages(*v), lines{"video port Publisher"});
  }
  room_.messages(publisher);
  room_.advance(2001);
  room_.advance(2001);  // 4 s: still open
  EXPECT_EQ(room_.messages(noticed), lines{});
  room_.advance(2001);  // 6 s
  EXPECT_EQ(room_.messages(noticed), lines{"notice user_video_expired PUBLISHER"});
  EXPECT_EQ(room_.messages(texted), lines{"text Your free video time is expired. Please upgrage to Pelorin Pro "
                                          "<a>https://pelorin.example/register.phtml</a>"});
  EXPECT_EQ(room_.messages(publisher), (lines{"viewer 0 noticed", "viewer 0 texted", "viewers 1"}));
  // An expiry must leave nothing behind: no relay connector, no watching or deadline entries, and
  // no sets held for either side.
  room_.server().locked([&] {
    room_media* m = room_.server().find_room_media(room_.room_id());
    for (media_user* v : {&noticed, &texted}) {
      link_view view;
      m->relay->describe_link(v->cid, view);
      EXPECT_TRUE(view.connectors.empty());
      pls_connection* c = room_.server().find_connection(v->cid);
      EXPECT_TRUE(c->sets().watching.empty());
      EXPECT_TRUE(c->sets().video_deadlines.empty());
      EXPECT_FALSE(c->holds_sets());
    }
    EXPECT_FALSE(room_.server().find_connection(publisher.cid)->holds_sets()) << "no viewers left";
    EXPECT_EQ(m->most_watched, room_media::no_cid);
  });
}

// The publisher must be gone from the server before the deadline, so that the expiry finds no
// member for the key. The viewer's 3 seconds end at the check at 4 seconds, and he is still told.
TEST_F(timer_test, free_video_time_of_a_publisher_who_left_still_tells_the_viewer) {
  media_user& publisher = room_.add("publisher", publishes);
  media_user& viewer = room_.add("viewer", [](pls_connection& c) {
    c.video_time_limit = 3;
    c.capabilities |= capability_expired_video_notice;
  });
  viewer.client.send(with_nick(PACKET_TYPE_VIDEO_OPEN, "publisher"));
  ASSERT_EQ(room_.messages(viewer), lines{"video port publisher"});
  publisher.client.close();
  ASSERT_TRUE(wait_until([&] { return room_.server().locked([&] { return room_.server().client_count() == 1; }); }));
  room_.messages(viewer);
  room_.advance(2001);
  room_.advance(2001);
  EXPECT_EQ(room_.messages(viewer), lines{"notice user_video_expired PUBLISHER"});
  room_.with(viewer, [](pls_connection& c) {
    EXPECT_TRUE(c.sets().video_deadlines.empty());
    EXPECT_TRUE(c.sets().watching.empty());
  });
}

// The first timer call set the next flush 3 seconds on. 1000 ms is too early, 3001 ms flushes
// alice's join, and at 6002 ms a flush is due but the list is empty, so no call is made.
TEST_F(timer_test, user_changes_are_flushed_every_3_s_and_only_when_there_are_some) {
  room_.add("alice");
  auto flushes = [&] {
    // taken returns the calls since the start, not just new ones, so an unchanged count means no
    // further flush.
    int n = 0;
    for (const std::string& call : room_.fixture().notification().taken())
      if (call.rfind("room_user_changed Lobby ALICE alice", 0) == 0) ++n;
    return n;
  };
  room_.advance(1000);
  EXPECT_EQ(flushes(), 0);
  room_.advance(2001);
  EXPECT_EQ(flushes(), 1);
  room_.advance(3001);
  EXPECT_EQ(flushes(), 1) << "nothing changed since";
  room_.server().locked([&] { EXPECT_TRUE(room().user_changes.empty()); });
}

TEST_F(timer_test, a_user_who_leaves_is_reported_at_once_with_the_changes_that_waited) {
  media_user& alice = room_.add("alice");
  room_.add("bob");
  // Flushes the joins of alice and bob, so that only carol's is waiting when alice goes.
  room_.advance(3001);
  room_.add("carol");  // a join waits for the flush
  const size_t before = room_.fixture().notification().taken().size();
  room_.with(alice, [](pls_connection& c) { c.parser->kick("", "owner"); });
  std::vector<std::string> calls;
  const std::vector<std::string> all = room_.fixture().notification().taken();
  for (size_t i = before; i < all.size(); ++i)
    if (all[i].rfind("room_user_changed ", 0) == 0) calls.push_back(all[i]);
  // An empty nick after the key marks the user who left. carol's waiting join is reported right
  // after it, without the clock moving to the next flush.
  EXPECT_EQ(calls, (std::vector<std::string>{"room_user_changed Lobby ALICE ", "room_user_changed Lobby CAROL carol"}));
  room_.server().locked([&] { EXPECT_TRUE(room().user_changes.empty()); });
}

// One second on, entries until now + 1 expire at equality. ANN keeps the block for CAROL, while
// DAN, left with none, must go from the outer map.
TEST_F(timer_test, video_blocks_expire_and_empty_viewers_go) {
  room_.server().locked([&] {
    auto now = static_cast<uint32_t>(calendar_now());
    room().video_blocks["ANN"]["BOB"] = now + 1;
    room().video_blocks["ANN"]["CAROL"] = now + 100;
    room().video_blocks["DAN"]["BOB"] = now + 1;
  });
  room_.advance(1001);
  room_.server().locked([&] {
    EXPECT_EQ(room().video_blocks.count("DAN"), 0u);
    ASSERT_EQ(room().video_blocks.count("ANN"), 1u);
    EXPECT_EQ(room().video_blocks["ANN"].size(), 1u);
    EXPECT_EQ(room().video_blocks["ANN"].count("CAROL"), 1u);
  });
}

// The deadline is compared strictly: set one second ahead, it holds at 1 second and has passed at
// 2. Only the user with the capability is told, though the shared video is cleared for the whole
// room.
TEST_F(timer_test, a_shared_video_past_its_stop_deadline_ends_for_the_clients_that_show_it) {
  media_user& viewer = room_.add("viewer", [](pls_connection& c) { c.capabilities |= capability_shared_video; });
  media_user& other = room_.add("other");
  room_.messages(viewer);
  room_.server().locked([&] {
    room().video_id = "clip";
    room().video_controller = "viewer";
    room().stop_deadline = calendar_now() + 1;
  });
  room_.advance(1001);
  EXPECT_EQ(room_.messages(viewer), lines{}) << "the deadline itself is not past yet";
  room_.advance(1001);
  EXPECT_EQ(room_.messages(viewer), lines{"shared 2 clip"});
  EXPECT_EQ(room_.messages(other), lines{});
  room_.server().locked([&] {
    EXPECT_TRUE(room().video_id.empty());
    EXPECT_EQ(room().stop_deadline, 0);
  });
}

// Runs three statistics periods. The traffic totals keep growing, so a rate is the difference of
// two totals divided by 10 seconds, and a peak is the highest rate so far.
TEST_F(timer_test, statistics_every_10_s_with_rates_and_peaks) {
  room_.add("alice");
  room_.add("bob", [](pls_connection& c) { c.pro_status = pls_connection::pro_free; });
  room_.fixture().notification().taken_statistics();
  auto add = [&](uint64_t tcp_in, uint64_t tcp_out, uint64_t media_in, uint64_t media_out) {
    room_.server().locked([&] {
      room_media* m = room_.server().find_room_media(room_.room_id());
      m->tcp_traffic.add_bytes(tcp_in, tcp_out);
      m->media_traffic.add_bytes(media_in, media_out);
    });
  };
  // The relay adds the few bytes of the port handshakes on its own, so sums are taken from the records.
  auto in_sum = [](const statistics_record& r) { return r.values[0] + r.values[2]; };
  // Values 0 to 3 are TCP in, TCP out, media in and media out; 6 and 7 are the in and out rates, 8
  // and 9 their peaks.
  auto out_sum = [](const statistics_record& r) { return r.values[1] + r.values[3]; };

  add(1000, 2000, 500, 50000);
  room_.advance(9000);
  EXPECT_TRUE(room_.fixture().notification().taken_statistics().empty());
  room_.advance(1001);
  auto first = room_.fixture().notification().taken_statistics();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].first, "(server)") << "the server's record goes first";
  EXPECT_EQ(first[1].first, "Lobby");
  const statistics_record& r1 = first[1].second;
  EXPECT_GE(r1.values[0], 1000u);
  EXPECT_GE(r1.values[3], 50000u);
  EXPECT_EQ(r1.values[4], 2u) << "one paid and one other join";
  EXPECT_EQ(r1.values[5], 0u);
  // 1000 + 500 bytes in give a rate of at least 150, and 2000 + 50000 out at least 5200. As the
  // first rates with traffic, they are also the peaks.
  EXPECT_EQ(r1.values[6], in_sum(r1) / 10);
  EXPECT_EQ(r1.values[7], out_sum(r1) / 10);
  EXPECT_EQ(r1.values[8], r1.values[6]);
  EXPECT_EQ(r1.values[9], r1.values[7]);

  // 100000 bytes in over 10 seconds make at least 10000, a new in peak. The 99 bytes out stay far
  // below the earlier 5200, so that peak must not move.
  add(0, 0, 100000, 99);
  room_.advance(10001);
  auto second = room_.fixture().notification().taken_statistics();
  ASSERT_EQ(second.size(), 2u);
  // The server record of a tick holds the room traffic passed on by the tick before, not by itself.
  EXPECT_EQ(second[0].second.values[2], first[0].second.values[2] + r1.values[2]);
  EXPECT_EQ(second[0].second.values[3], first[0].second.values[3] + r1.values[3]);
  const statistics_record& r2 = second[1].second;
  EXPECT_EQ(r2.values[6], (in_sum(r2) - in_sum(r1)) / 10);
  EXPECT_GE(r2.values[6], 10000u);
  EXPECT_EQ(r2.values[7], (out_sum(r2) - out_sum(r1)) / 10);
  EXPECT_EQ(r2.values[8], r2.values[6]) << "a new peak in";
  EXPECT_EQ(r2.values[9], r1.values[9]) << "the out peak stays";

  room_.advance(10001);
  auto third = room_.fixture().notification().taken_statistics();
  ASSERT_EQ(third.size(), 2u);
  const statistics_record& r3 = third[1].second;
  EXPECT_EQ(r3.values[6], (in_sum(r3) - in_sum(r2)) / 10);
  EXPECT_LT(r3.values[6], r2.values[6]);
  EXPECT_EQ(r3.values[8], r2.values[8]);
}

TEST_F(timer_test, the_rooms_central_server_client_runs_at_every_call) {
  struct ticking_central : quiet_central {
    void on_timer(uint64_t now_ms) override { calls.push_back(now_ms); }
    std::vector<uint64_t> calls;
  };
  // Plain pointer to the object the room owns after the move; it stays valid while the room keeps
  // that client.
  ticking_central* central = nullptr;
  room_.server().locked([&] {
    auto made = std::make_unique<ticking_central>();
    central = made.get();
    room().central = std::move(made);
  });
  room_.advance(1001);
  room_.advance(1001);
  room_.server().locked([&] {
    EXPECT_EQ(central->calls, (std::vector<uint64_t>{media_room::start_ms + 1001, media_room::start_ms + 2002}));
  });
}

}  // namespace

}  // namespace pls
