// Gifts, room entries, sticker sets and fetched images as the room's Central Server client hands them to a
// real room server with a real picture cache file; the users are chat clients over loopback.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "server/central/central_events.h"
#include "server/central/central_messages.h"
#include "server/central/central_server.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_connection.h"
#include "server/rooms/cppsqlite3.h"
#include "server/testing/room_server_testutil.h"

namespace pls {
namespace {

constexpr uint32_t image_a = 77, image_b = 78;

packet user_gift(const std::string& recipient, uint32_t a, uint32_t b, uint32_t flags = 0) {
  packet p(central_message::user_gift);
  p.add(0, recipient);
  for (int32_t f : {1, 2, 3, 4, 6, 7}) p.add(f, static_cast<uint32_t>(100 + f));
  p.add(5, std::string("a rose"));
  p.add(8, a);
  p.add(9, std::string("from ann"));
  p.add(10, std::string("for everybody"));
  p.add(11, flags);
  p.add(12, b);
  p.add(13, std::string("just for you"));
  return p;
}

packet room_gift(uint32_t action, uint32_t entry, uint32_t a, uint32_t status) {
  packet p(central_message::room_gift);
  p.add(0, std::string("Lobby"));
  p.add(1, action);
  p.add(2, std::string("a cake"));
  p.add(3, entry);
  p.add(4, uint32_t{4});
  p.add(6, uint32_t{6});
  p.add(7, a);
  p.add(8, std::string("t8"));
  p.add(9, std::string("t9"));
  p.add(10, uint32_t{0});
  p.add(11, uint32_t{0});
  p.add(13, status);
  return p;
}

packet image_chunk(uint32_t id, const std::string& carried, uint8_t count, uint8_t number, const std::string& data) {
  packet p(central_message::image_chunk);
  p.add(0, id);
  p.add(1, carried);
  p.add(2, uint8_t{1});
  p.add(3, count);
  p.add(4, number);
  p.add(5, data);
  return p;
}

class gifts_test : public ::testing::Test {
 protected:
  gifts_test() : fixture_("Lobby Cellar", "flood_protection=off\n", nullptr, true) {}

  void SetUp() override {
    room_ = fixture_.start_room("Lobby");
    ASSERT_NE(room_, 0);
    // The room's sign-on opens its list of image requests.
    server().locked([&] { fixture_.pictures()->reset_room_requests(static_cast<uint32_t>(room_)); });
  }

  pls_server& server() { return fixture_.server(); }

  joined_user& join(const std::string& nick, uint32_t capabilities = capability_gifts) {
    users_.push_back(std::make_unique<joined_user>());
    EXPECT_TRUE(fixture_.join(*users_.back(), "Lobby", nick, {0, capabilities, false}));
    received_until_marker(*users_.back());
    return *users_.back();
  }

  // A message of the room's Central Server client, handled as the client hands it over.
  void from_central(const packet& message) {
    server().locked([&] { server().accept_packet(message.serialize(), EV_CENTRAL_DATA, room_); });
  }

  std::vector<std::string> image_requests() {
    return server().locked([&] {
      std::vector<std::string> found;
      for (const std::string& line : fixture_.central().log)
        if (line.rfind("image ", 0) == 0) found.push_back(line);
      return found;
    });
  }

  std::vector<packet> received_until_marker(joined_user& u) { return fixture_.received_until_marker(u); }
  static std::vector<packet> of_id(const std::vector<packet>& all, uint32_t id) {
    std::vector<packet> found;
    for (const packet& p : all)
      if (p.id == id) found.push_back(p);
    return found;
  }

