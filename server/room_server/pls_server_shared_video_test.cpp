// The room's shared video driven by real chat clients over loopback, on a clock moved by hand.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "engine/utils.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/rooms/roles_manager.h"
#include "server/testing/room_server_testutil.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {
namespace {

// A fixed calendar second, so deadlines can be checked as exact values.
constexpr int64_t start_second = 1700000000;

using viewer = joined_user;

// Field 0 is 0 for a start; position and duration are in seconds, and the default info value is
// arbitrary.
packet start_request(const std::string& video, uint32_t duration, uint32_t position, bool paused = false,
                     uint32_t info = 9) {
  packet p(PACKET_TYPE_YOUTUBE);
  p.add(0, uint8_t{0});
  p.add(1, video);
  p.add(2, duration);
  p.add(3, position);
  p.add(4, info);
  p.add(5, static_cast<uint8_t>(paused ? 1 : 0));
  return p;
}

// Without a value this is complete for a stop; the other operations read field 2 as well.
packet request(uint8_t op, const std::string& video) {
  packet p(PACKET_TYPE_YOUTUBE);
  p.add(0, op);
  p.add(1, video);
  return p;
}

// Field 2 has to match the type the server reads: one byte for a pause (1 pauses, 0 resumes), 32
// bits for a seek or an info value.
packet request(uint8_t op, const std::string& video, uint32_t value) {
  packet p = request(op, video);
  if (op == 1) {
    p.add(2, static_cast<uint8_t>(value));
  } else {
    p.add(2, value);
  }
  return p;
}

// Starts a server with one room on a hand-moved clock for each test. Flood protection is off
// because the tests send many requests while time stands still.
class shared_video_test : public ::testing::Test {
 protected:
  // The clocks stand still from before the server's first pass, so its timer runs only when moved.
  shared_video_test()
      : manual_clock_((clock_set_manual(1000000, start_second), true)), fixture_("Lobby", "flood_protection=off\n") {}

  void SetUp() override {
    room_ = fixture_.start_room("Lobby");
    ASSERT_NE(room_, 0);
  }
  // The clock is not part of the fixture, so a test that left it manual would pass it on to later
  // tests in the same process.
  void TearDown() override { clock_set_real(); }

  pls_server& server() { return fixture_.server(); }

  viewer& join(const std::string& nick, int32_t role, uint32_t capabilities = capability_shared_video,
               bool text_notice = false) {
    // Held by pointer, so references returned earlier stay valid when the vector grows.
    viewers_.push_back(std::make_unique<viewer>());
    EXPECT_TRUE(fixture_.join(*viewers_.back(), "Lobby", nick, {role, capabilities, text_notice}));
    return *viewers_.back();
  }

  // Sends a request and reads its reply: {result, operation, video}.
  std::optional<packet> ask(viewer& v, const packet& p) {
    // Takes the next reply of this kind, whichever request caused it; a request that gets no reply
    // must not be sent through here.
    v.client.send(p);
    return v.client.wait_for(MESSAGE_SHARED_VIDEO_REPLY);
  }
  uint8_t result_of(viewer& v, const packet& p) {
    auto reply = ask(v, p);
    // 255 is none of the server's result codes, so a missing reply fails whatever comparison the
    // test makes.
    return reply ? reply->get_field(0).get_u8() : 255;
  }

  // Ids of the messages `v` receives before everything sent so far is read.
  std::vector<uint32_t> received_until_marker(viewer& v) {
    // Reading also consumes the messages, so tests call this to discard what came before the step
    // they check.
    std::vector<uint32_t> ids;
    for (const packet& p : fixture_.received_until_marker(v)) ids.push_back(p.id);
    return ids;
  }

  template <class F>
  auto with_room(F&& f) {
    // Runs under the server lock and relies on the room existing, which SetUp has asserted.
    return server().locked([&] { return f(*server().find_room(room_)); });
  }

