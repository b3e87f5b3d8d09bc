// Chat lines over real sockets: chat-client stand-ins log in through the whole road to a running room
// server and talk; the calendar is moved by hand for the per-second rules.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/room_media.h"
#include "server/rooms/roles_manager.h"
#include "server/testing/room_server_testutil.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

namespace {

// Calendar times in the tests count from this fixed second, so the per-second and disable rules
// give the same result on every run.
constexpr int64_t start_second = 1700000000;

using line = std::pair<std::string, std::string>;  // nick, text

packet text_message(const std::string& text, const std::string& format = std::string()) {
  packet p(PACKET_TYPE_TEXT);
  p.add(0, text);
  p.add(1, format);
  return p;
}

// Both clocks stand still from before the room server starts, so its timers are due on the same clock
// that the tests move.
struct manual_clocks {
  manual_clocks() { clock_set_manual(1000000, start_second); }
  ~manual_clocks() { clock_set_real(); }
};

// GoogleTest builds a new object for each test, so every test gets its own server and Lobby. The
// helpers pair each client with its server-side record: enter stores the connection id, received
// looks it up, and say uses that count to know when a message has been handled.
class chat_test : public ::testing::Test {
 protected:
  chat_test() : fixture_("Lobby", udp_range_setting(free_udp_port_block(1001))) {
    lobby_ = fixture_.start_room("Lobby");
  }

  pls_server& server() { return fixture_.server(); }
  // This is the config of the running room, so a test can change a setting between two lines.
  config_file2& lobby_config() { return *fixture_.rooms().find_room("Lobby")->config; }

  template <class F>
  auto locked(F&& f) {
    // The plain auto return type hands back a copy, so a value read under the lock can be used
    // after it is released. A returned pointer still needs the lock for each use.
    return server().locked(std::forward<F>(f));
  }

  // The whole login road; the user's record once joined (null otherwise). Read it only under the lock.
  pls_connection* enter(pl10_client& client, const std::string& nick, const pl10_client_claims& claims = {},
                        uint32_t capabilities = capability_default) {
    pl10_login_options login;
    login.room = "Lobby";
    login.nick = nick;
    login.capabilities = capabilities;
    if (!fixture_.log_in(client, login, claims)) return nullptr;
    // The client's view comes first and the server's second: after MESSAGE_JOINED has arrived,
    // wait_for_member finds the record by nick. A failure at either login step gives null, which
    // the tests assert on.
    if (!client.wait_for(MESSAGE_JOINED)) return nullptr;
    pls_connection* found = nullptr;
    fixture_.wait_for_member(lobby_, nick, [&](pls_connection& c) { found = &c; });
    // received and the say helpers depend on this entry, so they work for clients that came in
    // through enter. A client logged in by hand has none, and the map would give it id 0.
    if (found) cids_[&client] = found->cid;
    return found;
  }

  // Messages the client's parser has been given (0 once the connection is gone).
  uint64_t received(pl10_client& client) {
    // Looks the connection up by id each time instead of keeping the pointer, because a kick may
    // have removed the record. The 0 for a lost connection also differs from any earlier count,
    // which ends the wait in say_message.
    return locked([&]() -> uint64_t {
      pls_connection* c = server().find_connection(cids_[&client]);
      return c && c->parser ? c->parser->received() : 0;
    });
  }

  // Both clocks: the connection's own message-rate limit runs on the monotonic one.
  void next_second() { clock_advance(1000); }

  // Sends the line and waits until the room server has handled it (or closed the connection).
  void say(pl10_client& client, const std::string& text, const std::string& format = std::string()) {
    say_message(client, text_message(text, format));
  }

  // Sends any message and waits until the room server has handled it.
  void say_message(pl10_client& client, const packet& message) {
    // The count must be taken before sending; taken afterwards, it could already include this
    // message and the wait would run until it fails.
    uint64_t before = received(client);
    client.send(message);
    ASSERT_TRUE(wait_until([&] { return received(client) != before; }));
  }

