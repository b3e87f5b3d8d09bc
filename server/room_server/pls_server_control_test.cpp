// The control server's commands as the room server takes them: queued through the control server's own
// posters into a real room server.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/clock_testutil.h"
#include "engine/net_testutil.h"
#include "server/control/room_server_commands.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/room_media.h"
#include "server/rooms/roles_manager.h"
#include "server/testing/room_server_testutil.h"

namespace pls {
namespace {

// Drives a room server through its command queue and checks what comes out on the other side. A
// test posts commands, lets fixture_.settle() wait until they are handled, and then reads server
// state under locked(), the calls kept by the fake notification, or the log of the fake central
// client. Checking before the wait would race with the server's own thread. The kick test waits
// for messages at the users' clients instead, since the effect shows there.
class control_commands_test : public ::testing::Test {
 protected:
  control_commands_test() : fixture_("Lobby Music Cellar") {}

  pls_server& server() { return fixture_.server(); }
  // room_id() gives 0 for a name that has no running room, so a stopped room counts as not
  // started.
  bool started(const std::string& room) {
    return server().locked([&] { return server().room_id(room) != 0; });
  }
  // taken() returns the calls since the fixture began and does not clear them, so results add up
  // over a test. A result seen after one command is still counted after the next.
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
  // The next port is the first of the new range, so allocation does not carry on from a position
  // in the old one.
  EXPECT_EQ(ports->next_port(), 21000);
}

TEST_F(control_commands_test, a_port_change_moves_rooms_on_the_old_port_and_stops_rooms_without_a_client) {
  // Music gets no Central Server client; the others get the fixture's fake.
  server().set_central_factory(
      [this](int32_t id, room_entry& entry, const std::string&, uint16_t) -> std::unique_ptr<central_client> {
        // A null client leaves room.central empty, which is the case change_port() answers by
        // stopping the room.
        if (entry.name == "Music") return nullptr;
        return std::make_unique<fake_central>(server(), id, fixture_.central());
      });
  uint16_t main_port = server().main_listener_port();
  fixture_.start_room("Lobby");
  fixture_.start_room("Music");
  // Cellar asks for its own port 4000, so it stands for the rooms that a change of the main port
  // must leave alone.
  post_room_start(&server(), "Cellar", "", 8, 4000);
  ASSERT_TRUE(fixture_.settle());
  // The result of find_room() is used unchecked, so this may only be asked about a room that is
  // still running. Music is not asked about after it has been stopped.
  auto port_of = [&](const std::string& room) {
    return server().locked([&] { return server().find_room(server().room_id(room))->central_port; });
  };

  // Music is the telling room here: without the early return in change_port() it would be stopped
  // although the port stays the same.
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
  // After the room's name come its requester, 7, and the fixed 1 and 0 that change_port() passes.
  EXPECT_EQ(start_results(), (std::vector<std::string>{"room_start_result Music 7 1 0"}));

  // The lower-case name shows that rooms are found whatever the case. The unknown name in the next
  // command must neither move a room nor add a start result.
  post_room_port_change(&server(), "cellar", 4100);
  post_room_port_change(&server(), "Nowhere", 4200);
  ASSERT_TRUE(fixture_.settle());
  EXPECT_EQ(port_of("Cellar"), 4100) << "a named room moves whatever its port was";
  EXPECT_EQ(port_of("Lobby"), moved);
  EXPECT_EQ(start_results().size(), 1u);
  std::vector<std::string> ports = server().locked([&] {
    std::vector<std::string> found;
    for (const std::string& line : fixture_.central().log)
      if (line.rfind("port ", 0) == 0) found.push_back(line);
    return found;
  });
  // Lobby's move and Cellar's move give one line each. The repeated main port and the unknown room
  // leave no trace in the log.
  EXPECT_EQ(ports, (std::vector<std::string>{"port " + std::to_string(moved), "port 4100"}))
      << "each client told once of its room's new port";
}

TEST_F(control_commands_test, profile_values_and_requests_go_to_a_signed_on_client_or_are_answered_here) {
  fixture_.start_room("Lobby");
  // Each value is different, so two fields swapped on the way would show up in the client's log
  // line.
  room_profile_record profile;
  profile.homepage = "https://home.example";
  profile.extensions = 5;
  profile.email = "room@example.org";
  profile.comment = "quiet room";
  profile.country_code = "NL";
  struct round {
    const char* name;
    const char* room;
    bool signed_on;
    std::vector<std::string> notified;
  };
  // The refusing client is still asked, so the second round expects both the client's log lines
  // and the answers from the server. In the third there is no room at all, so the answers are the
  // only trace.
  const std::vector<round> rounds = {
      {"signed on", "lobby", true, {}},
      {"not signed on", "Lobby", false, {"room_profile_changed Lobby", "room_profile_result Lobby 99 0"}},
      {"not started", "Music", true, {"room_profile_changed Music", "room_profile_result Music 99 0"}},
  };
  for (const round& r : rounds) {
    server().locked([&] {
      fixture_.central().signed_on = r.signed_on;
      fixture_.central().log.clear();
    });
    // Earlier rounds' calls stay in taken(), so this count marks where the present round begins.
    size_t before = fixture_.notification().taken().size();
    post_room_update(&server(), r.room, profile);
    post_account_change(&server(), 99, r.room, 3, "new@example.org", "old-pw", "new-pw");
    ASSERT_TRUE(fixture_.settle());
    std::vector<std::string> calls = fixture_.notification().taken();
    std::vector<std::string> notified(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
    EXPECT_EQ(notified, r.notified) << r.name;
    // Music was never started, so no client of its own could have been asked.
    if (std::string(r.room) == "Music") continue;
    std::vector<std::string> asked = server().locked([&] { return fixture_.central().log; });
    EXPECT_EQ(asked, (std::vector<std::string>{"room info 5 room@example.org https://home.example NL quiet room",
                                               "account 99 3 new@example.org old-pw new-pw"}))
        << r.name;
  }
}

TEST_F(control_commands_test, a_kick_reaches_the_first_user_of_that_nick_only) {
  fixture_.start_room("Lobby");
  // The nicks bob and BOB share one upper-case key. Joining bob first gives him the lower cid,
  // which makes his connection the one to be kicked.
  joined_user bob, bob_again, alice;
  ASSERT_TRUE(fixture_.join(bob, "Lobby", "bob", {}));
  ASSERT_TRUE(fixture_.join(bob_again, "Lobby", "BOB", {}));
  ASSERT_TRUE(fixture_.join(alice, "Lobby", "alice", {}));

  // An action other than disconnect and a command for an unknown room go ahead of the real kick.
  // Had either of them kicked bob, the count of kick messages at the end could not be relied on to
  // be 1.
  post_user_command(&server(), "lobby", 2, "bob");
  post_user_command(&server(), "Nowhere", user_command_disconnect, "bob");
  post_user_command(&server(), "Lobby", user_command_disconnect, "Bob");
  auto kicked = bob.client.wait_for(MESSAGE_KICKED);
  ASSERT_TRUE(kicked);
  EXPECT_EQ(kicked->get_field(0).get_string(), "You were kicked (by Pelorin Server)");
  EXPECT_TRUE(bob.client.wait_closed());
  // Other chat lines may arrive first and are passed over. When the wait runs out the result is
  // empty, which ends the loop and fails the assertion below.
  auto told = alice.client.wait_for(MESSAGE_CHAT);
  while (told && told->get_field(1).get_string().find("kicked") == std::string::npos)
    told = alice.client.wait_for(MESSAGE_CHAT);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->get_field(1).get_string(), "Pelorin Server kicked bob");
  EXPECT_FALSE(bob_again.client.wait_closed(200)) << "the second connection of that name stays";
  std::vector<uint32_t> ids = bob.client.received_ids();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), static_cast<uint32_t>(MESSAGE_KICKED)), 1)
      << "the other actions did nothing";
}

