/*
 * Runs a room server in the test process and drives it as its users would: packets go in over
 * client connections and audio and video datagrams over UDP sockets. The results are read back as
 * text lines, as relayed datagrams, or straight from the server's records. Server state is touched
 * inside locked or with, since the server works on the same records while a test runs. A send is
 * normally followed by messages, wait_for, wait_until or settle, so that the server has handled it
 * before the next check. Clock-dependent rules are tested by moving the clock, not by sleeping.
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/net_testutil.h"
#include "engine/utils.h"
#include "server/relay/media_datagram.h"
#include "server/relay/udp_server.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/room_server/server_room.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"
#include "server/testing/pls_server_media_testutil.h"

namespace pls {

namespace {

using lines = std::vector<std::string>;

// The sequence number of a relayed audio datagram.
uint64_t sequence_of(const std::string& datagram) {
  // Reads raw bytes with no length check here, so callers first assert that a datagram arrived.
  return read_audio_sequence(reinterpret_cast<const uint8_t*>(datagram.data()));
}

// Builds the description of a client that sends and receives audio. The defaults matter to the
// callers: the video test expects this descriptor and format 0x06 to come back unchanged when
// another user opens the video. Field 7 must hold the extended marker, because a description
// without it gets no video.
packet media_info(bool video, uint32_t format = 0x02 | 0x04, uint64_t descriptor = 0x1122334455667788ull) {
  packet p(PACKET_TYPE_MEDIA_INFO);
  p.add(0, uint16_t{1});
  p.add(1, uint16_t{1});
  p.add(2, static_cast<uint16_t>(video ? 1 : 0));
  p.add(3, format);
  p.add(4, descriptor);
  p.add(5, std::string());
  p.add(6, std::string());
  p.add(7, pl10_extended_marker);
  return p;
}

// Serves both the open and the close message, whose only field is the nick. The spelling is sent
// as given, which lets a test open "Alice" and close "alice".
packet with_nick(uint32_t id, const std::string& nick) {
  packet p(id);
  p.add(0, nick);
  return p;
}

// The client's media-sending message: with 0 the user's audio-out port receives the room's audio.
packet listen(bool on) {
  // The field is inverted: listen(true) sends 0 and listen(false) sends 1.
  packet p(PACKET_TYPE_VIDEO_PAUSE);
  p.add(0, static_cast<uint32_t>(on ? 0 : 1));
  return p;
}

// gtest builds a new fixture object for each test, so each one starts with its own room, and
// users, settings and talk state do not carry over.
class media_test : public ::testing::Test {
 protected:
  // Asks the relay, not the room record, whose audio is being passed on. A room without media or
  // without a relay also gives no_cid, so that result alone does not prove that a relay exists.
  uint64_t audio_source() {
    return room_.server().locked([&] {
      room_media* m = room_.server().find_room_media(room_.room_id());
      return m && m->relay ? m->relay->audio_source() : udp_server::no_cid;
    });
  }

  media_room room_;
};

// ---------------------------------------------------------------- microphone

TEST_F(media_test, one_talker_at_a_time_its_audio_relayed_and_the_talk_time_ends_it) {
  // These references stay in use while further users are added, so media_room has to keep its
  // users at fixed addresses.
  media_user& alice = room_.add("alice");
  media_user& bob = room_.add("bob");
  media_user& carol = room_.add("carol");
  for (media_user* listener : {&alice, &bob, &carol}) listener->client.send(listen(true));

  // carol talks first, so the listener's numbering is already under way when alice starts.
  carol.client.send(packet(PACKET_TYPE_TALK_REQUEST));
  // A call to messages takes the lines that user has not read yet. Bob reads "talker carol" here
  // and so later finds only "talker " and "talker alice", while alice, first read after the
  // release, gets both of carol's lines at once.
  EXPECT_EQ(room_.messages(bob), lines{"talker carol"});
  EXPECT_EQ(room_.messages(carol), lines{}) << "the new talker is not told";
  carol.audio_in.send_to(carol.audio_in_port, pl10_media_socket::audio(1000, "c1"));
  auto heard = bob.audio_out.receive(media_room::arrival_ms);
  ASSERT_TRUE(heard);
  EXPECT_EQ(sequence_of(*heard), 1000u);
  carol.client.send(packet(PACKET_TYPE_TALK_RELEASE));
  EXPECT_EQ(room_.messages(carol), lines{"talker "}) << "the release goes to the talker too";
  EXPECT_EQ(room_.messages(alice), (lines{"talker carol", "talker "}));

  alice.client.send(packet(PACKET_TYPE_TALK_REQUEST));
  EXPECT_EQ(room_.messages(bob), (lines{"talker ", "talker alice"}));
  EXPECT_EQ(room_.messages(carol), lines{"talker alice"});
  carol.client.send(packet(PACKET_TYPE_TALK_REQUEST));
  EXPECT_EQ(room_.messages(carol), lines{}) << "a second request is ignored without an answer";
  // Carol's ignored request must not have moved the relay's source either; the missing answer
  // alone would not show that.
  EXPECT_EQ(audio_source(), alice.cid);

  // Alice numbers her own datagrams 5 and 6, far below the 1000 bob has already had. The relay
  // renumbers them, so bob sees 1001 and 1002 and his sequence does not jump back.
  alice.audio_in.send_to(alice.audio_in_port, pl10_media_socket::audio(5, "a1"));
  heard = bob.audio_out.receive(media_room::arrival_ms);
  ASSERT_TRUE(heard);
  EXPECT_EQ(sequence_of(*heard), 1001u) << "alice's numbers continue above what bob was given";
  // Sent before alice's next datagram, so that if it were relayed bob would receive it first. The
  // check on the last two bytes, "a2" and not "c2", then settles whose audio came through.
  carol.audio_in.send_to(carol.audio_in_port, pl10_media_socket::audio(2000, "c2"));
  alice.audio_in.send_to(alice.audio_in_port, pl10_media_socket::audio(6, std::string(40, '.') + "a2"));
  heard = bob.audio_out.receive(media_room::arrival_ms);
  ASSERT_TRUE(heard);
  EXPECT_EQ(sequence_of(*heard), 1002u) << "carol's datagram was not relayed";
  EXPECT_EQ(heard->substr(heard->size() - 2), "a2");

  // Default limit 30 s: the microphone goes at the first timer call after 40 s of talking.
  room_.advance(40000);
  // At exactly 40,000 ms the microphone is still held. The empty list also shows that alice was
  // not told of her own start, as this is her first read since then.
  EXPECT_EQ(room_.messages(alice), lines{});
  // The talk is ended by a timer call, not at the instant the limit passes, so the clock moves a
  // little over one second further, to 41,001 ms in all.
  room_.advance(1001);
  EXPECT_EQ(room_.messages(alice), lines{"talker "});
  EXPECT_EQ(room_.messages(bob), lines{"talker "});
  EXPECT_EQ(audio_source(), udp_server::no_cid);
  // The end of a talk has to show in three places: the relay's source, the user's talking flag and
  // the room's talker. A change that resets only some of them fails here.
  room_.with(alice, [](pls_connection& c) { EXPECT_FALSE(c.talking); });
  room_.server().locked([&] { EXPECT_EQ(room_.server().find_room(room_.room_id())->talker, server_room::no_talker); });
}

TEST_F(media_test, a_talk_time_limit_of_zero_or_256_never_ends_the_talk) {
  for (const char* limit : {"0", "256"}) {
    // Both passes share one room, so each adds a user under a new nick, alice0 and then alice256.
    // The release that closes a pass is needed too: with the microphone still taken, the second
    // user's request would be ignored.
    media_user& alice = room_.add(std::string("alice") + limit);
    room_.server().locked([&] {
      room_.server().rooms()->find_room("Lobby")->config->set_int("talk_time_limit", std::stoi(limit));
      return 0;
    });
    alice.client.send(packet(PACKET_TYPE_TALK_REQUEST));
    // Called for its wait, not its result: the request has to be handled before the clock moves,
    // or the talk would start after the 100 s.
    room_.messages(alice);
    room_.advance(100000);
    EXPECT_EQ(audio_source(), alice.cid) << limit;
    alice.client.send(packet(PACKET_TYPE_TALK_RELEASE));
    EXPECT_EQ(room_.messages(alice), lines{"talker "});
  }
}

// One reason for refusing the microphone. The setup puts the user's record or the room entry into
// the refusing state, and answer is the full list of lines the user then gets; an empty list means
// a silent refusal.
struct talk_refusal {
  const char* name;
  std::function<void(pls_connection&, room_entry&)> setup;
  lines answer;
};

// media_test is a plain fixture, so the parameter comes in through WithParamInterface. Every case
// runs in a room of its own, which is why no setup has to be undone.
class talk_refusal_test : public media_test, public ::testing::WithParamInterface<talk_refusal> {};

// The user joins first and is put into the refusing state afterwards, so it is the request that is
// refused and not the join. Checking the relay's source matters most for the silent cases, where
// an empty answer would look the same as a granted request.
TEST_P(talk_refusal_test, refused_request_leaves_the_microphone_free) {
  media_user& alice = room_.add("alice");
  room_.server().locked([&] {
    // The record pointer is used only while the lock is held; the setup must not keep it.
    pls_connection* c = room_.server().find_connection(alice.cid);
    GetParam().setup(*c, *room_.server().rooms()->find_room("Lobby"));
  });
  alice.client.send(packet(PACKET_TYPE_TALK_REQUEST));
  EXPECT_EQ(room_.messages(alice), GetParam().answer);
  EXPECT_EQ(audio_source(), udp_server::no_cid);
}

const talk_refusal talk_refusals[] = {
    {"moderated_user", [](pls_connection&, room_entry& e) { e.moderator_mode = true; }, {}},
    {"talk_controls_off",
     [](pls_connection&, room_entry& e) { e.config->set_bool("disable_talk_controls", true); },
     {}},
    {"restricted_account",
     [](pls_connection& c, room_entry&) { c.account_flags = 0x02; },
     {"text This room requires Pelorin Pro to use microphone."}},
    {"disabled",
     [](pls_connection& c, room_entry&) {
       // The flag comes with an end time in calendar seconds. An end 60 s ahead keeps the disable
       // in force while the request is handled.
       c.temporarily_disabled = true;
       c.disabled_until = static_cast<uint32_t>(calendar_now() + 60);
     },
     {"text You are temporarily disabled from accessing this room!"}},
    {"microphone_blocked",
     [](pls_connection& c, room_entry&) { c.timed_state = static_cast<int32_t>(calendar_now() + 60); },
     {"text Your audio channel is blocked by the room operator"}},
    {"no_media", [](pls_connection& c, room_entry&) { c.media_link = false; }, {}},
};

// The case names become part of the test names, so gtest needs them to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, talk_refusal_test, ::testing::ValuesIn(talk_refusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the microphone_blocked case: there timed_state lies 60 s ahead and the
// request is refused, here it lies one second back. The request itself clears the block to 0,
// sends the room a new user list entry, and then goes through.
TEST_F(media_test, an_expired_microphone_block_is_cleared_and_announced_before_talking) {
  media_user& alice = room_.add("alice");
  media_user& bob = room_.add("bob");
  room_.with(alice, [](pls_connection& c) { c.timed_state = static_cast<int32_t>(calendar_now() - 1); });
  alice.client.send(packet(PACKET_TYPE_TALK_REQUEST));
  auto entry = bob.client.wait_for(MESSAGE_USER_LIST_EX);
  ASSERT_TRUE(entry);
  EXPECT_EQ(room_.messages(bob), lines{"talker alice"});
  room_.with(alice, [](pls_connection& c) { EXPECT_EQ(c.timed_state, 0); });
}

// ---------------------------------------------------------------- video

TEST_F(media_test, an_opened_video_carries_the_publishers_datagrams_until_closed) {
  media_user& alice = room_.add("alice");
  media_user& bob = room_.add("bob");
  alice.client.send(media_info(true));
  // Alice's description and bob's open travel on different connections, so the server may read
  // them in either order. Waiting for has_video makes sure there is a video to open.
  ASSERT_TRUE(wait_until([&] {
    bool has = false;
    room_.with(alice, [&](pls_connection& c) { has = c.has_video; });
    return has;
  }));
  // The nick is matched without regard to case: the user is "alice", yet "Alice" finds her. The
  // grant repeats the spelling that was asked for, so the client can match the answer to its
  // request.
  bob.client.send(with_nick(PACKET_TYPE_VIDEO_OPEN, "Alice"));
  auto granted = bob.client.wait_for(MESSAGE_VIDEO_STREAM);
  ASSERT_TRUE(granted);
  uint16_t port = granted->get_field(0).get_u16();
  ASSERT_NE(port, 0);
  EXPECT_EQ(granted->get_field(1).get_text(), "Alice");
  EXPECT_EQ(granted->get_field(2).get_u64(), 0x1122334455667788ull);
  EXPECT_EQ(granted->get_field(3).get_u32(), 0x04u | 0x02u);
  // The number after "viewers" is not a count. It is 0 here, with bob watching, and 1 after he
  // closes and nobody watches any more.
  EXPECT_EQ(room_.messages(alice), (lines{"viewer 1 bob", "viewers 0"}));

  pl10_media_socket watcher;
  ASSERT_TRUE(watcher.open());
  // The granted port sends frames only to a socket that has connected to it, so the request must
  // be answered before alice sends her frame, or the frame could pass before the watcher is known.
  ASSERT_TRUE(watcher.send_to(port, pl10_media_socket::connect_request()));
  ASSERT_TRUE(watcher.receive(media_room::arrival_ms));
  alice.video_in.send_to(alice.video_in_port, pl10_media_socket::video(std::string(300, 'v')));
  auto frame = watcher.receive(media_room::arrival_ms);
  ASSERT_TRUE(frame);
  // The frame has to arrive at its full length, the 300 bytes of payload together with whatever
  // video() puts around them.
  EXPECT_EQ(frame->size(), pl10_media_socket::video(std::string(300, 'v')).size());
  room_.server().locked([&] {
    room_media* m = room_.server().find_room_media(room_.room_id());
    EXPECT_EQ(m->most_watched, alice.cid);
    EXPECT_EQ(m->viewer_count(alice.cid), 1u);
  });

  bob.client.send(with_nick(PACKET_TYPE_VIDEO_CLOSE, "alice"));
  EXPECT_EQ(room_.messages(alice), (lines{"viewer 0 bob", "viewers 1"}));
  room_.server().locked([&] {
    room_media* m = room_.server().find_room_media(room_.room_id());
    link_view view;
    // The close removes the connector, not bob's link: describe_link still succeeds and only the
    // list of connectors is empty. With her single viewer gone, alice also loses the most-watched
    // place.
    ASSERT_TRUE(m->relay->describe_link(bob.cid, view));
    EXPECT_TRUE(view.connectors.empty());
    EXPECT_EQ(m->most_watched, room_media::no_cid);
  });
  // The port is gone: what alice sends now reaches nobody, and bob's watching list is empty.
  room_.with(bob, [](pls_connection& c) { EXPECT_TRUE(c.sets().watching.empty()); });
}

// ---------------------------------------------------------------- the client's media description

// What the client says it sends: audio in, audio out, video, the format marker and the video format.
struct media_description {
  // The defaults describe a client that sends everything, so a case names only what differs.
  // Designated initialisers must follow the order of declaration: audio_in, audio_out, video,
  // marker, format.
  uint16_t audio_in = 1, audio_out = 1, video = 1;
  uint8_t marker = pl10_extended_marker;
  uint32_t format = 0x02 | 0x04;
};

// The descriptor is fixed, because the parameterised test compares the stored value with this same
// number.
packet media_info(const media_description& d) {
  packet p(PACKET_TYPE_MEDIA_INFO);
  p.add(0, d.audio_in);
  p.add(1, d.audio_out);
  p.add(2, d.video);
  p.add(3, d.format);
  p.add(4, uint64_t{0x1122334455667788ull});
  p.add(5, std::string());
  p.add(6, std::string());
  p.add(7, d.marker);
  return p;
}

// What the user's link and record hold afterwards, or that he was sent away.
struct media_info_outcome {
  // The three port flags are compared with the keys on the user's link. In a kicked case the test
  // ends with the closed connection, so there they are not compared with anything.
  bool audio_in, audio_out, video_in;  // ports still open
  bool kicked;
};

constexpr media_info_outcome with_video{true, true, true, false};
constexpr media_info_outcome without_video{true, true, false, false};
constexpr media_info_outcome webcam_refused{true, true, false, true};

// setup has an empty default so that cases without special conditions can leave it out; the test
// calls it only when it is set.
struct media_info_case {
  const char* name;
  media_description sent;
  media_info_outcome outcome;
  // Runs on the user's record, his started room and the room's settings before the message.
  std::function<void(pls_connection&, server_room&, config_file2&)> setup = {};
};

void cams_only(pls_connection&, server_room&, config_file2& config) { config.set_bool("disable_cams", true); }

// This rule needs both halves, the room flag and the adult setting. Two cases further down set one
// half each, and there a user without video stays in the room.
void adult_cams_only(pls_connection&, server_room& room, config_file2& config) {
  // Assigns the whole flag word. Combined with new_video_only, which assigns 0x10, the later call
  // would wipe out the earlier one; cams_only works through the settings and can be combined with
  // either.
  room.room_flags = 0x4;
  config.set_bool("adult_room_cache", true);
}

// In such a room the default format 0x06 loses its video port, while 0x24 keeps it. The user
// himself may stay unless a webcam rule applies as well.
void new_video_only(pls_connection&, server_room& room, config_file2&) { room.room_flags = 0x10; }

// The cases after the plain port choices mostly vary one condition at a time around the two webcam
// rules, so that the exceptions of each rule can be read from neighbouring cases. The rules
// differ: an audio room lifts the first but not the second.
const media_info_case media_info_cases[] = {
    {"everything_sent", {}, with_video},
    {"no_audio_in", {.audio_in = 0}, {false, true, true, false}},
    {"no_audio_out", {.audio_out = 0}, {true, false, true, false}},
    {"no_video", {.video = 0}, without_video},
    {"video_without_the_format_marker", {.marker = 0}, without_video},
    {"old_format_where_the_new_one_is_required", {}, without_video, new_video_only},
    {"new_format_where_it_is_required", {.format = 0x20 | 0x04}, with_video, new_video_only},
    {"cams_only_without_video", {.video = 0}, webcam_refused, cams_only},
    {"cams_only_with_video", {}, with_video, cams_only},
    {"cams_only_old_format_where_the_new_one_is_required",
     {},
     webcam_refused,
     [](pls_connection& c, server_room& room, config_file2& config) {
       // The client does send video here, but in format 0x06, which this room does not accept.
       // Refused video counts as no webcam, so the user is sent away although his video field is
       // 1.
       cams_only(c, room, config);
       new_video_only(c, room, config);
     }},
    {"cams_only_in_an_audio_room",
     {.video = 0},
     without_video,
     [](pls_connection& c, server_room& room, config_file2& config) {
       cams_only(c, room, config);
       // In a room marked as an audio room the cams-only setting is not enforced, so a user
       // without video stays.
       config.set_bool("audio_room_cache", true);
     }},
    {"adult_room_flag_without_video", {.video = 0}, webcam_refused, adult_cams_only},
    {"adult_room_flag_in_an_audio_room",
     {.video = 0},
     webcam_refused,
     [](pls_connection& c, server_room& room, config_file2& config) {
       adult_cams_only(c, room, config);
       // The audio room setting does not help against the adult room rule: the same user is sent
       // away.
       config.set_bool("audio_room_cache", true);
     }},
    {"adult_room_flag_in_a_room_not_adult",
     {.video = 0},
     without_video,
     [](pls_connection&, server_room& room, config_file2&) { room.room_flags = 0x4; }},
    {"adult_setting_without_the_room_flag",
     {.video = 0},
     without_video,
     [](pls_connection&, server_room&, config_file2& config) { config.set_bool("adult_room_cache", true); }},
    {"cams_only_owner",
     {.video = 0},
     without_video,
     [](pls_connection& c, server_room& room, config_file2& config) {
       cams_only(c, room, config);
       // The role is set on the record before the description arrives. An owner is exempt from
       // this rule and, as the next case shows, from the adult one.
       c.role = ROLE_OWNER;
     }},
    {"adult_room_owner",
     {.video = 0},
     without_video,
     [](pls_connection& c, server_room& room, config_file2& config) {
       adult_cams_only(c, room, config);
       c.role = ROLE_OWNER;
     }},
    {"cams_only_operator",
     {.video = 0},
     webcam_refused,
     [](pls_connection& c, server_room& room, config_file2& config) {
       cams_only(c, room, config);
       // The exemption for owners does not reach down to this role, which is sent away like an
       // ordinary user.
       c.role = ROLE_OPPLUS;
     }},
    {"cams_only_bot",
     {.video = 0},
     without_video,
     [](pls_connection& c, server_room& room, config_file2& config) {
       cams_only(c, room, config);
       // A bot is let in without video even where the setting demands a webcam.
       c.client_kind = pls_connection::kind_bot;
     }},
};

class media_info_test : public media_test, public ::testing::WithParamInterface<media_info_case> {};

// The ports are already open when a user has joined, so the description can only leave them open
// or close them. Bob is there as a witness: when alice is sent away, the room must not be told.
TEST_P(media_info_test, ports_video_and_the_webcam_rule) {
  const media_info_case& t = GetParam();
  media_user& alice = room_.add("alice");
  media_user& bob = room_.add("bob");
  if (t.setup) {
    // The setup runs after the join and before the description, since the webcam rule is applied
    // when the description arrives.
    room_.server().locked([&] {
      pls_server& s = room_.server();
      t.setup(*s.find_connection(alice.cid), *s.find_room(room_.room_id()), *s.rooms()->find_room("Lobby")->config);
    });
  }
  alice.client.send(media_info(t.sent));
  if (t.outcome.kicked) {
    auto kicked = alice.client.wait_for(MESSAGE_KICKED);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->get_field(0).get_text(),
              "You were disconnected from the room because this room requires a webcam.  If you have a webcam try "
              "joining again or visit our help area. (by Pelorin Server)");
    EXPECT_TRUE(alice.client.wait_closed());
    for (const std::string& line : room_.messages(bob))
      EXPECT_EQ(line.find("kicked"), std::string::npos) << "no line goes to the room: " << line;
    return;
  }
  // Nobody talks, so an accepted description brings no line at all. The call also makes sure the
  // description has been handled before the link is examined.
  EXPECT_EQ(room_.messages(alice), lines{});
  room_.server().locked([&] {
    pls_connection* c = room_.server().find_connection(alice.cid);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->logged_in);
    EXPECT_EQ(c->has_video, t.outcome.video_in);
    // Format and descriptor are stored only together with accepted video. In the no_video case the
    // client still sends format 0x06, but the record must hold 0 for both.
    EXPECT_EQ(c->video_format, t.outcome.video_in ? t.sent.format : 0u);
    EXPECT_EQ(c->video_descriptor, t.outcome.video_in ? 0x1122334455667788ull : 0u);
    link_view view;
    ASSERT_TRUE(room_.server().find_room_media(room_.room_id())->relay->describe_link(alice.cid, view));
    EXPECT_EQ(view.audio_in_key != multimedia_link::no_key, t.outcome.audio_in);
    EXPECT_EQ(view.audio_out_key != multimedia_link::no_key, t.outcome.audio_out);
    EXPECT_EQ(view.video_in_key != multimedia_link::no_key, t.outcome.video_in);
  });
}

INSTANTIATE_TEST_SUITE_P(cases, media_info_test, ::testing::ValuesIn(media_info_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(media_test, media_info_names_the_talker_and_only_the_first_one_counts) {
  media_user& alice = room_.add("alice");
  media_user& carol = room_.add("carol");
  carol.client.send(packet(PACKET_TYPE_TALK_REQUEST));
  EXPECT_EQ(room_.messages(alice), lines{"talker carol"});
  alice.client.send(media_info(media_description{.video = 0}));
  EXPECT_EQ(room_.messages(alice), lines{"talker carol"}) << "the newcomer learns who talks";
  room_.server().locked([&] { room_.server().rooms()->find_room("Lobby")->config->set_bool("disable_cams", true); });
  // Differs from the first description in all three parts: audio in and out are now off and video
  // is on. The checks below find the first one unchanged, with both audio ports open and no video.
  alice.client.send(media_info(media_description{.audio_in = 0, .audio_out = 0}));
  EXPECT_EQ(room_.messages(alice), lines{}) << "a second description is ignored, the webcam rule included";
  room_.server().locked([&] {
    pls_connection* c = room_.server().find_connection(alice.cid);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->has_video);
    link_view view;
    ASSERT_TRUE(room_.server().find_room_media(room_.room_id())->relay->describe_link(alice.cid, view));
    EXPECT_NE(view.audio_in_key, multimedia_link::no_key);
    EXPECT_NE(view.audio_out_key, multimedia_link::no_key);
    EXPECT_EQ(view.video_in_key, multimedia_link::no_key);
  });
}

TEST_F(media_test, a_media_port_cannot_be_taken_from_another_address) {
  // Must be set before the user is added, so that the ports are still unclaimed when the two
  // sockets compete for them.
  room_.connect_sockets = false;
  media_user& alice = room_.add("alice");
  room_.with(alice, [](pls_connection& c) { ASSERT_EQ(c.peer_address(), htonl(0x7F000001)); });
  for (uint16_t port : {alice.audio_in_port, alice.audio_out_port, alice.video_in_port}) {
    pl10_media_socket stranger, owner;
    // The stranger binds a second loopback address, so both sockets are on this machine and differ
    // only in the source address the port sees.
    ASSERT_TRUE(stranger.open(htonl(0x7F000002)));
    ASSERT_TRUE(owner.open());
    // The stranger asks first on purpose: if a port simply went to the first comer, the owner
    // would get no answer.
    stranger.send_to(port, pl10_media_socket::connect_request());
    owner.send_to(port, pl10_media_socket::connect_request());
    EXPECT_TRUE(owner.receive(media_room::arrival_ms)) << "the chat connection's address connects " << port;
    // No waiting time is needed: the owner's later request has been answered, so the stranger's
    // earlier one has already been dealt with.
    EXPECT_FALSE(stranger.receive(0)) << "the stranger's connect, read first, got no answer " << port;
  }
}

// The video rules: each case breaks its rule and also every later one it can, so the answer proves both
// the rule and its place in the order.
struct video_env {
  // The references point into the server's live records and hold only while the lock is held. The
  // nick is a copy that a case may change freely to ask for somebody else.
  pls_connection& viewer;
  pls_connection& publisher;
  server_room& room;
  room_entry& entry;
  std::string nick = "publisher";
};

struct video_rule {
  const char* name;
  std::function<void(video_env&)> setup;
  lines answer;
};

// Puts the publisher in breach of the last rules about him: disabled, and without video. Used
// alone as the disabled_publisher case it shows that the disable is checked first, as the answer
// carries its text and not just the bare refusal.
void break_later_rules(video_env& e) {
  e.publisher.has_video = false;
  e.publisher.temporarily_disabled = true;
  e.publisher.disabled_until = static_cast<uint32_t>(calendar_now() + 60);
}

// Has to stand above video_rules: objects in one file are initialised in the order of their
// definition, and the table copies this text and the next one.
const std::string signed_offline =
    "text Pelorin Pro users who are signed offline can't see multiple video windows.  To solve this problem go to "
    "your contact list and logon to Pelorin by pressing the \"sign on\" button and then re-enter the room.";
const std::string old_viewer =
    "text You are using old version of Pelorin Video chat. Please upgrade to watch this user's video stream.";

const video_rule video_rules[] = {
    {"not_logged_in",
     [](video_env& e) {
       // Media is taken away too. Without a login the answer is silence and not "Internal server
       // error.", so the login is checked before the media.
       e.viewer.logged_in = false;
       e.viewer.media = nullptr;
     },
     {}},
    {"no_media", [](video_env& e) { e.viewer.media = nullptr; }, {"text Internal server error."}},
    {"empty_nick",
     [](video_env& e) {
       // The viewer is also 14 in a room closed to teens, which would normally bring a refusal and
       // a text. An empty nick is dropped before the age is looked at.
       e.nick.clear();
       e.room.room_flags = 1;
       e.viewer.age = 14;
     },
     {}},
    {"teen_to_15",
     [](video_env& e) {
       // With flag value 1 a viewer of 15 is refused, while the disabled_viewer case shows that
       // one of 16 passes. The viewer is disabled as well, and the teen text proves that age comes
       // first.
       e.room.room_flags = 1;
       e.viewer.age = 15;
       e.viewer.temporarily_disabled = true;
       e.viewer.disabled_until = static_cast<uint32_t>(calendar_now() + 60);
     },
     {"video 0 publisher", "text Video is unavailable for teen users."}},
    {"teen_16_17",
     [](video_env& e) {
       // Flag value 2 covers the older teens: here 17 is refused.
       e.room.room_flags = 2;
       e.viewer.age = 17;
     },
     {"video 0 publisher", "text Video is unavailable for teen users."}},
    {"disabled_viewer",
     [](video_env& e) {
       e.room.room_flags = 1;
       e.viewer.age = 16;  // bit 0 alone lets a 16-year-old watch
       e.viewer.temporarily_disabled = true;
       e.viewer.disabled_until = static_cast<uint32_t>(calendar_now() + 60);
       e.viewer.account_flags = 0x04;
     },
     {"video 0 publisher", "text You are temporarily disabled from accessing this room!"}},
    {"restricted_account",
     [](video_env& e) {
       e.viewer.account_flags = 0x04;
       e.entry.config->set_bool("password_protected_room", true);
       e.viewer.password_accepted = false;
     },
     {"video 0 publisher", "text This room requires Pelorin Pro to open video."}},
    {"password_first",
     [](video_env& e) {
       e.entry.config->set_bool("password_protected_room", true);
       e.viewer.password_accepted = false;
       // A free client that already watches somebody also breaks the one-window rule, but is told
       // about the password first.
       e.viewer.pro_status = pls_connection::pro_free;
       e.viewer.make_sets().watching.insert("SOMEONE");
     },
     {"video 0 publisher", "text You must enter chatroom password first!"}},
    {"nick_over_39_bytes",
     [](video_env& e) {
       // 40 bytes is one over the limit; the 39-byte case at the end of the table is granted. The
       // refusal repeats the long nick in full and has no text, although the viewer also breaks
       // the one-window rule, which would add one.
       e.nick = std::string(40, 'n');
       e.viewer.pro_status = pls_connection::pro_free;
       e.viewer.make_sets().watching.insert("SOMEONE");
     },
     {"video 0 " + std::string(40, 'n')}},
    {"second_window_of_a_free_client",
     [](video_env& e) {
       // A free client may watch one user at a time, so a single entry in watching is enough for a
       // refusal. The entry is upper case, as the names in video_blocks are.
       e.viewer.pro_status = pls_connection::pro_free;
       e.viewer.make_sets().watching.insert("SOMEONE");
     },
     {"video 0 publisher", signed_offline}},
    {"unknown_nick", [](video_env& e) { e.nick = "nobody"; }, {"video 0 nobody"}},
    {"free_time_used_notice",
     [](video_env& e) {
       e.viewer.pro_status = pls_connection::pro_free;
       e.viewer.capabilities |= capability_expired_video_notice;
       // Blocks are kept by viewer and then publisher, both in upper case, with the end time as
       // value. A viewer with the capability set above gets a single notice; without it, as in the
       // next case, the plain refusal and a text.
       e.room.video_blocks["VIEWER"]["PUBLISHER"] = static_cast<uint32_t>(calendar_now() + 60);
       break_later_rules(e);
     },
     {"notice user_video_expired publisher"}},
    {"free_time_used_text",
     [](video_env& e) {
       e.viewer.pro_status = pls_connection::pro_free;
       e.room.video_blocks["VIEWER"]["PUBLISHER"] = static_cast<uint32_t>(calendar_now() + 60);
       break_later_rules(e);
     },
     {"video 0 publisher",
      "text Your free video time is expired. Please upgrage to Pelorin Pro "
      "<a>https://pelorin.example/register.phtml</a>"}},
    {"disabled_publisher",
     break_later_rules,
     {"video 0 publisher", "text This user was temporarily disabled from accessing this room!"}},
    {"publisher_without_video",
     [](video_env& e) {
       e.publisher.has_video = false;
       e.viewer.capabilities = 0;
     },
     {"video 0 publisher"}},
    {"viewer_kind_a_only_publisher_kind_b",
     [](video_env& e) {
       // The viewer has only 0x02 and the publisher only 0x20, so they share no kind. In this
       // group the text comes before the refusal, the other way round from the rules above.
       e.viewer.capabilities = 0x02;
       e.publisher.video_format = 0x20;
     },
     {old_viewer, "video 0 publisher"}},
    {"viewer_kind_b_only_publisher_kind_a",
     [](video_env& e) {
       e.viewer.capabilities = 0x20;
       e.publisher.video_format = 0x02;
     },
     {"text The person you are looking to is using old version of Pelorin software. Please ask him to upgrade it to "
      "allow other to see his video.",
      "video 0 publisher"}},
    {"viewer_both_kinds_publisher_neither",
     [](video_env& e) {
       // No kind is shared here either, but a viewer with both kinds is not out of date, so he
       // gets the refusal without advice to upgrade.
       e.viewer.capabilities = 0x22;
       e.publisher.video_format = 0x04;
     },
     {"video 0 publisher"}},
    {"kind_b_version_too_old",
     [](video_env& e) {
       // Sharing kind 0x20 is not enough: the viewer's video_format_b must not be below the
       // publisher's video_format_a. Here 3 is below 4 and the viewer is told to upgrade;
       // granted_kind_b has 4 and 4 and passes.
       e.viewer.capabilities = 0x20;
       e.viewer.video_format_b = 3;
       e.publisher.video_format = 0x20;
       e.publisher.video_format_a = 4;
     },
     {old_viewer, "video 0 publisher"}},
    {"viewer_no_kind", [](video_env& e) { e.viewer.capabilities = 0; }, {"video 0 publisher"}},
    {"granted_kind_b",
     [](video_env& e) {
       // 0x22 and 0x28 have 0x20 in common, so the video is granted through that kind.
       e.viewer.capabilities = 0x22;
       e.publisher.video_format = 0x20 | 0x08;
       e.viewer.video_format_b = 4;
       e.publisher.video_format_a = 4;
     },
     {"video port publisher"}},
    {"a_39_byte_nick_passes_the_length_rule",
     [](video_env& e) {
       e.publisher.nick = std::string(39, 'p');
       // Lookup goes by the upper-case key, so the key has to change together with the nick or the
       // publisher would not be found.
       e.publisher.name_key = to_upper_ascii(e.publisher.nick);
       e.nick = e.publisher.nick;
     },
     {"video port " + std::string(39, 'p')}},
};

class video_rule_test : public media_test, public ::testing::WithParamInterface<video_rule> {};

// Calls open_video directly instead of sending a packet. Setup, call and repair then happen in one
// hold of the lock, so the server does not meet the half-broken records in between.
TEST_P(video_rule_test, answers_in_rule_order) {
  media_user& viewer = room_.add("viewer");
  media_user& publisher = room_.add("publisher");
  // Takes the lines left over from the joins, so that only the answer to the open remains to be
  // compared.
  room_.messages(viewer);
  std::string nick;
  room_.server().locked([&] {
    pls_server& s = room_.server();
    pls_connection* v = s.find_connection(viewer.cid);
    pls_connection* p = s.find_connection(publisher.cid);
    // Starts from a publisher whose video the viewer may open, so a refusal comes from what the
    // case changes.
    p->has_video = true;
    p->video_format = 0x02;
    video_env env{*v, *p, *s.find_room(room_.room_id()), *s.rooms()->find_room("Lobby")};
    room_media* media = v->media;
    GetParam().setup(env);
    nick = env.nick;
    s.open_video(nick, *v);
    // Some cases clear media or logged_in. Both are put back before the lock is released, because
    // the viewer's connection is still needed to read the answer and to leave the room in order.
    v->media = media;
    v->logged_in = true;
  });
  EXPECT_EQ(room_.messages(viewer), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(rules, video_rule_test, ::testing::ValuesIn(video_rules),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(media_test, free_video_delay_blocks_a_reopening_until_it_passed) {
  media_user& viewer = room_.add("viewer", [](pls_connection& c) {
    c.pro_status = pls_connection::pro_free;
    // With a delay of 30 the viewer is blocked until 30 s after the first opening. At 29 s the
    // request is refused, at 30 s it is granted and a new block runs for another 30 s.
    c.video_delay = 30;
  });
  media_user& publisher = room_.add("publisher", [](pls_connection& c) {
    c.has_video = true;
    c.video_format = 0x02;
  });
  auto open_close = [&] {
    viewer.client.send(with_nick(PACKET_TYPE_VIDEO_OPEN, "publisher"));
    lines got = room_.messages(viewer);
    // The close matters to the next round: a free client still watching would be refused by the
    // one-window rule, not by the delay. The read after it keeps leftover lines out of the next
    // result.
    viewer.client.send(with_nick(PACKET_TYPE_VIDEO_CLOSE, "publisher"));
    room_.messages(viewer);
    return got;
  };
  EXPECT_EQ(open_close(), lines{"video port publisher"});
  room_.server().locked([&] {
    EXPECT_EQ(room_.server().find_room(room_.room_id())->video_blocks["VIEWER"]["PUBLISHER"],
              static_cast<uint32_t>(calendar_now() + 30));
  });
  clock_set_calendar(calendar_now() + 29);
  // Only the first line is compared, as a refusal for used-up time is followed by a text.
  EXPECT_EQ(open_close().at(0), "video 0 publisher");
  clock_set_calendar(calendar_now() + 1);
  EXPECT_EQ(open_close(), lines{"video port publisher"}) << "the old block is gone and a new one recorded";
  room_.server().locked([&] {
    EXPECT_EQ(room_.server().find_room(room_.room_id())->video_blocks["VIEWER"]["PUBLISHER"],
              static_cast<uint32_t>(calendar_now() + 30));
  });
  (void)publisher;
}

TEST_F(media_test, the_most_watched_user_keeps_the_title_on_ties_and_passes_it_on) {
  auto publisher = [](pls_connection& c) {
    c.has_video = true;
    c.video_format = 0x02;
  };
  media_user& p1 = room_.add("p1", publisher);
  media_user& p2 = room_.add("p2", publisher);
  media_user& v1 = room_.add("v1");
  media_user& v2 = room_.add("v2");
  media_user& v3 = room_.add("v3");
  // The leader is recorded twice, as an id in the room's media and as a flag on each connection.
  // The test checks both, since a change of leader has to clear one flag and set another.
  auto most_watched = [&] {
    return room_.server().locked([&] { return room_.server().find_room_media(room_.room_id())->most_watched; });
  };
  // Reads the viewer's answer before returning, so that openings from different connections are
  // counted in the order the test makes them.
  auto open = [&](media_user& v, const char* nick) {
    v.client.send(with_nick(PACKET_TYPE_VIDEO_OPEN, nick));
    room_.messages(v);
  };
  open(v1, "p1");
  EXPECT_EQ(most_watched(), p1.cid);
  open(v2, "p2");
  EXPECT_EQ(most_watched(), p1.cid) << "a tie keeps the one that reached the count first";
  // The counts are now one for p1 and two for p2. The place changes hands only when the other user
  // has strictly more viewers.
  open(v3, "p2");
  EXPECT_EQ(most_watched(), p2.cid);
  room_.with(p1, [](pls_connection& c) { EXPECT_FALSE(c.most_watched); });
  room_.with(p2, [](pls_connection& c) { EXPECT_TRUE(c.most_watched); });
  // v3 leaves: p2 is back to one viewer, tied with p1, and p1 (first at 1) leads again.
  v3.client.close();
  // Closing a client is noticed by the server some time later, so the result is polled for.
  ASSERT_TRUE(wait_until([&] { return most_watched() == p1.cid; }));
  room_.with(p1, [](pls_connection& c) { EXPECT_TRUE(c.most_watched); });
  // p1 leaves: p2 is the only one left with a viewer.
  p1.client.close();
  ASSERT_TRUE(wait_until([&] { return most_watched() == p2.cid; }));
  room_.with(p2, [](pls_connection& c) { EXPECT_TRUE(c.most_watched); });
}

TEST_F(media_test, only_users_who_watch_or_are_watched_hold_the_sets_and_only_while_they_do) {
  media_user& alice = room_.add("alice", [](pls_connection& c) {
    c.has_video = true;
    c.video_format = 0x02;
  });
  media_user& bob = room_.add("bob");
  media_user& carol = room_.add("carol");
  auto holds = [&] {
    std::vector<bool> held;
    for (media_user* u : {&alice, &bob, &carol})
      room_.with(*u, [&](pls_connection& c) { held.push_back(c.holds_sets()); });
    return held;
  };
  EXPECT_EQ(holds(), (std::vector<bool>{false, false, false})) << "the joins read everyone's sets";
  bob.client.send(with_nick(PACKET_TYPE_VIDEO_OPEN, "alice"));
  EXPECT_EQ(room_.messages(bob), lines{"video port alice"});
  // alice's user info went out to carol again (most watched): carol was looked up, not written.
  EXPECT_EQ(holds(), (std::vector<bool>{true, true, false}));
  bob.client.send(with_nick(PACKET_TYPE_VIDEO_CLOSE, "alice"));
  EXPECT_EQ(room_.messages(alice), (lines{"viewer 1 bob", "viewers 0", "viewer 0 bob", "viewers 1"}));
  EXPECT_EQ(holds(), (std::vector<bool>{false, false, false})) << "the last entry gone, the sets go too";
}

TEST_F(media_test, the_relays_port_failure_event_makes_the_link_forget_the_port) {
  media_user& alice = room_.add("alice");
  uint64_t key = 0;
  room_.server().locked([&] {
    link_view view;
    room_.server().find_room_media(room_.room_id())->relay->describe_link(alice.cid, view);
    // The event names the port by its key, so the current key has to be read before the event is
    // raised.
    key = view.audio_out_key;
  });
  // Raises the event by hand in place of the relay; no port really fails. Only the audio-out key
  // may disappear, and the audio-in key shows that the rest of the link is left alone.
  room_.server().media_core_event(room_.room_id(), media_event_port_failed, alice.cid, key);
  ASSERT_TRUE(room_.fixture().settle());
  room_.server().locked([&] {
    link_view view;
    room_.server().find_room_media(room_.room_id())->relay->describe_link(alice.cid, view);
    EXPECT_EQ(view.audio_out_key, multimedia_link::no_key);
    EXPECT_NE(view.audio_in_key, multimedia_link::no_key);
  });
}

TEST_F(media_test, audio_in_events_are_announced_once_per_change) {
  media_user& alice = room_.add("alice");
  media_user& bob = room_.add("bob");
  ASSERT_TRUE(room_.fixture().settle());
  room_.messages(bob);
  // Four events but two changes: the first 0 and the first 1 alter the state and are announced,
  // while the repeats are not. The first 0 counts because a joined user starts with audio in on.
  for (uint64_t value : {0, 0, 1, 1})
    room_.server().media_core_event(room_.room_id(), media_event_audio_in, alice.cid, value);
  ASSERT_TRUE(room_.fixture().settle());
  int entries = 0;
  // Marks the end of what bob has been sent. It follows the announcements on the same connection,
  // so the loop can stop there and a surplus entry would still be counted.
  room_.with(bob, [](pls_connection& c) { c.parser->send_server_text("--end--"); });
  while (auto m = bob.client.receive()) {
    if (describe(*m) == "text --end--") break;
    if (m->id == MESSAGE_USER_LIST_EX) ++entries;
  }
  EXPECT_EQ(entries, 2);
}

TEST_F(media_test, a_users_ports_open_while_other_programs_hold_the_default_ranges_first_ports) {
  // Other room servers on the machine (tests running side by side) bind from the default range's start:
  // those ports are taken, the user's must still open.
  std::vector<int> held;
  // Takes 128 ports in a row, far more than the three a user needs, so the server has to search
  // beyond the first few ports of its range.
  for (int port = default_udp_port_first; port < default_udp_port_first + 128; ++port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(static_cast<uint16_t>(port));
    // A port someone else holds already is just as taken.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      continue;
    }
    held.push_back(fd);
  }
  media_user& alice = room_.add("alice");
  // Released before the checks, so that a failed assertion below cannot leave the sockets open for
  // the tests that follow.
  for (int fd : held) ::close(fd);
  EXPECT_NE(alice.audio_in_port, 0);
  EXPECT_NE(alice.audio_out_port, 0);
  EXPECT_NE(alice.video_in_port, 0);
  room_.server().locked([&] {
    link_view view;
    ASSERT_TRUE(room_.server().find_room_media(room_.room_id())->relay->describe_link(alice.cid, view));
    EXPECT_NE(view.audio_in_key, multimedia_link::no_key);
    EXPECT_NE(view.audio_out_key, multimedia_link::no_key);
    EXPECT_NE(view.video_in_key, multimedia_link::no_key);
  });
}

// ---------------------------------------------------------------- lifetime

TEST_F(media_test, a_stopped_rooms_media_goes_with_its_last_holder_and_a_started_room_keeps_it) {
  media_user& alice = room_.add("alice");
  media_user& bob = room_.add("bob");
  auto holders = [&]() -> int64_t {
    return room_.server().locked([&]() -> int64_t {
      room_media* m = room_.server().find_room_media(room_.room_id());
      // Uses -1 for a room without media, to keep it apart from media that exists with nobody
      // holding it. The wait for 0 depends on that difference.
      return m ? static_cast<int64_t>(m->holders) : -1;
    });
  };
  EXPECT_EQ(holders(), 2);
  alice.client.close();
  ASSERT_TRUE(wait_until([&] { return holders() == 1; }));
  bob.client.close();
  ASSERT_TRUE(wait_until([&] { return holders() == 0; })) << "a started room keeps its media with no user";

  media_user& carol = room_.add("carol");
  media_user& dave = room_.add("dave");
  EXPECT_EQ(holders(), 2);
  // Kept from before the stop, as the media is looked up by this id once the room is gone.
  int32_t id = room_.room_id();
  // Stopping the room closes both connections. The media may go only after the last of its two
  // holders has let go, so its disappearance is waited for.
  room_.fixture().stop_room("Lobby");
  EXPECT_TRUE(carol.client.wait_closed());
  EXPECT_TRUE(dave.client.wait_closed());
  ASSERT_TRUE(
      wait_until([&] { return room_.server().locked([&] { return room_.server().find_room_media(id) == nullptr; }); }));
}

// ---------------------------------------------------------------- small services

TEST_F(media_test, the_address_count_is_reported_on_a_tenth_change_or_after_ten_seconds) {
  // Stands in for the central connection and records each reported count. It returns true, so the
  // server sees each report as accepted.
  struct counting_central : quiet_central {
    bool report_user_count(uint32_t count) override {
      reports.push_back(count);
      return true;
    }
    std::vector<uint32_t> reports;
  };
  room_.server().locked([&] {
    server_room* room = room_.server().find_room(room_.room_id());
    auto central = std::make_unique<counting_central>();
    // The room takes ownership in the next statement. This plain pointer stays valid only until
    // the reset at the end of the block.
    counting_central* seen = central.get();
    room->central = std::move(central);
    // Gives the room exactly n members under the keys 1 to n and then lets the server decide
    // whether that count is worth a report.
    auto addresses = [&](uint32_t n) {
      room->central_members.clear();
      for (uint32_t k = 0; k < n; ++k) room->central_members[k + 1] = 1;
      room_.server().report_address_count(*room);
    };
    room->reported_count = 20;
    room->reported_time = static_cast<int32_t>(calendar_now());
    clock_set_calendar(calendar_now() + 1);
    addresses(30);  // within 2 s: never
    clock_set_calendar(calendar_now() + 2);
    // Three seconds after the starting report of 20, the difference decides. 18 and 22 are 2 away,
    // exactly a tenth, and bring no report; 17 is 3 away and does.
    addresses(18);
    addresses(22);  // within a tenth of 20
    addresses(17);  // outside
    EXPECT_EQ(seen->reports, std::vector<uint32_t>{17});
    clock_set_calendar(calendar_now() + 10);
    addresses(17);  // 10 s after the last report: always
    EXPECT_EQ(seen->reports, (std::vector<uint32_t>{17, 17}));
    room->central.reset();
  });
}

TEST_F(media_test, unpunishing_clears_the_users_entries_and_the_disable) {
  media_user& alice = room_.add("alice");
  room_.server().locked([&] {
    pls_server& s = room_.server();
    server_room* room = s.find_room(room_.room_id());
    pls_connection* c = s.find_connection(alice.cid);
    auto until = static_cast<uint32_t>(calendar_now() + 600);
    // The name is in upper case and the address is not the one alice connects from, so the entry
    // has to be found by name.
    room->punish_list[1] = punish_entry{"ALICE", "10.0.0.9", until};
    room->punish_list[2] = punish_entry{"OTHER", "10.0.0.8", until};
    // Carries the entry over to the connection, which is what makes the following disabled check
    // true; adding to the list alone does not touch the user's record.
    EXPECT_TRUE(s.apply_punish_list(*c));
    EXPECT_TRUE(s.is_temporarily_disabled(*c));
    EXPECT_TRUE(s.unpunish_user(*c));
    EXPECT_FALSE(c->temporarily_disabled);
    // Only alice's entry goes. The one for OTHER must survive, so the list shrinks from two to
    // one.
    EXPECT_EQ(room->punish_list.size(), 1u);
    EXPECT_FALSE(s.unpunish_user(*c)) << "not disabled any more";
  });
}

}  // namespace

}  // namespace pls