  // Every chat line the client got until the stream is quiet for a moment (server lines have no nick).
  static std::vector<line> lines(pl10_client& client, int quiet_ms = 150) {
    // Also serves to empty the stream: tests call it and ignore the result, so that greetings and
    // earlier lines do not mix with what they check next.
    std::vector<line> got;
    while (auto p = client.wait_for(MESSAGE_CHAT, quiet_ms))
      got.emplace_back(p->get_field(0).get_text(), p->get_field(1).get_string());
    return got;
  }
  // Reads the stream to its end and keeps one speaker's lines; those of other speakers read on the
  // way are lost. A test that needs two speakers from one read has to use lines itself.
  static std::vector<std::string> user_lines(pl10_client& client, const std::string& nick) {
    std::vector<std::string> got;
    for (const auto& [from, text] : lines(client))
      if (from == nick) got.push_back(text);
    return got;
  }
  static std::vector<std::string> server_lines(pl10_client& client) { return user_lines(client, std::string()); }

  // Members are built in this order and destroyed in reverse, so the clocks are manual before the
  // room server starts and turn real again after it has gone. Moving this below fixture_ would
  // break both.
  manual_clocks clocks_;
  room_server_fixture fixture_;
  int32_t lobby_ = 0;
  std::map<pl10_client*, uint64_t> cids_;
};

TEST_F(chat_test, a_line_reaches_the_others_with_its_format_clamped_but_not_its_sender) {
  pl10_client alice, bob;
  ASSERT_TRUE(enter(alice, "alice"));
  ASSERT_TRUE(enter(bob, "bob"));
  lines(alice);
  lines(bob);
  // Twenty bytes of value 2 are in range; byte 8 is raised to 40 and must arrive as 16 with the
  // other nineteen unchanged.
  std::string format(20, '\x02');
  format[8] = 40;
  say(alice, "hello <b>bob</b>", format);
  auto got = bob.wait_for(MESSAGE_CHAT);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get_field(0).get_string(), "alice");
  EXPECT_EQ(got->get_field(1).get_string(), "hello <b>bob</b>") << "users' lines are relayed as sent";
  std::string clamped = format;
  clamped[8] = 16;
  EXPECT_EQ(got->get_field(2).get_string(), clamped);
  next_second();
  // A format of three bytes costs the format, not the line: the message still arrives, with field
  // 2 empty.
  say(alice, "short format", "abc");
  got = bob.wait_for(MESSAGE_CHAT);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get_field(2).get_text(), "") << "a block out of range is dropped";
  EXPECT_TRUE(user_lines(alice, "alice").empty()) << "the sender does not hear himself";
}

TEST_F(chat_test, one_line_per_second_and_five_for_a_bot) {
  pl10_client alice, robot, bob;
  ASSERT_TRUE(enter(alice, "alice"));
  pl10_client_claims bot;
  bot.bot = true;
  bot.paid = true;
  ASSERT_TRUE(enter(robot, "robot", bot));
  ASSERT_TRUE(enter(bob, "bob"));
  next_second();
  say(alice, "one");
  // Same second as "one", so the count becomes 2 against a limit of 1 and the line is dropped.
  // "three" passes because the clock has moved on.
  say(alice, "two");
  // The texts differ from one another so that the rule against identical lines stays out of this
  // test.
  for (int k = 1; k <= 6; ++k) say(robot, "beep " + std::to_string(k));
  next_second();
  say(alice, "three");
  EXPECT_EQ(user_lines(bob, "alice"), (std::vector<std::string>{"one", "three"}));
  lines(bob);  // the robot's lines went by in the same read
  // The first round of beeps was read away while looking for alice's lines, so the robot gets a
  // fresh second and its limit is checked on a second round.
  next_second();
  for (int k = 1; k <= 6; ++k) say(robot, "beep " + std::to_string(k));
  EXPECT_EQ(user_lines(bob, "robot"), (std::vector<std::string>{"beep 1", "beep 2", "beep 3", "beep 4", "beep 5"}));
}