  room_server_fixture fixture_;
  int32_t room_ = 0;
  std::vector<std::unique_ptr<joined_user>> users_;
};

TEST_F(gifts_test, a_gift_waits_for_its_image_and_is_shown_once_the_last_chunk_is_in) {
  joined_user& bob = join("bob");
  joined_user& old = join("old", capability_default);
  packet gift = user_gift("Bob", image_a, 0);
  from_central(gift);
  from_central(user_gift("bob", image_a, 0));
  EXPECT_EQ(image_requests(), (std::vector<std::string>{"image 77"})) << "one request while it is pending";
  EXPECT_TRUE(of_id(received_until_marker(bob), MESSAGE_GIFT).empty()) << "nothing before the image";

  from_central(image_chunk(image_a, gift.serialize(), 2, 1, "PNG-part-1|"));
  EXPECT_TRUE(of_id(received_until_marker(bob), MESSAGE_GIFT).empty()) << "nor before its last chunk";
  from_central(image_chunk(image_a, gift.serialize(), 2, 2, "part-2"));

  auto gifts = of_id(received_until_marker(bob), MESSAGE_GIFT);
  ASSERT_EQ(gifts.size(), 1u) << "the gift that came with the image, not the second one";
  EXPECT_EQ(gifts[0].get_field(0).get_string(), "Bob");
  EXPECT_EQ(gifts[0].get_field(1).get_string(), "a rose");
  EXPECT_EQ(gifts[0].get_field(2).get_u32(), 106u);
  EXPECT_EQ(gifts[0].get_field(3).get_u32(), 107u);
  EXPECT_EQ(gifts[0].get_field(4).get_u32(), image_a);
  EXPECT_EQ(gifts[0].get_field(5).get_string(), "from ann");
  EXPECT_EQ(gifts[0].get_field(6).get_string(), "for everybody") << "nick differs in letter case: not his text";
  EXPECT_TRUE(of_id(received_until_marker(old), MESSAGE_GIFT).empty()) << "a client without gifts";

  // The recipient's values reach the room with his entry, in the order 1, 6, 7, 2, 3, 4.
  std::vector<uint32_t> values = server().locked([&] {
    pls_connection* c = server().find_connection(bob.cid);
    return std::vector<uint32_t>(c->gift_values, c->gift_values + 6);
  });
  EXPECT_EQ(values, (std::vector<uint32_t>{101, 106, 107, 102, 103, 104}));

  CppSQLite3DB db;
  ASSERT_EQ(db.open(fixture_.folder() + picture_cache::file_name), 0);
  EXPECT_EQ(db.scalar("select count(*) from pcxdata where id = 77"), 1);
  EXPECT_EQ(server().locked([&] { return fixture_.pictures()->get_image(image_a); }), "PNG-part-1|part-2");
}

TEST_F(gifts_test, an_image_past_the_caches_limit_is_dropped_with_its_gift) {
  joined_user& bob = join("bob");
  packet gift = user_gift("bob", image_a, 0);
  from_central(gift);
  from_central(image_chunk(image_a, gift.serialize(), 2, 1, std::string(picture_cache::max_image_bytes, 'x')));
  from_central(image_chunk(image_a, gift.serialize(), 2, 2, "more"));
  EXPECT_TRUE(of_id(received_until_marker(bob), MESSAGE_GIFT).empty());
  EXPECT_FALSE(server().locked([&] { return fixture_.pictures()->has_image(image_a); }));
}

TEST_F(gifts_test, the_recipient_sees_his_own_text_and_a_flag_hides_image_b) {
  joined_user& bob = join("bob");
  joined_user& ann = join("ann");
  server().locked([&] {
    fixture_.pictures()->store_image(image_a, "A");
    return 0;
  });
  from_central(user_gift("bob", image_a, image_b, 0x100));
  EXPECT_TRUE(image_requests().empty()) << "the hidden image is not fetched";
  auto to_bob = of_id(received_until_marker(bob), MESSAGE_GIFT);
  auto to_ann = of_id(received_until_marker(ann), MESSAGE_GIFT);
  ASSERT_EQ(to_bob.size(), 1u);
  ASSERT_EQ(to_ann.size(), 1u);
  EXPECT_EQ(to_bob[0].get_field(6).get_string(), "just for you");
  EXPECT_EQ(to_ann[0].get_field(6).get_string(), "for everybody");
  EXPECT_EQ(to_ann[0].get_field(8).get_u32(), 0u);
}

TEST_F(gifts_test, an_image_the_central_server_lacks_is_recorded_empty_for_its_waiters) {
  joined_user& bob = join("bob");
  server().locked([&] {
    fixture_.pictures()->add_request(image_b, static_cast<uint32_t>(room_), pls_server::picture_request_waiters);
    fixture_.pictures()->add_waiter(image_b, bob.cid, pls_server::picture_request_waiters);
    return 0;
  });
  packet missing(central_message::image);
  missing.add(0, image_b);
  missing.add(1, std::string());
  missing.add(2, uint8_t{0});
  from_central(missing);
  auto pictures = of_id(received_until_marker(bob), MESSAGE_PICTURE);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].get_field(0).get_u32(), image_b);
  EXPECT_EQ(pictures[0].get_field(1).get_text(), "");
  EXPECT_TRUE(server().locked([&] { return fixture_.pictures()->has_image(image_b); }));

