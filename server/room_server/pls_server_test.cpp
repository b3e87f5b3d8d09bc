#include "server/room_server/pls_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/clock_testutil.h"
#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/rsa_key.h"
#include "engine/stream_framer.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "server/central/binary_stream.h"
#include "server/central/central_client_testutil.h"
#include "server/central/central_events.h"
#include "server/central/central_messages.h"
#include "server/central/frame.h"
#include "server/control/room_server_commands.h"
#include "server/room_server/central_factory.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_tcp_connection.h"
#include "server/rooms/cppsqlite3.h"
#include "server/rooms/profile_manager.h"
#include "server/testing/room_server_testutil.h"
#include "tools/central_standin/central_standin.h"
#include "tools/pl10_client/pl10_client.h"

namespace pls {

namespace {

// Wraps a message in the stream's framing, for tests that put bytes on the socket themselves.
std::string frame(const packet& message) {
  return stream_framer::make_frame(pl10_marker, pl10_marker_length, message.serialize_indexed());
}

// Frames a payload as it is, so that a test can send one that is no valid message.
std::string frame_bytes(const std::string& payload) {
  return stream_framer::make_frame(pl10_marker, pl10_marker_length, payload);
}

// A user connected and admitted to `room` (no login yet: the parser counts what it is given).
struct user {
  pl10_client client;
  uint64_t cid = 0;
};

class room_server_test : public ::testing::Test {
 protected:
  // The fixture knows two rooms, Lobby and Music, but starts neither: each test starts what it
  // needs. The extra configuration is text of whole lines, each ending in a newline.
  explicit room_server_test(const std::string& extra_config = "", bool with_pictures = false)
      : fixture_("Lobby Music", extra_config, nullptr, with_pictures) {}

  pls_server& server() { return fixture_.server(); }

  // Connects, sends LOGIN for `room` and waits for the admission; the user's cid (0 when not admitted).
  uint64_t admit(pl10_client& client, const std::string& room, const std::string& nick = "guest") {
    if (!client.connect(fixture_.port())) return 0;
    pl10_login_options login;
    login.room = room;
    login.nick = nick;
    client.send(make_login(login));
    uint64_t found = 0;
    wait_until([&] {
      return server().locked([&] {
        // Users who have not joined yet are looked for under room 0. One is admitted once it has a
        // parser, and a cid above the last one found tells the newcomer from those admitted
        // before.
        if (const auto* queue = server().room_members(0))
          for (const auto& [cid, record] : *queue)
            if (cid > last_cid_ && record->parser) found = cid;
        return found != 0;
      });
    });
    if (found != 0) last_cid_ = found;
    return found;
  }

  // Gives 0 for a connection that is gone or has no parser, so waiting for a positive count cannot
  // succeed on a closed one.
  uint64_t parser_received(uint64_t cid) {
    return server().locked([&]() -> uint64_t {
      pls_connection* c = server().find_connection(cid);
      return c && c->parser ? c->parser->received() : 0;
    });
  }

  bool holds(uint64_t cid) {
    return server().locked([&] { return server().find_connection(cid) != nullptr; });
  }

  // The whole login road for a new user: LOGIN, the key, CLIENT_INFO, the Central Server's check and the
  // join; the user's cid once the join came (0 otherwise). `show_join_quit` is the user's own option.
  uint64_t enter(pl10_client& client, const std::string& room, const std::string& nick, uint8_t client_version = 160,
                 bool show_join_quit = true, uint32_t capabilities = capability_default) {
    pl10_login_options login;
    login.room = room;
    login.nick = nick;
    login.capabilities = capabilities;
    pl10_client_claims claims;
    claims.client_version = client_version;
    if (!fixture_.log_in(client, login, claims)) return 0;
    // The room's id is asked for under the lock before the wait begins. The callback sets the
    // user's option on the server's own connection object, which a client has no part in here.
    uint64_t found = fixture_.wait_for_member(server().locked([&] { return server().room_id(room); }), nick,
                                              [&](pls_connection& c) { c.show_join_quit = show_join_quit; });
    // Kept as a maximum, so that a later admit() does not take this user for its newcomer.
    if (found > last_cid_) last_cid_ = found;
    return found;
  }

  room_server_fixture fixture_;
  uint64_t last_cid_ = 0;
};

TEST_F(room_server_test, messages_after_admission_reach_the_parser) {
  fixture_.start_room("Lobby");
  pl10_client alice;
  uint64_t cid = admit(alice, "Lobby");
  ASSERT_NE(cid, 0u);
  alice.send(packet(PACKET_TYPE_PING));
  alice.send(packet(PACKET_TYPE_TALK_REQUEST));
  // The count includes the LOGIN itself: LOGIN, PING and TALK_REQUEST make three.
  EXPECT_TRUE(wait_until([&] { return parser_received(cid) == 3; }));
}

TEST_F(room_server_test, a_second_login_closes_the_connection) {
  fixture_.start_room("Lobby");
  pl10_client alice;
  uint64_t cid = admit(alice, "Lobby");
  ASSERT_NE(cid, 0u);
  alice.send(make_login(pl10_login_options{}));
  EXPECT_TRUE(alice.wait_closed());
  EXPECT_TRUE(wait_until([&] { return !holds(cid); }));
}

TEST_F(room_server_test, a_room_stopped_by_the_room_server_itself_is_refused_without_a_message) {
  fixture_.start_room("Lobby");
  fixture_.start_room("Music");
  // Stops the room through the server directly and not through the fixture's helper, which is the
  // case the test is about.
  server().locked([&] { server().stop_room(server().room_id("Music")); });
  EXPECT_EQ(server().locked([&] { return server().room_id("music"); }), 0) << "its name is forgotten";
  pl10_client client;
  ASSERT_TRUE(client.connect(fixture_.port()));
  pl10_login_options login;
  login.room = "MUSIC";
  client.send(make_login(login));
  EXPECT_TRUE(client.wait_closed());
  // The connection closes with nothing sent before it, not even a reason.
  EXPECT_TRUE(client.received_ids().empty());
}

TEST_F(room_server_test, room_ids_are_never_reused) {
  int32_t first = fixture_.start_room("Lobby");
  fixture_.stop_room("Lobby");
  int32_t second = fixture_.start_room("Lobby");
  // The restarted Lobby took 2 although 1 was free again, so Music gets 3. An event still under
  // way for the old Lobby therefore cannot land in the new one.
  int32_t music = fixture_.start_room("Music");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(music, 3);
}

TEST_F(room_server_test, starting_an_unknown_room_reports_it_stopped) {
  // The fixture has no room named Cellar. The 42 given here comes back in the notification, which
  // lets the caller match the answer to its request.
  server().post_room_start("Cellar", "", 42, 0);
  ASSERT_TRUE(fixture_.settle());
  EXPECT_EQ(server().locked([&] { return server().started_room_count(); }), 0u);
  EXPECT_EQ(fixture_.notification().taken(), std::vector<std::string>{"room_start_result Cellar 42 1 0"});
}

TEST_F(room_server_test, stopping_a_room_closes_its_users_and_keeps_the_others) {
  fixture_.start_room("Lobby");
  fixture_.start_room("Music");
  pl10_client alice, bob;
  uint64_t a = admit(alice, "Lobby");
  uint64_t b = admit(bob, "Music");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  fixture_.stop_room("Lobby");
  EXPECT_TRUE(alice.wait_closed());
  EXPECT_TRUE(wait_until([&] { return !holds(a); }));
  // Absence can only be checked by waiting a while: 100 ms without a close counts as staying open.
  EXPECT_FALSE(bob.wait_closed(100));
  EXPECT_TRUE(holds(b));
  // The only control call on record names the room that was stopped; Music caused none.
  server().locked([&] { EXPECT_EQ(fixture_.control().calls, std::vector<std::string>{"reload_oplist Lobby"}); });
}

TEST_F(room_server_test, the_join_sends_the_room_state_and_announces_the_user) {
  fixture_.start_room("Lobby");
  pl10_client alice, bob;
  ASSERT_NE(enter(alice, "Lobby", "alice"), 0u);
  std::vector<uint32_t> road = {MESSAGE_SERVER_KEY, MESSAGE_MEDIA_PORTS, MESSAGE_MOTD,        MESSAGE_JOINED,
                                MESSAGE_CHAT,       MESSAGE_TOPIC,       MESSAGE_USER_LIST_EX};
  // The user list is the last message of the road, so once it is in, the list of received ids is
  // complete and can be compared whole.
  ASSERT_TRUE(alice.wait_for(MESSAGE_USER_LIST_EX));
  EXPECT_EQ(alice.received_ids(), road);
  const std::vector<std::string>& lines = alice.transcript();
  ASSERT_EQ(lines.size(), 9u) << "LOGIN and CLIENT_INFO, then the server's road";
  // The transcript holds both directions in order: LOGIN, key, CLIENT_INFO, ports, MOTD, joined
  // and then the chat line, which makes that line number 6 counted from 0.
  EXPECT_NE(lines[6].find("line=\"You are now logged in Lobby\""), std::string::npos) << lines[6];
  EXPECT_NE(lines.back().find("users=[alice:"), std::string::npos) << lines.back();

  ASSERT_NE(enter(bob, "Lobby", "<i>bob"), 0u);
  auto list = bob.wait_for(MESSAGE_USER_LIST_EX);
  ASSERT_TRUE(list);
  std::vector<pl10_value> values;
  ASSERT_TRUE(pl10_read(*pl10_find(MESSAGE_USER_LIST_EX, false), *list, values));
  // The newcomer gets the full list, itself included, while alice, who was there before, gets a
  // list with only the newcomer in it.
  ASSERT_EQ(values[0].entries.size(), 2u);
  EXPECT_EQ(values[0].entries[0].nick, "alice");
  EXPECT_EQ(values[0].entries[1].nick, "<i>bob");

  auto info = alice.wait_for(MESSAGE_USER_LIST_EX);
  ASSERT_TRUE(info);
  ASSERT_TRUE(pl10_read(*pl10_find(MESSAGE_USER_LIST_EX, false), *info, values));
  ASSERT_EQ(values[0].entries.size(), 1u);
  EXPECT_EQ(values[0].entries[0].nick, "<i>bob");
  auto line = alice.wait_for(MESSAGE_CHAT);
  ASSERT_TRUE(line);
  // The list carries the nick raw, but the chat line is markup, so there the nick must arrive
  // escaped.
  EXPECT_EQ(line->get_field(1).get_string(), "Join: <b>&lt;i&gt;bob</b>") << "the nick cannot add markup";

  // Dropping the socket is enough to leave: the others get the list change first and the Quit line
  // after it.
  bob.close();
  auto left = alice.wait_for(MESSAGE_USER_LEFT);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->get_field(1).get_string(), "<i>bob");
  auto quit = alice.wait_for(MESSAGE_CHAT);
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->get_field(1).get_string(), "Quit: <b>&lt;i&gt;bob</b>");
}

