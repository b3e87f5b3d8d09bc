// The login road over real sockets: the chat-client stand-in logs in to a running room server whose
// rooms have fake Central Server clients that answer the user checks.
#include "server/room_server/pl10_parser.h"

#include <arpa/inet.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/password_hash.h"
#include "engine/stream_framer.h"
#include "engine/utils.h"
#include "platform/testutil.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_connection.h"
#include "server/rooms/roles_manager.h"
#include "server/testing/room_server_testutil.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

namespace {

const std::string signed_off_text =
    "Your Pelorin client must be signed on to join this chat room!  Go to your contact list and click the \"sign "
    "on\" button.";

// The assertion needs a void function and on failure leaves this helper only; the calling test
// runs on, marked as failed.
void ban_nick(roles_manager& roles, const std::string& nick) {
  ban_list_item item;
  item.record.action = BAN_DENY;
  item.record.nick = nick;
  uint32_t position = 0;
  ASSERT_TRUE(roles.add_ban(item, position));
}

// Gives a test its own running room server with the room Lobby started. Tests reach the server's
// state through locked(), and the fake Central Server's answers can be changed before or between
// logins.
class login_test : public ::testing::Test {
 public:
  login_test() : udp_ports_(free_udp_port_block(1001)), fixture_("Lobby Music", udp_range_setting(udp_ports_)) {
    lobby_ = fixture_.start_room("Lobby");
  }

  pls_server& server() { return fixture_.server(); }
  config_file2& lobby_config() { return *fixture_.rooms().find_room("Lobby")->config; }
  roles_manager& lobby_roles() { return *fixture_.rooms().find_room("Lobby")->roles; }

  template <class F>
  auto locked(F&& f) {
    // The plain auto return type makes the result a copy, so a value such as the central log can
    // still be read after the lock is given up.
    return server().locked(std::forward<F>(f));
  }

  // Connects and runs the client's side of the road; false when message 24 did not come.
  bool start(pl10_client& client, const std::string& nick, const pl10_client_claims& claims = {}, uint8_t age = 20,
             std::optional<packet>* refusal = nullptr) {
    // Room, nick and age go into LOGIN. The paid and bot claims, the cookie and the client version
    // travel separately in the claims.
    pl10_login_options login;
    login.room = "Lobby";
    login.nick = nick;
    login.age = age;
    return fixture_.log_in(client, login, claims, refusal);
  }

  // The cid of a logged-in user of the lobby with this nick; 0 when there is none.
  uint64_t joined(const std::string& nick) {
    // The nick is compared with its exact case, so ALICE and alice are different here. A room
    // without a member map gives 0 as well.
    return locked([&]() -> uint64_t {
      if (const auto* members = server().room_members(lobby_))
        for (const auto& [cid, c] : *members)
          if (c->nick == nick && c->logged_in) return cid;
      return 0;
    });
  }

  // From now on no key is ready at LOGIN: each is made then, and handed over by an event of its own
  // queued behind LOGIN's handling (the makers are stopped and the ready keys taken).
  void make_keys_after_login() {
    rsa_key_pool& keys = server().connection_keys();
    // The makers stop before the pool is emptied; if they still ran, they could put new keys in
    // while the loop takes the old ones out.
    keys.stop();
    rsa_key_pool::made_key ready;
    while (keys.take_ready(ready)) {
    }
  }

  std::vector<std::string> central_log() {
    return locked([&] { return fixture_.central().log; });
  }

  udp_port_block udp_ports_;  // before the fixture, which is configured with it
  room_server_fixture fixture_;
  int32_t lobby_ = 0;
};

// Follows one login from start to end and demands the exact order of the messages, then lets a
// second user join and leave to see what the first one is told.
TEST_F(login_test, the_road_from_client_info_to_the_join_and_the_room_announcements) {
  lobby_config().set_value("motd", "Be kind");
  pl10_client alice;
  pl10_client_claims claims;
  claims.cookie = std::string("0123456789abcdef");
  ASSERT_TRUE(start(alice, "alice", claims));
  ASSERT_TRUE(alice.wait_for(MESSAGE_USER_LIST_EX));
  std::vector<uint32_t> road = {MESSAGE_SERVER_KEY, MESSAGE_MEDIA_PORTS, MESSAGE_MOTD,        MESSAGE_JOINED,
                                MESSAGE_CHAT,       MESSAGE_TOPIC,       MESSAGE_USER_LIST_EX};
  EXPECT_EQ(alice.received_ids(), road);

  const auto& t = alice.transcript();
  // Nine transcript lines stand against seven received messages. The MOTD, third on the road, is
  // at index 4, so two further lines come before it and the later indexes are shifted by two as
  // well.
  ASSERT_EQ(t.size(), 9u);
  EXPECT_NE(t[4].find("answer_needed=0 text=\"Be kind\""), std::string::npos) << t[4];
  EXPECT_NE(t[6].find("You are now logged in Lobby"), std::string::npos) << t[6];
  EXPECT_NE(t[8].find("users=[alice:"), std::string::npos) << t[8];

  locked([&] {
    // A failed assertion inside this lambda ends the lambda, not the test, so the checks after it
    // in the lambda are skipped but the test goes on.
    ASSERT_EQ(fixture_.central().checks.size(), 1u);
    const cookie_check& check = fixture_.central().checks[0];
    EXPECT_EQ(check.nick, "alice");
    EXPECT_EQ(check.kind, 0u) << "a FREE client";
    EXPECT_EQ(check.address, htonl(INADDR_LOOPBACK));
    // The cookie starts with the characters 0123, bytes 30 31 32 33, and read from the low byte up
    // they give 0x33323130. The last word covers cdef in the same way.
    EXPECT_EQ(check.cookie[0], 0x33323130u) << "the cookie's words are little-endian";
    EXPECT_EQ(check.cookie[3], 0x66656463u);
  });

  // A second user: the first hears of him, then of his leaving.
  uint64_t alice_cid = joined("alice");
  // Set before bob logs in, so that alice gets the chat line about his join besides his list
  // entry.
  locked([&] { server().find_connection(alice_cid)->show_join_quit = true; });
  pl10_client bob;
  ASSERT_TRUE(start(bob, "bob"));
  ASSERT_TRUE(bob.wait_for(MESSAGE_USER_LIST_EX));
  // Alice's own list was taken by the earlier wait, so this is the next one, and it holds bob's
  // entry alone.
  auto info = alice.wait_for(MESSAGE_USER_LIST_EX);
  ASSERT_TRUE(info);
  std::vector<pl10_value> values;
  ASSERT_TRUE(pl10_read(*pl10_find(MESSAGE_USER_LIST_EX, false), *info, values));
  ASSERT_EQ(values[0].entries.size(), 1u);
  EXPECT_EQ(values[0].entries[0].nick, "bob");
  EXPECT_EQ(values[0].entries[0].cs_text_3, "US") << "the Central Server's values reach the entry";
  auto line = alice.wait_for(MESSAGE_CHAT);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->get_field(1).get_string(), "Join: <b>bob</b>");
  bob.close();
  auto left = alice.wait_for(MESSAGE_USER_LEFT);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->get_field(1).get_string(), "bob");
}