  // A gift whose image never comes is dropped; the same answer again changes nothing.
  packet gift = user_gift("bob", image_a, 0);
  from_central(gift);
  packet none(central_message::image);
  none.add(0, image_a);
  none.add(1, gift.serialize());
  none.add(2, uint8_t{0});
  from_central(none);
  from_central(none);
  EXPECT_TRUE(of_id(received_until_marker(bob), MESSAGE_GIFT).empty());
}

// A user who asked for a picture that was being fetched waits for the fetch; when the fetch ends without the
// image he still gets the answer of a picture that cannot come (message 62 with the id alone), whichever way
// it ended, and another user's picture still arrives whole.
TEST_F(gifts_test, a_picture_whose_fetch_is_dropped_is_answered_as_one_that_cannot_come) {
  struct drop_case {
    const char* name;
    bool fetched_by_cellar;
    std::function<void(int32_t cellar)> drop;
  };
  const std::vector<drop_case> cases = {
      {"the room's Central Server link retries", false,
       [&](int32_t) {
         packet retrying(central_signon_event);
         retrying.add(0, central_server::event_retrying);
         server().locked([&] { server().accept_packet(retrying.serialize(), EV_CENTRAL_SIGNON, room_); });
       }},
      {"the room signs on again", false, [&](int32_t) { from_central(packet(central_message::server_profile)); }},
      {"the download outgrows the cache", false,
       [&](int32_t) {
         from_central(image_chunk(image_b, std::string(), 2, 1, std::string(picture_cache::max_image_bytes + 1, 'x')));
       }},
      {"the other room that fetched it stops", true, [&](int32_t) { fixture_.stop_room("Cellar"); }},
  };
  joined_user& bob = join("bob");
  for (const drop_case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t cellar = c.fetched_by_cellar ? fixture_.start_room("Cellar") : 0;
    server().locked([&] {
      fixture_.pictures()->reset_room_requests(static_cast<uint32_t>(room_));
      uint32_t fetcher = static_cast<uint32_t>(cellar != 0 ? cellar : room_);
      if (cellar != 0) fixture_.pictures()->reset_room_requests(fetcher);
      return fixture_.pictures()->add_request(image_b, fetcher, pls_server::picture_request_waiters);
    });
    constexpr uint32_t unknown = 991;
    for (uint32_t id : {image_b, unknown}) {
      packet ask(PACKET_TYPE_PICTURE_REQUEST);
      ask.add(0, id);
      ASSERT_TRUE(bob.client.send(ask));
    }
    // The unknown picture is answered at once, so the request before it is waiting now.
    auto first = bob.client.wait_for(MESSAGE_PICTURE);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->get_field(0).get_u32(), unknown);

    c.drop(cellar);
    auto answers = of_id(received_until_marker(bob), MESSAGE_PICTURE);
    ASSERT_LE(answers.size(), 1u);
    EXPECT_EQ(answers.size(), 1u);
    for (const packet& answer : answers) {
      EXPECT_EQ(answer.get_field(0).get_u32(), image_b);
      EXPECT_FALSE(answer.has_field(1));
    }
    if (cellar != 0) {
      EXPECT_EQ(server().locked([&] { return server().room_id("Cellar"); }), 0);
    }
  }
}

