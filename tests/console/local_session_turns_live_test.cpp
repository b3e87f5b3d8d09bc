// The console and plctl of one user take turns on the local link: they share the saved sessions, and the
// local server's session saved by either is the one both use.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "console/core/room_messages.h"
#include "console/shell/notification_codes.h"
#include "tests/console/headless_console_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::headless_console;
using testing::live_server;

class local_session_turns : public ::testing::Test {
 protected:
  // The console starts (on the saved sessions it finds), logs in to the local server by itself, and quits:
  // its client writes the store.
  void console_run() {
    const size_t from = console_.mark();
    ASSERT_TRUE(console_.start());
    const std::optional<size_t> in = console_.wait_for(NTF_SESSION_LOGGED_IN, from);
    ASSERT_TRUE(in) << console_.describe(from) << world_.diagnostics();
    EXPECT_EQ(RoomMsgGetSessionKind(console_.heard()[*in].bag), 2);
    console_.stop();
  }

  // plctl lists the server's rooms over the local link, as the README's step does.
  void plctl_rooms() {
    const testing::command_result rooms = world_.plctl_as_console({"--local", "rooms"});
    EXPECT_EQ(rooms.code, 0) << rooms.err;
    EXPECT_EQ(rooms.out.rfind("Lobby\tstate=", 0), 0u) << rooms.out;
    // Its one line on stderr names the server the local link reached.
    EXPECT_EQ(rooms.err.rfind("plctl: reached the server with pid ", 0), 0u) << rooms.err;
    EXPECT_EQ(std::count(rooms.err.begin(), rooms.err.end(), '\n'), 1) << rooms.err;
  }

  // The saved local sessions as plctl lists them: one line per session of the local kind.
  std::string local_sessions() {
    const testing::command_result listed = world_.plctl_as_console({"sessions", "list"});
    EXPECT_EQ(listed.code, 0) << listed.err;
    std::string local;
    size_t at = 0;
    while (at < listed.out.size()) {
      size_t end = listed.out.find('\n', at);
      if (end == std::string::npos) end = listed.out.size();
      const std::string line = listed.out.substr(at, end - at);
      if (line.find("\tlocal") != std::string::npos) local += line + "\n";
      at = end + 1;
    }
    return local;
  }

  live_server world_;  // first: the console runs in its environment
  headless_console console_;
};

TEST_F(local_session_turns, plctl_uses_the_local_session_the_console_saved) {
  ASSERT_TRUE(world_.start());
  ASSERT_NO_FATAL_FAILURE(console_run());
  ASSERT_EQ(local_sessions(), "$_lfc_$\tlocal\n");

  ASSERT_NO_FATAL_FAILURE(plctl_rooms());
  // And again, with the console between them.
  ASSERT_NO_FATAL_FAILURE(console_run());
  ASSERT_NO_FATAL_FAILURE(plctl_rooms());
  EXPECT_EQ(local_sessions(), "$_lfc_$\tlocal\n");
}

TEST_F(local_session_turns, the_console_uses_the_local_session_plctl_saved_first) {
  ASSERT_TRUE(world_.start());
  ASSERT_NO_FATAL_FAILURE(plctl_rooms());
  // Saved once it reached the server, under the console's name.
  ASSERT_EQ(local_sessions(), "$_lfc_$\tlocal\n");

  ASSERT_NO_FATAL_FAILURE(console_run());
  ASSERT_NO_FATAL_FAILURE(plctl_rooms());
  EXPECT_EQ(local_sessions(), "$_lfc_$\tlocal\n");
}

// Beside another server of the account on the default link, as a user's demo runs: the world's programs
// keep to the world's own link, so the console and plctl both reach the world's server.
TEST_F(local_session_turns, beside_a_server_on_the_default_link_both_reach_their_own_server) {
  testing::default_link_server other;
  ASSERT_TRUE(other.start());
  ASSERT_TRUE(world_.start());
  ASSERT_NE(other.holder(), world_.server_pid());
  const size_t from = console_.mark();
  ASSERT_TRUE(console_.start());
  ASSERT_TRUE(console_.wait_for(NTF_SESSION_LOGGED_IN, from)) << console_.describe(from) << world_.diagnostics();
  ASSERT_TRUE(console_.pump_until([&] { return console_.view().find_room("Lobby").has_value(); }))
      << console_.describe(from);
  console_.stop();
  const testing::command_result login = world_.plctl_as_console({"--local", "login"});
  EXPECT_EQ(login.code, 0) << login.err;
  EXPECT_NE(login.out.find("server main_port=" + std::to_string(world_.main_port()) + " "), std::string::npos)
      << login.out;
  EXPECT_EQ(login.err.rfind("plctl: reached the server with pid " + std::to_string(world_.server_pid()) + " ", 0), 0u)
      << login.err;
}

}  // namespace
}  // namespace pls
