// What the session makes of frames from the Central Server, fed without a connection.
#include <gtest/gtest.h>

#include "server/central/binary_stream.h"
#include "server/central/central_server_session.h"
#include "server/central/frame.h"
#include "server/central/room_stub_testutil.h"
#include "server/central/sealed_body.h"
#include "server/central/snac.h"
#include "server/central/tlv.h"

namespace pls {

namespace {

// Given to both the session and the peer, so that one can open what the other seals.
const uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Each test starts with a session in room mode that counts as signed on, while peer plays the
// server's side of the cipher. Tests touch the session only inside room.call.
class receive_test : public ::testing::Test {
 protected:
  void SetUp() override {
    // A port nothing listens on: connections the session opens fail quietly.
    room.make_session("127.0.0.1", 1);
    // Mode and stage are set by hand, so no sign-on exchange has to run first. Tests about sign-on
    // set them again.
    room.call([&] {
      room.session->use_key(kKey);
      room.session->mode = central_server_session::mode_room;
      room.session->stage = central_server_session::stage_authorized;
    });
    peer.set_key(kKey);
  }

  // Starts at receive_frame, so neither the input buffer nor the connection id check takes part.
  void feed(uint8_t channel, uint16_t family, uint16_t subtype, const std::string& body) {
    room.call([&] { room.session->receive_frame(channel, make_snac(family, subtype, body)); });
  }
  void feed_sealed(uint16_t family, uint16_t subtype, const std::string& plain) {
    std::string sealed;
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // without the frame.
    ASSERT_EQ(peer.seal(plain, sealed), sealed_cipher::seal_result::sealed);
    feed(2, family, subtype, sealed);
  }
  // A marker message after the input under test: when it has arrived, everything before it has.
  void settle() {
    // Needed before checking that a message is absent, because a count of 0 could otherwise just
    // mean it has not come yet. The marker stays among the messages, so a test that settles
    // repeatedly has to clear them in between.
    binary_stream t;
    t.write_u32_le(0);
    t.write_string16("marker");
    feed(2, 4, 1, t.bytes);
    ASSERT_TRUE(room.wait_message(central_message::server_text));
  }
  int count(uint32_t id) {
    int n = 0;
    for (const auto& m : room.messages()) n += m.id == id;
    return n;
  }