// The roles are written straight into the record, since the test is about the comparison with
// ROLE_OPERATOR and not about how a role is given.
TEST_F(chat_test, the_sixth_identical_line_kicks_a_user_or_friend_but_not_an_operator) {
  struct role_case {
    int32_t role;
    bool kicked;
  } cases[] = {{ROLE_USER, true}, {ROLE_FRIEND, true}, {ROLE_OPERATOR, false}};
  for (const auto& c : cases) {
    pl10_client talker, bob;
    pls_connection* record = enter(talker, "talker");
    ASSERT_TRUE(record);
    ASSERT_TRUE(enter(bob, "bob"));
    locked([&] { record->role = c.role; });
    lines(bob);
    for (int k = 0; k < 6; ++k) {
      // A new second for each line keeps the per-second limit from dropping the repeats before
      // they are counted.
      next_second();
      say(talker, "same again");
    }
    // Read once and searched twice: both the talker's lines and the server's kick notice are in
    // this batch, and a second read would find neither.
    std::vector<line> got = lines(bob);
    auto heard = std::count(got.begin(), got.end(), line{"talker", "same again"});
    if (c.kicked) {
      // The first line and four repeats are heard; the sixth line raises the repeat count to 5 and
      // is not delivered.
      EXPECT_EQ(heard, 5) << c.role;
      auto kick = talker.wait_for(MESSAGE_KICKED);
      ASSERT_TRUE(kick) << c.role;
      EXPECT_EQ(kick->get_field(0).get_string(), "No flood! (by Pelorin Server)");
      EXPECT_TRUE(talker.wait_closed());
      EXPECT_NE(std::find(got.begin(), got.end(), line{"", "Pelorin Server kicked talker for \"No flood!\""}),
                got.end());
    } else {
      EXPECT_EQ(heard, 6) << c.role;
      EXPECT_FALSE(talker.closed_by_server());
    }
    talker.close();
    bob.close();
    // The next case logs in with the same nicks on the same server, so both old connections must
    // be gone first.
    ASSERT_TRUE(wait_until([&] { return fixture_.client_count() == 0; }));
  }
}

TEST_F(chat_test, line_breaks_above_the_limit_and_overlong_lines_are_dropped) {
  pl10_client alice, bob;
  ASSERT_TRUE(enter(alice, "alice"));
  ASSERT_TRUE(enter(bob, "bob"));
  // The room allows 5 breaks and 500 characters. In the third text the pairs \r\n, \n\n and \r\r
  // count one each, and two single breaks make 5, so it passes like the first; the second has 6
  // and is dropped.
  const std::vector<std::string> sent = {
      "1\n2\n3\n4\n5\n6",        // 5 breaks
      "1\n2\n3\n4\n5\n6\n7",     // 6 breaks
      "1\r\n2\n\n3\r\r4\n5\n6",  // pairs count once: 5 breaks
      std::string(501, 'x'),     // 501 characters
      std::string(500, 'y'),
  };
  for (const auto& text : sent) {
    next_second();
    say(alice, text);
  }
  EXPECT_EQ(user_lines(bob, "alice"), (std::vector<std::string>{sent[0], sent[2], sent[4]}));

  // With the limit at 1, two breaks are too many and one is just allowed, which shows that the
  // value is read for each line.
  lobby_config().set_int("line_breaks_count", 1);
  next_second();
  say(alice, "a\nb\nc");
  next_second();
  say(alice, "a\nb");
  EXPECT_EQ(user_lines(bob, "alice"), (std::vector<std::string>{"a\nb"})) << "the room's own limit";
}