TEST_F(control_commands_test, a_statistics_reset_zeroes_the_rooms_figures_and_reports_them) {
  // The timer's own reports stand still on a clock moved by hand.
  manual_clock_guard clock(100000000);
  int32_t lobby = fixture_.start_room("Lobby");
  ASSERT_TRUE(fixture_.settle());
  // Taking the statistics also empties them, so reports from the room's start cannot be mistaken
  // for the answer to the reset.
  fixture_.notification().taken_statistics();
  post_room_stats_reset(&server(), "Lobby");
  ASSERT_TRUE(fixture_.settle());
  EXPECT_TRUE(fixture_.notification().taken_statistics().empty()) << "a room nobody joined has nothing to reset";

  server().locked([&] {
    room_media* media = server().get_room_media(lobby, "Lobby");
    // A failing ASSERT leaves only the lambda, not the test, but it does keep the lines below from
    // using a null pointer.
    ASSERT_NE(media, nullptr);
    media->tcp_traffic.add_bytes(500, 700);
    media->rate_in = 50;
    media->peak_rate_out = 90;
    media->paid_joins = 3;
    media->peak_users = 4;
    // The ban count lives in the room and not in its media record, so the reset must leave it at
    // 1.
    server().find_room(lobby)->bans.record("ann");
  });
  fixture_.notification().taken_statistics();
  post_room_stats_reset(&server(), "LOBBY");
  ASSERT_TRUE(fixture_.settle());
  auto reports = fixture_.notification().taken_statistics();
  // The command said LOBBY, yet the report carries the name stored in the media record.
  auto lobby_report = std::find_if(reports.begin(), reports.end(), [](const auto& r) { return r.first == "Lobby"; });
  ASSERT_NE(lobby_report, reports.end());
  for (uint64_t value : lobby_report->second.values) EXPECT_EQ(value, 0u);
  server().locked([&] {
    room_media* media = server().find_room_media(lobby);
    // Both start at 1 so that get_bytes() has to write them: if it left them alone, the sum below
    // would be 2.
    uint64_t in = 1, out = 1;
    media->tcp_traffic.get_bytes(in, out);
    EXPECT_EQ(in + out + media->rate_in + media->peak_rate_out + media->paid_joins + media->peak_users, 0u);
    EXPECT_EQ(server().find_room(lobby)->bans.total, 1u) << "the daily moderation figures stay";
  });
}