TEST_F(login_test, media_ports_come_from_the_configured_range_and_carry_the_room_values) {
  pl10_client alice;
  ASSERT_TRUE(start(alice, "alice"));
  auto ports = alice.wait_for(MESSAGE_MEDIA_PORTS);
  ASSERT_TRUE(ports);
  uint16_t audio_in = ports->get_field(0).get_u16(), audio_out = ports->get_field(1).get_u16();
  // If the block of ports had not been found, first would be 0 and the lower bounds below would
  // hold for every port.
  ASSERT_NE(udp_ports_.first, 0);
  EXPECT_GE(audio_in, udp_ports_.first);
  EXPECT_LE(audio_in, udp_ports_.last);
  EXPECT_GE(audio_out, udp_ports_.first);
  EXPECT_LE(audio_out, udp_ports_.last);
  EXPECT_EQ(ports->get_field(2).get_u16(), 0) << "no video wanted";
  EXPECT_EQ(ports->get_field(3).get_u8(), pl10_extended_marker);
  EXPECT_EQ(ports->get_field(5).get_u32(), 90u) << "a media value of 0 gives its default";
  EXPECT_EQ(ports->get_field(7).get_u32(), 250u);
}

// Two clients stop after LOGIN and compare the keys they were sent. Both messages are read with
// the same public key of the room server, so a difference must come from the connection keys
// inside.
TEST_F(login_test, the_key_of_message_24_is_the_connections_own) {
  pl10_client a, b;
  ASSERT_TRUE(a.connect(fixture_.port()));
  ASSERT_TRUE(b.connect(fixture_.port()));
  pl10_login_options login;
  login.room = "Lobby";
  a.send(make_login(login));
  login.nick = "other";
  b.send(make_login(login));
  auto ka = a.wait_for(MESSAGE_SERVER_KEY), kb = b.wait_for(MESSAGE_SERVER_KEY);
  ASSERT_TRUE(ka && kb);
  rsa_key server_public;
  server_public.set_public_key(pl10_room_server_public_key());
  ASSERT_TRUE(server_public.init_from_pub_key());
  std::string der_a, der_b;
  ASSERT_TRUE(read_server_key(*ka, server_public, der_a));
  ASSERT_TRUE(read_server_key(*kb, server_public, der_b));
  EXPECT_NE(der_a, der_b) << "no key is shared between connections";
  rsa_key parsed;
  parsed.set_public_key(der_a);
  ASSERT_TRUE(parsed.init_from_pub_key());
  // The block size is in bytes: 16 times 8 gives the 128 bits.
  EXPECT_EQ(parsed.block_size(), 16) << "a 128-bit key";
}

// ---------------------------------------------------------------- entry rules

struct entry_case {
  const char* name;
  std::function<void(login_test&)> setup;  // runs before the user connects
  pl10_client_claims claims;
  uint8_t age = 20;
  // A null nick makes check_entry_case use 1000 times the letter n instead.
  const char* nick = "alice";
  bool joins = false;
  std::string refusal;  // a text in message 2 (or 6 for warnings when joining); empty: a close without text
  bool checked = true;  // the Central Server was asked
};

// The default of 160 satisfies the version rule, which the cases with 149 put to the test.
pl10_client_claims claims(bool paid, bool bot, uint8_t version = 160) {
  pl10_client_claims c;
  c.paid = paid;
  c.bot = bot;
  c.client_version = version;
  return c;
}

class entry_rules_test : public login_test, public ::testing::WithParamInterface<entry_case> {
 public:
  void check_entry_case(const entry_case& c);
  void ban_alice() { ban_nick(lobby_roles(), "alice"); }
  // Sets what the fake Central Server will say about one nick. The server is already running, so
  // the change is made under the lock.
  void answer(const std::string& nick, std::function<void(user_check_answer&)> change) {
    locked([&] { change(fixture_.central().answers[nick]); });
  }
};

// The last value of a case tells how far a refusal got. It is false where the connection is
// refused before the Central Server is asked, as for version_149, and true where its answer
// decides, as for age_12.
std::vector<entry_case> entry_cases() {
  auto none = [](login_test&) {};
  auto config = [](const char* key, const char* value) {
    // The closure keeps just the two pointers, so key and value must outlive it; the string
    // literals used below do.
    return [=](login_test& t) { t.lobby_config().set_value(key, value); };
  };
  // The cast down holds because these cases are run by entry_rules_test and the class derived from
  // it, and by no other fixture.
  auto ban = [](login_test& t) { static_cast<entry_rules_test&>(t).ban_alice(); };
  auto ban_owner = [](login_test& t) {
    static_cast<entry_rules_test&>(t).ban_alice();
    t.lobby_roles().set_owners("alice");
  };
  // The age is changed in the Central Server's answer while the login still says 20. So age_12
  // shows that the answer counts and not the client's own statement.
  auto aged = [](uint8_t age) {
    return [=](login_test& t) { static_cast<entry_rules_test&>(t).answer("alice", [=](auto& a) { a.age = age; }); };
  };
  auto both = [](std::function<void(login_test&)> a, std::function<void(login_test&)> b) {
    // Both steps are captured by value, since the returned closure is run long after the
    // parameters are gone.
    return [=](login_test& t) {
      a(t);
      b(t);
    };
  };
  const std::string age13 = "You must be 13 years of age";
  const std::string age18 = "You must be 18 years of age";
  return {
      {"plain_user", none, claims(false, false), 20, "alice", true, "", true},
      {"banned_user", ban, claims(false, false), 20, "alice", false, "You are banned from", false},
      {"banned_owner_is_warned", ban_owner, claims(false, false), 20, "alice", true,
       "<b>Warning! You are banned from this server</b>", true},
      {"version_149", none, claims(false, false, 149), 20, "alice", false, "version 5.0 or greater", false},
      {"version_149_bot", none, claims(true, true, 149), 20, "alice", true, "", true},
      {"bot_with_free_client", none, claims(false, true), 20, "alice", false, "", false},
      {"bots_denied", config("deny_bots", "on"), claims(true, true), 20, "alice", false, "", false},
      {"age_12", aged(12), claims(false, false), 20, "alice", false, age13, true},
      {"age_13", aged(13), claims(false, false), 20, "alice", true, "", true},
      {"age_12_bot", aged(12), claims(true, true), 20, "alice", true, "", true},
      {"age_17_teens_only", both(aged(17), config("teens_only", "on")), claims(false, false), 20, "alice", true, "",
       true},
      {"age_19_teens_only", both(aged(19), config("teens_only", "on")), claims(false, false), 20, "alice", true, "",
       true},
      {"age_20_teens_only", both(aged(20), config("teens_only", "on")), claims(false, false), 20, "alice", false,
       "Teens only are allowed here", true},
      {"age_17_adult_room", both(aged(17), config("adult_room_cache", "on")), claims(false, false), 20, "alice", false,
       age18, true},
      {"age_20_adult_room", both(aged(20), config("adult_room_cache", "on")), claims(false, false), 20, "alice", true,
       "", true},
      {"cookie_refused",
       [](login_test& t) {
         static_cast<entry_rules_test&>(t).answer("alice", [](auto& a) { a.cookie_valid = false; });
       },
       claims(false, false), 20, "alice", false, signed_off_text, true},
      {"paid_only_room_account",
       [](login_test& t) {
         static_cast<entry_rules_test&>(t).answer("alice", [](auto& a) { a.account_flags = 0x08; });
       },
       claims(false, false), 20, "alice", false, "This room requires Pelorin Pro to enter.", true},
      {"nick_of_1000_bytes", none, claims(false, false), 20, nullptr, false, "Wrong nickname!", false},
      {"nick_with_control_bytes", none, claims(false, false), 20, "al\x01ice", false, "Wrong nickname!", false},
  };
}