  // Must stay declared before fixture_: members are initialised in the order of declaration, and
  // the clock has to be manual before the server starts.
  bool manual_clock_;
  room_server_fixture fixture_;
  int32_t room_ = 0;
  std::vector<std::unique_ptr<viewer>> viewers_;
};

// The four clients cover the cases of the announcement: two capable ones, an old one that wants
// the text notice and an old one that does not.
TEST_F(shared_video_test, an_operators_start_is_accepted_and_announced_to_capable_clients) {
  viewer& op = join("op", ROLE_OPERATOR);
  viewer& fan = join("fan", ROLE_USER);
  viewer& old_noticed = join("old", ROLE_USER, capability_default, true);
  viewer& old_quiet = join("quiet", ROLE_USER, capability_default, false);
  for (viewer* v : {&op, &fan, &old_noticed, &old_quiet}) received_until_marker(*v);  // the joins

  auto reply = ask(op, start_request("vid1", 300, 20, false, 77));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->get_field(0).get_u8(), 0);
  EXPECT_EQ(reply->get_field(1).get_u8(), 0);
  EXPECT_EQ(reply->get_field(2).get_string(), "vid1");

  // The requester gets the announcement as well as his reply. Fields 2 to 5 are position, info
  // value, paused flag and the controller's nick.
  for (viewer* v : {&op, &fan}) {
    auto state = v->client.wait_for(MESSAGE_SHARED_VIDEO_STATE);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->get_field(0).get_u8(), 0);
    EXPECT_EQ(state->get_field(1).get_string(), "vid1");
    EXPECT_EQ(state->get_field(2).get_u32(), 20u);
    EXPECT_EQ(state->get_field(3).get_u32(), 77u);
    EXPECT_EQ(state->get_field(4).get_u8(), 0);
    EXPECT_EQ(state->get_field(5).get_string(), "op");
  }
  auto notice = old_noticed.client.wait_for(MESSAGE_CHAT);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->get_field(1).get_string().find("YouTube party"), std::string::npos);
  EXPECT_NE(notice->get_field(1).get_string().find(pls_server::client_download_page), std::string::npos);

  // A later change reaches capable clients only; old clients get no further notice.
  EXPECT_EQ(result_of(op, request(4, "vid1", 5)), 0);
  // An info change is announced without the old clients' notice, which the two empty lists below
  // confirm.
  auto info = fan.client.wait_for(MESSAGE_SHARED_VIDEO_STATE);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->get_field(0).get_u8(), 4);
  EXPECT_EQ(info->get_field(2).get_u32(), 5u);
  EXPECT_EQ(received_until_marker(old_noticed), std::vector<uint32_t>{}) << "one notice only";
  EXPECT_EQ(received_until_marker(old_quiet), std::vector<uint32_t>{}) << "no notice without the wish for one";
}

// The steps build on one another: the operator's video stays in place from his start until the
// owner stops it.
TEST_F(shared_video_test, roles_decide_who_may_act_on_the_video) {
  viewer& op = join("op", ROLE_OPERATOR);
  viewer& other_op = join("op2", ROLE_OPERATOR);
  viewer& owner = join("boss", ROLE_OWNER);
  viewer& user = join("user", ROLE_USER);

  EXPECT_EQ(result_of(user, start_request("v", 100, 0)), 1) << "below the control role";
  EXPECT_EQ(result_of(op, start_request("v", 100, 0)), 0);
  // The same hold is reported as 1 for a change to the video and as 4 for a start over it.
  EXPECT_EQ(result_of(other_op, request(1, "v", 1)), 1) << "held by another operator";
  EXPECT_EQ(result_of(other_op, start_request("w", 100, 0)), 4) << "no start over it";
  EXPECT_EQ(result_of(op, request(1, "v", 1)), 0) << "the controller himself";
  EXPECT_EQ(result_of(owner, request(3, "v", 30)), 0) << "an owner seeks the operator's video";
  EXPECT_EQ(result_of(owner, request(1, "v", 0)), 0) << "and resumes it";
  // The owner's seek and resume did not pass control on, so the second operator is still held off
  // by the first one's role.
  EXPECT_EQ(result_of(other_op, request(2, "v")), 1);
  EXPECT_EQ(result_of(owner, request(2, "v")), 0);
  EXPECT_TRUE(with_room([](server_room& r) { return r.video_id.empty() && r.cooldown_end == 0; }))
      << "a stop leaves no cool-down";
  EXPECT_EQ(result_of(other_op, start_request("w", 100, 0)), 0) << "free once stopped";
}