TEST_F(room_server_test, each_user_hears_of_a_newcomer_in_his_own_form) {
  fixture_.start_room("Lobby");
  pl10_client alice, carol, old;
  uint64_t c = enter(carol, "Lobby", "carol");
  ASSERT_NE(enter(alice, "Lobby", "alice"), 0u);
  ASSERT_NE(enter(old, "Lobby", "old", 150), 0u);
  // The set holds nicks in capitals, so dave is entered as DAVE. It is filled before he joins
  // because his entry is made for each receiver at that moment.
  server().locked([&] { server().find_connection(c)->make_sets().ignored.insert("DAVE"); });
  pl10_client dave;
  ASSERT_NE(enter(dave, "Lobby", "dave"), 0u);
  // Returns the flags of dave's entry as this client was sent it. Entries of users who came in
  // between are passed over, and 0 comes back when no more lists arrive.
  auto entry_flags = [](pl10_client& client) -> uint32_t {
    for (;;) {
      auto p = client.wait_for(MESSAGE_USER_LIST_EX);
      if (!p) return 0;
      pl10_user_entry e;
      if (read_entry33(p->get_field(1).get_string(), e) && e.nick == "dave") return e.flags;
    }
  };
  EXPECT_EQ(entry_flags(carol) & user_flag_ignored, user_flag_ignored) << "carol ignores him";
  // The same newcomer reaches alice without the flag, so it belongs to the receiver and not to
  // dave.
  EXPECT_EQ(entry_flags(alice) & user_flag_ignored, 0u);
  for (;;) {
    auto p = old.wait_for(MESSAGE_USER_LIST);
    ASSERT_TRUE(p) << "an old client gets the short form";
    if (p->get_field(1).get_string() == "dave") break;
  }
}

TEST_F(room_server_test, users_without_the_join_option_get_list_changes_but_no_lines) {
  fixture_.start_room("Lobby");
  pl10_client alice, bob;
  // Version 150 gets the short list form, and the last argument turns the user's join and quit
  // lines off.
  ASSERT_NE(enter(alice, "Lobby", "alice", 150, false), 0u);
  ASSERT_TRUE(alice.wait_for(MESSAGE_USER_LIST));
  ASSERT_NE(enter(bob, "Lobby", "bob"), 0u);
  ASSERT_TRUE(alice.wait_for(MESSAGE_USER_LIST)) << "an old client gets the short list form";
  bob.close();
  ASSERT_TRUE(alice.wait_for(MESSAGE_USER_LEFT));
  // Alice's own login line came before her first list and was passed over by the waits above, so
  // any chat line found now would be about bob.
  EXPECT_FALSE(alice.wait_for(MESSAGE_CHAT, 200));
}

TEST_F(room_server_test, the_last_user_leaving_a_room_removes_its_map) {
  int32_t lobby = fixture_.start_room("Lobby");
  pl10_client alice;
  ASSERT_NE(enter(alice, "Lobby", "alice"), 0u);
  // A room's member map exists only while somebody is in it, so callers of room_members() must
  // expect null for a started but empty room.
  EXPECT_TRUE(server().locked([&] { return server().room_members(lobby) != nullptr; }));
  alice.close();
  EXPECT_TRUE(wait_until([&] { return server().locked([&] { return server().room_members(lobby) == nullptr; }); }));
  pl10_client bob;
  ASSERT_NE(enter(bob, "Lobby", "bob"), 0u);
  // The map is made anew for the next user; leaving must not have damaged the room itself.
  EXPECT_TRUE(server().locked([&] { return server().room_members(lobby) != nullptr; }));
}

TEST_F(room_server_test, shared_video_clients_get_the_role_and_the_running_video) {
  int32_t lobby = fixture_.start_room("Lobby");
  // The video is put in place before anyone joins, since the state is sent as part of the join.
  server().locked([&] {
    server_room* room = server().find_room(lobby);
    room->video_id = "abc";
    room->video_controller = "carol";
    room->video_info = 77;
    room->pause_position = 11;
  });
  pl10_client alice;
  // Without the shared video capability in the LOGIN the client would not be one of those this
  // test is about; it is added to the default ones.
  ASSERT_NE(enter(alice, "Lobby", "alice", 160, true, capability_default | capability_shared_video), 0u);
  auto joined = alice.wait_for(MESSAGE_JOINED);
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->get_field(3).get_u8(), 1);
  EXPECT_EQ(joined->get_field(4).get_u8(), pls_server::default_youtube_control_role);
  auto state = alice.wait_for(MESSAGE_SHARED_VIDEO_STATE);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->get_field(1).get_string(), "abc");
  // The stored pause position 11 arrives as 10: the message carries one less than the room keeps.
  EXPECT_EQ(state->get_field(2).get_u32(), 10u) << "a paused video reports its position";
  EXPECT_EQ(state->get_field(4).get_u8(), 1);
  EXPECT_EQ(state->get_field(5).get_string(), "carol");
}

TEST_F(room_server_test, talk_time_limits_outside_a_byte_are_sent_as_one) {
  int32_t lobby = fixture_.start_room("Lobby");
  // The nearest values on both sides of 1 to 255. Cut to a byte, 256 would arrive as 0, so it
  // cannot simply be passed on.
  for (int limit : {0, 256}) {
    server().locked([&] { server().find_room(lobby)->entry->config->set_int("talk_time_limit", limit); });
    pl10_client client;
    // The nick carries the limit, so that the second round does not use the name of the first.
    ASSERT_NE(enter(client, "Lobby", "user" + std::to_string(limit)), 0u);
    auto joined = client.wait_for(MESSAGE_JOINED);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->get_field(0).get_u8(), 1) << limit;
  }
}

// ---------------------------------------------------------------- flood over a socket

TEST_F(room_server_test, twelve_messages_within_five_seconds_close_the_connection) {
  // With the clock standing still all messages fall into one window, however slowly the machine
  // runs the test.
  manual_clock_guard clock(1000000);
  fixture_.start_room("Lobby");
  pl10_client alice, bob;
  uint64_t a = admit(alice, "Lobby");
  uint64_t b = admit(bob, "Lobby");
  ASSERT_NE(b, 0u);
  // Far over the limit in number, yet of a kind that is not counted; with the LOGIN the parser
  // sees 31.
  for (int k = 0; k < 30; ++k) bob.send(packet(PACKET_TYPE_VIDEO_OPEN));
  // Ten pings and the LOGIN make eleven, the most that passes. The next ping is the twelfth and
  // closes the connection.
  for (int k = 0; k < 10; ++k) alice.send(packet(PACKET_TYPE_PING));
  EXPECT_TRUE(wait_until([&] { return parser_received(a) == 11; }));
  EXPECT_FALSE(alice.wait_closed(100)) << "eleven in a window pass";
  alice.send(packet(PACKET_TYPE_PING));
  EXPECT_TRUE(alice.wait_closed());
  EXPECT_FALSE(bob.wait_closed(100)) << "video open and close do not count";
  EXPECT_TRUE(wait_until([&] { return parser_received(b) == 31; }));
}

TEST_F(room_server_test, more_than_102400_bytes_in_a_second_close_the_connection) {
  manual_clock_guard clock(1000000);
  fixture_.start_room("Lobby");
  pl10_client alice;
  ASSERT_NE(admit(alice, "Lobby"), 0u);
  // Plain bytes without a frame: the byte limit works on what comes in from the socket, not on
  // complete messages.
  alice.send_raw(std::string(150000, 'x'));
  EXPECT_TRUE(alice.wait_closed());
}

// The same fixture with one line of configuration more, for the opposite outcome under the same
// load.
class room_server_flood_off_test : public room_server_test {
 protected:
  room_server_flood_off_test() : room_server_test("flood_protection=off\n") {}
};

TEST_F(room_server_flood_off_test, no_limit_applies) {
  manual_clock_guard clock(1000000);
  fixture_.start_room("Lobby");
  pl10_client alice;
  uint64_t a = admit(alice, "Lobby");
  // Both loads of the two tests above in one go: 31 messages with the LOGIN, then 150000 bytes
  // within the same frozen second.
  for (int k = 0; k < 30; ++k) alice.send(packet(PACKET_TYPE_PING));
  alice.send_raw(std::string(150000, 'x'));
  EXPECT_TRUE(wait_until([&] { return parser_received(a) == 31; }));
  EXPECT_FALSE(alice.wait_closed(200));
}

// ---------------------------------------------------------------- bad input

struct bad_input_case {
  const char* name;
  std::string bytes;
  bool after_login;  // sent after an accepted LOGIN
  bool closes;       // the connection is closed (otherwise the stream is reset and it stays)
  // A user of another room is answered within 50 ms while the room server takes these bytes.
  bool others_answered_at_once = false;
};