// The same rules when no key is ready at LOGIN and the key comes afterwards.
class entry_rules_key_later_test : public entry_rules_test {
 public:
  // The base constructor has already started the server and the room, so the pool is emptied
  // before a client of the test connects.
  entry_rules_key_later_test() { make_keys_after_login(); }
};

TEST_P(entry_rules_test, admits_or_refuses) { check_entry_case(GetParam()); }

TEST_P(entry_rules_key_later_test, admits_or_refuses) { check_entry_case(GetParam()); }

// Runs one case and compares four things: whether the user joined, which text he saw, whether a
// refused LOGIN was kept without a key, and whether the Central Server was asked.
void entry_rules_test::check_entry_case(const entry_case& c) {
  c.setup(*this);
  std::string nick = c.nick ? c.nick : std::string(1000, 'n');
  pl10_client client;
  std::optional<packet> refusal;
  // keyed tells only that message 24 came. A user refused by the Central Server's answer, as in
  // age_12, has his key by then and is turned away later.
  bool keyed = start(client, nick, c.claims, c.age, &refusal);
  if (c.joins) {
    ASSERT_TRUE(keyed);
    ASSERT_TRUE(client.wait_for(MESSAGE_JOINED));
    EXPECT_NE(joined(nick), 0u);
  } else {
    EXPECT_TRUE(client.wait_closed());
    EXPECT_EQ(joined(nick), 0u);
    // The absence of a member could also mean that he joined and left, so the received messages
    // are searched for a join too.
    auto ids = client.received_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), MESSAGE_JOINED), 0);
  }
  if (!c.refusal.empty()) {
    bool found = false;
    // The whole transcript is searched, so the text is found in a disconnect message as well as in
    // the warning shown to a user who joins.
    for (const std::string& line : client.transcript()) found = found || line.find(c.refusal) != std::string::npos;
    EXPECT_TRUE(found) << "no \"" << c.refusal << "\" in the transcript";
  } else if (!c.joins) {
    auto ids = client.received_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), MESSAGE_DISCONNECT), 0) << "a close without a text";
  }
  if (!keyed) {
    auto ids = client.received_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), MESSAGE_SERVER_KEY), 0) << "no key for a refused LOGIN";
  }
  auto log = central_log();
  bool checked = std::find(log.begin(), log.end(), "check " + nick) != log.end();
  // Compared in both directions: a check that was filed although the rules should have refused
  // earlier fails the case as much as a missing one.
  EXPECT_EQ(checked, c.checked);
}

