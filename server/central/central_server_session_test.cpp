#include "server/central/central_server_session.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "server/central/binary_stream.h"
#include "server/central/room_stub_testutil.h"
#include "tools/central_standin/central_standin.h"

namespace pls {

namespace {

// Builds a byte string from integers, so zero bytes can sit in the middle, which a plain string
// literal converted to std::string would lose. Each value is narrowed to one char: keep them
// within 0 to 255.
std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int v : bytes) s.push_back(static_cast<char>(v));
  return s;
}

// Used for fields that themselves hold a serialized packet. The outcome of the parse is not looked
// at here, so bad bytes show up in the field checks that follow.
packet parse(const std::string& bytes) {
  packet p;
  p.parse(bytes);
  return p;
}

class session_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin.start());
    room.make_session("127.0.0.1", standin.auth_port());
  }

  // Brings the session to the authorized stage, then empties both records so that later waits and
  // counts see just what the test itself causes. An ASSERT in a helper returns from the helper
  // alone, not from the calling test.
  void sign_on() {
    ASSERT_TRUE(room.start_room("testroom", "secret"));
    ASSERT_TRUE(room.wait_message(central_message::authorized));
    ASSERT_EQ(room.stage(), central_server_session::stage_authorized);
    standin.clear_requests();
    room.clear_messages();
  }

  // Runs on_request inside room.call and hands back its result. The tests expect 1 for a request
  // the session knows, even when it sends nothing for it, and 0 for an unknown one. The start
  // value -1 matches neither, so a call that never ran cannot pass.
  int request(const packet& p) {
    int r = -1;
    room.call([&] { r = room.session->on_request(p); });
    return r;
  }

  // Declared before the room, so it is destroyed after it: the session goes away while its server
  // still exists.
  central_standin standin;
  room_stub room;
};

// The room undoes an addition answered with code 0, so the stand-in gives 0 only for a nick it knows
// no user of.
TEST_F(session_test, an_addition_of_an_unknown_nick_comes_back_with_code_0) {
  central_standin_script script;
  script.refused_nicks.insert("mallory");
  central_standin picky(script);
  ASSERT_TRUE(picky.start());
  room_stub other;
  other.make_session("127.0.0.1", picky.auth_port());
  ASSERT_TRUE(other.start_room("testroom", "secret"));
  ASSERT_TRUE(other.wait_message(central_message::authorized));
  other.clear_messages();
  packet add(central_request::oplist_set);
  add.add(0, std::string("Mallory"));
  add.add(1, uint32_t{2});
  int r = -1;
  other.call([&] { r = other.session->on_request(add); });
  ASSERT_EQ(r, 1);
  packet m;
  ASSERT_TRUE(other.wait_message(central_message::oplist_received, &m));
  // The result code travels as text, so it is compared with the string "0" and not with a number.
  EXPECT_EQ(m.get_field(1).get_string(), "0");
}

TEST_F(session_test, signs_on_and_sends_the_login_tlvs_in_order) {
  ASSERT_TRUE(room.start_room("testroom", "secret"));
  packet auth;
  ASSERT_TRUE(room.wait_message(central_message::authorized, &auth));
  EXPECT_EQ(room.stage(), central_server_session::stage_authorized);
  // The tlvs list gives the order in which the fields were sent, which is not numeric throughout:
  // 48 comes before 35. Reordering the login fields breaks this line even if their contents stay
  // the same.
  EXPECT_TRUE(standin.wait_for_log(
      "login room=testroom tlvs=1,2,3,5,6,7,8,9,32,34,48,35 client=Pelorin RoomServer lang=en country=us "
      "version=5.0.341 kind=s record=testroom/5.0.341 server_id=0102030405060708090A0B0C0D0E0F10 port=6010"));
  EXPECT_TRUE(standin.wait_for_log("login check order ok credentials ok"));
  EXPECT_TRUE(standin.wait_for_log("bos login cookie ok"));
  EXPECT_EQ(auth.get_field(0).get_u32(), 500u);
  EXPECT_EQ(auth.get_field(1).get_string(), "owner1 owner2");
  // Fields 2 to 5 must hold 11, 12, 13 and 14 in that order, so a swap between neighbours shows.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(auth.get_field(2 + i).get_u32(), 11u + i);
  EXPECT_EQ(auth.get_field(6).get_u32(), 0xC0FFEEu);
  uint32_t sid = 0;
  room.call([&] { sid = room.session->session_id(); });
  EXPECT_EQ(sid, 0x5E55u);
}

// The frame counter runs on when the session moves from the sign-on server to the session host:
// the host login is frame 3, not a new frame 1.
TEST_F(session_test, key_reply_and_login_leave_as_frames_one_and_two) {
  ASSERT_TRUE(room.start_room("testroom", "secret"));
  ASSERT_TRUE(room.wait_message(central_message::authorized));
  EXPECT_TRUE(standin.wait_for_log("login frame seq=1 command=776"));
  EXPECT_TRUE(standin.wait_for_log("login frame seq=2 command=6"));
  EXPECT_TRUE(standin.wait_for_log("login frame seq=3 command=5"));
  // Key reply 1, login 2, session host login 3: the next frame built is 4.
  uint16_t next = 0;
  room.call([&] { next = room.session->next_sequence(); });
  EXPECT_EQ(next, 4);
}