// Builds the inputs in one place, since several need a message put together field by field. They
// range from plain garbage to well-formed frames with impossible contents.
std::vector<bad_input_case> bad_inputs() {
  packet wrong_types(PACKET_TYPE_LOGIN);
  // The frame and the message are sound; it is the fields that do not have the types or sizes a
  // LOGIN has.
  wrong_types.add(0, uint32_t{7});
  wrong_types.add(1, std::string(9, 'x'));
  wrong_types.add(11, std::string(5000, 'L'));
  packet truncated_blob(PACKET_TYPE_CLIENT_INFO);
  // The lengths promise far more than the three bytes that follow, so a reader that believed them
  // would run past the end.
  truncated_blob.add(0, uint32_t{500});
  truncated_blob.add(1, uint32_t{1000000});
  truncated_blob.add(2, std::string(3, 'c'));
  // An id the protocol does not have. Before the login it closes the connection, afterwards it is
  // passed over, so it stands in the table twice.
  packet unknown(4242);
  unknown.add(0, std::string("?"));
  std::string huge_length("PL10\xff\xff\xff\x7f", 8);
  // The length 8 is given because the bytes contain zeros: made from the literal alone, the string
  // would end after PL10.
  std::string zero_length("PL10\0\0\0\0", 8);
  // CLIENT_INFO whose nick blob is 64 KB (the other blobs empty).
  packet big_blob(PACKET_TYPE_CLIENT_INFO);
  // Here the stated length and the actual size agree, so the blob's size alone has to be the
  // reason for refusing it.
  big_blob.add(0, uint32_t{65536});
  big_blob.add(1, uint32_t{65536});
  big_blob.add(2, std::string(65536, 'b'));
  // Fields 3 to 8 are the lengths of the remaining blobs, all 0, so nothing but the nick is
  // unusual.
  for (int32_t k = 3; k < 9; ++k) big_blob.add(k, uint32_t{0});
  big_blob.add(9, uint8_t{0});
  big_blob.add(10, uint8_t{160});
  // The start of a frame of 2 MiB: its header and 100 KB of its payload.
  uint32_t total = stream_framer::max_payload + 8;
  // The length goes out least significant byte first and counts the eight header bytes as well,
  // which is why they were added to the largest payload.
  std::string partial_frame = std::string("PL10") + std::string(1, static_cast<char>(total)) +
                              std::string(1, static_cast<char>(total >> 8)) +
                              std::string(1, static_cast<char>(total >> 16)) +
                              std::string(1, static_cast<char>(total >> 24)) + std::string(100000, 'p');
  return {
      {"garbage_before_login", std::string(5000, '\x5a'), false, false},
      {"zero_length_frame", zero_length + std::string(100, 'q'), false, false},
      // Before the login nothing longer than a login message is waited for.
      {"oversized_length", huge_length + std::string(200, 'q'), false, true},
      {"four_byte_payload", frame_bytes(std::string(4, '\0')), false, false},
      {"login_fields_of_the_wrong_type", frame(wrong_types), false, true},
      {"message_before_login", frame(packet(PACKET_TYPE_TEXT)), false, true},
      {"unknown_id_before_login", frame(unknown), false, true},
      {"truncated_rsa_blob_after_login", frame(truncated_blob), true, true},
      {"unknown_id_after_login", frame(unknown), true, false},
      {"garbage_after_login", std::string(3000, '\x01') + "PL10", true, false},
      {"client_info_with_a_64kb_blob", frame(big_blob), true, true, true},
      {"partial_2_mib_frame_after_login", partial_frame, true, true, true},
  };
}

// Joins the room server fixture with the table, so that each row runs against a server of its own.
class room_server_bad_input_test : public room_server_test, public ::testing::WithParamInterface<bad_input_case> {};

// The sender is in Music and alice in Lobby. Whatever happens to the first connection, alice must
// be served before, during and after, and the server must still let somebody new in.
TEST_P(room_server_bad_input_test, only_that_connection_is_touched) {
  const bad_input_case& c = GetParam();
  fixture_.start_room("Lobby");
  fixture_.start_room("Music");
  pl10_client alice;
  uint64_t a = admit(alice, "Lobby", "alice");
  ASSERT_NE(a, 0u);

  pl10_client mallory;
  ASSERT_TRUE(mallory.connect(fixture_.port()));
  if (c.after_login) {
    pl10_login_options login;
    login.room = "Music";
    // The bad bytes go out right behind the LOGIN without waiting for an answer, so the server may
    // find both in one read.
    mallory.send(make_login(login));
  }
  mallory.send_raw(c.bytes);
  // Alice's own LOGIN is the first message her parser counted; every ping after it adds one.
  uint64_t alice_sent = 1;
  if (c.others_answered_at_once) {
    // The other user is answered; how fast is the benchmarks' business, not a test's that a loaded
    // machine would fail.
    alice.send(packet(PACKET_TYPE_PING));
    ++alice_sent;
    ASSERT_TRUE(wait_until([&] { return parser_received(a) == alice_sent; }));
  }
  // Lets the server finish with the bytes first, since otherwise a connection that stays open
  // would prove nothing.
  ASSERT_TRUE(fixture_.settle());
  if (c.closes) {
    EXPECT_TRUE(mallory.wait_closed());
  } else {
    EXPECT_FALSE(mallory.wait_closed(100));
  }
  // The other user goes on, and the server still admits newcomers.
  alice.send(packet(PACKET_TYPE_PING));
  EXPECT_TRUE(wait_until([&] { return parser_received(a) == alice_sent + 1; }));
  EXPECT_FALSE(alice.closed_by_server());
  pl10_client newcomer;
  // A nonzero cid shows that accepting and admitting still work after the bad input.
  EXPECT_NE(admit(newcomer, "Lobby", "newcomer"), 0u);
}