// Covers a plain user and an operator; the mode and the role are set under the lock, as the
// server's own threads use them.
TEST_F(chat_test, moderator_mode_silences_plain_users_only) {
  pl10_client alice, oscar, bob;
  ASSERT_TRUE(enter(alice, "alice"));
  pls_connection* op = enter(oscar, "oscar");
  ASSERT_TRUE(op);
  ASSERT_TRUE(enter(bob, "bob"));
  lines(alice);
  locked([&] {
    op->role = ROLE_OPERATOR;
    fixture_.rooms().find_room("Lobby")->moderator_mode = true;
  });
  next_second();
  say(alice, "can I talk?");
  say(oscar, "operators can");
  EXPECT_EQ(server_lines(alice),
            (std::vector<std::string>{"<b>Moderator mode is on.</b>  Only operators and friends can send chat in "
                                      "this room."}));
  // This read also takes oscar's first line from bob's stream, which is why oscar speaks once more
  // below.
  EXPECT_EQ(user_lines(bob, "alice"), std::vector<std::string>{});
  lines(oscar);
  next_second();
  say(oscar, "again");
  EXPECT_EQ(user_lines(bob, "oscar"), (std::vector<std::string>{"again"}));
}

TEST_F(chat_test, ignorers_and_disabled_users_do_not_get_the_line_and_a_disabled_sender_is_told) {
  pl10_client alice, bob, carol, dave;
  pls_connection* a = enter(alice, "alice");
  ASSERT_TRUE(a);
  ASSERT_TRUE(enter(bob, "bob"));
  pls_connection* c = enter(carol, "carol");
  pls_connection* d = enter(dave, "dave");
  ASSERT_TRUE(c && d);
  locked([&] {
    // The ignore set is matched against the sender's name_key, which for the nick alice is the
    // upper-case form.
    c->make_sets().ignored.insert("ALICE");
    // As a punishment command leaves it: the room's punish list holds the disable.
    auto until = static_cast<uint32_t>(calendar_now() + 100);
    server().find_room(lobby_)->punish_list[d->cid] = punish_entry{"DAVE", "10.0.0.4", until};
    d->temporarily_disabled = true;
    d->disabled_until = until;
  });
  next_second();
  say(alice, "hi all");
  EXPECT_EQ(user_lines(bob, "alice"), (std::vector<std::string>{"hi all"}));
  EXPECT_TRUE(user_lines(carol, "alice").empty());
  EXPECT_TRUE(user_lines(dave, "alice").empty());
  lines(dave);
  say(dave, "let me speak");
  // The disable was set for 100 seconds and one has passed, so 99 remain, shown as one minute and
  // 39 seconds.
  EXPECT_EQ(server_lines(dave), (std::vector<std::string>{"You will be temporarily disabled for 0 day(s), 00:01:39"}));
  EXPECT_TRUE(user_lines(bob, "dave").empty());
  // Once the time is over the user talks and hears again.
  clock_advance(100000);
  // The clock has moved 100 seconds with 99 left to run. No command lifts the disable; the passing
  // of its time is enough for dave both to speak and to hear.
  say(dave, "back");
  EXPECT_EQ(user_lines(bob, "dave"), (std::vector<std::string>{"back"}));
  next_second();
  say(alice, "welcome back");
  EXPECT_EQ(user_lines(dave, "alice"), (std::vector<std::string>{"welcome back"}));
}

TEST_F(chat_test, a_paid_only_account_is_told_and_not_heard) {
  // Must be set before alice logs in, because the flags reach her connection with the Central
  // Server's answer.
  locked([&] { fixture_.central().answers["alice"].account_flags = 0x01; });
  pl10_client alice, bob;
  ASSERT_TRUE(enter(alice, "alice"));
  ASSERT_TRUE(enter(bob, "bob"));
  lines(alice);
  next_second();
  say(alice, "hello");
  EXPECT_EQ(server_lines(alice), (std::vector<std::string>{"This room requires Pelorin Pro to chat."}));
  EXPECT_TRUE(user_lines(bob, "alice").empty());
}

