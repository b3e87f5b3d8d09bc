// The console's real core module against a real server, Central Server stand-in, chat clients and plctl:
// what the views hear of the local server's session, its rooms and users, and of remote TLS sessions.
#include <errno.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "console/shell/bus_codes.h"
#include "console/shell/request_codes.h"

#include "console/core/room_messages.h"
#include "console/shell/notification_codes.h"
#include "tests/console/headless_console_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::headless_console;
using testing::live_server;

class core_live : public ::testing::Test {
 protected:
  // The server with Lobby signed on, and the console after its first start: the local session logged in.
  void start_all(const testing::live_server_options& options = {}) {
    ASSERT_TRUE(world_.start(options));
    ASSERT_TRUE(console_.start());
    const std::optional<size_t> in = console_.wait_for(NTF_SESSION_LOGGED_IN);
    ASSERT_TRUE(in) << console_.describe() << world_.diagnostics();
    local_ = RoomMsgGetSessionId(console_.heard()[*in].bag);
  }
  bool lobby_in_state(uint8_t state, int32_t session = -1) {
    return console_.pump_until([&] { return console_.view().room_state("Lobby", session) == state; });
  }
  bool users_become(const std::set<std::string>& users) {
    return console_.pump_until([&] { return console_.view().users("Lobby", local_) == users; });
  }

  live_server world_;  // first: the console runs in its environment
  headless_console console_;
  int32_t local_ = -1;
};

TEST_F(core_live, the_first_start_connects_to_the_local_server_by_itself_and_lists_lobby_online) {
  ASSERT_TRUE(world_.start());
  ASSERT_TRUE(console_.start());
  const std::optional<size_t> connecting = console_.wait_for(NTF_SESSION_CONNECTING);
  ASSERT_TRUE(connecting) << console_.describe() << world_.diagnostics();
  EXPECT_EQ(RoomMsgGetSessionKind(console_.heard()[*connecting].bag), 2);
  // The server runs already (in console mode, holding the local link): nothing is launched beside it.
  EXPECT_TRUE(console_.launches().empty());

  const std::optional<size_t> in = console_.wait_for(NTF_SESSION_LOGGED_IN, *connecting);
  ASSERT_TRUE(in) << console_.describe() << world_.diagnostics();
  const CParamBag& logged_in = console_.heard()[*in].bag;
  EXPECT_EQ(RoomMsgGetSessionKind(logged_in), 2);
  EXPECT_EQ(RoomMsgGetSessionId(logged_in), RoomMsgGetSessionId(console_.heard()[*connecting].bag));
  EXPECT_EQ(console_.view().room_names(RoomMsgGetSessionId(logged_in)), (std::vector<std::string>{"Lobby"}));
  // Lobby signs on to the stand-in at the server's start: online, whether the list or a change says so.
  EXPECT_TRUE(lobby_in_state(control_room_state::online)) << console_.describe() << world_.diagnostics();
  EXPECT_TRUE(world_.wait_room_signed_on()) << world_.standin_log();
}

TEST_F(core_live, chat_users_come_and_go_in_the_room_users) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  ASSERT_TRUE(lobby_in_state(control_room_state::online, local_)) << console_.describe() << world_.diagnostics();

  // Bob is in before the console asks (the server's list of him may come whole or as a change).
  std::unique_ptr<testing::chat_user> bob = world_.join("bob");
  ASSERT_TRUE(bob->wait_joined()) << bob->output() << world_.diagnostics();
  console_.request_users(local_, "Lobby");
  EXPECT_TRUE(users_become({"bob"})) << console_.describe();

  // Alice comes and goes while the console watches: the changes carry her (the server names a user who
  // left in upper case).
  std::unique_ptr<testing::chat_user> alice = world_.join("alice");
  ASSERT_TRUE(alice->wait_joined()) << alice->output() << world_.diagnostics();
  EXPECT_TRUE(users_become({"alice", "bob"})) << console_.describe();
  EXPECT_EQ(alice->leave(), 0) << alice->output();
  EXPECT_TRUE(users_become({"bob"})) << console_.describe();
  EXPECT_EQ(bob->leave(), 0) << bob->output();
  EXPECT_TRUE(users_become({})) << console_.describe();
}

