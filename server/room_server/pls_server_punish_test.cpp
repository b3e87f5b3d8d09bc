// A temporary disable through the room's punish list: the user's streams are cut both ways.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "server/relay/udp_server.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/room_media.h"
#include "server/testing/pls_server_media_testutil.h"

namespace pls {

namespace {

using lines = std::vector<std::string>;

// After this packet the test waits for the server to set has_video on the sender's connection.
packet video_media_info() {
  packet p(PACKET_TYPE_MEDIA_INFO);
  p.add(0, uint16_t{1});
  p.add(1, uint16_t{1});
  p.add(2, uint16_t{1});
  p.add(3, uint32_t{0x06});
  p.add(4, uint64_t{0x1122334455667788ull});
  p.add(5, std::string());
  p.add(6, std::string());
  p.add(7, pl10_extended_marker);
  return p;
}

packet open_video(const std::string& nick) {
  packet p(PACKET_TYPE_VIDEO_OPEN);
  p.add(0, nick);
  return p;
}

// Bob watches alice and alice watches carol, so alice is publisher and viewer at once, and one
// punishment has to cut a stream in each direction.
TEST(punish_user, cuts_the_users_viewers_and_what_he_watches_and_counts_once) {
  media_room room;
  media_user& alice = room.add("alice");
  media_user& bob = room.add("bob");
  media_user& carol = room.add("carol");
  for (media_user* u : {&alice, &carol}) {
    u->client.send(video_media_info());
    // The open requests come over other connections than the publishers' media info, so their
    // order of arrival is not fixed. Waiting here keeps a stream from being opened before its
    // publisher has video.
    ASSERT_TRUE(wait_until([&] {
      bool has = false;
      room.with(*u, [&](pls_connection& c) { has = c.has_video; });
      return has;
    }));
  }
  // A refusal comes as the same message with port 0.
  for (auto [viewer, publisher] : {std::pair{&bob, "alice"}, std::pair{&alice, "carol"}}) {
    viewer->client.send(open_video(publisher));  // bob watches alice, alice watches carol
    auto granted = viewer->client.wait_for(MESSAGE_VIDEO_STREAM);
    ASSERT_TRUE(granted);
    ASSERT_NE(granted->get_field(0).get_u16(), 0) << publisher << "'s stream was refused";
  }
  ASSERT_TRUE(room.fixture().settle());
  // Empties both queues of the messages about the opened streams, so the final comparisons see
  // only what the punishment caused.
  room.messages(alice);
  room.messages(carol);

  // Punishing and checking share one lock, so the server cannot change the room in between.
  room.server().locked([&] {
    pls_server& s = room.server();
    pls_connection* a = s.find_connection(alice.cid);
    int64_t until = calendar_now() + 600;
    EXPECT_TRUE(s.punish_user(*a, until));
    EXPECT_TRUE(a->temporarily_disabled);
    EXPECT_TRUE(a->sets().viewers.empty());
    EXPECT_EQ(s.find_room(room.room_id())->punish_list.count(alice.cid), 1u);
    // A later end time makes no difference: a user who is already disabled is refused a second
    // punishment.
    EXPECT_FALSE(s.punish_user(*a, until + 60)) << "already disabled";
    EXPECT_FALSE(s.find_connection(carol.cid)->sets().viewers.count(alice.cid));
    room_media* m = s.find_room_media(room.room_id());
    EXPECT_EQ(m->viewer_count(alice.cid), 0u);
    EXPECT_EQ(m->viewer_count(carol.cid), 0u);
    link_view view;
    // A failed ASSERT here leaves only the lambda; the message checks after it still run.
    ASSERT_TRUE(m->relay->describe_link(bob.cid, view));
    EXPECT_TRUE(view.connectors.empty()) << "bob's channel from alice is gone";
  });
  // Viewers are named by their upper-cased key, and the order of the two messages is part of the
  // check.
  EXPECT_EQ(room.messages(alice), (lines{"viewer 0 BOB", "viewers 1"}));
  EXPECT_EQ(room.messages(carol), (lines{"viewer 0 ALICE", "viewers 1"}));
}

}  // namespace

}  // namespace pls
