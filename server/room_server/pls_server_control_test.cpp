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

TEST_F(control_commands_test, a_port_change_moves_rooms_on_the_old_port_and_stops_rooms_without_a_client) {
  // Music gets no Central Server client; the others get the fixture's fake.
  server().set_central_factory([this](int32_t id, room_entry& entry, const std::string&,
                                      uint16_t) -> std::unique_ptr<central_client> {
    if (entry.name == "Music") return nullptr;
    return std::make_unique<fake_central>(server(), id, fixture_.central());
  });
  uint16_t main_port = server().main_listener_port();
  fixture_.start_room("Lobby");
  fixture_.start_room("Music");
  post_room_start(&server(), "Cellar", "", 8, 4000);
  ASSERT_TRUE(fixture_.settle());
  auto port_of = [&](const std::string& room) {
    return server().locked([&] { return server().find_room(server().room_id(room))->central_port; });
  };

  post_room_port_change(&server(), "", main_port);
  ASSERT_TRUE(fixture_.settle());
  EXPECT_TRUE(started("Lobby") && started("Music") && started("Cellar")) << "the same main port changes nothing";
  EXPECT_TRUE(start_results().empty());

  uint16_t moved = static_cast<uint16_t>(main_port + 1);
  post_room_port_change(&server(), "", moved);
  ASSERT_TRUE(fixture_.settle());
  EXPECT_EQ(server().main_listener_port(), moved);
  EXPECT_EQ(port_of("Lobby"), moved) << "the room on the main port follows it";
  EXPECT_EQ(port_of("Cellar"), 4000) << "a room with its own port keeps it";
  EXPECT_FALSE(started("Music"));
  EXPECT_EQ(start_results(), (std::vector<std::string>{"room_start_result Music 7 1 0"}));

  post_room_port_change(&server(), "cellar", 4100);
  post_room_port_change(&server(), "Nowhere", 4200);
  ASSERT_TRUE(fixture_.settle());
  EXPECT_EQ(port_of("Cellar"), 4100) << "a named room moves whatever its port was";
  EXPECT_EQ(port_of("Lobby"), moved);
  EXPECT_EQ(start_results().size(), 1u);
}

}  // namespace
}  // namespace pls
