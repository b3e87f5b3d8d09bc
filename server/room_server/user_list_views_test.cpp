#include "server/room_server/user_list_views.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/clock_testutil.h"
#include "engine/stream_framer.h"
#include "engine/utils.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_server.h"
#include "server/testing/room_server_testutil.h"

namespace pls {
namespace {

std::string frame(const packet& message) {
  return stream_framer::make_frame(pl10_marker, pl10_marker_length, message.serialize_indexed());
}

bool is_list(const packet& m) { return m.id == MESSAGE_USER_LIST || m.id == MESSAGE_USER_LIST_EX; }

// A member of the lobby and what makes its view of the user list its own.
struct member_case {
  const char* nick;
  uint8_t client_version;  // under client_version_extended_list: message 32
  uint32_t capabilities;
  std::vector<std::string> ignores;  // name keys
};

// Every form a client takes, and ignore sets that change the bytes (a listed user) or do not (an absent one).
const std::vector<member_case> lobby_members = {
    {"plain", 160, 0, {}},
    {"gifted", 160, capability_gifts, {}},
    {"old", 150, 0, {}},
    {"old_gifted", 150, capability_gifts, {}},
    {"ignorer", 160, 0, {"PLAIN"}},
    {"ignorer_too", 160, 0, {"PLAIN", "NOBODY"}},
    {"gifted_ignorer", 160, capability_gifts, {"OLD"}},
    {"old_ignorer", 150, 0, {"GIFTED"}},
    {"ignores_the_absent", 160, 0, {"NOBODY"}},
};

class user_list_refresh_test : public ::testing::Test {
 protected:
  user_list_refresh_test() : fixture_("Lobby Music") {}

  void SetUp() override {
    lobby_ = fixture_.start_room("Lobby");
    music_ = fixture_.start_room("Music");
    ASSERT_NE(music_, 0);
    for (const member_case& m : lobby_members) {
      users_.emplace_back();
      ASSERT_TRUE(fixture_.join(users_.back(), "Lobby", m.nick, {0, m.capabilities, false}));
      server().locked([&] {
        pls_connection* c = server().find_connection(users_.back().cid);
        c->client_version = m.client_version;
        for (const std::string& key : m.ignores) c->make_sets().ignored.insert(key);
      });
    }
    ASSERT_TRUE(fixture_.join(talker_, "Music", "talker", {}));
    ASSERT_TRUE(fixture_.join(listener_, "Music", "listener", {}));
    for (joined_user& u : users_) fixture_.received_until_marker(u);
    server().locked([&] { server().set_user_list_round_part(part); });
  }

  static constexpr size_t part = 4;

  pls_server& server() { return fixture_.server(); }

  // The list each lobby member's own build gives it now, by cid.
  std::map<uint64_t, std::string> own_lists() {
    return server().locked([&] {
      std::map<uint64_t, std::string> lists;
      for (const auto& [cid, c] : *server().room_members(lobby_))
        PL10_parser::append_user_list(lists[cid], *server().room_members(lobby_), *c, c->parser->list_form());
      return lists;
    });
  }

  // The user lists `u` got since the last look.
  std::vector<packet> lists_of(joined_user& u) {
    std::vector<packet> lists;
    for (packet& m : fixture_.received_until_marker(u))
      if (is_list(m)) lists.push_back(std::move(m));
    return lists;
  }

  // Members still owed the round's list.
  size_t owed() {
    return server().locked([&] { return server().find_room(lobby_)->held_lists.size(); });
  }

  // A /refresh of the lobby, and its round's parts through.
  void refresh() {
    server().locked([&] { server().refresh_user_lists(lobby_); });
    ASSERT_TRUE(wait_until([&] { return owed() == 0; }));
  }

  static packet line(const std::string& text) {
    packet say(PACKET_TYPE_TEXT);
    say.add(0, text);
    say.add(1, std::string());
    return say;
  }

  // A line `talker` said in Music (`send`: it says it now) reaches `listener`.
  bool music_line_arrives(const std::string& text, bool send = true) {
    if (send && !talker_.client.send(line(text))) return false;
    while (auto m = listener_.client.receive(5000))
      if (m->id == MESSAGE_CHAT && m->get_field(1).get_string() == text) return true;
    return false;
  }