// A request made before the session id is known is accepted and held as a complete frame. The
// arrival of the id releases what is held, wrapped in a sealed envelope.
TEST_F(session_test, request_before_the_session_id_goes_in_the_first_envelope) {
  standin.set_silent_stage(5);  // hold the session host before it gives the session id
  ASSERT_TRUE(room.start_room("testroom", "secret"));
  ASSERT_TRUE(standin.wait_for_log("silent in stage 5"));
  packet port(central_request::port_change);
  // 6005 is 0x1775, which goes out low byte first as the 75 17 expected below.
  port.add(0, uint16_t{6005});
  EXPECT_EQ(request(port), 1);
  size_t pending = 0;
  room.call([&] { pending = room.session->pending_bytes(); });
  // 11 02 (sequence) 00 0C, then SNAC (4,5) with 75 17.
  EXPECT_EQ(pending, 18u);
  // Let the session host answer now: a second login attempt is not needed, push the id by hand.
  standin.set_silent_stage(-1);
  binary_stream id;
  id.write_u32_le(0x5E55);
  // The stand-in pushes only to authorized sessions, so feed the id through the wire directly.
  room.call([&] {
    // The SNAC header is ten bytes: family 6 and subtype 18, both high byte first, then six zero
    // bytes. The session id after it is low byte first, so 0x5E55 becomes 55 5E 00 00.
    std::string snac = b({0, 6, 0, 18, 0, 0, 0, 0, 0, 0}) + id.bytes;
    // The frame header is 11, the channel, a two-byte sequence number and a two-byte length. The
    // high length byte is fixed at 0, so this form works for a SNAC of up to 255 bytes; here it is
    // 10 + 4 = 14.
    std::string frame = b({0x11, 2, 0, 1, 0, static_cast<int>(snac.size())}) + snac;
    room.session->on_bytes(frame, room.session->current_connection());
  });
  standin_request r;
  ASSERT_TRUE(standin.wait_for_request(4, 5, &r));
  EXPECT_TRUE(r.sealed);
  EXPECT_EQ(r.body, b({0x75, 0x17}));
  // 24149 is 0x5E55 in decimal. The 18 bytes are the whole held frame: 6 of frame header, 10 of
  // SNAC header and 2 of body.
  EXPECT_TRUE(standin.wait_for_log("envelope session=24149 bytes=18"));
  room.call([&] { pending = room.session->pending_bytes(); });
  EXPECT_EQ(pending, 0u);
}

// Checks that a queue too big for one envelope is spread over several without losing, cutting or
// reordering a request.
TEST_F(session_test, queue_larger_than_one_envelope_goes_in_several) {
  standin.set_silent_stage(5);
  ASSERT_TRUE(room.start_room("testroom", "secret"));
  ASSERT_TRUE(standin.wait_for_log("silent in stage 5"));
  // Three records of 30000 bytes: more than one envelope's 16-bit length can carry.
  for (char c : {'a', 'b', 'c'}) {
    packet p(central_request::member_present);
    p.add(0, std::string(30000, c));
    EXPECT_EQ(request(p), 1);
  }
  // One text too long for its 16-bit length is refused whole, never cut.
  packet too_long(central_request::member_present);
  // 70000 is above 65535, the largest value a 16-bit length can hold. The request still returns 1,
  // so the refusal shows in the byte count below and not in the result.
  too_long.add(0, std::string(70000, 'z'));
  EXPECT_EQ(request(too_long), 1);
  size_t pending = 0;
  room.call([&] { pending = room.session->pending_bytes(); });
  // Each held frame is 6 + 10 + 2 + 30000 = 30018 bytes: frame header, SNAC header, text length
  // and text. Three make 90054, and anything left behind by the 70000-byte text would raise the
  // total.
  EXPECT_EQ(pending, 3u * (6 + 10 + 2 + 30000));
  room.call([&] {
    std::string snac = b({0, 6, 0, 18, 0, 0, 0, 0, 0, 0, 0x55, 0x5E, 0, 0});
    room.session->on_bytes(b({0x11, 2, 0, 1, 0, static_cast<int>(snac.size())}) + snac,
                           room.session->current_connection());
  });
  // All three arrive, in order, whole.
  ASSERT_TRUE(standin.wait_for_requests(3));
  auto got = standin.requests();
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The body is the two-byte length followed by 30000 letters, so index 2 is the first letter
    // and tells which request this is.
    EXPECT_EQ(got[i].body.size(), 30002u);
    EXPECT_EQ(got[i].body[2], "abc"[i]);
  }
  int envelopes = 0;
  // rfind with position 0 matches at the start of the line alone, and the comparison adds 1 for
  // each such line.
  for (const auto& line : standin.log()) envelopes += line.rfind("envelope session=", 0) == 0;
  // Two frames come to 60036 bytes and fit under 65535, while all three come to 90054 and do not.
  // Two envelopes are therefore enough, and one request per envelope would be a failure too.
  EXPECT_EQ(envelopes, 2);
}

// A peer that never offered a key yet hands out a session id gets no envelope: one that cannot be
// sealed would carry the requests in the clear. The connection closes instead, as after a failed key
// agreement, and what waited is dropped.
TEST_F(session_test, an_envelope_that_cannot_be_sealed_ends_the_connection) {
  standin.set_silent_stage(1);  // connected, no key offer
  ASSERT_TRUE(room.start_room("testroom", "secret"));
  ASSERT_TRUE(standin.wait_for_log("silent in stage 1"));
  // The stand-in hears of the connection before the room's work thread does: the session id below is
  // read only once the room knows it is connected.
  ASSERT_TRUE(wait_until(
      [&] {
        int32_t stage = central_server_session::stage_connecting;
        // The stage is read inside room.call, like the other session state in this test, so the
        // read does not race with the session's own work.
        room.call([&] { stage = room.session->stage; });
        return stage == central_server_session::stage_wait_key;
      },
      5000));
  packet present(central_request::member_present);
  present.add(0, std::string("alice"));
  // The request is accepted although no key exists yet, because at this point it is just held. The
  // session id pushed next is what makes the session try to send it.
  EXPECT_EQ(request(present), 1);
  room.call([&] {
    std::string snac = b({0, 6, 0, 18, 0, 0, 0, 0, 0, 0, 0x55, 0x5E, 0, 0});
    room.session->on_bytes(b({0x11, 2, 0, 1, 0, static_cast<int>(snac.size())}) + snac,
                           room.session->current_connection());
  });
  EXPECT_TRUE(standin.wait_for_log("peer closed auth in stage 1"));
  EXPECT_TRUE(room.wait_events(EV_CONNECTION_CLOSED, 1));
  // A wait of 0 looks at what the log already holds. That is conclusive here because the close has
  // been seen on both sides first.
  EXPECT_FALSE(standin.wait_for_log("envelope", 0)) << "an envelope left unsealed";
  EXPECT_TRUE(standin.requests().empty());
  // Starts at 1 so that a call that never ran cannot pass for an emptied queue.
  size_t pending = 1;
  room.call([&] { pending = room.session->pending_bytes(); });
  EXPECT_EQ(pending, 0u);
}