// The first table needs a room without a video and the second needs "v" playing. Their rows are
// refusals, which leave the room's video as it was.
TEST_F(shared_video_test, refusals_name_their_reason) {
  viewer& op = join("op", ROLE_OPERATOR);
  struct refusal {
    const char* name;
    packet message;
    uint8_t result;
  };
  const std::vector<refusal> before_start = {
      {"pause without a video", request(1, "v", 1), 2},
      {"seek without a video", request(3, "v", 1), 2},
      {"start at the end", start_request("v", 100, 100), 3},
  };
  for (const auto& c : before_start) EXPECT_EQ(result_of(op, c.message), c.result) << c.name;
  // Only one second is left to play, but the clock stands still, so the video does not run out
  // during the rows that follow.
  EXPECT_EQ(result_of(op, start_request("v", 100, 99)), 0) << "one second before the end";
  const std::vector<refusal> after_start = {
      {"another video", request(1, "x", 1), 5},
      {"resume while playing", request(1, "v", 0), 8},
      {"seek past the end", request(3, "v", 100), 3},
      {"info on another video", request(4, "x", 3), 5},
  };
  for (const auto& c : after_start) EXPECT_EQ(result_of(op, c.message), c.result) << c.name;
  EXPECT_EQ(result_of(op, request(1, "v", 1)), 0);
  EXPECT_EQ(result_of(op, request(1, "v", 1)), 7) << "already paused";
}

// Requests on one connection are handled in order, so an answer to operation 5 would arrive before
// the start's reply and show 5 in field 1.
TEST_F(shared_video_test, an_unknown_operation_gets_no_reply) {
  viewer& op = join("op", ROLE_OPERATOR);
  op.client.send(request(5, "v"));
  auto reply = ask(op, start_request("v", 100, 0));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->get_field(1).get_u8(), 0) << "the first reply answers the start";
}

// Plays for 40 seconds, pauses for 10 and resumes. The stored value is 41, one more than the
// position, and the resume moves the start 10 seconds later, so the position is 40 again.
TEST_F(shared_video_test, pause_and_resume_keep_the_position) {
  viewer& op = join("op", ROLE_OPERATOR);
  viewer& fan = join("fan", ROLE_USER);
  ASSERT_EQ(result_of(op, start_request("v", 600, 0)), 0);
  clock_advance(40000);
  ASSERT_EQ(result_of(op, request(1, "v", 1)), 0);
  EXPECT_EQ(with_room([](server_room& r) { return r.pause_position; }), 41u);
  // Paused 40 seconds after the start, with 300 seconds of grace.
  EXPECT_EQ(with_room([](server_room& r) { return r.stop_deadline; }), start_second + 40 + 300);
  clock_advance(10000);
  ASSERT_EQ(result_of(op, request(1, "v", 0)), 0);
  EXPECT_EQ(with_room([](server_room& r) { return calendar_now() - r.video_start; }), 40);
  EXPECT_EQ(with_room([](server_room& r) { return r.stop_deadline; }), 0);

  // While paused a seek moves the pause position; while playing it moves the start.
  ASSERT_EQ(result_of(op, request(3, "v", 100)), 0);
  // The video is playing again, so the seek has moved the start to 100 seconds before now.
  EXPECT_EQ(with_room([](server_room& r) { return calendar_now() - r.video_start; }), 100);
  std::vector<uint8_t> states;
  for (int k = 0; k < 4; ++k) {
    auto state = fan.client.wait_for(MESSAGE_SHARED_VIDEO_STATE);
    ASSERT_TRUE(state);
    states.push_back(state->get_field(0).get_u8());
    if (k == 3) {
      EXPECT_EQ(state->get_field(2).get_u32(), 100u);
      EXPECT_EQ(state->get_field(3).get_u8(), 0) << "playing";
    }
  }
  // Start, pause, resume and seek, in the order sent; pause and resume share operation 1.
  EXPECT_EQ(states, (std::vector<uint8_t>{0, 1, 1, 3}));
}