TEST_F(core_live, a_room_stopped_by_plctl_goes_offline) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  ASSERT_TRUE(lobby_in_state(control_room_state::online, local_)) << console_.describe() << world_.diagnostics();
  const testing::command_result stop = world_.plctl({"room", "stop", "Lobby"});
  EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
  EXPECT_TRUE(lobby_in_state(control_room_state::offline, local_)) << console_.describe() << world_.diagnostics();
  // Still listed: a stopped room stays on the server.
  EXPECT_EQ(console_.view().room_names(local_), (std::vector<std::string>{"Lobby"}));
}

TEST_F(core_live, a_remote_tls_session_logs_in_with_the_profile_login_and_lists_the_rooms) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  const size_t from = console_.mark();
  const CParamBag answer =
      console_.open_session(3, "127.0.0.1", world_.main_port(), world_.remote_login(), world_.remote_password());
  ASSERT_FALSE(answer.Get(255).GetLength()) << answer.Get(255).GetInt();
  const std::optional<size_t> in = console_.wait_for(
      NTF_SESSION_LOGGED_IN, from, [](const CParamBag& bag) { return RoomMsgGetSessionKind(bag) == 3; });
  ASSERT_TRUE(in) << console_.describe(from) << world_.diagnostics();
  const int32_t remote = RoomMsgGetSessionId(console_.heard()[*in].bag);
  EXPECT_NE(remote, local_);
  EXPECT_EQ(console_.view().room_names(remote), (std::vector<std::string>{"Lobby"}));
  EXPECT_TRUE(lobby_in_state(control_room_state::online, remote)) << console_.describe(from);
}

TEST_F(core_live, a_remote_session_with_a_wrong_password_ends_as_a_wrong_logon) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  const size_t from = console_.mark();
  const CParamBag answer =
      console_.open_session(3, "127.0.0.1", world_.main_port(), world_.remote_login(), "not-the-password");
  ASSERT_FALSE(answer.Get(255).GetLength()) << answer.Get(255).GetInt();
  const std::optional<size_t> refused = console_.wait_for(NTF_LOGIN_FAILED, from);
  ASSERT_TRUE(refused) << console_.describe(from) << world_.diagnostics();
  EXPECT_EQ(RoomMsgGetStatusText(console_.heard()[*refused].bag), wrong_logon_text);
  EXPECT_EQ(RoomMsgGetSessionKind(console_.heard()[*refused].bag), 3);
  const int32_t refused_id = RoomMsgGetSessionId(console_.heard()[*refused].bag);
  const std::optional<size_t> ended = console_.wait_for(
      NTF_SESSION_FINISHED, *refused, [&](const CParamBag& bag) { return RoomMsgGetSessionId(bag) == refused_id; });
  EXPECT_TRUE(ended) << console_.describe(from);
  // The refused session never logged in, and the local one goes on.
  for (size_t i = from; i < console_.heard().size(); ++i) {
    const testing::bus_record& r = console_.heard()[i];
    EXPECT_FALSE(r.message == bus_notification && r.code == NTF_SESSION_LOGGED_IN) << console_.describe(from);
  }
  EXPECT_TRUE(console_.view().sessions.contains(local_));
}