TEST_F(session_test, signs_on_through_a_host_name) {
  room.make_session("localhost", standin.auth_port());
  ASSERT_TRUE(room.start_room("testroom", "secret"));
  ASSERT_TRUE(room.wait_message(central_message::authorized));
}

// Unlike the other requests, a keep-alive is not held back until the session id is known. It goes
// out at once and unsealed.
TEST_F(session_test, keepalive_before_the_session_id_goes_out_raw) {
  standin.set_silent_stage(5);
  ASSERT_TRUE(room.start_room("testroom", "secret"));
  ASSERT_TRUE(standin.wait_for_log("silent in stage 5"));
  // Must be set before the request is sent: an answer would set keepalive_sent_at back to 0 and
  // the last check could then fail.
  standin.set_silent_stage(6);  // the raw keep-alive is recorded but not answered
  EXPECT_EQ(request(packet(central_request::keepalive)), 1);
  standin_request r;
  ASSERT_TRUE(standin.wait_for_request(6, 9, &r));
  EXPECT_FALSE(r.sealed);
  uint32_t sent_at = 0;
  room.call([&] { sent_at = room.session->keepalive_sent_at; });
  EXPECT_NE(sent_at, 0u);
}

TEST_F(session_test, unknown_request_and_empty_texts_send_nothing) {
  sign_on();
  // 110 is no request the session knows, so it returns 0. The three after it are known and return
  // 1, yet have no text to send.
  EXPECT_EQ(request(packet(110)), 0);
  packet empty(central_request::member_present);
  empty.add(0, std::string());
  EXPECT_EQ(request(empty), 1);
  packet nul(central_request::member_left);
  // The length 4 keeps the leading zero byte and the letters after it in the string. The session
  // cuts the text at the first zero byte, which leaves it empty.
  nul.add(0, std::string("\0abc", 4));
  EXPECT_EQ(request(nul), 1);
  packet nick(central_request::cookie_check);
  nick.add(0, std::string());
  EXPECT_EQ(request(nick), 1);
  // A marker request that is answered shows nothing else went out before it.
  EXPECT_EQ(request(packet(central_request::profile)), 1);
  ASSERT_TRUE(standin.wait_for_request(2, 3));
  EXPECT_EQ(standin.requests().size(), 1u);
}

// Each request of the table: the bytes the stand-in receives and the message the answer becomes.
// One row per request of the room's client: how it is handed to the session, the SNAC that reaches the
// Central Server with its body, and the answer that comes back as a message. The rows run in order on
// one signed-on session (the stand-in's op list revision counts on).
struct request_row {
  const char* name;
  std::function<void()> send;
  uint16_t family;
  uint16_t subtype;
  // May be empty, as in the op list removal row, and the loop tests for that.
  std::function<void(const standin_request&)> check_request;
  // Called without a test, and an empty std::function throws when called, so a row without an
  // answer has to give the lambda that does nothing.
  std::function<void()> check_answer;
};