  room_server_fixture fixture_;
  int32_t lobby_ = 0, music_ = 0;
  std::list<joined_user> users_;
  joined_user talker_, listener_;
};

TEST_F(user_list_refresh_test, every_member_gets_the_bytes_of_its_own_build_from_one_encoding_per_view) {
  const std::map<uint64_t, std::string> expected = own_lists();
  // Members whose entries would read alike share one encoding; those that differ get their own.
  server().locked([&] {
    const auto& members = *server().room_members(lobby_);
    user_list_views views(members);
    std::map<std::string, std::shared_ptr<const std::string>> by_nick;
    for (const auto& [cid, c] : members) {
      by_nick[c->nick] = views.frame_for(*c);
      ASSERT_TRUE(by_nick[c->nick]);
      EXPECT_EQ(*by_nick[c->nick], expected.at(cid)) << c->nick;
    }
    EXPECT_EQ(by_nick["plain"], by_nick["ignores_the_absent"]);
    EXPECT_EQ(by_nick["ignorer"], by_nick["ignorer_too"]);
    EXPECT_EQ(by_nick["old"], by_nick["old_gifted"]);
    EXPECT_NE(by_nick["plain"], by_nick["ignorer"]);
    EXPECT_NE(*by_nick["plain"], *by_nick["ignorer"]);
    EXPECT_EQ(views.encoded(), 6u);
  });
  refresh();
  for (joined_user& u : users_) {
    std::vector<packet> lists = lists_of(u);
    ASSERT_EQ(lists.size(), 1u) << u.cid;
    EXPECT_EQ(frame(lists[0]), expected.at(u.cid)) << u.cid;
  }
}

TEST_F(user_list_refresh_test, a_round_goes_out_in_parts_with_another_rooms_events_between_them) {
  const std::map<uint64_t, std::string> expected = own_lists();
  server().locked([&] {
    server().refresh_user_lists(lobby_);
    // The first part went out; the rest waits behind what was queued meanwhile: Music's line.
    EXPECT_EQ(server().find_room(lobby_)->held_lists.size(), lobby_members.size() - part);
    server().insert_packet(line("between the parts").serialize(), talker_.cid, pls_server::event_client_message, 1);
  });
  EXPECT_TRUE(music_line_arrives("between the parts", false));
  ASSERT_TRUE(wait_until([&] { return owed() == 0; }));
  for (joined_user& u : users_) {
    std::vector<packet> lists = lists_of(u);
    ASSERT_EQ(lists.size(), 1u) << u.cid;
    EXPECT_EQ(frame(lists[0]), expected.at(u.cid)) << u.cid;
  }
}

TEST_F(user_list_refresh_test, refreshes_within_the_pace_fold_into_one_round_and_another_room_chats_on) {
  manual_clock_guard clock(clock_ms());
  const std::map<uint64_t, std::string> expected = own_lists();
  // A user typing /refresh again and again: the first goes out at once, the others become one owed round.
  for (int k = 0; k < 5; ++k) refresh();
  EXPECT_TRUE(music_line_arrives("music goes on"));
  for (joined_user& u : users_) EXPECT_EQ(lists_of(u).size(), 1u) << u.cid;

  clock_advance(pls_server::user_list_pace_ms / 2);
  fixture_.settle();
  refresh();
  for (joined_user& u : users_) EXPECT_TRUE(lists_of(u).empty()) << u.cid;

  // The pace over, the timer sends the owed round once; then nothing is owed.
  clock_advance(pls_server::user_list_pace_ms);
  fixture_.settle();
  ASSERT_TRUE(wait_until([&] { return owed() == 0; }));
  for (joined_user& u : users_) {
    std::vector<packet> lists = lists_of(u);
    ASSERT_EQ(lists.size(), 1u) << u.cid;
    EXPECT_EQ(frame(lists[0]), expected.at(u.cid)) << u.cid;
  }
  clock_advance(2 * pls_server::user_list_pace_ms);
  fixture_.settle();
  for (joined_user& u : users_) EXPECT_TRUE(lists_of(u).empty()) << u.cid;
  EXPECT_TRUE(music_line_arrives("music still goes on"));

  // A refresh once the pace is over goes out at once again.
  refresh();
  for (joined_user& u : users_) EXPECT_EQ(lists_of(u).size(), 1u) << u.cid;
}

}  // namespace
}  // namespace pls