// The pause starts at second 0, so its deadline is second 300. No client asks for the stop; the
// server's own timer sends it.
TEST_F(shared_video_test, a_pause_ends_the_video_at_its_deadline) {
  viewer& op = join("op", ROLE_OPERATOR);
  viewer& fan = join("fan", ROLE_USER);
  ASSERT_EQ(result_of(op, start_request("v", 600, 0)), 0);
  ASSERT_EQ(result_of(op, request(1, "v", 1)), 0);
  received_until_marker(fan);
  // Lands exactly on the deadline, where the video must still be there.
  clock_advance(300000);
  ASSERT_TRUE(fixture_.settle());
  EXPECT_EQ(received_until_marker(fan), std::vector<uint32_t>{}) << "not before the deadline has passed";
  // Moves past the next full second, since the deadline is kept in calendar seconds.
  clock_advance(1001);
  ASSERT_TRUE(fixture_.settle());
  auto state = fan.client.wait_for(MESSAGE_SHARED_VIDEO_STATE);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->get_field(0).get_u8(), 2);
  EXPECT_EQ(state->get_field(1).get_string(), "v");
  EXPECT_TRUE(with_room([](server_room& r) { return r.video_id.empty() && r.stop_deadline == 0; }));
}

// Video "a" ends at second 60 and is noticed at 65, which sets a cool-down until 70. At 71 "b" may
// start; it ends at 131 and is noticed only at 146, too late for a cool-down.
TEST_F(shared_video_test, a_video_that_ran_out_leaves_a_cooldown_only_when_noticed_soon) {
  viewer& op = join("op", ROLE_OPERATOR);
  ASSERT_EQ(result_of(op, start_request("a", 60, 0)), 0);
  clock_advance(65000);
  EXPECT_EQ(result_of(op, start_request("b", 60, 0)), 6) << "noticed 5 s after the end";
  // The refused start still removed the ended video from the room.
  EXPECT_TRUE(with_room([](server_room& r) { return r.video_id.empty(); }));
  clock_advance(6000);
  EXPECT_EQ(result_of(op, start_request("b", 60, 0)), 0) << "the cool-down ends 10 s after the end";
  clock_advance(75000);
  EXPECT_EQ(result_of(op, start_request("c", 60, 0)), 0) << "noticed 15 s after the end";
}

// Starting at position 10 of 60 leaves 50 seconds to play. The first user joins after 20 and is
// told position 30; the second joins after 60, when the video is 10 seconds past its end.
TEST_F(shared_video_test, a_joining_user_gets_the_current_state_unless_it_ran_out) {
  viewer& op = join("op", ROLE_OPERATOR);
  ASSERT_EQ(result_of(op, start_request("v", 60, 10)), 0);
  clock_advance(20000);
  viewer& late = join("late", ROLE_USER);
  auto state = late.client.wait_for(MESSAGE_SHARED_VIDEO_STATE);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->get_field(2).get_u32(), 30u);
  clock_advance(40000);
  viewer& later = join("later", ROLE_USER);
  for (uint32_t id : received_until_marker(later))
    EXPECT_NE(id, static_cast<uint32_t>(MESSAGE_SHARED_VIDEO_STATE)) << "it ran out";
}

}  // namespace
}  // namespace pls