TEST_F(session_test, every_request_gets_its_answer_as_the_named_message) {
  sign_on();
  // The ASSERT leaves just this lambda. The loop at the end looks for a fatal failure itself
  // before it goes on to the next row.
  auto send = [this](const packet& p) { ASSERT_EQ(request(p), 1) << p.id; };
  auto body_is = [](std::string expected) {
    // Captures the text by value, because the parameter is gone by the time the row runs its
    // check.
    return [expected](const standin_request& r) { EXPECT_EQ(r.body, expected); };
  };
  auto nothing = [] {};
  // Shared by the rows through capture by reference: each wait overwrites it, so a row has to
  // fetch its own message before reading fields.
  packet m;

  packet check(central_request::cookie_check);
  check.add(0, std::string("bob"));
  check.add(1, uint32_t{77});
  check.add(2, uint32_t{1});
  check.add(3, uint32_t{1});
  check.add(4, uint32_t{0x0100007F});
  check.add(5, uint8_t{2});
  for (int i = 6; i <= 9; ++i) check.add(i, static_cast<uint32_t>(0xA0 + i));
  packet revision(central_request::oplist_revision);
  revision.add(0, uint32_t{3});
  packet add(central_request::oplist_set);
  add.add(0, std::string("Carol"));
  add.add(1, uint32_t{2});
  packet del(central_request::oplist_remove);
  del.add(0, std::string("Carol"));
  del.add(1, uint32_t{2});
  packet port(central_request::port_change);
  port.add(0, uint16_t{6005});
  packet gift(central_request::gift_image);
  gift.add(0, uint32_t{0xABCD});
  gift.add(1, std::string("png"));
  packet present(central_request::member_present);
  // The 8 counts "rec", the zero byte and "tail". Without it the string would end at the zero byte
  // and the cut made by the session would go untested.
  present.add(0, std::string("rec\0tail", 8));
  packet left(central_request::member_left);
  left.add(0, std::string("rec"));
  packet info(106);
  info.add(0, std::string("testroom"));
  // Fields 1 and 3 are filled on purpose, to show that their texts stay off the wire: the expected
  // body has a zero length, 0 0, where "dropped" and "mail" would be.
  info.add(1, std::string("dropped"));
  info.add(2, std::string("x"));
  info.add(3, std::string("mail"));
  info.add(4, std::string("hp"));
  info.add(5, std::string("cm"));
  info.add(6, uint32_t{5});
  info.add(7, std::string("de"));

  const request_row rows[] = {
      {"profile_comes_back_as_the_server_profile", [&] { send(packet(central_request::profile)); }, 2, 3,
       body_is(b({2, 0})),
       [&] {
         ASSERT_TRUE(room.wait_message(central_message::server_profile, &m));
         // Field 0 of the message is a whole serialized packet, so the profile has to be parsed
         // out of it before its own fields can be read.
         packet profile = parse(m.get_field(0).get_string());
         EXPECT_EQ(profile.id, 110u);
         EXPECT_EQ(profile.get_field(0).get_string(), "testroom");
         EXPECT_FALSE(profile.has_field(1));
         EXPECT_EQ(profile.get_field(2).get_string(), "t2");
         EXPECT_EQ(profile.get_field(3).get_string(), "admin@example.org");
         EXPECT_EQ(profile.get_field(4).get_string(), "http://example.org/");
         EXPECT_EQ(profile.get_field(5).get_string(), "a comment");
         EXPECT_EQ(profile.get_field(6).get_u32(), 0x15u);
         EXPECT_EQ(profile.get_field(7).get_string(), "de");
         EXPECT_EQ(m.get_field(1).get_u32(), 0xC0FFEEu);
       }},
      {"cookie_check_comes_back_as_the_user_check_result", [&] { send(check); }, 6, 17,
       [](const standin_request& r) {
         binary_stream body(r.body);
         EXPECT_EQ(body.read_string16(), "bob");
         EXPECT_EQ(body.read_u32_le(), 1u);   // kind
         EXPECT_EQ(body.read_u32_le(), 77u);  // cid low
         EXPECT_EQ(body.read_u32_le(), 1u);   // cid high
         // The wire order is not the field order: field 5, the single byte 2, goes out ahead of
         // field 4, the value 0x0100007F.
         EXPECT_EQ(body.read_u8(), 2);
         EXPECT_EQ(body.read_u32_le(), 0x0100007Fu);
         for (int i = 6; i <= 9; ++i) EXPECT_EQ(body.read_u32_le(), static_cast<uint32_t>(0xA0 + i));
         // Nothing may follow the last value, so an extra field at the end of the request fails
         // here.
         EXPECT_EQ(body.available(), 0u);
       },
       [&] {
         ASSERT_TRUE(room.wait_message(central_message::user_check_result, &m));
         EXPECT_EQ(m.get_field(0).get_string(), "bob");
         EXPECT_EQ(m.get_field(1).get_u32(), 101u);
         EXPECT_EQ(m.get_field(2).get_u32(), 77u);
         EXPECT_EQ(m.get_field(3).get_u32(), 1u);
         EXPECT_EQ(m.get_field(4).get_u8(), 1);
         EXPECT_EQ(m.get_field(5).get_string(), "US");
         EXPECT_EQ(m.get_field(6).get_u32(), 106u);
         EXPECT_EQ(m.get_field(7).get_u8(), 7);
         // Fields 8 to 19 each hold 100 plus their own index, 108 up to 119, so a shift by one
         // field cannot go unnoticed.
         for (int i = 8; i <= 19; ++i) EXPECT_EQ(m.get_field(i).get_u32(), 100u + i) << i;
         EXPECT_EQ(m.get_field(20).get_u32(), 120u);
         EXPECT_EQ(m.get_field(80).get_string(), "W10.2.345");
         // Two levels of nesting: field 21 is a packet whose fields are the entries, and each
         // entry is again a packet with numbered fields.
         packet list = parse(m.get_field(21).get_string());
         ASSERT_EQ(list.fields.size(), 2u);
         packet e0 = parse(list.get_field(0).get_string());
         packet e1 = parse(list.get_field(1).get_string());
         EXPECT_EQ(e0.get_field(0).get_u32(), 2u);
         EXPECT_EQ(e0.get_field(1).get_u32(), 1u);
         EXPECT_EQ(e0.get_field(2).get_u32(), 3u);
         EXPECT_EQ(e0.fields.size(), 3u);
         EXPECT_EQ(e1.get_field(0).get_u32(), 9u);
         EXPECT_EQ(e1.get_field(1).get_u32(), 1u);
         EXPECT_EQ(e1.get_field(2).get_u32(), 5u);
       }},
      // Answered by the op list in two parts (3,7), then the revision (3,23).
      {"oplist_revision_comes_back_as_records_then_the_revision", [&] { send(revision); }, 3, 22,
       body_is(b({3, 0, 0, 0})),
       [&] {
         ASSERT_TRUE(room.wait_message(central_message::oplist_received, &m));
         EXPECT_EQ(m.get_field(0).get_u32(), 7u);
         // No result code is present, as this answers a revision request and not an addition or a
         // removal.
         EXPECT_FALSE(m.has_field(1));
         ASSERT_TRUE(room.wait_message(central_message::oplist_records));
         std::string records;
         // The record bytes are read from the session and not from the message, which serves as
         // the signal that they are complete.
         room.call([&] { records = room.session->oplist_records; });
         // Each record is a one-byte length, the name and a four-byte number, low byte first: 3,
         // "Op1", 2 0 0 0. The records of both parts stand one after the other with nothing
         // between them.
         EXPECT_EQ(records, b({3}) + "Op1" + b({2, 0, 0, 0}) + b({7}) + "Friend2" + b({1, 0, 0, 0}) + b({6}) +
                                "Owner3" + b({4, 0, 0, 0}));
         int seen = 0;
         for (const auto& x : room.messages()) seen += x.id == central_message::oplist_records;
         EXPECT_EQ(seen, 1) << "the records message only after the last part";
         // Without this the next row's wait for oplist_received could be met by the message with
         // revision 7.
         room.clear_messages();
       }},
      {"oplist_set_comes_back_as_a_revision_with_the_result", [&] { send(add); }, 3, 1,
       body_is(b({1, 0, 5, 0}) + "Carol" + b({2, 0, 0, 0})),
       [&] {
         ASSERT_TRUE(room.wait_message(central_message::oplist_received, &m));
         EXPECT_EQ(m.get_field(0).get_u32(), 8u);
         EXPECT_EQ(m.get_field(1).get_string(), "1") << "a known user's addition is confirmed";
       }},
      {"oplist_remove_comes_back_as_a_revision_with_the_result", [&] { send(del); }, 3, 3, nullptr,
       [&] {
         // The index counts from 0. Message 0 is the addition's answer with revision 8, which is
         // still in the list, so the removal's answer is number 1.
         ASSERT_TRUE(room.wait_nth_message(central_message::oplist_received, 1, &m));
         EXPECT_EQ(m.get_field(0).get_u32(), 9u);
         EXPECT_EQ(m.get_field(1).get_string(), "1");
       }},
      {"keepalive_is_sealed_and_its_answer_clears_it", [&] { send(packet(central_request::keepalive)); }, 6, 9,
       [](const standin_request& r) { EXPECT_TRUE(r.sealed); },
       [&] { EXPECT_TRUE(room.wait_until([&] { return room.session->keepalive_sent_at == 0; })); }},
      {"port_change", [&] { send(port); }, 4, 5, body_is(b({0x75, 0x17})), nothing},
      {"gift_image_comes_back_as_the_image_and_a_chunk", [&] { send(gift); }, 8, 6,
       body_is(b({0xCD, 0xAB, 0, 0, 3, 0}) + "png"),
       [&] {
         // One request brings two messages, the image and then a chunk, both repeating the number
         // and the text that were sent.
         ASSERT_TRUE(room.wait_message(central_message::image, &m));
         EXPECT_EQ(m.get_field(0).get_u32(), 0xABCDu);
         EXPECT_EQ(m.get_field(1).get_string(), "png");
         EXPECT_EQ(m.get_field(2).get_u8(), 1);
         EXPECT_EQ(m.get_field(3).get_string(), "part-one");
         ASSERT_TRUE(room.wait_message(central_message::image_chunk, &m));
         EXPECT_EQ(m.get_field(0).get_u32(), 0xABCDu);
         EXPECT_EQ(m.get_field(1).get_string(), "png");
         EXPECT_EQ(m.get_field(2).get_u8(), 2);
         EXPECT_EQ(m.get_field(3).get_u8(), 3);
         EXPECT_EQ(m.get_field(4).get_u8(), 4);
         EXPECT_EQ(m.get_field(5).get_string(), "image-bytes");
       }},
      {"member_present_is_cut_at_its_first_zero_byte", [&] { send(present); }, 6, 5, body_is(b({3, 0}) + "rec"),
       nothing},
      {"member_left", [&] { send(left); }, 6, 6, body_is(b({3, 0}) + "rec"), nothing},
      {"room_info_sends_fields_one_and_three_empty",
       [&] { room.call([&] { room.session->send_room_info(info, 0x99); }); }, 2, 1,
       body_is(b({2, 0, 8, 0}) + "testroom" + b({0, 0, 1, 0}) + "x" + b({0, 0, 2, 0}) + "hp" + b({2, 0}) + "cm" +
               b({5, 0, 0, 0, 2, 0}) + "de" + b({0x99, 0, 0, 0})),
       [&] {
         ASSERT_TRUE(room.wait_message(central_message::profile_updated));
         // The next row waits for family 3, subtype 3, the same pair the op list removal used. The
         // old request has to go or it could be taken for the new one.
         standin.clear_requests();
       }},
      {"user_info_goes_on_channel_8_with_the_first_text_last",
       [&] { room.call([&] { room.session->send_user_info(3, "a", "bb", "ccc"); }); }, 3, 3,
       [&](const standin_request& r) {
         // The channel tells this request apart from the op list removal, which has the same
         // family and subtype.
         EXPECT_EQ(r.channel, 8);
         EXPECT_EQ(r.body, b({3, 0, 0, 0, 2, 0}) + "bb" + b({3, 0}) + "ccc" + b({1, 0}) + "a");
       },
       [&] {
         ASSERT_TRUE(room.wait_message(central_message::account_change_answer, &m));
         EXPECT_EQ(m.get_field(0).get_u32(), 0u);
       }},
      {"info_text", [&] { room.call([&] { room.session->send_info_text("hi"); }); }, 4, 1,
       body_is(b({1, 0, 0, 0, 2, 0}) + "hi"), nothing},
      {"room_value", [&] { room.call([&] { room.session->send_room_value(42); }); }, 6, 72, body_is(b({42, 0, 0, 0})),
       nothing},
  };
  for (const request_row& row : rows) {
    SCOPED_TRACE(row.name);
    row.send();
    standin_request r;
    ASSERT_TRUE(standin.wait_for_request(row.family, row.subtype, &r));
    if (row.check_request) row.check_request(r);
    row.check_answer();
    // A failed ASSERT inside a row's lambda ends that lambda and not this function. Going on would
    // add misleading failures, as later rows build on earlier ones.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// What the Central Server pushes on its own and the message each becomes.
TEST_F(session_test, pushed_snacs_become_their_messages) {
  sign_on();
  packet m;

  // The disconnect text reaches the room as a message, and the same session goes on to handle the
  // pushes that follow.
  standin.push_disconnect("another_user_login");
  ASSERT_TRUE(room.wait_message(central_message::disconnected, &m));
  EXPECT_EQ(m.get_field(0).get_string(), "another_user_login");

  standin.push_version(5, 1, 400);
  ASSERT_TRUE(room.wait_message(central_message::new_version, &m));
  // The first two numbers change places: pushed as 5, 1, 400, they arrive as field 0 = 1, field 1
  // = 5 and field 2 = 400.
  EXPECT_EQ(m.get_field(0).get_u8(), 1);
  EXPECT_EQ(m.get_field(1).get_u8(), 5);
  EXPECT_EQ(m.get_field(2).get_u32(), 400u);

  standin.push_profile(20);
  ASSERT_TRUE(room.wait_message(central_message::server_profile, &m));

  standin.push_oplist_revision(31);
  ASSERT_TRUE(room.wait_message(central_message::oplist_received, &m));
  EXPECT_EQ(m.get_field(0).get_u32(), 31u);

  {
    // The numbers are written as 1 to 15 in wire order, so the value found in a message field
    // tells which wire position it came from.
    binary_stream g;
    g.write_u32_le(1);  // r1
    g.write_u32_le(2);  // r2
    g.write_u8(3);      // r3
    g.write_u32_le(4);  // r4
    g.write_string16("s1");
    for (uint32_t i = 5; i <= 14; ++i) g.write_u32_le(i);
    g.write_string16("s2");
    g.write_string16("s3");
    g.write_string16("s4");
    g.write_u32_le(15);
    standin.push_snac(2, 8, 1, g.bytes);
    ASSERT_TRUE(room.wait_message(central_message::room_gift, &m));
    // Pairs of message field and expected number. {0, 3}, for example, says that field 0 carries
    // the third number, which is written as a single byte and read back as a 32-bit value.
    uint32_t expect_u32[][2] = {{0, 3}, {2, 6}, {3, 11}, {4, 12}, {5, 13}, {6, 14}, {9, 7}, {10, 15}, {11, 4}, {12, 2}};
    for (auto& e : expect_u32) EXPECT_EQ(m.get_field(e[0]).get_u32(), e[1]) << "field " << e[0];
    EXPECT_EQ(m.get_field(1).get_string(), "s1");
    EXPECT_EQ(m.get_field(7).get_string(), "s2");
    EXPECT_EQ(m.get_field(8).get_string(), "s3");
  }
  {
    binary_stream v;
    v.write_u32_le(9);
    v.write_u32_le(314);
    standin.push_snac(2, 8, 2, v.bytes);
    ASSERT_TRUE(room.wait_message(central_message::room_entry_ended, &m));
    // The message takes the second number pushed, 314, and not the 9 before it.
    EXPECT_EQ(m.get_field(0).get_u32(), 314u);
  }
  {
    binary_stream v;
    v.write_string16("t0");
    for (uint32_t i = 1; i <= 4; ++i) v.write_u32_le(i);
    v.write_string16("t5");
    for (uint32_t i = 6; i <= 8; ++i) v.write_u32_le(i);
    v.write_string16("t9");
    v.write_string16("t10");
    v.write_u32_le(11);
    v.write_u32_le(12);
    v.write_string16("t13");
    standin.push_snac(2, 8, 4, v.bytes);
    ASSERT_TRUE(room.wait_message(central_message::user_gift, &m));
    // Every value carries its own position, "t5" or 6 for instance, so these two loops check that
    // the fields keep the wire order.
    for (int i : {0, 5, 9, 10, 13}) EXPECT_EQ(m.get_field(i).get_string(), "t" + std::to_string(i));
    for (int i : {1, 2, 3, 4, 6, 7, 8, 11, 12}) EXPECT_EQ(m.get_field(i).get_u32(), static_cast<uint32_t>(i));
  }
  for (uint16_t subtype : {16, 17}) {
    binary_stream v;
    v.write_string16("who");
    v.write_u32_le(subtype);
    standin.push_snac(2, 8, subtype, v.bytes);
    // Subtype 16 becomes message 220 and 17 becomes 221. The subtype is also in the pushed body,
    // which ties the message to the right push.
    ASSERT_TRUE(room.wait_message(subtype == 16 ? 220 : 221, &m));
    EXPECT_EQ(m.get_field(0).get_string(), "who");
    EXPECT_EQ(m.get_field(1).get_u32(), subtype);
  }
  {
    binary_stream v;
    v.write_string16("set");
    v.write_u8(42);
    v.write_u32_le(77);
    // The count of the numbers that follow. It includes the repeated 9, so it is 4 although three
    // different items are sent.
    v.write_u32_le(4);
    for (uint32_t item : {9u, 3u, 9u, 1u}) v.write_u32_le(item);
    standin.push_snac(2, 18, 4, v.bytes);
    ASSERT_TRUE(room.wait_message(central_message::sticker_sets, &m));
    EXPECT_EQ(m.get_field(0).get_string(), "set");
    EXPECT_EQ(m.get_field(1).get_u32(), 77u);
    packet items = parse(m.get_field(2).get_string());
    EXPECT_EQ(items.id, 42u);
    // The items come back sorted and without repeats: 9, 3, 9, 1 becomes 1, 3, 9. The byte 42
    // pushed before them serves as the id of the packet that holds them.
    ASSERT_EQ(items.fields.size(), 3u);
    EXPECT_EQ(items.get_field(0).get_u32(), 1u);
    EXPECT_EQ(items.get_field(1).get_u32(), 3u);
    EXPECT_EQ(items.get_field(2).get_u32(), 9u);
  }
  {
    binary_stream v;
    v.write_u32_le(0);
    v.write_string16("news");
    standin.push_snac(2, 4, 1, v.bytes);
    ASSERT_TRUE(room.wait_message(central_message::server_text, &m));
    EXPECT_EQ(m.get_field(0).get_string(), "news");
  }
  {
    binary_stream v;
    v.write_u32_le(555);
    v.write_string16("ignored");
    standin.push_snac(2, 6, 8, v.bytes);
    ASSERT_TRUE(room.wait_message(central_message::value_with_text, &m));
    EXPECT_EQ(m.get_field(0).get_u32(), 555u);
  }
}

TEST_F(session_test, sealed_frame_is_opened_one_level_only) {
  sign_on();
  packet m;
  binary_stream version;
  version.write_u8(6);
  version.write_u8(2);
  version.write_u8(0);
  version.write_u16_le(77);
  // What is sealed is a complete SNAC, ten-byte header included (family 6, subtype 7), and once
  // opened it is handled like one that came in plain.
  std::string inner_snac = b({0, 6, 0, 7, 0, 0, 0, 0, 0, 0}) + version.bytes;
  standin.push_sealed_frame(2, inner_snac);
  ASSERT_TRUE(room.wait_message(central_message::new_version, &m));
  EXPECT_EQ(m.get_field(2).get_u32(), 77u);

  // A sealed frame holding a sealed frame: the inner one is dropped. A marker after it shows the
  // session went on.
  room.clear_messages();
  // Build the nested body by sealing with the session's own key through the stand-in: push a sealed
  // frame whose payload is SNAC (6,121) with an arbitrary body; the session drops it unopened.
  standin.push_sealed_frame(2, b({0, 6, 0, 0x79, 0, 0, 0, 0, 0, 0}) + b({0, 0, 0, 0}));
  binary_stream t;
  t.write_u32_le(0);
  t.write_string16("after");
  standin.push_snac(2, 4, 1, t.bytes);
  ASSERT_TRUE(room.wait_message(central_message::server_text));
  // Looked at after the marker message has arrived. Frames on one connection keep their order, so
  // the nested frame has been dealt with by then.
  for (const auto& x : room.messages()) EXPECT_NE(x.id, 113u);
}

TEST_F(session_test, wrong_password_gets_the_refusal_reason) {
  ASSERT_TRUE(room.start_room("testroom", "wrong"));
  packet m;
  ASSERT_TRUE(room.wait_message(central_message::authorization_failed, &m));
  EXPECT_EQ(m.get_field(0).get_u32(), 5u);
  // A refusal ends the exchange at the sign-on server: the session does not go on to the session
  // host.
  EXPECT_EQ(room.stage(), central_server_session::stage_auth_done);
}

TEST_F(session_test, server_address_request_is_answered) {
  packet signon(central_signon::room);
  signon.add(0, std::string("testroom"));
  signon.add(1, std::string("secret"));
  // Fields 2, 3 and 5 make up the version 5.0.341 seen in the sign-on log; field 4 is left out.
  // Field 6 names the room whose address is wanted.
  signon.add(2, uint8_t{5});
  signon.add(3, uint8_t{0});
  signon.add(5, uint16_t{341});
  signon.add(6, std::string("otherroom"));
  bool ok = false;
  room.call([&] { ok = room.session->start(signon, 0); });
  ASSERT_TRUE(ok);
  packet m;
  ASSERT_TRUE(room.wait_message(central_message::server_address, &m));
  EXPECT_EQ(m.get_field(0).get_string(), "192.0.2.7:6005");
  // The address is the whole result, so the session stops here without signing on to a session
  // host. The log shows kind=c, where an ordinary room sign-on shows kind=s.
  EXPECT_EQ(room.stage(), central_server_session::stage_auth_done);
  EXPECT_TRUE(standin.wait_for_log("kind=c"));
}

TEST_F(session_test, user_signon_accepts_and_refuses) {
  struct {
    const char* name;
    const char* password;
    int32_t stage;
    uint32_t message;
    // Compared for message 102 alone, where it is the refusal reason: 2 for a known name with a
    // wrong password, 1 for an unknown name.
    uint32_t field0;
  } cases[] = {
      {"alice", "wonder", central_server_session::stage_user_accepted, 101, 0},
      {"alice", "nope", central_server_session::stage_user_refused, 102, 2},
      {"nobody", "x", central_server_session::stage_user_refused, 102, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string("/") + c.password);
    // Each case gets a new session and an empty message list. Otherwise the refusal from the
    // second case could satisfy the wait in the third.
    room.make_session("127.0.0.1", standin.auth_port());
    room.clear_messages();
    packet signon(central_signon::user);
    signon.add(0, std::string(c.name));
    signon.add(1, std::string(c.password));
    for (int i = 2; i < 6; ++i) signon.add(i, "t" + std::to_string(i));
    signon.add(6, uint32_t{66});
    signon.add(7, std::string("t7"));
    bool ok = false;
    room.call([&] { ok = room.session->start(signon, 9); });
    ASSERT_TRUE(ok);
    packet m;
    ASSERT_TRUE(room.wait_message(c.message, &m));
    if (c.message == 102) {
      EXPECT_EQ(m.get_field(0).get_u32(), c.field0);
    }
    // This value follows an acceptance and a refusal alike. Waiting for it before reading the
    // stage also makes sure the session has got past its answer.
    ASSERT_TRUE(room.wait_message(central_message::value_with_text, &m));
    EXPECT_EQ(m.get_field(0).get_u32(), 4242u);
    EXPECT_EQ(room.stage(), c.stage);
  }
}

TEST_F(session_test, unknown_sign_on_packet_is_refused) {
  // Starts as true, so the test passes just when start has run and returned false.
  bool ok = true;
  room.call([&] { ok = room.session->start(packet(999), 0); });
  EXPECT_FALSE(ok);
}

// In both cases the session must turn the key offer down before it answers: it closes the
// connection in stage 1 and sends neither a key reply nor a login.
TEST(session_offer, short_prime_and_malformed_offer_close_the_connection) {
  struct {
    const char* name;
    std::string prime_hex;
    bool malformed;
  } cases[] = {
      {"64-bit prime", "FFFFFFFFFFFFFFC5", false},
      {"mpi length does not match", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    central_standin_script script;
    script.offer_prime_hex = c.prime_hex;
    script.malformed_offer = c.malformed;
    central_standin standin(script);
    ASSERT_TRUE(standin.start());
    room_stub room;
    room.make_session("127.0.0.1", standin.auth_port());
    ASSERT_TRUE(room.start_room("testroom", "secret"));
    ASSERT_TRUE(standin.wait_for_log("key offer sent"));
    ASSERT_TRUE(standin.wait_for_log("peer closed auth in stage 1"));
    // The closed connection is retried like any loss in stage 1, and then reported.
    ASSERT_TRUE(room.wait_lost(1));
    // The loss has been reported by now, so no further attempt can still add a key reply, and
    // looking at the log without waiting is enough.
    EXPECT_FALSE(standin.wait_for_log("key reply received", 0));
    EXPECT_NE(room.stage(), central_server_session::stage_login_sent);
  }
}

// Connection failures, with the clock driven by hand where a deadline decides.
class session_failure_test : public ::testing::Test {
 protected:
  // The manual clock moves just when a test advances it, so a slow machine cannot run into a
  // deadline by itself.
  void SetUp() override { clock_set_manual(1000000); }
  // The clock setting is not part of the fixture and would outlast the test. gtest runs TearDown
  // after a failed ASSERT too, so later tests get the real clock back.
  void TearDown() override { clock_set_real(); }
};

TEST_F(session_failure_test, three_refusals_give_two_retries_then_the_loss_report) {
  central_standin_script script;
  script.close_stage = 0;
  central_standin standin(script);
  ASSERT_TRUE(standin.start());
  room_stub room;
  room.make_session("127.0.0.1", standin.auth_port());
  ASSERT_TRUE(room.start_room("testroom", "secret"));
  ASSERT_TRUE(room.wait_lost(1));
  // One first attempt and two retries make three closed events for a single loss report. The
  // report comes last, so the counts no longer change when they are read.
  EXPECT_EQ(room.events_seen(EV_CONNECTION_CLOSED), 3);
  EXPECT_EQ(room.events_seen(EV_CONNECTED), 0);
  EXPECT_EQ(room.lost_reports(), 1);
}

TEST_F(session_failure_test, unanswered_connects_end_at_the_deadline_and_are_reported_after_three) {
  central_standin_script script;
  script.silent_stage = 0;
  central_standin standin(script);
  ASSERT_TRUE(standin.start());
  room_stub room;
  room.make_session("127.0.0.1", standin.auth_port());
  ASSERT_TRUE(room.start_room("testroom", "secret"));
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // Just short of the 20 s deadline nothing happens.
    clock_advance(19000);
    // Event counts add up over the attempts, so asking for the count of this attempt means one
    // close more than before. The 100 bounds the wait for an event that must not come.
    EXPECT_FALSE(room.wait_events(EV_CONNECTION_CLOSED, attempt, 100));
    // The core checks deadlines every 2 s.
    clock_advance(3001);
    ASSERT_TRUE(room.wait_events(EV_CONNECTION_CLOSED, attempt)) << "attempt " << attempt;
    EXPECT_EQ(room.stage(), central_server_session::stage_connecting);
  }
  ASSERT_TRUE(room.wait_lost(1));
  EXPECT_EQ(room.events_seen(EV_CONNECTED), 0);
}

TEST_F(session_failure_test, silence_and_closes_per_stage) {
  struct {
    const char* name;
    int silent;
    int close;
    int32_t stage_after;  // where the session waits (for silence) or ends up
    int lost;             // loss reports expected
  } cases[] = {
      // Stage 1 silence: connected, no offer; the session waits (the room's client times it out).
      {"silent in key offer", 1, -1, central_server_session::stage_wait_key, 0},
      // Closing in stage 1 counts as a loss of the stage-1 connection: two reconnects, then reported.
      {"close before key offer", -1, 1, central_server_session::stage_wait_key, 1},
      {"silent after login", 2, -1, central_server_session::stage_login_sent, 0},
      // A close in stage 2 is not reported by the session.
      {"close after login", -1, 2, central_server_session::stage_login_sent, 0},
      {"silent session host", 4, -1, central_server_session::stage_bos, 0},
      {"session host closes at once", -1, 4, central_server_session::stage_bos, 1},
      {"silent after host login", 5, -1, central_server_session::stage_bos_login_sent, 0},
      {"host closes after login", -1, 5, central_server_session::stage_bos_login_sent, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    central_standin_script script;
    script.silent_stage = c.silent;
    script.close_stage = c.close;
    central_standin standin(script);
    ASSERT_TRUE(standin.start());
    room_stub room;
    room.make_session("127.0.0.1", standin.auth_port());
    ASSERT_TRUE(room.start_room("testroom", "secret"));
    if (c.lost) {
      ASSERT_TRUE(room.wait_lost(c.lost));
    } else {
      // Builds the log line from whichever of the two is set: silent 2 gives "silent in stage 2",
      // close 2 gives "close in stage 2".
      ASSERT_TRUE(standin.wait_for_log(std::string(c.close >= 0 ? "close" : "silent") + " in stage " +
                                       std::to_string(c.silent >= 0 ? c.silent : c.close)));
      // Has to hold before the clock jumps: a session still connecting would run into the 20 s
      // connect deadline and fail for another reason.
      ASSERT_TRUE(room.wait_until([&] { return room.session->stage == c.stage_after; }));
      // Nothing more happens, even long after.
      clock_advance(120000);
      EXPECT_FALSE(room.wait_lost(1, 200));
    }
    // Read again after the wait, so a session that moved on or started over in the meantime fails
    // here.
    EXPECT_EQ(room.stage(), c.stage_after);
  }
}

}  // namespace

}  // namespace pls