// The case names become parts of the test names, so they must be unique and made of letters,
// digits and underscores. The same list is used again for the suite whose keys come later.
INSTANTIATE_TEST_SUITE_P(cases, entry_rules_test, ::testing::ValuesIn(entry_cases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(cases, entry_rules_key_later_test, ::testing::ValuesIn(entry_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The key's event arrives for a connection that no longer exists. It must be dropped, and the
// server must be able to serve the next login.
TEST_F(login_test, a_connection_that_closes_while_its_key_is_made_is_forgotten_and_sent_nothing) {
  make_keys_after_login();
  pl10_client alice;
  ASSERT_TRUE(alice.connect(fixture_.port()));
  // Registered with the room server and with its socket thread.
  ASSERT_TRUE(wait_until([&] { return fixture_.client_count() == 1u && server().connection_count() == 1u; }));
  // The work thread waits while the client sends LOGIN and goes: the close is queued before the key's event.
  locked([&] {
    pl10_login_options login;
    login.room = "Lobby";
    alice.send(make_login(login));
    alice.close();
    // The lock is held here, so the wait looks at the socket side's count. The room server's own
    // client count can fall only after the lock is given up, and it is awaited below.
    EXPECT_TRUE(wait_until([&] { return server().connection_count() == 0u; }));
  });
  EXPECT_TRUE(wait_until([&] { return fixture_.client_count() == 0u; }));
  EXPECT_TRUE(fixture_.settle());
  // The next user logs in as always.
  pl10_client bob;
  ASSERT_TRUE(start(bob, "bob"));
  EXPECT_TRUE(bob.wait_for(MESSAGE_JOINED));
}

// The nicks of a user-list message's entries, in order.
std::vector<std::string> list_nicks(const packet& list) {
  std::vector<pl10_value> values;
  std::vector<std::string> nicks;
  // A message that cannot be read gives an empty list, so a caller that compares sizes or contents
  // sees the failure.
  if (!pl10_read(*pl10_find(list.id, false), list, values) || values.empty()) return nicks;
  for (const auto& entry : values[0].entries) nicks.push_back(entry.nick);
  return nicks;
}

TEST_F(login_test, in_a_room_filling_up_each_user_hears_of_joins_and_leaves_in_one_order_after_his_own_list) {
  // More users than a burst needs, so the notices are held and written together as in a refill.
  constexpr int users = 100;
  constexpr int leaving = 5;
  // All of them come from one address at once; on a slow machine more than the per-address share would still
  // be logging in, and the refusals are not what this test is about.
  server().locked(
      [&] { server().set_login_caps({.total = pls_server::max_logins_waiting, .per_address = users + 1}); });
  // The watcher joins before the others and serves as the measure: the order in which he hears of
  // joins and leaves is the one expected of the other users.
  joined_user watcher;
  ASSERT_TRUE(start(watcher.client, "watcher"));
  watcher.cid = fixture_.wait_for_member(lobby_, "watcher", [](pls_connection& c) { c.show_join_quit = true; });
  ASSERT_NE(watcher.cid, 0u);
  std::vector<std::unique_ptr<joined_user>> joiners;
  for (int k = 0; k < users; ++k) {
    joiners.push_back(std::make_unique<joined_user>());
    // start comes back once the key message is there, without waiting for the join. Many logins
    // therefore overlap, and the users may join in another order than they connected.
    ASSERT_TRUE(start(joiners.back()->client, "u" + std::to_string(k)));
  }
  for (int k = 0; k < users; ++k) {
    joiners[k]->cid = fixture_.wait_for_member(lobby_, "u" + std::to_string(k));
    ASSERT_NE(joiners[k]->cid, 0u) << k;
  }
  // Everybody has joined by now, so each user who stays must hear of all five leaves.
  for (int k = 0; k < leaving; ++k) joiners[k]->client.close();
  // The watcher and 100 users less the 5 who left make 96.
  ASSERT_TRUE(wait_until([&] { return fixture_.client_count() == users + 1 - leaving; }));
  ASSERT_TRUE(fixture_.settle());

  // The watcher: each join's entry, then its line; then each leave and its line.
  std::vector<std::string> joined_order, left_order;
  std::vector<packet> seen = fixture_.received_until_marker(watcher);
  for (size_t i = 0; i < seen.size(); ++i) {
    const packet& p = seen[i];
    // A list with one entry that is not the watcher's own is the notice of a join; a longer list
    // is skipped.
    if (p.id == MESSAGE_USER_LIST_EX && list_nicks(p).size() == 1 && list_nicks(p)[0] != "watcher") {
      std::string nick = list_nicks(p)[0];
      // Checked before the next message is read, since a notice at the very end would make the
      // index run past the vector.
      ASSERT_LT(i + 1, seen.size());
      EXPECT_EQ(seen[i + 1].get_field(1).get_string(), "Join: <b>" + nick + "</b>");
      joined_order.push_back(nick);
    } else if (p.id == MESSAGE_USER_LEFT) {
      std::string nick = p.get_field(1).get_string();
      ASSERT_LT(i + 1, seen.size());
      EXPECT_EQ(seen[i + 1].get_field(1).get_string(), "Quit: <b>" + nick + "</b>");
      left_order.push_back(nick);
    }
  }
  ASSERT_EQ(joined_order.size(), static_cast<size_t>(users));
  EXPECT_EQ(left_order.size(), static_cast<size_t>(leaving));

  // Every user who stayed: his whole list first (the watcher, those before him and himself, in the
  // order of their connections), then the later joins and the leaves in the watcher's order.
  auto connected_before = [](const std::string& a, const std::string& b) {
    // The numbers are compared, not the texts, because u10 sorts before u9 as text. The watcher's
    // name has no number and must be kept out, as std::stoi would throw on it.
    return std::stoi(a.substr(1)) < std::stoi(b.substr(1));
  };
  for (int k = leaving; k < users; ++k) {
    std::string nick = "u" + std::to_string(k);
    SCOPED_TRACE(nick);
    // The user's place in the join order splits what he must see. For the third to join, at is 2:
    // his list names the watcher and three users, and the other 97 reach him as single notices.
    size_t at = std::find(joined_order.begin(), joined_order.end(), nick) - joined_order.begin();
    std::vector<std::string> expected_list{"watcher"};
    expected_list.insert(expected_list.end(), joined_order.begin(), joined_order.begin() + at + 1);
    // Sorting starts after the first entry, so the watcher keeps his place in front.
    std::sort(expected_list.begin() + 1, expected_list.end(), connected_before);
    std::vector<std::string> later(joined_order.begin() + at + 1, joined_order.end());
    std::vector<std::string> notices, lefts;
    bool list_seen = false;
    for (const packet& p : fixture_.received_until_marker(*joiners[k])) {
      if (p.id == MESSAGE_USER_LIST_EX) {
        // The first list message must be the whole list; the ones that follow are taken as notices
        // of one user each.
        if (!list_seen) {
          EXPECT_EQ(list_nicks(p), expected_list);
          list_seen = true;
        } else {
          notices.push_back(list_nicks(p).at(0));
        }
      } else if (p.id == MESSAGE_USER_LEFT) {
        // A leave that arrives before the user has his list would name somebody he has not heard
        // of.
        EXPECT_TRUE(list_seen);
        lefts.push_back(p.get_field(1).get_string());
      }
    }
    EXPECT_TRUE(list_seen);
    EXPECT_EQ(notices, later);
    EXPECT_EQ(lefts, left_order);
  }
}

// Four owners are stored and the text names three. In lower case and sorted they are <b>amy, bea,
// cy and zed, and zed falls away; the operator Al is not named, and the angle brackets come out
// escaped.
TEST_F(login_test, the_ban_notice_names_the_owners_the_admin_and_the_room_page) {
  lobby_config().set_value("logon_name", "lobby1");
  ban_nick(lobby_roles(), "alice");
  for (const char* owner : {"Zed", "<b>Amy", "Bea", "Cy"}) lobby_roles().set_op(oplist_record{owner, ROLE_OWNER});
  lobby_roles().set_op(oplist_record{"Al", ROLE_OPERATOR});
  locked([&] { fixture_.central().admin_email = "admin@example.org"; });
  pl10_client alice;
  // A banned nick is refused at LOGIN, so no key message comes and start returns false.
  ASSERT_FALSE(start(alice, "alice"));
  ASSERT_TRUE(alice.wait_closed());
  std::string expected =
      "You are banned from lobby1.  The room owners are &lt;b&gt;amy, bea, cy.  The admin email is "
      "<a>mailto:admin@example.org</a>.  Additional information is available at "
      "<a>https://pelorin.example/room-info/lobby1</a>.";
  bool found = false;
  for (const std::string& line : alice.transcript()) found = found || line.find(expected) != std::string::npos;
  EXPECT_TRUE(found) << alice.transcript().back();
}

// The connection limit: L from the Central Server, M the room's `max_connections_acceptable`, n users
// already in the room. Scaled down from 100 / 2,000; the rule is the same.
struct limit_case {
  uint32_t limit;
  int most;
  int already;
  bool paid;
  bool owner;
  bool joins;
  // Null leaves the text unchecked for the row.
  const char* text;
};

TEST_F(login_test, the_connection_limit_matrix) {
  const char* full_paid = "Server connection limit reached. Get Pelorin Pro to get priority access to full rooms";
  const char* full = "Server connection limit reached";
  // The rows follow from three rules: a free client joins while n is below both L and M, a paid
  // one while n is below M, and an owner joins regardless with a warning. With 2/4 and n=2 the
  // free client is refused and the paid one enters; with n=4 the paid one is refused too. The hint
  // at priority access appears only where a paid client could still enter.
  std::vector<limit_case> cases = {
      {2, 4, 1, false, false, true, nullptr},
      {2, 4, 2, false, false, false, full_paid},
      {2, 4, 2, true, false, true, nullptr},
      {2, 4, 3, true, false, true, nullptr},
      {2, 4, 4, true, false, false, full},
      {2, 4, 4, false, true, true, "<b>Warning! Server connection limit reached</b>"},
      {4, 2, 1, false, false, true, nullptr},
      {4, 2, 2, true, false, false, full},
  };
  std::vector<std::unique_ptr<pl10_client>> present;
  for (const limit_case& c : cases) {
    locked([&] { fixture_.central().user_limit = c.limit; });
    lobby_config().set_int("max_connections_acceptable", c.most);
    // The users who fill the room claim to be paid. Free ones would be refused from L on, and the
    // rows with L=2 need up to four users present.
    while (static_cast<int>(present.size()) < c.already) {
      present.push_back(std::make_unique<pl10_client>());
      ASSERT_TRUE(start(*present.back(), "u" + std::to_string(present.size()), claims(true, false)));
      ASSERT_TRUE(present.back()->wait_for(MESSAGE_JOINED));
    }
    while (static_cast<int>(present.size()) > c.already) {
      // Destroying the client closes its connection. The server notices that later, so the member
      // count is awaited before the row is tried.
      present.pop_back();
      ASSERT_TRUE(
          wait_until([&] { return locked([&] { return server().room_members(lobby_)->size(); }) == present.size(); }));
    }
    std::string nick = c.owner ? "boss" : "newcomer";
    if (c.owner) lobby_roles().set_owners("boss");
    pl10_client client;
    // The result is not tested, because some rows expect a refusal; the join or the close is
    // awaited below.
    start(client, nick, claims(c.paid, false));
    std::string context = std::to_string(c.limit) + "/" + std::to_string(c.most) + " n=" + std::to_string(c.already) +
                          (c.paid ? " paid" : "") + (c.owner ? " owner" : "");
    if (c.joins) {
      EXPECT_TRUE(client.wait_for(MESSAGE_JOINED)) << context;
    } else {
      EXPECT_TRUE(client.wait_closed()) << context;
    }
    if (c.text) {
      bool found = false;
      for (const std::string& line : client.transcript()) found = found || line.find(c.text) != std::string::npos;
      EXPECT_TRUE(found) << context;
    }
    client.close();
    // Takes the owner role away again, so that the next row starts without it.
    lobby_roles().set_owners("");
    ASSERT_TRUE(wait_until([&] { return joined(nick) == 0; }));
    ASSERT_TRUE(wait_until([&] {
      return locked([&] {
        const auto* m = server().room_members(lobby_);
        // The row's own client must be gone too before the next one starts, or n would be one too
        // high. A missing member map counts as 0.
        return static_cast<int>(m ? m->size() : 0) == c.already;
      });
    }));
  }
}

TEST_F(login_test, a_priority_slot_goes_only_to_a_confirmed_paid_client) {
  locked([&] {
    // With a limit of 1 the first user fills the ordinary places, and the 3 set below leaves room
    // for paid clients. Both later users claim to be paid; only the one whose claim the Central
    // Server denies is refused.
    fixture_.central().user_limit = 1;
    fixture_.central().answers["claimer"].paid_state = user_check::paid_none;
  });
  lobby_config().set_int("max_connections_acceptable", 3);
  pl10_client first;
  ASSERT_TRUE(start(first, "first"));
  ASSERT_TRUE(first.wait_for(MESSAGE_JOINED));
  pl10_client claimer;
  ASSERT_TRUE(start(claimer, "claimer", claims(true, false)));
  EXPECT_TRUE(claimer.wait_closed());
  EXPECT_EQ(joined("claimer"), 0u) << "the PRO claim was not confirmed";
  pl10_client payer;
  ASSERT_TRUE(start(payer, "payer", claims(true, false)));
  EXPECT_TRUE(payer.wait_for(MESSAGE_JOINED));
}

TEST_F(login_test, a_second_login_of_the_same_nick_drops_the_first) {
  pl10_client first, second;
  ASSERT_TRUE(start(first, "alice"));
  ASSERT_TRUE(first.wait_for(MESSAGE_JOINED));
  uint64_t old_cid = joined("alice");
  // The same nick in other letters, which shows that the server ignores case when it looks for an
  // earlier login.
  ASSERT_TRUE(start(second, "ALICE"));
  ASSERT_TRUE(second.wait_for(MESSAGE_JOINED));
  EXPECT_TRUE(first.wait_closed());
  // The first connection is looked up by its old cid, since a search by nick could meet the new
  // one.
  EXPECT_TRUE(wait_until([&] { return locked([&] { return server().find_connection(old_cid) == nullptr; }); }));
  EXPECT_NE(joined("ALICE"), 0u);
}

TEST_F(login_test, sticker_sets_are_kept_and_their_pictures_asked_for) {
  locked([&] {
    fixture_.central().default_answer.sticker_sets = sticker_sets_field(500, {501, 502});
    fixture_.central().default_answer.sticker_set_id = 77;
  });
  pl10_client alice;
  ASSERT_TRUE(start(alice, "alice"));
  ASSERT_TRUE(alice.wait_for(MESSAGE_JOINED));
  uint64_t alice_cid = joined("alice");
  locked([&] {
    pls_connection* c = server().find_connection(alice_cid);
    ASSERT_NE(c, nullptr);
    // The set 500 becomes the key of the map and 501 and 502 its members, while the chosen set 77
    // is kept in a field of its own.
    EXPECT_EQ(c->sets().sticker_sets, (std::map<uint32_t, std::set<uint32_t>>{{500, {501, 502}}}));
    EXPECT_EQ(c->sticker_set_id, 77u);
  });
}

// ---------------------------------------------------------------- agreement and room password

class password_room_test : public login_test {
 protected:
  // Runs after the constructors, when the lobby is there to be configured. The password is left to
  // the tests that need one.
  void SetUp() override {
    lobby_config().set_value("motd", "House rules");
    lobby_config().set_bool("password_protected_room", true);
  }

  // Logs in and answers the prompt's message 17 with 18; the prompt's text.
  std::string prompt(pl10_client& client, const std::string& nick) {
    // An empty result means that no prompt came: the login got no key, no MOTD arrived, or its
    // first field was not 1, the value that asks for an answer.
    if (!start(client, nick)) return std::string();
    auto motd = client.wait_for(MESSAGE_MOTD);
    if (!motd || motd->get_field(0).get_u8() != 1) return std::string();
    client.send(packet(PACKET_TYPE_AGREEMENT));
    return motd->get_field(1).get_string();
  }

  static packet line(const std::string& text) {
    packet p(PACKET_TYPE_TEXT);
    p.add(0, text);
    return p;
  }

  // Stops early when a wait runs out and then returns fewer lines than asked, so callers compare
  // the whole vector or test its size before they index it.
  std::vector<std::string> server_lines(pl10_client& client, size_t count) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
      auto p = client.wait_for(MESSAGE_CHAT);
      if (!p) break;
      lines.push_back(p->get_field(1).get_string());
    }
    return lines;
  }
};

// Two wrong lines are answered with the attempts left, 2 and then 1, and the third ends the
// connection. The same run checks that neither the password nor the guesses reach the log files.
TEST_F(password_room_test, the_prompt_then_three_wrong_passwords_end_with_message_10) {
  lobby_config().set_value("room_password", "open sesame");
  std::string folder = fixture_.folder() + "logs/";
  std::filesystem::create_directories(folder);
  log_to_folder(folder, 0xFFFFFFFF);
  pl10_client alice;
  EXPECT_EQ(prompt(alice, "alice"), "House rules\n\nYou must enter chatroom password");
  EXPECT_EQ(server_lines(alice, 2),
            (std::vector<std::string>{"You agreed. You are now logged in", "<b>Please enter chatroom password</b>"}));
  alice.send(line("guess one"));
  alice.send(line("guess two"));
  EXPECT_EQ(server_lines(alice, 2), (std::vector<std::string>{"Incorrect password! <b>2 attempt(s) left</b>.",
                                                              "Incorrect password! <b>1 attempt(s) left</b>."}));
  // The right password with one character too many: it must count as wrong, and it would also show
  // up in the log search for the password below.
  alice.send(line("open sesame!"));
  auto kicked = alice.wait_for(MESSAGE_KICKED);
  ASSERT_TRUE(kicked);
  EXPECT_EQ(kicked->get_field(0).get_string(), "Incorrect password entered more than 3 times (by Pelorin Server)");
  EXPECT_TRUE(alice.wait_closed());
  auto ids = alice.received_ids();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), MESSAGE_JOINED), 0);
  // Logging to files ends before they are read. The test for an empty text that follows keeps the
  // two searches from succeeding just because nothing was written.
  stop_logging_to_files();
  std::string logged = logged_text(folder);
  EXPECT_FALSE(logged.empty());
  EXPECT_EQ(logged.find("open sesame"), std::string::npos) << "the password is never logged";
  EXPECT_EQ(logged.find("guess"), std::string::npos);
}