TEST_F(gifts_test, room_entries_are_counted_for_the_control_server) {
  joined_user& bob = join("bob");
  server().locked([&] {
    fixture_.pictures()->store_image(image_a, "A");
    return 0;
  });
  from_central(room_gift(1, 500, image_a, 3));
  from_central(room_gift(1, 501, 0, 3));
  from_central(room_gift(0, 502, 0, 4));
  packet ended(central_message::room_entry_ended);
  ended.add(0, std::string("Lobby"));
  ended.add(1, uint32_t{500});
  from_central(ended);
  auto gifts = of_id(received_until_marker(bob), MESSAGE_GIFT);
  ASSERT_EQ(gifts.size(), 2u) << "only added entries are shown";
  EXPECT_EQ(gifts[0].get_field(0).get_text(), "");
  EXPECT_EQ(gifts[0].get_field(1).get_string(), "a cake");
  EXPECT_EQ(gifts[0].get_field(4).get_u32(), image_a);
  std::vector<std::string> states;
  for (const std::string& call : fixture_.notification().taken())
    if (call.rfind("room_state_changed", 0) == 0) states.push_back(call);
  EXPECT_EQ(states, (std::vector<std::string>{"room_state_changed Lobby 3 1", "room_state_changed Lobby 3 2",
                                              "room_state_changed Lobby 4 2", "room_state_changed Lobby 4 1"}));
}

TEST_F(gifts_test, sticker_set_changes_replace_or_drop_a_set_and_fetch_missing_images) {
  join("bob");
  auto sets = [&](uint32_t action, std::vector<uint32_t> ids) {
    packet nested(action);
    int32_t f = 0;
    for (uint32_t id : ids) nested.add(f++, id);
    packet p(central_message::sticker_sets);
    p.add(0, std::string("BOB"));
    p.add(1, uint32_t{900});
    p.add(2, nested.serialize());
    from_central(p);
  };
  auto bob_sets = [&] {
    return server().locked([&] {
      for (const auto& [cid, c] : *server().room_members(room_))
        if (c->nick == "bob") return c->sets().sticker_sets;
      return std::map<uint32_t, std::set<uint32_t>>{};
    });
  };
  sets(0, {5, 6, 0, 7});
  EXPECT_EQ(bob_sets(), (std::map<uint32_t, std::set<uint32_t>>{{900, {5, 6}}})) << "ids end at the first 0";
  EXPECT_EQ(image_requests(), (std::vector<std::string>{"image 5", "image 6", "image 900"}));
  sets(1, {8});
  EXPECT_EQ(bob_sets(), (std::map<uint32_t, std::set<uint32_t>>{{900, {8}}}));
  sets(2, {8});
  EXPECT_TRUE(bob_sets().empty());

  packet set_id(central_message::sticker_set_id);
  set_id.add(0, std::string("bob"));
  set_id.add(1, uint32_t{950});
  from_central(set_id);
  packet value(central_message::user_value);
  value.add(0, std::string("Bob"));
  value.add(1, uint32_t{12});
  from_central(value);
  auto fields = server().locked([&] {
    for (const auto& [cid, c] : *server().room_members(room_))
      if (c->nick == "bob") return std::make_pair(c->sticker_set_id, c->cs_user_value);
    return std::make_pair(0u, 0u);
  });
  EXPECT_EQ(fields, std::make_pair(950u, 12u));
  EXPECT_EQ(image_requests().back(), "image 950");
}

}  // namespace
}  // namespace pls
