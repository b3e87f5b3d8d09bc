// The control server's commands as the room server takes them: queued through the control server's own
// posters into a real room server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/net_testutil.h"
#include "server/control/room_server_commands.h"
#include "server/room_server/room_server_testutil.h"

namespace pls {
namespace {

class control_commands_test : public ::testing::Test {
 protected:
  control_commands_test() : fixture_("Lobby Music Cellar") {}

  pls_server& server() { return fixture_.server(); }
  bool started(const std::string& room) {
    return server().locked([&] { return server().room_id(room) != 0; });
  }
  std::vector<std::string> start_results() {
    std::vector<std::string> results;
    for (const std::string& call : fixture_.notification().taken())
      if (call.rfind("room_start_result", 0) == 0) results.push_back(call);
    return results;
  }

  room_server_fixture fixture_;
};

TEST_F(control_commands_test, the_udp_range_changes_for_links_opened_later) {
  post_udp_port_range(&server(), 21000, 21010);
  ASSERT_TRUE(fixture_.settle());
  port_range* ports = server().udp_port_allocator();
  EXPECT_EQ(ports->first(), 21000);
  EXPECT_EQ(ports->last(), 21010);
  EXPECT_EQ(ports->next_port(), 21000);
}

TEST_F(control_commands_test, a_port_change_stops_rooms_that_cannot_announce_it) {
  fixture_.start_room("Lobby");
  fixture_.start_room("Music");
  uint16_t main_port = server().main_listener_port();

  post_room_port_change(&server(), "", main_port);
  ASSERT_TRUE(fixture_.settle());
  EXPECT_TRUE(started("Lobby") && started("Music")) << "the same main port changes nothing";

  post_room_port_change(&server(), "music", 4000);
  ASSERT_TRUE(fixture_.settle());
  EXPECT_TRUE(started("Lobby"));
  EXPECT_FALSE(started("Music")) << "a named room without a client stops";
  post_room_port_change(&server(), "Cellar", 4000);
  ASSERT_TRUE(fixture_.settle());
  EXPECT_EQ(start_results(), (std::vector<std::string>{"room_start_result Music 7 1 0"}))
      << "a room that is not started is left alone";

  post_room_port_change(&server(), "", static_cast<uint16_t>(main_port + 1));
  ASSERT_TRUE(fixture_.settle());
  EXPECT_FALSE(started("Lobby"));
  EXPECT_EQ(server().main_listener_port(), main_port + 1);
  EXPECT_EQ(start_results().size(), 2u);
}

}  // namespace
}  // namespace pls