TEST_F(chat_test, a_keep_alive_every_60_seconds_and_the_close_after_three_unanswered) {
  pl10_client alice;
  pls_connection* a = enter(alice, "alice");
  ASSERT_TRUE(a);
  // The id is copied out because the record goes away with the connection, and the pointer must
  // not be used after that.
  uint64_t cid = locked([&] { return a->cid; });
  // One pass of the room server's parser timers, which run every 30 s on the clock.
  auto tick = [&] {
    // One millisecond more than the 30 s interval, so the timers are due on each call; settle then
    // waits for the server to finish the pass.
    clock_advance(30001);
    ASSERT_TRUE(fixture_.settle());
  };
  // Answered keep-alives keep the user (the stand-in answers each 4 with a 5 as it reads it).
  for (int k = 0; k < 10; ++k) {
    // Two passes make the 60 seconds between keep-alives. The answer has to be counted before the
    // clock moves again, or a slow reply could look like a missing one.
    uint64_t before = received(alice);
    tick();
    tick();
    ASSERT_TRUE(alice.wait_for(MESSAGE_KEEP_ALIVE)) << k;
    ASSERT_TRUE(wait_until([&] { return received(alice) != before; })) << "the answer arrived";
  }
  EXPECT_FALSE(alice.closed_by_server());
  // Unanswered: a keep-alive on every second pass, three in all, and the pass after the third's
  // interval closes.
  alice.answers_keep_alives = false;
  std::vector<int> keep_alive_passes;
  int closing_pass = 0;
  // Bounded at ten passes, so a server that does not close fails the checks below instead of
  // hanging the test. Either side noticing the end counts, as the client may see it later than the
  // server.
  for (int pass = 1; pass <= 10 && closing_pass == 0; ++pass) {
    tick();
    if (alice.wait_for(MESSAGE_KEEP_ALIVE, 150)) keep_alive_passes.push_back(pass);
    if (alice.closed_by_server() || !locked([&] { return server().find_connection(cid) != nullptr; }))
      closing_pass = pass;
  }
  ASSERT_EQ(keep_alive_passes.size(), 3u);
  EXPECT_EQ(keep_alive_passes[1] - keep_alive_passes[0], 2);
  EXPECT_EQ(keep_alive_passes[2] - keep_alive_passes[1], 2);
  // Only distances are checked, as the first pass depends on where the timers stood. If the
  // keep-alives come on passes 2, 4 and 6, the close must come on pass 8.
  EXPECT_EQ(closing_pass, keep_alive_passes[2] + 2);
  EXPECT_TRUE(alice.wait_closed());
}