TEST_F(control_commands_test, an_op_list_change_gives_present_users_their_role_and_tells_the_room) {
  fixture_.start_room("Lobby");
  joined_user bob, alice;
  ASSERT_TRUE(fixture_.join(bob, "Lobby", "bob", {ROLE_OPERATOR}));
  ASSERT_TRUE(fixture_.join(alice, "Lobby", "alice", {}));
  // The keys are upper-case nicks, while each entry holds a spelling of its own. Zed is not in the
  // room, so his change has no present user to reach.
  oplist_changes changes;
  changes["BOB"].nick = "bob";
  changes["BOB"].removed = true;
  changes["ALICE"].nick = "Alice";
  changes["ALICE"].role = ROLE_OWNER;
  changes["ZED"].nick = "zed";
  changes["ZED"].role = ROLE_OWNER;
  post_oplist_changes(&server(), "Lobby", changes);
  ASSERT_TRUE(fixture_.settle());
  auto role_of = [&](uint64_t cid) { return server().locked([&] { return server().find_connection(cid)->role; }); };
  // Removal from the list takes bob from operator back to the plain user role.
  EXPECT_EQ(role_of(bob.cid), ROLE_USER);
  EXPECT_EQ(role_of(alice.cid), ROLE_OWNER);
  // Each change reaches the room as the user's new entry.
  auto entry = bob.client.wait_for(MESSAGE_USER_LIST_EX);
  while (entry && entry->get_field(0).get_u32() != 1) entry = bob.client.wait_for(MESSAGE_USER_LIST_EX);
  // An empty entry means that the wait ran out before a list message with 1 in field 0 arrived.
  EXPECT_TRUE(entry);
}

}  // namespace
}  // namespace pls