INSTANTIATE_TEST_SUITE_P(cases, room_server_bad_input_test, ::testing::ValuesIn(bad_inputs()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- limits before the login

struct blob_size_case {
  const char* name;
  size_t nick_cipher_bytes;  // the nick's blob, padded with zero blocks to this size
  bool joins;
};

// Does the login by hand, because the ready-made one would never send a blob of the wrong size.
class client_info_size_test : public room_server_test, public ::testing::WithParamInterface<blob_size_case> {};

TEST_P(client_info_size_test, a_blob_longer_than_its_field_needs_is_refused_before_it_is_read) {
  const blob_size_case& c = GetParam();
  int32_t lobby = fixture_.start_room("Lobby");
  pl10_client client;
  ASSERT_TRUE(client.connect(fixture_.port()));
  std::string nick(max_nick_length, 'n');  // the longest nick needs four blocks
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = nick;
  ASSERT_TRUE(client.send(make_login(login)));
  // The server's key message carries a public key made for this connection. It is read with the
  // room server's well-known public key, and the client's data is then enciphered with the key
  // found inside.
  std::optional<packet> key = client.wait_for(MESSAGE_SERVER_KEY);
  ASSERT_TRUE(key.has_value());
  rsa_key server_public;
  server_public.set_public_key(pl10_room_server_public_key());
  ASSERT_TRUE(server_public.init_from_pub_key());
  std::string parser_der;
  ASSERT_TRUE(read_server_key(*key, server_public, parser_der));
  rsa_key parser_key;
  parser_key.set_public_key(parser_der);
  ASSERT_TRUE(parser_key.init_from_pub_key());
  pl10_client_info info;
  // A correct CLIENT_INFO is made and read back into its parts, which gives blobs that can be
  // changed before the message is written again.
  ASSERT_TRUE(
      read_client_info(make_client_info(parser_key, nick, false, false, std::string(16, '\x5c'), 0, 160), info));
  // The resize below may only lengthen the blob. If it cut bytes off, the nick would be damaged
  // and the test would fail for another reason.
  ASSERT_LE(info.nick.cipher.size(), c.nick_cipher_bytes);
  // The blob's length still names only the nick: the blocks after it would be deciphered and ignored.
  info.nick.cipher.resize(c.nick_cipher_bytes, '\0');
  ASSERT_TRUE(client.send(write_client_info(info)));
  if (c.joins) {
    // Four blocks of 16 bytes are 64, just what the longest nick takes; 80 is one block more and
    // must already be refused.
    EXPECT_NE(fixture_.wait_for_member(lobby, nick), 0u);
  } else {
    EXPECT_TRUE(client.wait_closed());
    ASSERT_TRUE(fixture_.settle());
    // No check was filed with the Central Server, so the refusal came before the user's data was
    // acted upon.
    server().locked([&] { EXPECT_TRUE(fixture_.central().checks.empty()) << "no check is filed"; });
  }
}

INSTANTIATE_TEST_SUITE_P(cases, client_info_size_test,
                         ::testing::Values(blob_size_case{"what_the_longest_nick_needs", 64, true},
                                           blob_size_case{"one_block_more", 80, false},
                                           blob_size_case{"two_kb", 2048, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// 127.0.`network`.`host` in network order.
uint32_t loopback_from(uint32_t network, uint32_t host) { return htonl(0x7F000000u | network << 8 | host); }

// Fills the table step by step and follows the number of waiting logins. Two rules meet here: a
// full address refuses its own newcomer, while a full table closes an older connection to let the
// newcomer in.
TEST_F(room_server_test, connections_not_logged_in_are_capped_per_address_and_in_total) {
  fixture_.start_room("Lobby");
  server().locked([&] { server().set_login_caps({.total = 5, .per_address = 3}); });
  // Connects from a chosen loopback address and sends only a LOGIN, which leaves the connection
  // waiting. It reports what the client could send, not whether the server kept it.
  auto connected_from = [&](pl10_client& client, uint32_t network, uint32_t host) {
    if (!client.connect(fixture_.port(), 0, loopback_from(network, host))) return false;
    pl10_login_options login;
    login.room = "Lobby";
    return client.send(make_login(login));
  };
  auto waiting = [&] { return server().locked([&] { return server().logins_waiting(); }); };
  pl10_client first[4];
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(connected_from(first[k], 0, 2));
  ASSERT_TRUE(wait_until([&] { return waiting() == 3; }));
  // A fourth from the same address is closed at once; another address still gets in.
  ASSERT_TRUE(connected_from(first[3], 0, 2));
  EXPECT_TRUE(first[3].wait_closed());
  pl10_client other[3];
  ASSERT_TRUE(connected_from(other[0], 1, 3));
  ASSERT_TRUE(connected_from(other[1], 1, 4));
  ASSERT_TRUE(wait_until([&] { return waiting() == 5; }));
  // Five wait in all: a sixth from a third network gets in, and the oldest of the network that holds the
  // most (127.0.0.0/24 and 127.0.1.0/24 hold three and two) is closed for it.
  ASSERT_TRUE(connected_from(other[2], 2, 5));
  EXPECT_TRUE(first[0].wait_closed());
  EXPECT_TRUE(wait_until([&] { return waiting() == 5; }));
  EXPECT_FALSE(other[2].wait_closed(100));
  EXPECT_FALSE(other[0].wait_closed(100));
  // One of the three at that address went to make room, so its own count must have gone down with
  // the total.
  server().locked([&] { EXPECT_EQ(server().logins_waiting_from(loopback_from(0, 2)), 2u); });
  // A user who logs in leaves the count, and so does one who goes.
  pl10_client alice;
  // A sixth place for alice: with the total still at five, her login would push another waiting
  // connection out and spoil the count.
  server().locked([&] { server().set_login_caps({.total = 6, .per_address = 3}); });
  ASSERT_NE(enter(alice, "Lobby", "alice"), 0u);
  // She was counted while logging in and is no longer, so the same five remain.
  EXPECT_EQ(waiting(), 5u);
  // The address held two and now holds one, which the next step builds on.
  first[1].close();
  ASSERT_TRUE(wait_until([&] { return waiting() == 4; }));
  // The address has one left there: two more reach its cap, the third is refused.
  pl10_client again[3];
  for (pl10_client& client : again) ASSERT_TRUE(connected_from(client, 0, 2));
  EXPECT_TRUE(again[2].wait_closed());
  // Four waiting and the two accepted make six; the refused third must not be counted.
  EXPECT_TRUE(wait_until([&] { return waiting() == 6; }));
  EXPECT_FALSE(again[0].wait_closed(100));
  EXPECT_FALSE(again[1].wait_closed(100));
  server().locked([&] { EXPECT_EQ(server().logins_waiting_from(loopback_from(0, 2)), 3u); });
}

TEST_F(room_server_test, a_table_filled_from_420_addresses_still_lets_a_new_user_log_in) {
  // Both ends of all 420 connections live in this one process, which takes 840 descriptors for the
  // sockets alone.
  raise_fd_limit(4096);
  int32_t lobby = fixture_.start_room("Lobby");
  constexpr uint32_t addresses = 420;
  // The total equals the number of connections about to be made, so the table is exactly full when
  // the new user comes.
  server().locked(
      [&] { server().set_login_caps({.total = addresses, .per_address = pls_server::max_logins_per_address}); });
  std::vector<std::unique_ptr<pl10_client>> crowd;
  pl10_login_options login;
  login.room = "Lobby";
  for (uint32_t k = 0; k < addresses; ++k) {
    crowd.push_back(std::make_unique<pl10_client>());
    // Spreads the crowd over 127.0.10.x, 127.0.11.x and 127.0.12.x with hosts 1 to 200, so every
    // connection has an address to itself and the cap per address plays no part.
    ASSERT_TRUE(crowd.back()->connect(fixture_.port(), 0, loopback_from(10 + k / 200, 1 + k % 200)));
    ASSERT_TRUE(crowd.back()->send(make_login(login)));
  }
  ASSERT_TRUE(wait_until([&] { return server().locked([&] { return server().logins_waiting(); }) == addresses; }));
  pl10_client user;
  // From a network nobody else uses, so it is the crowd that has to give up a place.
  ASSERT_TRUE(user.connect(fixture_.port(), 0, loopback_from(200, 1)));
  login.nick = "newcomer";
  ASSERT_TRUE(user.log_in(login, {}, std::string(), 5000, nullptr));
  EXPECT_NE(fixture_.wait_for_member(lobby, "newcomer"), 0u);
}

TEST_F(room_server_test, a_login_the_central_server_is_verifying_is_not_closed_to_make_room) {
  int32_t lobby = fixture_.start_room("Lobby");
  // The fake Central Server files the checks and leaves them open, which keeps a login in the
  // middle of being verified for as long as the test needs.
  server().locked([&] {
    server().set_login_caps({.total = 4, .per_address = 4});
    fixture_.central().answer_at_once = false;
  });
  auto waiting = [&] { return server().locked([&] { return server().logins_waiting(); }); };
  pl10_login_options login;
  login.room = "Lobby";
  // The oldest of one connection per network sent its CLIENT_INFO: its check is with the Central Server.
  pl10_client slow;
  ASSERT_TRUE(slow.connect(fixture_.port(), 0, loopback_from(1, 1)));
  login.nick = "slowpoke";
  ASSERT_TRUE(slow.log_in(login, {}));
  uint64_t slow_cid = 0;
  ASSERT_TRUE(wait_until([&] {
    return server().locked([&] {
      // The cid is taken from the filed check; seeing it there also proves that the login has got
      // as far as the Central Server.
      if (!fixture_.central().checks.empty()) slow_cid = fixture_.central().checks.back().cid;
      return slow_cid != 0;
    });
  }));
  login.nick = "guest";
  // Stops after the LOGIN and never sends a CLIENT_INFO, the kind of connection that may be closed
  // to make room.
  auto login_only = [&](pl10_client& client, uint32_t network) {
    return client.connect(fixture_.port(), 0, loopback_from(network, 1)) && client.send(make_login(login));
  };
  pl10_client idle[3];
  // Networks 2 to 4 with one connection each, so that no network holds more than another and age
  // decides.
  for (uint32_t k = 0; k < 3; ++k) ASSERT_TRUE(login_only(idle[k], 2 + k));
  ASSERT_TRUE(wait_until([&] { return waiting() == 4; }));
  // Newcomers from new networks each make room: those with LOGIN only go, oldest first, newcomers too once
  // they are the oldest; the one being verified stays.
  pl10_client newcomers[6];
  // Six newcomers need six places: the three idle ones go first, then newcomers 0 to 2, which are
  // the oldest by then. Left are slow and newcomers 3 to 5.
  for (uint32_t k = 0; k < 6; ++k) ASSERT_TRUE(login_only(newcomers[k], 10 + k));
  for (pl10_client& client : idle) EXPECT_TRUE(client.wait_closed());
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(newcomers[k].wait_closed()) << k;
  for (int k = 3; k < 6; ++k) EXPECT_FALSE(newcomers[k].wait_closed(100)) << k;
  EXPECT_FALSE(slow.wait_closed(100));
  EXPECT_EQ(waiting(), 4u);
  // The answer comes, and the user is in.
  ASSERT_TRUE(fixture_.answer_check(slow_cid));
  // The same cid as in the check: the user comes in on the connection that waited and not on a new
  // one.
  EXPECT_EQ(fixture_.wait_for_member(lobby, "slowpoke"), slow_cid);
  // The verified user leaves the count of waiting logins, and four become three.
  EXPECT_TRUE(wait_until([&] { return waiting() == 3; }));
}

TEST_F(room_server_test, the_partial_frames_of_connections_not_logged_in_share_one_budget) {
  fixture_.start_room("Lobby");
  pl10_client client;
  // Admitted but not logged in, so what it sends is still charged to the shared budget.
  uint64_t cid = admit(client, "Lobby");
  ASSERT_NE(cid, 0u);
  // Most of a login-sized frame: held and charged until the rest comes.
  std::string partial = frame_bytes(std::string(pls_tcp_connection::max_frame_before_login, 'x'));
  // The last byte is held back, which keeps the frame incomplete and its bytes in the server's
  // buffer.
  partial.resize(partial.size() - 1);
  ASSERT_TRUE(client.send_raw(partial));
  const auto& budget = server().login_bytes();
  // The frame's payload lacks one byte, and the eight header bytes do not appear in the sum.
  EXPECT_TRUE(wait_until([&] { return budget->held() == pls_tcp_connection::max_frame_before_login - 1; }));
  // Once nothing is left of the budget, the next charge closes the connection that asks for it.
  size_t rest = budget->limit() - budget->held();
  // The test takes the remainder itself, which fills the budget without needing many more
  // connections.
  ASSERT_TRUE(budget->take(rest));
  pl10_client second;
  uint64_t second_cid = admit(second, "Lobby", "second");
  ASSERT_NE(second_cid, 0u);
  // Seven bytes are the marker and three of the four length bytes. Even so little has to be held,
  // and there is nothing left to charge it to.
  ASSERT_TRUE(second.send_raw(std::string("PL10\x10\x00\x00", 7)));
  EXPECT_TRUE(second.wait_closed());
  // The test returns its own part, so the budget can fall to 0 only if the connections returned
  // theirs.
  budget->give_back(rest);
  // The connection that goes gives its share back.
  client.close();
  EXPECT_TRUE(wait_until([&] { return !holds(cid); }));
  EXPECT_TRUE(wait_until([&] { return budget->held() == 0; }));
}

TEST_F(room_server_test, a_verified_user_takes_frames_of_any_size_the_protocol_allows) {
  fixture_.start_room("Lobby");
  pl10_client alice;
  uint64_t a = enter(alice, "Lobby", "alice");
  ASSERT_NE(a, 0u);
  packet text(PACKET_TYPE_TEXT);
  // A chat text of 20000 characters, sent by a user who has been through the whole login.
  text.add(0, std::string(20000, 'y'));
  text.add(1, std::string());
  // The login already brought messages to the parser, so the test counts from here and not from
  // zero.
  uint64_t before = parser_received(a);
  ASSERT_TRUE(alice.send(text));
  EXPECT_TRUE(wait_until([&] { return parser_received(a) == before + 1; }));
  EXPECT_FALSE(alice.closed_by_server());
}

// ---------------------------------------------------------------- the chat queue bound

class chat_queue_bound_test : public room_server_test {
 protected:
  static constexpr uint32_t large_picture = 71;
  static constexpr size_t picture_bytes = 1024 * 1024;
  static constexpr size_t bound = 4 * 1024 * 1024;

  // The picture cache is needed, because the pictures are what fills the queues.
  chat_queue_bound_test() : room_server_test("", true) {}

  void SetUp() override {
    lobby_ = fixture_.start_room("Lobby");
    music_ = fixture_.start_room("Music");
    ASSERT_NE(music_, 0);
    // Stored in advance, so that a request is answered from the cache and nobody waits for the
    // picture to be fetched.
    server().locked([&] { fixture_.pictures()->store_image(large_picture, std::string(picture_bytes, 'L')); });
  }

  // The users have filled their queues under the default bound; from now on the small one holds.
  void tighten() {
    // Settled first, so that requests already sent are answered under the default bound and not
    // held back by the new one.
    fixture_.settle();
    server().locked([&] { server().set_chat_queue_bytes(bound); });
  }

  // `small_window`: what the user does not read waits in the server's queue rather than in the kernel's.
  joined_user& join(std::list<joined_user>& users, const std::string& room, const std::string& nick,
                    bool small_window = true) {
    // A list and not a vector: the tests keep references and pointers to earlier users, and adding
    // to a list leaves those valid.
    users.emplace_back();
    EXPECT_TRUE(fixture_.join(users.back(), room, nick, {}));
    int small = 4096;
    // The smallest window is asked for after the join, so the login itself is not slowed by it.
    if (small_window) ::setsockopt(users.back().client.socket_fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return users.back();
  }

  static void ask_picture(joined_user& u, uint32_t id) {
    packet ask(PACKET_TYPE_PICTURE_REQUEST);
    ask.add(0, id);
    ASSERT_TRUE(u.client.send(ask));
  }

  static void read_all(joined_user& u) {
    // Takes what has already arrived and does not wait for more, so it never holds up the test.
    while (u.client.receive(0)) {
    }
  }

  // A line `talker` says reaches `listener` (who reads everything else on the way).
  static bool line_arrives(joined_user& talker, joined_user& listener, const std::string& text) {
    packet say(PACKET_TYPE_TEXT);
    say.add(0, text);
    say.add(1, std::string());
    if (!talker.client.send(say)) return false;
    // Other messages are dropped on the way, so a test that still needs one of them must read it
    // before calling this. Two seconds without any message end the search.
    while (auto m = listener.client.receive(2000))
      if (m->id == MESSAGE_CHAT && m->get_field(1).get_string() == text) return true;
    return false;
  }

  // The room's own count of queued bytes, to be compared with the bound or the room's share of it.
  size_t room_queued(int32_t room) {
    return server().locked([&] { return server().find_room(room)->queued->load(); });
  }

  int32_t lobby_ = 0, music_ = 0;
};

TEST_F(chat_queue_bound_test, a_room_over_its_share_loses_its_readers_that_do_not_drain_and_no_other_room_waits) {
  // From where the server's timers stand: they run on the clock it started with.
  manual_clock_guard clock(clock_ms());
  std::list<joined_user> users;
  joined_user& reader = join(users, "Lobby", "reader");
  std::vector<joined_user*> silent;
  for (int k = 0; k < 3; ++k) silent.push_back(&join(users, "Lobby", "silent" + std::to_string(k)));
  // An ordinary window here: its small reads have to make room at the server's end, so that its
  // queue moves but never empties.
  joined_user& trickle = join(users, "Lobby", "trickle", false);
  joined_user& slow = join(users, "Music", "slow");
  joined_user& talker = join(users, "Music", "talker");
  joined_user& listener = join(users, "Music", "listener");
  // Two rounds over the three silent users ask for 6 MiB, and trickle's two pictures bring it to 8
  // MiB, twice the bound. All of it is asked for before the bound is tightened, since later
  // requests would be held back.
  for (joined_user* u : silent) ask_picture(*u, large_picture);
  for (joined_user* u : silent) ask_picture(*u, large_picture);
  ask_picture(trickle, large_picture);
  ask_picture(trickle, large_picture);
  // Music holds some unread too, under its share (half the bound: two rooms hold bytes).
  ask_picture(slow, large_picture);
  ASSERT_TRUE(wait_until([&] { return room_queued(lobby_) > bound && room_queued(music_) > picture_bytes / 4; }));
  tighten();
  // Music's share is 2 MiB with two rooms holding bytes, and slow asked for a single picture of 1
  // MiB.
  EXPECT_LT(room_queued(music_), bound / 2);
  EXPECT_GT(server().queued_bytes_total(), bound);

  // The trickle reader takes 16 KB a second, enough that the server's socket takes some of its queue
  // now and then; none of them has drained within the stall time yet.
  size_t sipped = 0;
  // Reads exactly 16 KB straight from the socket, past the client's framing. The poll waits for
  // bytes to be there, because one read may give less than was asked for.
  const auto sip = [&] {
    char bytes[16384];
    size_t taken = 0;
    while (taken < sizeof bytes) {
      pollfd ready{trickle.client.socket_fd(), POLLIN, 0};
      ASSERT_EQ(::poll(&ready, 1, 5000), 1);
      ssize_t n = ::recv(trickle.client.socket_fd(), bytes, sizeof bytes - taken, MSG_DONTWAIT);
      ASSERT_GT(n, 0);
      taken += static_cast<size_t>(n);
    }
    sipped += taken;
  };
  // The stall time in whole seconds; the loop stops one short of it, so nobody has reached the
  // limit when it ends.
  const uint64_t steps = fair_share::stall_ms / 1000;
  for (uint64_t s = 1; s < steps; ++s) {
    clock_advance(1000);
    fixture_.settle();
    sip();
    read_all(reader);
    // Music must go on talking in every one of these seconds while the Lobby is over its share.
    ASSERT_TRUE(line_arrives(talker, listener, "still here " + std::to_string(s))) << s;
  }
  for (joined_user* u : silent) EXPECT_TRUE(holds(u->cid));
  // The trickle reader is judged like the silent ones: taking a little now and then neither closes
  // it early nor saves it later.
  EXPECT_TRUE(holds(trickle.cid));
  // The timer looks once a second or so: within a few more, every one of them is closed.
  for (uint64_t s = 0; s < 3 && holds(trickle.cid); ++s) {
    clock_advance(1000);
    fixture_.settle();
    sip();
    // The reader keeps emptying its queue here too, or it could be closed along with the others.
    read_all(reader);
  }
  EXPECT_TRUE(wait_until([&] { return !holds(trickle.cid); }));
  for (joined_user* u : silent) EXPECT_TRUE(wait_until([&] { return !holds(u->cid); }));
  // The room's reader stays, and so does the other room's, unread bytes and all: it is within its share.
  EXPECT_TRUE(holds(reader.cid));
  EXPECT_TRUE(holds(slow.cid));
  EXPECT_TRUE(line_arrives(talker, listener, "after the close"));
  fixture_.settle();
  // The bytes of the closed connections have to leave the sum, which is what brings it back under
  // the bound.
  EXPECT_LT(server().queued_bytes_total(), bound);
}

TEST_F(chat_queue_bound_test, a_room_over_its_share_waits_for_its_own_answers_and_another_room_gets_its_at_once) {
  manual_clock_guard clock(clock_ms());
  std::list<joined_user> users;
  // An ordinary window, because this user is to receive a whole picture at the end.
  joined_user& reader = join(users, "Lobby", "reader", false);
  std::vector<joined_user*> silent;
  for (int k = 0; k < 3; ++k) silent.push_back(&join(users, "Lobby", "silent" + std::to_string(k)));
  // Late asks for nothing until the room is over its share, so it has no old pictures in its queue
  // and must outlive the silent ones.
  joined_user& late = join(users, "Lobby", "late");
  joined_user& other = join(users, "Music", "other", false);
  for (joined_user* u : silent) ask_picture(*u, large_picture);
  for (joined_user* u : silent) ask_picture(*u, large_picture);
  ASSERT_TRUE(wait_until([&] { return room_queued(lobby_) > bound; }));
  tighten();
  // What was queued before the new requests, for telling afterwards that they added nothing large.
  const size_t held = room_queued(lobby_);
  const auto lobby_holds = [&] {
    return server().locked([&] {
      const server_room* room = server().find_room(lobby_);
      return room->held_pictures.size() + room->held_lists.size();
    });
  };

  // Over its share, the room queues no more pictures or lists, whoever asks: they wait their turn.
  ask_picture(late, large_picture);
  ask_picture(late, large_picture);
  ask_picture(reader, large_picture);
  server().locked([&] { server().refresh_user_lists(lobby_); });
  // Three pictures, two for late and one for reader, and one list for each of the five users in
  // the Lobby.
  ASSERT_TRUE(wait_until([&] { return lobby_holds() == 3 + 5; }));
  // Small messages may still be queued, but 64 KB is far less than one picture, so none of the
  // three can have slipped in.
  EXPECT_LT(room_queued(lobby_), held + 64 * 1024);
  // The other room is answered at once.
  ask_picture(other, large_picture);
  auto picture = other.client.wait_for(MESSAGE_PICTURE);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->get_field(1).get_string().size(), picture_bytes);

  // Once the readers that never drained are gone, the room's own answers go in turn.
  bool list = false, answered = false;
  // Reads until both a list and a whole picture have been seen, or nothing comes within the time
  // given. The flags live outside, so several calls add up.
  const auto take = [&](int timeout_ms) {
    while (auto m = reader.client.receive(timeout_ms)) {
      list = list || m->id == MESSAGE_USER_LIST_EX || m->id == MESSAGE_USER_LIST;
      answered = answered || (m->id == MESSAGE_PICTURE && m->get_field(1).get_string().size() == picture_bytes);
      if (list && answered) return;
    }
  };
  for (uint64_t s = 0; s <= fair_share::stall_ms / 1000 + 3 && lobby_holds() != 0; ++s) {
    take(0);
    // While anything was held at the start of the round, the picture must not have come: the
    // silent readers' bytes still stand before it.
    EXPECT_FALSE(answered) << s;
    clock_advance(1000);
    fixture_.settle();
  }
  EXPECT_EQ(lobby_holds(), 0u);
  for (joined_user* u : silent) EXPECT_FALSE(holds(u->cid));
  // Asking did not count against late, since its pictures were held in the room and never sat
  // unread in its queue.
  EXPECT_TRUE(holds(late.cid));
  // The last pass of the loop may have released the answers after its read, so they are collected
  // here.
  take(2000);
  EXPECT_TRUE(list);
  EXPECT_TRUE(answered);
}

// The rooms share the bound by the rule the consoles' answers follow: past twice the bound even a room that
// holds nothing waits for its answers, so that the sum stays bounded however the shares fall; it gets them
// once the room over its share has lost its readers that do not drain.
TEST_F(chat_queue_bound_test, past_twice_the_bound_a_room_below_its_share_waits_too) {
  manual_clock_guard clock(clock_ms());
  std::list<joined_user> users;
  std::vector<joined_user*> silent;
  for (int k = 0; k < 3; ++k) silent.push_back(&join(users, "Lobby", "silent" + std::to_string(k)));
  joined_user& other = join(users, "Music", "other", false);
  for (joined_user* u : silent) ask_picture(*u, large_picture);
  for (joined_user* u : silent) ask_picture(*u, large_picture);
  ASSERT_TRUE(wait_until([&] { return room_queued(lobby_) > bound; }));
  fixture_.settle();
  // The bound is set from what is really queued: half of it less one, doubled, is at least two
  // bytes below the sum, so the server is past twice the bound for certain.
  const size_t held = server().queued_bytes_total();
  // A bound under half of what the Lobby holds.
  server().locked([&] { server().set_chat_queue_bytes(held / 2 - 1); });
  ask_picture(other, large_picture);
  EXPECT_FALSE(other.client.wait_for(MESSAGE_PICTURE, 300).has_value()) << "answered past twice the bound";
  // The request was kept and not dropped, which is why the picture can still come later without
  // being asked for again.
  EXPECT_EQ(server().locked([&] { return server().find_room(music_)->held_pictures.size(); }), 1u);
  // Moves on a second at a time until the silent readers are closed; the count of rounds keeps a
  // failure from looping for ever.
  for (uint64_t s = 0; s <= fair_share::stall_ms / 1000 + 2 && server().queued_bytes_total() > held / 2; ++s) {
    clock_advance(1000);
    fixture_.settle();
  }
  // The timer that finds the sum back within the bound serves what the room holds.
  const auto music_holds = [&] {
    return server().locked([&] { return server().find_room(music_)->held_pictures.size(); });
  };
  for (int s = 0; s < 3 && music_holds() != 0; ++s) {
    clock_advance(1000);
    fixture_.settle();
  }
  auto picture = other.client.wait_for(MESSAGE_PICTURE);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->get_field(1).get_string().size(), picture_bytes);
}

// While a room is over its share, each user may have only so many pictures waiting: one who keeps asking
// is closed and its waiting pictures go, and another member's request still waits its turn.
TEST_F(chat_queue_bound_test, a_user_asking_over_its_own_held_pictures_is_closed_and_another_keeps_its_turn) {
  // A frozen clock: the asks stay within one window of the flood limits, and nothing stalls out meanwhile.
  manual_clock_guard clock(clock_ms());
  // Small enough to reach with a few requests, which stay below the flood limit of twelve
  // messages.
  constexpr size_t cap = 3;
  std::list<joined_user> users;
  std::vector<joined_user*> silent;
  for (int k = 0; k < 3; ++k) silent.push_back(&join(users, "Lobby", "silent" + std::to_string(k)));
  joined_user& greedy = join(users, "Lobby", "greedy");
  joined_user& patient = join(users, "Lobby", "patient");
  for (joined_user* u : silent) ask_picture(*u, large_picture);
  for (joined_user* u : silent) ask_picture(*u, large_picture);
  ASSERT_TRUE(wait_until([&] { return room_queued(lobby_) > bound; }));
  tighten();
  server().locked([&] { server().set_held_pictures_per_user(cap); });
  // How many pictures `u` waits for, and how many the room holds in all.
  const auto held = [&](const joined_user& u) {
    return server().locked([&] {
      const server_room* room = server().find_room(lobby_);
      auto it = room->held_pictures_of.find(u.cid);
      return std::make_pair(it == room->held_pictures_of.end() ? size_t{0} : it->second, room->held_pictures.size());
    });
  };

  ask_picture(patient, large_picture);
  for (size_t k = 0; k < cap; ++k) ask_picture(greedy, large_picture);
  // Three for greedy and one for patient, so the room holds four. Greedy is now exactly at the cap
  // and still connected.
  ASSERT_TRUE(wait_until([&] { return held(greedy) == std::make_pair(cap, cap + 1); }));
  // The fourth request goes over the cap and closes the connection.
  ask_picture(greedy, large_picture);
  EXPECT_TRUE(wait_until([&] { return !holds(greedy.cid); }));
  // All three of greedy's went with it. The per-user count and the room's queue must agree again,
  // with patient's one left in both.
  EXPECT_EQ(held(patient), std::make_pair(size_t{1}, size_t{1}));
  EXPECT_TRUE(holds(patient.cid));
}

// ---------------------------------------------------------------- Central Server events

TEST_F(room_server_test, central_server_events_reach_the_room_client) {
  // The record outlives the test's body: the server goes on calling (a client leaving, the room stopping)
  // until the fixture stops it.
  auto state = std::make_shared<central_fake_state>();
  auto made = std::make_shared<std::vector<std::string>>();
  // Put in place before the room starts, because starting it is what calls the factory. Each call
  // is noted with its arguments and hands out a fake that logs into the shared record.
  server().set_central_factory(
      [this, state, made](int32_t id, room_entry& entry, const std::string& password, uint16_t port) {
        made->push_back(std::to_string(id) + " " + entry.name + " " + password + " " + std::to_string(port));
        return std::make_unique<fake_central>(server(), id, *state);
      });
  int32_t lobby = fixture_.start_room("Lobby");
  pl10_client alice;
  uint64_t a = enter(alice, "Lobby", "alice");
  ASSERT_NE(a, 0u);

  // Events for the Central Server side carry the room's id in field 0; it is how the server finds
  // the room, as these links are not users.
  packet bytes(0);
  bytes.add(0, static_cast<uint32_t>(lobby));
  bytes.add(1, std::string("raw"));
  // The 900 is the link's number and not a user's cid; it shows up again in the fake's log.
  server().insert_packet(bytes.serialize(), 900, EV_CENTRAL_BYTES, 2);
  packet message(central_outer_message);
  message.add(0, static_cast<uint32_t>(lobby));
  message.add(1, std::string("m1"));
  server().insert_packet(message.serialize(), traffic_stats::no_cid, EV_CENTRAL_MESSAGE, 2);
  server().insert_packet(std::string(), 900, EV_CONNECTED, 2);
  // A link closing never touches the client maps.
  server().insert_packet(std::string(), 900, EV_CONNECTION_CLOSED, 2);
  packet lost(central_outer_lost);
  lost.add(0, static_cast<uint32_t>(lobby));
  server().insert_packet(lost.serialize(), traffic_stats::no_cid, EV_CENTRAL_MESSAGE, 2);
  packet unknown_room(central_outer_message);
  // No room has the id 99. The event must be dropped quietly, and the log below has no line for
  // it.
  unknown_room.add(0, uint32_t{99});
  server().insert_packet(unknown_room.serialize(), traffic_stats::no_cid, EV_CENTRAL_MESSAGE, 2);
  ASSERT_TRUE(fixture_.settle());

  server().locked([&] {
    EXPECT_EQ(*made, std::vector<std::string>{"1 Lobby secret " + std::to_string(fixture_.port())});
    std::vector<std::string> expected = {"check alice",   "joined alice",     "bytes raw 900",       "message m1",
                                         "connected 900", "disconnected 900", "disconnect reconnect"};
    EXPECT_EQ(state->log, expected);
    // Alice is still connected although a link closed and the connection was lost: neither is a
    // reason to drop the room's users.
    EXPECT_NE(server().find_connection(a), nullptr);
  });
  EXPECT_EQ(fixture_.notification().taken(), std::vector<std::string>{"room_start_result Lobby 7 2 0"});
  EXPECT_FALSE(alice.wait_closed(50));
}

// ---------------------------------------------------------------- control interface, key, settings

TEST_F(room_server_test, room_options_and_op_changes_go_through_the_control_interface) {
  // Goes through options of each type and both kinds of op list change, then makes the control
  // side refuse. The record must show what was asked even where the answer was a failure.
  int32_t lobby = fixture_.start_room("Lobby");
  recording_control& control = fixture_.control();
  server().locked([&] {
    EXPECT_TRUE(server().set_room_option(lobby, "motd", std::string("hi")));
    EXPECT_TRUE(server().set_room_option(lobby, "talk_time_limit", 45));
    EXPECT_TRUE(server().set_room_option(lobby, "flood_protection", false));
    EXPECT_TRUE(server().add_op(lobby, "alice", 2));
    // The call as a whole succeeds here and only the entry carries an error, so checking the
    // overall answer would not be enough.
    control.entry_errors = {oplist_error{201, "bob", 2}};
    EXPECT_FALSE(server().add_op(lobby, "bob", 2)) << "a per-entry error is a failure";
    // From here the op list call itself fails with a nonzero answer.
    control.oplist_answer = 1;
    EXPECT_FALSE(server().remove_op(lobby, "alice"));
    control.config_answer = false;
    EXPECT_FALSE(server().set_room_option(lobby, "motd", std::string("x")));
    EXPECT_FALSE(server().add_op(99, "alice", 2)) << "a room not started";
    // Eight requests were made and seven are listed: the one for room 99 never reached the control
    // interface. The boolean travels as the word off and the number as its digits.
    std::vector<std::string> expected = {"set_room_config Lobby motd=hi",
                                         "set_room_config Lobby talk_time_limit=45",
                                         "set_room_config Lobby flood_protection=off",
                                         "add_oplist_entries Lobby alice 2",
                                         "add_oplist_entries Lobby bob 2",
                                         "delete_oplist_entries Lobby alice",
                                         "set_room_config Lobby motd=x"};
    EXPECT_EQ(control.calls, expected);
  });
}

TEST_F(room_server_test, op_list_changes_from_the_control_server_set_the_roles_of_present_users) {
  fixture_.start_room("Lobby");
  pl10_client alice, bob, carol;
  uint64_t a = enter(alice, "Lobby", "alice"), b = enter(bob, "Lobby", "Bob"), c = enter(carol, "Lobby", "carol");
  // The product is 0 if any of the three failed to get in, which checks them all at once.
  ASSERT_NE(a * b * c, 0u);
  // Bob gets a role beforehand, since his removal could not be seen if he were a plain user
  // already.
  server().locked([&] { server().find_connection(b)->role = ROLE_OPPLUS; });
  oplist_changes changes;
  // The map's keys are nicks in capitals, while bob joined as Bob: matching has to ignore case.
  // The last member tells whether the entry was removed.
  changes["ALICE"] = oplist_change{"ALICE", ROLE_OPERATOR, false};
  changes["BOB"] = oplist_change{"BOB", ROLE_OPPLUS, true};
  changes["NOBODY"] = oplist_change{"NOBODY", ROLE_OWNER, false};
  post_oplist_changes(&server(), "lobby", changes);
  // The same changes for a room that does not exist must have no effect; the lower-case name just
  // above does find the Lobby.
  post_oplist_changes(&server(), "Elsewhere", changes);
  ASSERT_TRUE(fixture_.settle());
  server().locked([&] {
    EXPECT_EQ(server().find_connection(a)->role, ROLE_OPERATOR);
    EXPECT_EQ(server().find_connection(b)->role, ROLE_USER) << "removed from the list";
    EXPECT_EQ(server().find_connection(c)->role, ROLE_USER) << "not named";
  });
}

TEST(room_server_key, a_key_that_does_not_decode_fails_the_construction) {
  // The constructor throws an int, so a caller that catches only standard exceptions would miss
  // it.
  EXPECT_THROW(pls_server(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "not a key"), int);
  pls_server built(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(built.key().block_size(), 16) << "a 128-bit key";
}

// Reads the role from the configuration in various letter cases. The last row leaves the setting
// out and shows the default, 2.
TEST(room_server_settings, youtube_control_role_from_the_global_configuration) {
  struct role_case {
    std::string value;
    int32_t role;
  };
  for (const role_case& c : {role_case{"OWNER", 4}, role_case{"moderator", 2}, role_case{"friend", 1},
                             role_case{"User", 0}, role_case{"", 2}}) {
    // The line is left out altogether for the empty value, which tests a missing setting and not
    // an empty one.
    room_server_fixture fixture("Lobby", c.value.empty() ? "" : "youtube_control_role=" + c.value + "\n");
    EXPECT_EQ(fixture.server().youtube_role(), c.role) << c.value;
  }
}

TEST(room_server_settings, udp_ports_come_from_the_configured_range) {
  // The ports are picked when the test runs, so that it does not depend on a fixed range being
  // free.
  const udp_port_block block = free_udp_port_block(1001);
  ASSERT_NE(block.first, 0);
  room_server_fixture fixture("Lobby", udp_range_setting(block));
  port_range* ports = fixture.server().udp_port_allocator();
  EXPECT_EQ(ports->first(), block.first);
  EXPECT_EQ(ports->last(), block.last);
}

// ---------------------------------------------------------------- the real Central Server client

// Starts the Central Server stand-in before the room server, whose profile points at it.
struct standin_holder {
  // Runs before the fixture is built, so the port that goes into the room server's configuration
  // is already known.
  standin_holder() {
    standin.start();
    standin.set_nick_refused("mallory", true);
  }
  static central_standin_script demo_script() {
    central_standin_script script;
    script.any_room = true;
    script.plain_user_answers = true;
    return script;
  }
  central_standin standin{demo_script()};
};

class room_central_test : public standin_holder, public room_server_test {
 protected:
  room_central_test()
      : room_server_test("auth_server=127.0.0.1\nauth_port=" + std::to_string(standin.auth_port()) + "\n", true),
        profiles(fixture_.folder(), server_id, central_message::server_profile) {
    // Replaces the fixture's fake with the real client while no room is started yet, so every room
    // of these tests gets the real one.
    server().set_central_factory(make_central_factory(server(), &fixture_.rooms(), &profiles, &fixture_.notification(),
                                                      &fixture_.traffic(), server_id));
  }

  bool signed_on(int32_t room_id) {
    return wait_until(
        [&] {
          return server().locked([&] {
            server_room* room = server().find_room(room_id);
            // A started room may have no client yet, and the client may not have signed on, so
            // each is looked at in turn.
            return room && room->central && room->central->signed_on();
          });
        },
        10000);
  }

  bool notified(const std::string& call) {
    return wait_until(
        [&] {
          for (const auto& c : fixture_.notification().taken())
            if (c == call) return true;
          return false;
        },
        10000);
  }

  void deliver(int32_t room_id, int32_t code, const packet& p) {
    // Hands the event straight to the server under the lock. It has been dealt with when the call
    // returns, and tests may check the result without waiting.
    server().locked([&] { server().accept_packet(p.serialize(), code, room_id); });
  }

  uint32_t server_id[4] = {1, 2, 3, 4};
  profile_manager profiles;
};

TEST_F(room_central_test, a_started_room_signs_on_and_stores_its_room_flags) {
  int32_t lobby = fixture_.start_room("Lobby");
  ASSERT_TRUE(signed_on(lobby));
  EXPECT_TRUE(notified("room_start_result Lobby 7 3 0"));
  EXPECT_TRUE(standin.wait_for_log("login room=Lobby"));
  EXPECT_TRUE(standin.wait_for_log("port=" + std::to_string(fixture_.port())));
  EXPECT_TRUE(path_exists(fixture_.folder() + "/" + profile_manager::file_name));
  // The stand-in's profile has flags 0x15: adult and deaf, no room type, so the room sends 0xD5 back.
  // Its hash differs from the room's too; the update already carries the current profile, so nothing
  // follows it that would put the received flags back at the directory.
  ASSERT_TRUE(standin.wait_for_request(3, 22));  // the op list revision ends the profile's handling
  std::vector<standin_request> updates;
  for (const standin_request& r : standin.requests())
    if (r.family == 2 && r.subtype == 1) updates.push_back(r);
  // Exactly one update: a second would mean that the room answered its own change.
  ASSERT_EQ(updates.size(), 1u);
  binary_stream body(updates.back().body);
  // The fields before the flags are read only to get past them; the stream has no other way to
  // reach a later one.
  body.read_u16_le();
  for (int i = 0; i < 6; ++i) body.read_string16();
  // The flags sent are the received 0x15 with 0xC0 added: 0x15 | 0xC0 = 0xD5.
  EXPECT_EQ(body.read_u32_le(), 0xD5u);
  body.read_string16();
  uint32_t sent_hash = body.read_u32_le();
  packet cached;
  EXPECT_TRUE(server().locked([&] { return profiles.find_profile("Lobby", sent_hash, cached); }))
      << "the directory's hash of the profile finds the cached one at the next sign-on";
  EXPECT_EQ(cached.get_field(6).get_u32(), 0xD5u);
  EXPECT_TRUE(notified("room_profile_changed Lobby"));
  config_file* config = fixture_.rooms().find_room("Lobby")->config.get();
  // Saved explicitly, so that the file can be read back and shows that the cached flags would
  // outlast the process.
  config->save();
  std::string text;
  ASSERT_GE(read_file(fixture_.folder() + "/Lobby/pl_room.conf", text, "rb"), 0);
  EXPECT_NE(text.find("adult_room_cache"), std::string::npos);
  EXPECT_TRUE(config->get_bool("adult_room_cache", false));
  EXPECT_TRUE(config->get_bool("deaf_room_cache", false));
  // The default passed in is the opposite of what is expected, so a key that was never stored
  // fails the check and does not pass by luck. The -1 below does the same.
  EXPECT_FALSE(config->get_bool("audio_room_cache", true));
  EXPECT_EQ(config->get_int("room_type_cache", -1), 0);
}

TEST_F(room_central_test, users_join_with_the_central_servers_check_and_a_refused_cookie_is_told_so) {
  int32_t lobby = fixture_.start_room("Lobby");
  ASSERT_TRUE(signed_on(lobby));
  pl10_client alice;
  ASSERT_NE(enter(alice, "Lobby", "alice"), 0u);
  standin_request check, present;
  ASSERT_TRUE(standin.wait_for_request(6, 17, &check));
  binary_stream body(check.body);
  EXPECT_EQ(body.read_string16(), "alice");
  EXPECT_EQ(body.read_u32_le(), 0u);  // kind: a client that is not "PRO"
  body.read_u32_le();
  body.read_u32_le();
  EXPECT_EQ(body.read_u8(), 2);
  EXPECT_EQ(body.read_u32_le(), 0x0100007Fu);
  // Sixteen bytes of 0x5C, the cookie the client claims by default, read four at a time.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(body.read_u32_le(), 0x5C5C5C5Cu);
  ASSERT_TRUE(standin.wait_for_request(6, 5, &present));
  EXPECT_NE(present.body.find("alice"), std::string::npos);

  pl10_client mallory;
  ASSERT_TRUE(mallory.connect(fixture_.port()));
  pl10_login_options login;
  login.room = "Lobby";
  login.nick = "mallory";
  std::optional<packet> refusal;
  mallory.log_in(login, pl10_client_claims{}, std::string(), 5000, &refusal);
  // The refusal may come during the login or just after it, so both places are looked at.
  if (!refusal) refusal = mallory.wait_for(MESSAGE_DISCONNECT);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->get_field(0).get_string(),
            "Your Pelorin client must be signed on to join this chat room!  Go to your contact list and click the "
            "\"sign on\" button.");

  alice.close();
  // The Central Server is told of the user's leaving as it was of the joining.
  EXPECT_TRUE(standin.wait_for_request(6, 6));
}

TEST_F(room_central_test, information_flags_decide_the_update_and_the_room_type) {
  struct flags_case {
    uint32_t flags;
    int type;
    bool update;
  };
  // The flags 0xC0 and 0xA0 are left as they are, while 0x0 and 0x1E0 each call for an update.
  // With no flags at all the room type is 0.
  const flags_case cases[] = {{0x0, 0, true}, {0x1E0, 2, true}, {0xC0, 0, false}, {0xA0, 1, false}};
  int32_t lobby = fixture_.start_room("Lobby");
  ASSERT_TRUE(signed_on(lobby));
  // The sign-on's own updates are out once the op list revision follows them.
  ASSERT_TRUE(standin.wait_for_request(3, 22));
  for (const auto& t : cases) {
    SCOPED_TRACE(t.flags);
    // Forgets the requests of the previous row, whose update would otherwise be taken for this
    // one's.
    standin.clear_requests();
    packet profile(central_message::server_profile);
    profile.add(0, std::string("Lobby"));
    profile.add(6, t.flags);
    deliver(lobby, EV_CENTRAL_DATA, profile);
    // Checked at once, since the profile was handled before deliver() returned.
    EXPECT_EQ(fixture_.rooms().find_room("Lobby")->config->get_int("room_type_cache", -1), t.type);
    standin_request update;
    // Five seconds for an update that must come, but only 200 ms for one that must not, as that
    // time is always spent in full.
    EXPECT_EQ(standin.wait_for_request(2, 1, &update, t.update ? 5000 : 200), t.update);
  }
}

TEST_F(room_central_test, the_topic_is_clipped_and_announced) {
  int32_t lobby = fixture_.start_room("Lobby");
  pl10_client alice;
  ASSERT_NE(enter(alice, "Lobby", "alice"), 0u);
  ASSERT_TRUE(signed_on(lobby));
  auto push_topic = [&](const std::string& text) {
    binary_stream body;
    body.write_u32_le(1);
    body.write_string16(text);
    standin.push_snac(channel_data, 4, 1, body.bytes);
  };
  // The next message with `id` whose field `index` is `text`.
  auto next_with = [&](uint32_t id, int32_t index, const std::string& text) {
    // Passes over messages with another text, such as the topic sent with the join. The result is
    // empty when no more come, which fails the expectation around it.
    for (;;) {
      auto m = alice.wait_for(id);
      if (!m || m->get_field(index).get_string() == text) return m;
    }
  };
  // Fifty characters over the limit: the line, the topic message and the stored topic must all be
  // cut to 250.
  push_topic(std::string(300, 't'));
  EXPECT_TRUE(next_with(MESSAGE_CHAT, 1, "Topic: " + std::string(250, 't')));
  EXPECT_TRUE(next_with(MESSAGE_TOPIC, 1, std::string(250, 't')));
  server().locked([&] { EXPECT_EQ(server().find_room(lobby)->topic, std::string(250, 't')); });
  // An empty topic clears it without a line.
  push_topic("");
  auto topic = next_with(MESSAGE_TOPIC, 1, "");
  ASSERT_TRUE(topic);
  // The first field is 0 for a topic that was cleared.
  EXPECT_EQ(topic->get_field(0).get_u8(), 0);
  auto ids = alice.received_ids();
  // The last id is the cleared topic, and the one before it is the long topic's message; a chat
  // line for the clearing would stand between them.
  EXPECT_EQ(ids.end()[-2], uint32_t{MESSAGE_TOPIC}) << "no Topic: line before the cleared topic";
  server().locked([&] { EXPECT_EQ(server().find_room(lobby)->topic, ""); });
}

TEST_F(room_central_test, sign_on_events_stop_the_room_or_report_a_new_version) {
  // A sign-on event, the notification it must cause and whether the room is stopped by it.
  struct event_case {
    uint8_t kind;
    uint32_t code;
    std::string call;
    bool stopped;
  };
  const event_case cases[] = {
      {5, 0, "new_version_available 5.1.400", false},  {0, 0, "room_start_result Lobby 7 2 0", false},
      {4, 7, "room_start_result Lobby 7 1 7", true},   {3, 0, "room_start_result Lobby 7 1 100", true},
      {6, 0, "room_start_result Lobby 7 1 101", true},
  };
  int32_t lobby = 0;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.call);
    // Only some events stop the room, so it is started again just when the row before did so. The
    // first three rows share one start.
    if (server().room_id("Lobby") == 0) lobby = fixture_.start_room("Lobby");
    packet e(central_signon_event);
    e.add(0, t.kind);
    if (t.kind == 5) {
      // The version is sent in three parts, 5, 1 and 400, and shown joined with dots; the other
      // kinds carry a single code in field 1.
      e.add(1, uint8_t{5});
      e.add(2, uint8_t{1});
      e.add(3, uint32_t{400});
    } else {
      e.add(1, t.code);
    }
    deliver(lobby, EV_CENTRAL_SIGNON, e);
    EXPECT_TRUE(notified(t.call));
    EXPECT_EQ(server().room_id("Lobby") == 0, t.stopped);
  }
}

TEST_F(room_central_test, the_central_server_ending_the_sign_on_stops_the_room) {
  int32_t lobby = fixture_.start_room("Lobby");
  ASSERT_TRUE(signed_on(lobby));
  standin.push_disconnect("another_user_login");
  EXPECT_TRUE(notified("room_start_result Lobby 7 1 101"));
  EXPECT_EQ(server().room_id("Lobby"), 0);
}

TEST_F(room_central_test, a_gift_with_an_uncached_image_is_shown_once_the_stand_in_sent_the_image) {
  // (That nothing is shown before the image is in is checked with a client that answers by hand.)
  int32_t lobby = fixture_.start_room("Lobby");
  pl10_client alice;
  // The client claims gifts and nothing else, as only that capability matters here.
  uint64_t cid = enter(alice, "Lobby", "alice", 160, true, capability_gifts);
  ASSERT_NE(cid, 0u);
  ASSERT_TRUE(signed_on(lobby));
  // Waits until the sign-on has run its course, so its requests do not mix with the gift's.
  ASSERT_TRUE(standin.wait_for_request(3, 22));
  // Not in the cache at the start, which forces the room server to ask for it.
  constexpr uint32_t image = 4242;
  binary_stream gift;
  gift.write_string16("alice");
  for (uint32_t v : {1u, 2u, 3u, 4u}) gift.write_u32_le(v);
  gift.write_string16("a rose");
  for (uint32_t v : {6u, 7u, image}) gift.write_u32_le(v);
  gift.write_string16("from bob");
  gift.write_string16("for all");
  gift.write_u32_le(0);
  gift.write_u32_le(0);
  gift.write_string16("");
  standin.push_snac(channel_data, 8, 4, gift.bytes);

  standin_request asked;
  ASSERT_TRUE(standin.wait_for_request(8, 6, &asked));
  binary_stream body(asked.body);
  EXPECT_EQ(body.read_u32_le(), image);
  // The request carries the whole gift along. It comes back with the image, so the gift can be
  // shown from the answer alone.
  std::string carried = body.read_string16();
  packet replay;
  ASSERT_TRUE(replay.parse(carried)) << "the gift travels with the request";
  EXPECT_EQ(replay.id, central_message::user_gift);
  // The stand-in answers with the image in one piece ("part-one"), carrying the gift back.
  auto shown = alice.wait_for(MESSAGE_GIFT);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->get_field(0).get_string(), "alice");
  EXPECT_EQ(shown->get_field(4).get_u32(), image);
  CppSQLite3DB db;
  ASSERT_EQ(db.open(fixture_.folder() + picture_cache::file_name), 0);
  // Looked up in the database file through a connection of its own, which shows that the image was
  // written and not merely kept in memory.
  EXPECT_EQ(db.scalar("select count(*) from pcxdata where id = 4242"), 1);
  EXPECT_EQ(server().locked([&] { return fixture_.pictures()->get_image(image); }), "part-one");
}

}  // namespace

}  // namespace pls