TEST_F(chat_test, a_bot_of_version_150_hears_the_room_events_and_leaves_its_channel) {
  pl10_client_claims bot;
  bot.bot = true;
  bot.paid = true;
  bot.client_version = 150;
  pl10_client robot, old_robot;
  // Logs in by hand instead of through enter, because the channel subscription has to be read
  // before MESSAGE_JOINED.
  ASSERT_TRUE(robot.connect(fixture_.port()));
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = "robot";
  ASSERT_TRUE(robot.log_in(login, bot));
  auto subscribed = robot.wait_for(MESSAGE_CHANNEL);
  ASSERT_TRUE(subscribed);
  EXPECT_EQ(subscribed->get_field(0).get_u8(), 1);
  EXPECT_EQ(subscribed->get_field(1).get_string(), "bot_service_channel");
  ASSERT_TRUE(robot.wait_for(MESSAGE_JOINED));
  // The claims are otherwise the same, so the version alone decides that this bot gets no channel.
  bot.client_version = 149;
  ASSERT_TRUE(enter(old_robot, "oldbot", bot));
  auto report = [&] {
    locked([&] {
      for (const auto& [cid, c] : *server().room_members(lobby_))
        if (c->media) {
          // Reports through the first member that has media and stops there, so that each call
          // gives one event however many members the room has.
          c->media->channels.report_event(7, "one", "two", "three");
          return;
        }
    });
  };
  report();
  // Channel data with another value in field 0 may come first; the loop reads past it and also
  // ends when nothing more arrives, which the next assertion catches.
  auto event = robot.wait_for(MESSAGE_CHANNEL_DATA);
  ASSERT_TRUE(event);
  while (event && event->get_field(0).get_u8() != 1) event = robot.wait_for(MESSAGE_CHANNEL_DATA);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->get_field(1).get_u32(), 7u);
  EXPECT_EQ(event->get_field(2).get_string(), "one");
  EXPECT_EQ(event->get_field(3).get_string(), "two");
  EXPECT_EQ(event->get_field(4).get_string(), "three");
  EXPECT_FALSE(old_robot.wait_for(MESSAGE_CHANNEL_DATA, 200)) << "a bot below 150 has no channel";
  EXPECT_FALSE(old_robot.wait_for(MESSAGE_CHANNEL, 1));
  robot.close();
  ASSERT_TRUE(wait_until([&] { return fixture_.client_count() == 1; }));
  // The old robot is now the only member, so the first entry is its record. Waiting for the client
  // count first makes sure that the departed robot's connection has been taken down.
  EXPECT_EQ(locked([&] {
              const auto* members = server().room_members(lobby_);
              return members->begin()->second->media->channels.subscriber_count(service_channels::bot_channel);
            }),
            0u);
  report();  // a departed subscriber is not written to
  ASSERT_TRUE(fixture_.settle());
}

packet sticker_message(uint32_t set, uint32_t sticker) {
  packet p(PACKET_TYPE_STICKER);
  p.add(0, set);
  p.add(1, sticker);
  return p;
}

TEST_F(chat_test, stickers_go_as_stickers_or_notices_every_three_seconds_at_most) {
  // The sender's sets come with the Central Server's answer: set 500 holds stickers 501 and 502.
  locked([&] {
    fixture_.central().answers["alice"].sticker_sets = sticker_sets_field(500, {501, 502});
    // This text is the one difference between carol and dave, who both lack the sticker
    // capability: carol gets the written notice and dave gets nothing.
    fixture_.central().answers["carol"].client_text = "w";
  });
  pl10_client alice, bob, carol, dave, erin;
  ASSERT_TRUE(enter(alice, "alice", {}, capability_stickers));
  ASSERT_TRUE(enter(bob, "bob", {}, capability_stickers));
  ASSERT_TRUE(enter(carol, "carol"));
  ASSERT_TRUE(enter(dave, "dave"));
  pls_connection* e = enter(erin, "erin", {}, capability_stickers);
  ASSERT_TRUE(e);
  // Erin could show stickers, so her silence below comes from the ignore entry alone.
  locked([&] { e->make_sets().ignored.insert("ALICE"); });
  lines(carol);
  auto send = [&](uint32_t set_id, uint32_t sticker) {
    uint64_t before = received(alice);
    alice.send(sticker_message(set_id, sticker));
    ASSERT_TRUE(wait_until([&] { return received(alice) != before; }));
  };
  send(500, 501);
  auto got = bob.wait_for(MESSAGE_STICKER);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get_field(0).get_string(), "alice");
  EXPECT_EQ(got->get_field(1).get_u32(), 500u);
  EXPECT_EQ(got->get_field(2).get_u32(), 501u);
  EXPECT_EQ(server_lines(carol),
            (std::vector<std::string>{"<b>alice has sent a cool sticker.</b>  Visit <a>https://pelorin.example/download"
                                      "</a> to upgrade to the latest version of Pelorin to view it."}));
  EXPECT_FALSE(dave.wait_for(MESSAGE_STICKER, 100));
  EXPECT_FALSE(erin.wait_for(MESSAGE_STICKER, 100)) << "an ignorer gets no stickers";
  EXPECT_FALSE(alice.wait_for(MESSAGE_STICKER, 100));
  clock_advance(2000);
  send(500, 502);  // too soon
  // Three seconds since the first sticker. The clock now stands still for the next three sends, so
  // the last one passes only if the two refused ones did not restart the interval.
  clock_advance(1000);
  send(600, 601);  // a set the user does not have: ignored, and the interval is not restarted
  send(500, 503);  // a sticker the set does not hold
  send(500, 502);
  got = bob.wait_for(MESSAGE_STICKER);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get_field(2).get_u32(), 502u);
  // The early sticker was also 502, so the number alone does not tell the two apart; the silence
  // here shows that just one of them was delivered.
  EXPECT_FALSE(bob.wait_for(MESSAGE_STICKER, 150));
}