TEST_F(core_live, a_room_registered_through_the_console_goes_to_the_standin_and_onto_the_server) {
  testing::live_server_options options;
  options.registration = true;
  ASSERT_NO_FATAL_FAILURE(start_all(options));
  const size_t from = console_.mark();
  const size_t log_from = world_.standin_log_mark();
  CParamBag create;
  create.Set(CParamValue(1, "Room3"));
  create.Set(CParamValue(2, "Room3-pass-1"));
  create.Set(CParamValue(3, "owner@example.org"));
  create.Set(CParamValue(4, "http://example.org/"));
  create.Set(CParamValue(5, "A room"));
  create.Set(CParamValue(6, int32_t{0}));
  create.Set(CParamValue(7, "de"));
  console_.request(REQ_CREATE_ROOM, create);
  // The console's settings name the stand-in: the registration reaches it, and the room it granted is
  // added to the local server, which lists it.
  EXPECT_TRUE(world_.wait_standin_log("register room=Room3 ", log_from)) << world_.standin_log();
  EXPECT_TRUE(console_.pump_until([&] { return console_.view().find_room("Room3", local_).has_value(); }))
      << console_.describe(from) << world_.diagnostics();
  // The server writes its settings back now and then and at its end: stopped, its file lists the room.
  ASSERT_TRUE(world_.stop_server());
  EXPECT_EQ(world_.server_key("rooms_available"), "Lobby Room3") << world_.server_conf();
  EXPECT_FALSE(world_.room_conf("Room3").empty());
}

TEST_F(core_live, a_restarted_server_ends_the_local_session_and_a_new_local_open_logs_in_again) {
  ASSERT_NO_FATAL_FAILURE(start_all());
  size_t from = console_.mark();
  ASSERT_TRUE(world_.stop_server());
  const std::optional<size_t> ended = console_.wait_for(
      NTF_SESSION_FINISHED, from, [&](const CParamBag& bag) { return RoomMsgGetSessionId(bag) == local_; });
  ASSERT_TRUE(ended) << console_.describe(from);
  EXPECT_TRUE(console_.view().room_names(local_).empty());

  // The same profile and port: a local open (as the connect button sends it) finds the server again.
  ASSERT_TRUE(world_.restart_server());
  // The server offers its local link a moment after its port listens: a refused open is tried again, as
  // the main window does.
  std::optional<size_t> in;
  for (int attempt = 0; attempt < 20 && !in; ++attempt) {
    from = console_.mark();
    const CParamBag answer = console_.open_session(2, "", 0, "", "");
    if (answer.Get(255).GetLength()) {
      console_.pump_for(500);
      continue;
    }
    console_.pump_until([&] {
      for (size_t i = from; i < console_.heard().size(); ++i) {
        const testing::bus_record& r = console_.heard()[i];
        if (r.message != bus_notification || RoomMsgGetSessionKind(r.bag) != 2) continue;
        if (r.code == NTF_SESSION_LOGGED_IN) in = i;
        if (r.code == NTF_SESSION_LOGGED_IN || r.code == NTF_SESSION_FINISHED) return true;
      }
      return false;
    });
  }
  ASSERT_TRUE(in) << console_.describe() << world_.diagnostics();
  const int32_t again = RoomMsgGetSessionId(console_.heard()[*in].bag);
  EXPECT_EQ(console_.view().room_names(again), (std::vector<std::string>{"Lobby"}));
  EXPECT_TRUE(lobby_in_state(control_room_state::online, again)) << console_.describe(from) << world_.diagnostics();
}

// The harness itself: whatever a test leaves running goes with the objects.
TEST(live_server_harness, ending_the_world_leaves_no_process_behind) {
  std::vector<pid_t> pids;
  {
    testing::live_server world;
    ASSERT_TRUE(world.start());
    std::unique_ptr<testing::chat_user> carol = world.join("carol");
    ASSERT_TRUE(carol->wait_joined()) << carol->output() << world.diagnostics();
    pids = {world.server_pid(), world.standin_pid(), carol->pid()};
    // carol still chats and the server still runs when they go.
    world.stop_all();
  }
  for (pid_t pid : pids) {
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), -1) << pid;
    EXPECT_EQ(errno, ESRCH) << pid;
  }
}

}  // namespace
}  // namespace pls