  room_stub room;
  sealed_cipher peer;
};

// One result with code 5 is followed by two equal revisions: the first must carry "5", the second
// an empty text.
TEST_F(receive_test, oplist_result_code_travels_with_the_next_revision_only) {
  binary_stream r;
  r.write_u16_le(1);
  r.write_u32_le(5);
  r.write_string16("nick");
  r.write_u32_le(2);
  feed(2, 3, 9, r.bytes);
  binary_stream rev;
  rev.write_u32_le(7);
  feed(2, 3, 23, rev.bytes);
  feed(2, 3, 23, rev.bytes);
  packet m;
  ASSERT_TRUE(room.wait_message(central_message::oplist_received, &m));
  EXPECT_EQ(m.get_field(0).get_u32(), 7u);
  EXPECT_EQ(m.get_field(1).get_string(), "5");
  // The index counts from 0, so this waits for the second revision message.
  ASSERT_TRUE(room.wait_nth_message(central_message::oplist_received, 1, &m));
  EXPECT_EQ(m.get_field(1).get_string(), "");
}

TEST_F(receive_test, versioned_snacs_with_another_version_are_ignored) {
  binary_stream profile;
  // on_profile takes version 2 only, and the version is checked before anything else is read, so
  // the body can end here.
  profile.write_u16_le(1);
  feed(2, 2, 4, profile.bytes);
  binary_stream records;
  // The version alone stops this one: with version 1, first 0, count 0 and total 0 would meet 0 +
  // 0 >= 0 and post the message at once.
  records.write_u16_le(2);
  records.write_u32_le(0);
  records.write_u32_le(0);
  records.write_u32_le(0);
  feed(2, 3, 7, records.bytes);
  settle();
  EXPECT_EQ(count(110), 0);
  EXPECT_EQ(count(117), 0);
}

TEST_F(receive_test, user_record_without_items_has_no_field_21) {
  binary_stream exact;
  exact.write_string16("bob");
  for (int i = 0; i < 3; ++i) exact.write_u32_le(0);
  exact.write_u8(0);
  exact.write_string16("");
  exact.write_u32_le(0);
  exact.write_u8(0);
  // These twelve numbers fill fields 8 to 19; the letter and the three version numbers come
  // straight after them.
  for (int i = 0; i < 12; ++i) exact.write_u32_le(0);
  exact.write_u8('X');
  exact.write_u16_le(1);
  exact.write_u16_le(2);
  exact.write_u16_le(3);
  exact.write_u32_le(0);
  // Keys 1 and 2 both enter the map with empty sets. Both are then skipped, the list index stays
  // 0, and field 21 is left out altogether.
  exact.write_u32_le(2);  // two entries, both without items
  exact.write_u32_le(1);
  exact.write_u32_le(0);
  exact.write_u32_le(2);
  exact.write_u32_le(0);
  feed(2, 6, 17, exact.bytes);
  packet m;
  ASSERT_TRUE(room.wait_message(central_message::user_check_result, &m));
  EXPECT_FALSE(m.has_field(21));
  EXPECT_EQ(m.get_field(80).get_string(), "X1.2.3");
}

TEST_F(receive_test, oplist_records_stop_at_the_cap_until_a_new_list_starts) {
  // One SNAC (3, 7) of `n` one-letter records starting at index `first`.
  auto chunk = [](uint32_t first, uint32_t n) {
    binary_stream one;
    one.write_u32_le(0);
    one.write_string16("n");
    one.write_u32_le(1);
    binary_stream records;
    records.write_u16_le(1);
    records.write_u32_le(first);
    records.write_u32_le(n);
    // A total this large is never reached by first + count, so no message is posted and the test
    // looks at the buffer itself.
    records.write_u32_le(0xFFFFFFFF);
    for (uint32_t i = 0; i < n; ++i) records.write_string16(one.bytes);
    return records.bytes;
  };
  const size_t record_bytes = 6;  // length byte, "n", u32 role
  const uint32_t per_chunk = 4000;
  // A peer that never sends a first index of 0: the list would only ever grow.
  uint32_t sent = 0;
  // Runs at least two chunks past the cap. The first chunk starts at index 1, yet the counter
  // begins at 0 because the buffer is empty.
  while (sent < central_server_session::max_oplist_records + 2 * per_chunk) {
    feed(2, 3, 7, chunk(1, per_chunk));
    sent += per_chunk;
  }
  size_t held = 0;
  room.call([&] { held = room.session->oplist_records.size(); });
  // Exact equality shows that records are taken right up to the cap, also when it falls in the
  // middle of a chunk.
  EXPECT_EQ(held, central_server_session::max_oplist_records * record_bytes);

  // A new list starts afresh and is taken whole.
  feed(2, 3, 7, chunk(0, 3));
  // Joins the three records before it, as its first index is not 0: 4003 records of 6 bytes make
  // 24018. Had the counter not restarted with the new list, these would still be refused.
  feed(2, 3, 7, chunk(3, per_chunk));
  room.call([&] { held = room.session->oplist_records.size(); });
  EXPECT_EQ(held, (3 + per_chunk) * record_bytes);
}

TEST_F(receive_test, counts_from_the_wire_are_bounded_by_the_data) {
  binary_stream records;
  records.write_u16_le(1);
  records.write_u32_le(0);
  // Announces the largest count there is with a single record behind it; the loop must end with
  // the data and keep just that record.
  records.write_u32_le(0xFFFFFFFF);
  records.write_u32_le(0xFFFFFFFF);
  binary_stream one;
  one.write_u32_le(0);
  one.write_string16("a");
  one.write_u32_le(3);
  records.write_string16(one.bytes);
  feed(2, 3, 7, records.bytes);
  std::string collected;
  room.call([&] { collected = room.session->oplist_records; });
  // The explicit length keeps the zero bytes of the role, which would otherwise end the text. The
  // literal is split because "\x01a" would be read as one hexadecimal escape.
  EXPECT_EQ(collected, std::string("\x01"
                                   "a"
                                   "\x03\0\0\0",
                                   6));

  binary_stream set;
  set.write_string16("s");
  set.write_u8(1);
  set.write_u32_le(0);
  // Only one item follows this count, so the inner packet must have a single field.
  set.write_u32_le(0xFFFFFFFF);
  set.write_u32_le(42);
  feed(2, 18, 4, set.bytes);
  packet m;
  ASSERT_TRUE(room.wait_message(central_message::sticker_sets, &m));
  packet items;
  items.parse(m.get_field(2).get_string());
  EXPECT_EQ(items.fields.size(), 1u);

  binary_stream user;
  user.write_string16("u");
  // The zeros fill the fixed fields. The entry count behind them is huge with fewer than eight
  // bytes left, so no entry is built and the message is still posted.
  for (int i = 0; i < 80; ++i) user.write_u8(0);
  user.write_u32_le(0xFFFFFFFF);
  feed(2, 6, 17, user.bytes);
  ASSERT_TRUE(room.wait_message(central_message::user_check_result));
}

TEST_F(receive_test, sealed_frame_must_hold_exactly_one_frame) {
  // The same inner SNAC serves all three attempts, so the two bad frames differ from the good one
  // only in their length.
  std::string inner_snac = make_snac(6, 8, std::string("\x09\0\0\0", 4));
  std::string good = make_frame(2, 1, inner_snac);
  std::string short_frame = good.substr(0, good.size() - 1);  // announces n bytes, carries n-1
  std::string long_frame = good + "x";
  feed_sealed(6, 121, short_frame);
  feed_sealed(6, 121, long_frame);
  settle();
  EXPECT_EQ(count(200), 0);
  // Sent last on purpose: it also shows that the refused frames left the cipher able to open the
  // next one.
  feed_sealed(6, 121, good);
  packet m;
  ASSERT_TRUE(room.wait_message(central_message::value_with_text, &m));
  EXPECT_EQ(m.get_field(0).get_u32(), 9u);
}

TEST_F(receive_test, nested_sealed_frame_is_dropped) {
  std::string innermost = make_frame(2, 1, make_snac(6, 8, std::string("\x09\0\0\0", 4)));
  // Built from the inside out. The outer frame is opened at depth 0 and leads to the middle one at
  // depth 1, where on_sealed_frame returns before unsealing.
  std::string sealed_inner;
  ASSERT_EQ(peer.seal(innermost, sealed_inner), sealed_cipher::seal_result::sealed);
  std::string middle = make_frame(2, 2, make_snac(6, 121, sealed_inner));
  feed_sealed(6, 121, middle);
  settle();
  EXPECT_EQ(count(200), 0);
}

TEST_F(receive_test, authorizer_answers) {
  struct {
    const char* name;
    uint16_t ok;
    const char* address;  // nullptr: TLV 2 absent
    bool cookie;
    uint16_t reason;
    int32_t stage;
    // Matches the reason in the answer except for the address without a port: that answer carries
    // 9, yet 0 is posted.
    uint32_t posted_reason;  // for 105
  } cases[] = {
      {"address and port", 1, "127.0.0.1:5190", true, 0, central_server_session::stage_bos, 0},
      {"address without port", 1, "127.0.0.1", true, 9, central_server_session::stage_auth_done, 0},
      {"refused", 0, "127.0.0.1:5190", true, 24, central_server_session::stage_auth_done, 24},
      {"no cookie", 1, "127.0.0.1:5190", false, 3, central_server_session::stage_auth_done, 3},
      {"no address", 1, nullptr, true, 4, central_server_session::stage_auth_done, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the marker or the failure message of the case before would satisfy the waits
    // below.
    room.clear_messages();
    room.call([&] { room.session->stage = central_server_session::stage_login_sent; });
    binary_stream tlvs;
    binary_stream v;
    v.write_u16_le(c.ok);
    write_tlv(tlvs, 1, v.bytes);
    if (c.address) write_tlv(tlvs, 2, c.address);
    if (c.cookie) write_tlv(tlvs, 3, "cookie");
    binary_stream r;
    // The reason is written in every case, also in the accepted one, where it must not lead to a
    // failure message.
    r.write_u16_le(c.reason);
    write_tlv(tlvs, 16, r.bytes);
    // Here the body of (33, 34) itself is sealed; this is not a (6, 121) frame with another frame
    // inside.
    feed_sealed(33, 34, tlvs.bytes);
    settle();
    EXPECT_EQ(room.stage(), c.stage);
    if (c.stage == central_server_session::stage_bos) {
      std::string host;
      uint16_t port = 0;
      room.call([&] {
        host = room.session->bos_host();
        port = room.session->bos_port();
      });
      EXPECT_EQ(host, "127.0.0.1");
      EXPECT_EQ(port, 5190);
      EXPECT_EQ(count(105), 0);
    } else {
      packet m;
      ASSERT_TRUE(room.wait_message(central_message::authorization_failed, &m));
      EXPECT_EQ(m.get_field(0).get_u32(), c.posted_reason);
    }
  }
}

TEST_F(receive_test, unopenable_user_signon_answer_counts_as_refused) {
  // The fixture starts in room mode, while this answer belongs to a user's sign-on.
  room.call([&] { room.session->mode = central_server_session::mode_user; });
  // This body was not made by peer.seal. It must still end in a posted 2 and the refused stage
  // instead of silence. The explicit length keeps the zero bytes of the header.
  feed(2, 34, 1, std::string("\x05\0\x0f\0", 4) + std::string(15, 'x'));
  packet m;
  ASSERT_TRUE(room.wait_message(central_message::user_refused, &m));
  EXPECT_EQ(m.get_field(0).get_u32(), 2u);
  EXPECT_EQ(room.stage(), central_server_session::stage_user_refused);
}

TEST_F(receive_test, login_channel_steps_depend_on_the_stage) {
  // A 5-byte payload in stage 4 is ignored; a 4-byte one is the greeting.
  room.call([&] {
    room.session->stage = central_server_session::stage_bos;
    room.session->receive_frame(1, std::string(5, '\0'));
  });
  EXPECT_EQ(room.stage(), central_server_session::stage_bos);
  // One byte fewer than before is the only difference, so the payload's length decides whether the
  // stage moves.
  room.call([&] { room.session->receive_frame(1, std::string(4, '\0')); });
  EXPECT_EQ(room.stage(), central_server_session::stage_bos_login_sent);
  // A key offer outside stage 1 is ignored (stage 0 before the connection, stage 2 after the login).
  for (int32_t stage : {central_server_session::stage_connecting, central_server_session::stage_login_sent}) {
    room.call([&] {
      room.session->stage = stage;
      room.session->receive_frame(1, std::string(20, '\x01'));
    });
    EXPECT_EQ(room.stage(), stage);
  }
}

TEST_F(receive_test, other_channels_and_unknown_snacs_are_ignored) {
  // (6, 8) would post on channel 2. Channel 3 has no case in on_frame, and channel 8 accepts only
  // (3, 4).
  feed(3, 6, 8, std::string("\x09\0\0\0", 4));
  feed(8, 6, 8, std::string("\x09\0\0\0", 4));
  feed(2, 6, 99, "");
  feed(2, 99, 1, "");
  // Three bytes are too short for a family and a subtype of two bytes each.
  room.call([&] { room.session->receive_frame(2, "abc"); });
  settle();
  // The one message is the marker from settle.
  EXPECT_EQ(room.messages().size(), 1u);
}

}  // namespace

}  // namespace pls