TEST_F(chat_test, picture_requests_without_the_picture_are_answered_empty) {
  pl10_client alice;
  ASSERT_TRUE(enter(alice, "alice"));
  packet image(PACKET_TYPE_IMAGE_REQUEST);
  // The braced type makes this a 32-bit field; a bare number would be a signed int.
  image.add(0, uint32_t{1234});
  alice.send(image);
  auto reply = alice.wait_for(MESSAGE_IMAGE);
  ASSERT_TRUE(reply);
  // The requested number comes back with a zero in field 0, so the client gets an answer instead
  // of waiting for a picture the server does not have.
  EXPECT_EQ(reply->get_field(0).get_u8(), 0);
  EXPECT_EQ(reply->get_field(1).get_u32(), 1234u);
  packet picture(PACKET_TYPE_PICTURE_REQUEST);
  picture.add(0, uint32_t{77});
  alice.send(picture);
  auto answer = alice.wait_for(MESSAGE_PICTURE);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get_field(0).get_u32(), 77u);
  EXPECT_FALSE(answer->has_field(1)) << "no data for an unknown picture";
}

TEST_F(chat_test, quit_closes_and_the_room_hears_the_user_leave) {
  pl10_client alice, bob;
  ASSERT_TRUE(enter(alice, "alice"));
  ASSERT_TRUE(enter(bob, "bob"));
  alice.send(packet(PACKET_TYPE_QUIT));
  // Alice does not close her side herself, so this waits for the server to act on the quit
  // message.
  EXPECT_TRUE(alice.wait_closed());
  auto left = bob.wait_for(MESSAGE_USER_LEFT);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->get_field(1).get_string(), "alice");
}

packet status_mode(uint8_t on, uint8_t marker, const std::string& text) {
  packet p(PACKET_TYPE_STATUS_MODE);
  p.add(0, on);
  p.add(1, marker);
  p.add(2, text);
  return p;
}