TEST_F(password_room_test, the_right_password_joins_whether_stored_hashed_or_clear) {
  // The room stores the password first as a hash and then as clear text, while the client types
  // the same line both times.
  for (const std::string& stored : {password_hash("open sesame", 1000), std::string("open sesame")}) {
    lobby_config().set_value("room_password", stored);
    pl10_client alice;
    ASSERT_FALSE(prompt(alice, "alice").empty());
    alice.send(line("open sesame"));
    // The first two lines are the answer to the agreement and the request for the password, so the
    // acceptance is at index 2.
    auto lines = server_lines(alice, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Your password accepted");
    EXPECT_TRUE(alice.wait_for(MESSAGE_JOINED)) << stored;
    EXPECT_NE(joined("alice"), 0u);
    alice.close();
    // The first user must be gone before the second round, or joined could find the old
    // connection.
    ASSERT_TRUE(wait_until([&] { return joined("alice") == 0; }));
  }
}

TEST_F(password_room_test, a_password_before_the_users_check_counts_for_nothing) {
  lobby_config().set_value("room_password", "pw");
  // Holds the Central Server's answer back, so the password line is certain to arrive while the
  // check is still open.
  locked([&] { fixture_.central().answer_at_once = false; });
  pl10_client alice;
  ASSERT_TRUE(start(alice, "alice"));
  ASSERT_TRUE(wait_until([&] { return locked([&] { return fixture_.central().checks.size() == 1u; }); }));
  alice.send(line("pw"));
  // Lets the server work through what is queued, so the silence checked next means that the line
  // was handled without an answer and not that it was still waiting.
  ASSERT_TRUE(fixture_.settle());
  EXPECT_FALSE(alice.wait_for(MESSAGE_CHAT, 100)) << "no answer to the early line";
  uint64_t cid = locked([&] { return fixture_.central().checks[0].cid; });
  EXPECT_FALSE(locked([&] { return server().find_connection(cid)->logged_in; }));
  ASSERT_TRUE(fixture_.answer_check(cid));
  auto motd = alice.wait_for(MESSAGE_MOTD);
  ASSERT_TRUE(motd);
  EXPECT_EQ(motd->get_field(0).get_u8(), 1) << "the prompt still comes";
}

TEST_F(password_room_test, an_agreement_comes_first_and_the_prompt_after_it) {
  // With an agreement required, the MOTD carries the rules alone, and the password is asked for in
  // a chat line once the user has agreed.
  lobby_config().set_bool("require_agreement", true);
  lobby_config().set_value("room_password", "pw");
  pl10_client alice;
  EXPECT_EQ(prompt(alice, "alice"), "House rules") << "the agreement shows the rules alone";
  EXPECT_EQ(server_lines(alice, 2),
            (std::vector<std::string>{"You agreed. You are now logged in", "<b>Please enter chatroom password</b>"}));
  // The first agreement has been used up by prompt(), so nothing is pending for this one.
  alice.send(packet(PACKET_TYPE_AGREEMENT));
  EXPECT_TRUE(alice.wait_closed()) << "a second agreement is a hack attempt";
}

TEST_F(password_room_test, an_owner_not_on_the_owner_list_joins_with_a_notice) {
  // The role comes from the operator list here, not through set_owners. It is still enough to join
  // without a password, and the notice tells the owner that the protection is on.
  lobby_roles().set_op(oplist_record{"boss", ROLE_OWNER});
  pl10_client boss;
  ASSERT_TRUE(start(boss, "boss"));
  auto motd = boss.wait_for(MESSAGE_MOTD);
  ASSERT_TRUE(motd);
  EXPECT_EQ(motd->get_field(0).get_u8(), 0) << "information only";
  ASSERT_TRUE(boss.wait_for(MESSAGE_JOINED));
  auto lines = boss.transcript();
  EXPECT_NE(lines.back().find("Password protection is enabled on your server"), std::string::npos) << lines.back();
}

TEST_F(login_test, an_agreement_without_a_pending_one_closes) {
  pl10_client alice;
  ASSERT_TRUE(alice.connect(fixture_.port()));
  pl10_login_options login;
  login.room = "Lobby";
  alice.send(make_login(login));
  ASSERT_TRUE(alice.wait_for(MESSAGE_SERVER_KEY));
  // The client has its key but has sent no client info, so nothing has been put to it that it
  // could agree to.
  alice.send(packet(PACKET_TYPE_AGREEMENT));
  EXPECT_TRUE(alice.wait_closed());
}

// ---------------------------------------------------------------- paid and bot claims

class claims_test : public login_test {
 protected:
  // The clock stands still during these tests, so the pings fall into the same instant and a slow
  // machine cannot spread them out. The destructor brings the real clock back for the tests that
  // follow.
  claims_test() { clock_set_manual(1000000); }
  ~claims_test() override { clock_set_real(); }

  // Sends messages that count against the flood limit; true when the connection was closed for them.
  static bool flood(pl10_client& client, int count) {
    for (int k = 0; k < count; ++k) client.send(packet(PACKET_TYPE_PING));
    // False means that the connection was still open when the wait ended.
    return client.wait_closed(300);
  }
};

TEST_F(claims_test, a_bot_claim_lifts_no_limit_before_the_answer) {
  locked([&] { fixture_.central().answer_at_once = false; });
  pl10_client bot;
  ASSERT_TRUE(start(bot, "robot", claims(true, true)));
  ASSERT_TRUE(wait_until([&] { return locked([&] { return fixture_.central().checks.size() == 1u; }); }));
  // The claim was sent but not confirmed, and 30 pings close the connection as they do for a plain
  // user.
  EXPECT_TRUE(flood(bot, 30)) << "still subject to the flood limits while the claim is unconfirmed";
}

TEST_F(claims_test, a_bot_refused_as_paid_is_closed_and_never_trusted) {
  locked([&] {
    fixture_.central().answer_at_once = false;
    fixture_.central().answers["robot"].paid_state = user_check::paid_none;
  });
  pl10_client bot;
  ASSERT_TRUE(start(bot, "robot", claims(true, true)));
  ASSERT_TRUE(wait_until([&] { return locked([&] { return fixture_.central().checks.size() == 1u; }); }));
  // Five pings stay below the limit. The connection must still be open here, so that the close
  // below can be put down to the Central Server's answer.
  EXPECT_FALSE(flood(bot, 5));
  ASSERT_TRUE(fixture_.answer_check(fixture_.central().checks[0].cid));
  EXPECT_TRUE(bot.wait_closed());
  EXPECT_EQ(joined("robot"), 0u);
}

// The confirmed bot is subscribed to its channel and told of the room before it joins. The 30
// pings it then survives are the number that closes a plain user, tried at the end as a
// counterpart.
TEST_F(claims_test, a_confirmed_bot_is_free_of_the_flood_limits_and_hears_its_channel) {
  pl10_client bot;
  ASSERT_TRUE(start(bot, "robot", claims(true, true)));
  auto subscribed = bot.wait_for(MESSAGE_CHANNEL);
  ASSERT_TRUE(subscribed);
  EXPECT_EQ(subscribed->get_field(1).get_string(), "bot_service_channel");
  auto entered = bot.wait_for(MESSAGE_CHANNEL_DATA);
  ASSERT_TRUE(entered);
  EXPECT_EQ(entered->get_field(2).get_string(), "Lobby");
  ASSERT_TRUE(bot.wait_for(MESSAGE_JOINED));
  EXPECT_FALSE(flood(bot, 30));
  pl10_client plain;
  ASSERT_TRUE(start(plain, "plain"));
  ASSERT_TRUE(plain.wait_for(MESSAGE_JOINED));
  EXPECT_TRUE(flood(plain, 30));
}

// ---------------------------------------------------------------- bad input

struct bad_login_case {
  const char* name;
  // Receives the client and the key read from its message 24, so a case can spoil one part and
  // encrypt the others properly.
  std::function<void(pl10_client&, const rsa_key&)> send;  // after LOGIN and message 24
};

TEST_F(login_test, bad_client_info_closes_only_that_connection) {
  // Expects exactly four blobs, in the order nick, edition, kind and cookie.
  auto blob_packet = [](std::vector<pl10_rsa_blob> blobs) {
    pl10_client_info info;
    info.nick = blobs[0];
    info.edition = blobs[1];
    info.kind = blobs[2];
    info.cookie = blobs[3];
    info.client_version = 160;
    return write_client_info(info);
  };
  auto seal = [](const rsa_key& key, const std::string& text) {
    rsa_blob b = key.public_encrypt(text);
    return pl10_rsa_blob{b.length, b.data};
  };
  std::vector<bad_login_case> cases = {
      {"blob_not_whole_blocks",
       [&](pl10_client& c, const rsa_key& k) {
         pl10_rsa_blob nick = seal(k, "mallory");
         // One byte less leaves 15, which is not a multiple of the 16-byte block.
         nick.cipher.pop_back();
         c.send(blob_packet({nick, seal(k, "FREE"), seal(k, "PLAIN"), seal(k, std::string(16, 'c'))}));
       }},
      {"blob_out_of_range",
       [&](pl10_client& c, const rsa_key& k) {
         // Sixteen bytes of ff form the largest 128-bit number, so the value cannot lie below the
         // key's modulus, as an RSA cipher text must.
         c.send(blob_packet({pl10_rsa_blob{12, std::string(16, '\xff')}, seal(k, "FREE"), seal(k, "PLAIN"),
                             seal(k, std::string(16, 'c'))}));
       }},
      {"cookie_of_15_bytes",
       [&](pl10_client& c, const rsa_key& k) {
         // The cookie decrypts properly but is one byte short of 16.
         c.send(blob_packet({seal(k, "mallory"), seal(k, "FREE"), seal(k, "PLAIN"), seal(k, std::string(15, 'c'))}));
       }},
      {"edition_unknown",
       [&](pl10_client& c, const rsa_key& k) {
         c.send(blob_packet({seal(k, "mallory"), seal(k, "GOLD"), seal(k, "PLAIN"), seal(k, std::string(16, 'c'))}));
       }},
      {"kind_empty",
       [&](pl10_client& c, const rsa_key& k) {
         c.send(blob_packet({seal(k, "mallory"), seal(k, "FREE"), pl10_rsa_blob{}, seal(k, std::string(16, 'c'))}));
       }},
      {"other_nick",
       [&](pl10_client& c, const rsa_key& k) {
         // Everything in this client info is well formed, but LOGIN named mallory and the sealed
         // nick says alice.
         c.send(blob_packet({seal(k, "alice"), seal(k, "FREE"), seal(k, "PLAIN"), seal(k, std::string(16, 'c'))}));
       }},
      {"second_login", [&](pl10_client& c, const rsa_key&) { c.send(make_login(pl10_login_options{})); }},
  };
  // Alice stays in the room while the bad logins run, so that the end of the test can show that
  // her connection was left alone.
  pl10_client alice;
  ASSERT_TRUE(start(alice, "alice"));
  ASSERT_TRUE(alice.wait_for(MESSAGE_JOINED));
  rsa_key server_public;
  server_public.set_public_key(pl10_room_server_public_key());
  ASSERT_TRUE(server_public.init_from_pub_key());
  for (const bad_login_case& c : cases) {
    pl10_client mallory;
    ASSERT_TRUE(mallory.connect(fixture_.port()));
    pl10_login_options login;
    login.room = "Lobby";
    login.nick = "mallory";
    mallory.send(make_login(login));
    auto key_message = mallory.wait_for(MESSAGE_SERVER_KEY);
    ASSERT_TRUE(key_message) << c.name;
    std::string der;
    ASSERT_TRUE(read_server_key(*key_message, server_public, der));
    rsa_key key;
    key.set_public_key(der);
    ASSERT_TRUE(key.init_from_pub_key());
    // Every case has passed LOGIN and holds a working key at this point, so the close that follows
    // is caused by what the case sends.
    c.send(mallory, key);
    EXPECT_TRUE(mallory.wait_closed()) << c.name;
    EXPECT_EQ(joined("mallory"), 0u) << c.name;
  }
  alice.send(packet(PACKET_TYPE_PING));
  EXPECT_FALSE(alice.wait_closed(100)) << "the other user goes on";
  EXPECT_NE(joined("alice"), 0u);
}

TEST_F(login_test, a_joined_user_holds_no_key_and_a_client_info_after_the_join_closes) {
  pl10_client alice;
  ASSERT_TRUE(start(alice, "alice"));
  ASSERT_TRUE(alice.wait_for(MESSAGE_JOINED));
  uint64_t cid = joined("alice");
  ASSERT_NE(cid, 0u);
  // The key serves the login alone; once the user has joined, the parser has let go of it.
  locked([&] { EXPECT_FALSE(server().find_connection(cid)->parser->holds_key()); });
  rsa_key any;
  // A fresh key will do, since the connection has none left to decipher the message with and must
  // close anyway.
  ASSERT_TRUE(any.generate(PL10_parser::connection_key_bits));
  alice.send(make_client_info(any, "alice", false, false, std::string(16, 'c'), 0, 160));
  EXPECT_TRUE(alice.wait_closed());
}

TEST_F(login_test, a_second_client_info_while_the_first_is_deciphered_closes_and_files_no_check) {
  pl10_client mallory;
  ASSERT_TRUE(mallory.connect(fixture_.port()));
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = "mallory";
  mallory.send(make_login(login));
  auto key_message = mallory.wait_for(MESSAGE_SERVER_KEY);
  ASSERT_TRUE(key_message);
  rsa_key server_public;
  server_public.set_public_key(pl10_room_server_public_key());
  ASSERT_TRUE(server_public.init_from_pub_key());
  std::string der;
  ASSERT_TRUE(read_server_key(*key_message, server_public, der));
  rsa_key key;
  key.set_public_key(der);
  ASSERT_TRUE(key.init_from_pub_key());
  // Both in one write: the server has both before the key maker can answer the first.
  std::string info = stream_framer::make_frame(
      pl10_marker, pl10_marker_length,
      make_client_info(key, "mallory", false, false, std::string(16, 'c'), 0, 160).serialize_indexed());
  // The message is framed by hand and written twice in one go; two separate sends could let the
  // first be answered before the second arrives.
  ASSERT_TRUE(mallory.send_raw(info + info));
  EXPECT_TRUE(mallory.wait_closed());
  // Waits until queued work is done, so a check filed late by the first message would already be
  // in the log when it is searched.
  EXPECT_TRUE(fixture_.settle());
  EXPECT_EQ(joined("mallory"), 0u);
  auto log = central_log();
  EXPECT_EQ(std::find(log.begin(), log.end(), "check mallory"), log.end()) << "the first one's answer is dropped";

  // One CLIENT_INFO alone goes the whole road.
  pl10_client alice;
  ASSERT_TRUE(start(alice, "alice"));
  EXPECT_TRUE(alice.wait_for(MESSAGE_JOINED));
}

TEST_F(login_test, a_client_info_as_first_message_closes) {
  pl10_client mallory;
  ASSERT_TRUE(mallory.connect(fixture_.port()));
  rsa_key any;
  ASSERT_TRUE(any.generate(128));
  // No LOGIN went before, so the server has handed out no key. It closes without sending a message
  // of its own.
  mallory.send(make_client_info(any, "mallory", false, false, std::string(16, 'c'), 0, 160));
  EXPECT_TRUE(mallory.wait_closed());
  EXPECT_TRUE(mallory.received_ids().empty());
}

TEST_F(login_test, a_wrong_protocol_byte_closes_without_a_message) {
  // With a key ready, and with the key made after LOGIN (its event then comes before the close's).
  for (bool key_later : {false, true}) {
    SCOPED_TRACE(key_later ? "key made after LOGIN" : "key ready");
    // Must come in the second round: the makers stay stopped after it, and the first round needs a
    // ready key.
    if (key_later) make_keys_after_login();
    pl10_client client;
    ASSERT_TRUE(client.connect(fixture_.port()));
    pl10_login_options login;
    login.room = "Lobby";
    packet p = make_login(login);
    // Only this field of a complete LOGIN is replaced, so the refusal must come from the protocol
    // byte.
    p.fields[pl10_login::protocol] = packet_field(pl10_login::protocol, uint8_t{66});
    client.send(p);
    EXPECT_TRUE(client.wait_closed());
    EXPECT_TRUE(client.received_ids().empty());
  }
}

TEST_F(login_test, a_user_who_leaves_during_the_check_forgets_it) {
  locked([&] { fixture_.central().answer_at_once = false; });
  pl10_client alice;
  ASSERT_TRUE(start(alice, "alice"));
  ASSERT_TRUE(wait_until([&] { return locked([&] { return fixture_.central().checks.size() == 1u; }); }));
  uint64_t cid = locked([&] { return fixture_.central().checks[0].cid; });
  alice.close();
  // The server has to withdraw the open check when the user goes, and the fake client logs that as
  // a forget with the user's cid.
  ASSERT_TRUE(wait_until([&] {
    auto log = central_log();
    return std::find(log.begin(), log.end(), "forget " + std::to_string(cid)) != log.end();
  }));
  // A late answer finds nobody.
  fixture_.answer_check(cid);
  EXPECT_TRUE(fixture_.settle());
  EXPECT_EQ(joined("alice"), 0u);
}

TEST_F(login_test, another_rooms_answer_does_not_admit_the_user) {
  int32_t music = fixture_.start_room("Music");
  locked([&] { fixture_.central().answer_at_once = false; });
  pl10_client alice;
  ASSERT_TRUE(start(alice, "alice"));
  ASSERT_TRUE(wait_until([&] { return locked([&] { return fixture_.central().checks.size() == 1u; }); }));
  uint64_t cid = locked([&] { return fixture_.central().checks[0].cid; });
  // The result has the right nick and cid but is posted for the room Music. Alice must go on
  // waiting, and the answer from her own room then admits her.
  post_user_check(server(), music, make_user_check_result("alice", cid, user_check_answer{}, 0));
  ASSERT_TRUE(fixture_.settle());
  EXPECT_EQ(joined("alice"), 0u);
  EXPECT_FALSE(alice.wait_for(MESSAGE_MEDIA_PORTS, 100));
  ASSERT_TRUE(fixture_.answer_check(cid));
  EXPECT_TRUE(alice.wait_for(MESSAGE_JOINED));
}

}  // namespace

}  // namespace pls