TEST_F(chat_test, status_flag_and_mode_change_once_and_the_room_sees_the_entry) {
  pl10_client alice, bob;
  pls_connection* a = enter(alice, "alice");
  ASSERT_TRUE(a);
  ASSERT_TRUE(enter(bob, "bob"));
  // The flags of alice's entry in the next user-info message bob gets.
  auto next_flags = [&]() -> std::optional<uint32_t> {
    // Half a second without a message gives nullopt, which the tests below use as the sign that
    // nothing was sent. Each call takes one message, so a change must be read before the next
    // step.
    auto p = bob.wait_for(MESSAGE_USER_LIST_EX, 500);
    pl10_user_entry entry;
    if (!p || !read_entry33(p->get_field(1).get_string(), entry)) return std::nullopt;
    return entry.flags;
  };
  // Copies the three fields in one locked call, so that they belong to the same moment and can be
  // compared after the lock is released.
  auto state = [&] { return locked([&] { return std::make_tuple(a->status_flag, a->status_mode, a->status_text); }); };
  // Empties the user-info messages left from the logins, which next_flags would otherwise take for
  // alice's change.
  while (bob.wait_for(MESSAGE_USER_LIST_EX, 100)) {
  }
  packet flag(PACKET_TYPE_STATUS_FLAG);
  flag.add(0, uint8_t{1});
  say_message(alice, flag);
  auto flags = next_flags();
  ASSERT_TRUE(flags);
  EXPECT_TRUE(*flags & user_flag_status);
  say_message(alice, flag);  // unchanged: nothing goes out
  EXPECT_FALSE(next_flags());

  // The extended marker gives mode 2. Turning it on again with marker 0 and an empty text changes
  // neither mode nor text, because the mode is already on.
  say_message(alice, status_mode(1, pl10_extended_marker, "away"));
  flags = next_flags();
  ASSERT_TRUE(flags);
  EXPECT_TRUE(*flags & user_flag_status_mode);
  EXPECT_EQ(state(), std::make_tuple(true, 2u, std::string("away")));
  say_message(alice, status_mode(1, 0, std::string()));  // already on: ignored
  EXPECT_FALSE(next_flags());
  EXPECT_EQ(state(), std::make_tuple(true, 2u, std::string("away")));
  say_message(alice, status_mode(0, 0, std::string()));
  flags = next_flags();
  ASSERT_TRUE(flags);
  EXPECT_FALSE(*flags & user_flag_status_mode);
  // The first value is still true: switching the mode off does not touch the separate status flag.
  EXPECT_EQ(state(), std::make_tuple(true, 0u, std::string("away"))) << "off keeps the old text";
  say_message(alice, status_mode(0, 0, std::string()));
  EXPECT_FALSE(next_flags());
}

class password_chat_test : public chat_test {
 protected:
  // Runs after the constructor, so the Lobby is already started; the settings are in place before
  // the first client connects. The motd is set so that the test can tell when it is wrongly sent
  // after the password.
  void SetUp() override {
    lobby_config().set_value("motd", "House rules");
    lobby_config().set_bool("password_protected_room", true);
    lobby_config().set_value("room_password", "open sesame");
  }
};

TEST_F(password_chat_test, the_password_joins_without_the_motd_and_nobody_else_sees_it) {
  pl10_client bob;
  ASSERT_TRUE(bob.connect(fixture_.port()));
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = "bob";
  ASSERT_TRUE(bob.log_in(login, {}));
  ASSERT_TRUE(bob.wait_for(MESSAGE_MOTD));
  // The agreement goes first and the password follows as an ordinary text message, which
  // process_text takes as an answer to the prompt.
  bob.send(packet(PACKET_TYPE_AGREEMENT));
  bob.send(text_message("open sesame"));
  ASSERT_TRUE(bob.wait_for(MESSAGE_JOINED));
  pl10_client alice;
  ASSERT_TRUE(alice.connect(fixture_.port()));
  login.nick = "alice";
  ASSERT_TRUE(alice.log_in(login, {}));
  auto prompt = alice.wait_for(MESSAGE_MOTD);
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->get_field(0).get_u8(), 1);
  alice.send(packet(PACKET_TYPE_AGREEMENT));
  // One wrong try, then the right one, with the clock standing still: password lines are handled
  // before the per-second limit, so the second is not dropped.
  alice.send(text_message("open sesame?"));
  alice.send(text_message("open sesame"));
  ASSERT_TRUE(alice.wait_for(MESSAGE_JOINED));
  auto ids = alice.received_ids();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), MESSAGE_MOTD), 1) << "the prompt was the only MOTD";
  // Reads everything bob was sent, so that his transcript is complete before it is searched.
  lines(bob);
  // Bob typed the password himself, so his transcript holds it among the messages he sent; the
  // search is limited to entries marked as received.
  for (const auto& t : bob.transcript())
    if (t.starts_with("< ")) {
      EXPECT_EQ(t.find("sesame"), std::string::npos) << "echoed to another user: " << t;
    }
}

}  // namespace

}  // namespace pls
