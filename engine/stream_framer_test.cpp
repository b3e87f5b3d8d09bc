#include "engine/stream_framer.h"

#include <gtest/gtest.h>

#include <vector>

namespace pls {

namespace {

constexpr char pl10[] = "PL10";
constexpr char plsl[] = "PLSL";

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

struct collector : pls_connection_proto {
  std::vector<packet> got;
  void on_message(packet& message) override { got.push_back(message); }
};

// A layout-2 frame carrying one text field.
std::string chat_frame(uint32_t id, const std::string& text) {
  packet p(id);
  p.add_field(packet_field(0, text));
  return stream_framer::make_frame(pl10, 4, p.serialize_indexed());
}

// A frame whose total-length field says `total`, followed by `payload`.
std::string raw_frame(uint32_t total, const std::string& payload) { return "PL10" + le32(total) + payload; }

struct framer_test : ::testing::Test {
  collector owner;
  stream_framer framer{&owner, pl10, 4, 1};
  void feed(const std::string& s) { EXPECT_FALSE(framer.feed(s.data(), s.size())); }
};

TEST_F(framer_test, writer_puts_payload_length_plus_eight_after_marker) {
  std::string f = stream_framer::make_frame(pl10, 4, "abcde");
  EXPECT_EQ(f, "PL10" + le32(13) + "abcde");
}

TEST_F(framer_test, a_lower_payload_limit_drops_and_counts_longer_frames_and_compact_keeps_a_partial_one) {
  std::string text(100, 't');
  std::string fits = chat_frame(1, text);
  uint32_t payload = static_cast<uint32_t>(fits.size() - 8);
  framer.set_payload_limit(payload);
  feed(fits);
  EXPECT_EQ(owner.got.size(), 1u);
  EXPECT_EQ(framer.refused_frames(), 0u);
  feed(chat_frame(2, text + "u"));
  EXPECT_EQ(owner.got.size(), 1u);
  EXPECT_EQ(framer.refused_frames(), 1u);
  EXPECT_EQ(framer.buffered(), 0u) << "the rest of the read goes with it";
  // Raised again: the larger frame passes. A partial frame survives compact().
  framer.set_payload_limit(stream_framer::max_payload);
  std::string larger = chat_frame(3, std::string(70000, 'v'));
  feed(larger.substr(0, 40000));
  framer.compact();
  EXPECT_LT(framer.held_capacity(), 40000u + 1024u);
  feed(larger.substr(40000));
  ASSERT_EQ(owner.got.size(), 2u);
  EXPECT_EQ(owner.got[1].id, 3u);
}

TEST_F(framer_test, two_frames_in_one_read_are_delivered_in_order) {
  feed(chat_frame(1, "first") + chat_frame(2, "second"));
  ASSERT_EQ(owner.got.size(), 2u);
  EXPECT_EQ(owner.got[0].id, 1u);
  EXPECT_EQ(owner.got[0].get_field(0).get_string(), "first");
  EXPECT_EQ(owner.got[1].id, 2u);
  EXPECT_EQ(framer.buffered(), 0u);
}

TEST_F(framer_test, frame_split_byte_by_byte_is_delivered_by_the_read_that_completes_it) {
  std::string f = chat_frame(7, "split across many reads");
  for (size_t i = 0; i + 1 < f.size(); ++i) {
    feed(f.substr(i, 1));
    EXPECT_TRUE(owner.got.empty()) << "after byte " << i;
  }
  feed(f.substr(f.size() - 1));
  ASSERT_EQ(owner.got.size(), 1u);
  EXPECT_EQ(owner.got[0].get_field(0).get_string(), "split across many reads");
}

// A large frame completed by a later read, with more frames behind it in that read: each is delivered,
// the owner sees what follows it as still buffered, and only the incomplete tail stays held.
TEST(framer_reads, a_frame_completed_by_a_later_read_frees_its_buffer_and_the_rest_is_cut_in_place) {
  struct owner_t : pls_connection_proto {
    stream_framer* framer = nullptr;
    std::vector<packet> got;
    std::vector<size_t> left;
    void on_message(packet& message) override {
      got.push_back(message);
      left.push_back(framer->buffered());
    }
  } owner;
  stream_framer framer(&owner, pl10, 4, 1);
  owner.framer = &framer;
  std::string large = chat_frame(1, std::string(70000, 'a'));
  std::string next = chat_frame(2, "next");
  std::string third = chat_frame(3, "third");
  std::string last = large.substr(60000) + next + third.substr(0, 10);
  framer.feed(large.data(), 30000);
  framer.feed(large.data() + 30000, 30000);
  EXPECT_TRUE(owner.got.empty());
  framer.feed(last.data(), last.size());
  ASSERT_EQ(owner.got.size(), 2u);
  EXPECT_EQ(owner.got[0].get_field(0).get_string(), std::string(70000, 'a'));
  EXPECT_EQ(owner.got[1].get_field(0).get_string(), "next");
  EXPECT_EQ(owner.left, (std::vector<size_t>{next.size() + 10, 10}));
  EXPECT_EQ(framer.buffered(), 2u) << "the third frame's length is read; two bytes of its payload wait";
  EXPECT_LT(framer.held_capacity(), 1024u) << "the large frame's buffer is not kept";
  framer.feed(third.data() + 10, third.size() - 10);
  ASSERT_EQ(owner.got.size(), 3u);
  EXPECT_EQ(owner.got[2].get_field(0).get_string(), "third");
  EXPECT_EQ(framer.buffered(), 0u);
  EXPECT_LT(framer.held_capacity(), 1024u);
}

TEST_F(framer_test, garbage_before_a_complete_marker_is_skipped) {
  feed("xyz" + chat_frame(3, "ok"));
  ASSERT_EQ(owner.got.size(), 1u);
  EXPECT_EQ(owner.got[0].id, 3u);
}

TEST_F(framer_test, bad_total_lengths_reset_the_stream_and_lose_the_following_frame) {
  struct row {
    const char* name;
    uint32_t total;
  };
  const row rows[] = {
      {"empty payload", 8},     {"below the header", 5}, {"zero", 0}, {"one over the limit", 2097153 + 8},
      {"all ones", 0xFFFFFFFF},
  };
  for (const row& r : rows) {
    collector c;
    stream_framer f(&c, pl10, 4, 1);
    std::string s = raw_frame(r.total, "") + chat_frame(1, "lost");
    f.feed(s.data(), s.size());
    EXPECT_TRUE(c.got.empty()) << r.name;
    EXPECT_EQ(f.buffered(), 0u) << r.name;
    // The stream is usable again for the next read.
    std::string next = chat_frame(2, "after");
    f.feed(next.data(), next.size());
    ASSERT_EQ(c.got.size(), 1u) << r.name;
    EXPECT_EQ(c.got[0].id, 2u) << r.name;
  }
}

TEST_F(framer_test, payload_of_exactly_the_limit_is_accepted) {
  std::string payload = le32(5) + std::string(1, '\0') + le32(stream_framer::max_payload - 9) +
                        std::string(stream_framer::max_payload - 9, 'z');
  ASSERT_EQ(payload.size(), stream_framer::max_payload);
  feed(stream_framer::make_frame(pl10, 4, payload));
  ASSERT_EQ(owner.got.size(), 1u);
  EXPECT_EQ(owner.got[0].get_field(0).get_string().size(), stream_framer::max_payload - 9);
}

TEST_F(framer_test, marker_straddling_two_reads_after_garbage_is_lost) {
  std::string f = chat_frame(4, "lost");
  feed("abcd" + f.substr(0, 2));
  EXPECT_EQ(framer.buffered(), 0u) << "six bytes without a whole marker are discarded";
  feed(f.substr(2));
  EXPECT_TRUE(owner.got.empty());
  EXPECT_EQ(framer.buffered(), 0u);
}

TEST_F(framer_test, partial_marker_alone_is_kept_and_completed) {
  std::string f = chat_frame(5, "kept");
  feed(f.substr(0, 2));
  EXPECT_EQ(framer.buffered(), 2u);
  feed(f.substr(2));
  ASSERT_EQ(owner.got.size(), 1u);
  EXPECT_EQ(owner.got[0].id, 5u);
}

TEST_F(framer_test, marker_without_whole_length_waits_with_garbage_in_front) {
  std::string f = chat_frame(6, "wait");
  feed("zz" + f.substr(0, 6));
  EXPECT_EQ(framer.buffered(), 8u);
  feed(f.substr(6));
  ASSERT_EQ(owner.got.size(), 1u);
}

TEST_F(framer_test, layout2_payload_sizes) {
  feed(raw_frame(12, le32(1)));  // 4-byte payload: nothing
  EXPECT_TRUE(owner.got.empty());
  feed(raw_frame(13, le32(2) + std::string(1, '\0')));  // 5 bytes: a packet without fields
  ASSERT_EQ(owner.got.size(), 1u);
  EXPECT_EQ(owner.got[0].id, 2u);
  EXPECT_TRUE(owner.got[0].fields.empty());
}

TEST(framer_mode0, reads_layout1_and_drops_payload_shorter_than_an_id) {
  collector c;
  stream_framer f(&c, plsl, 4, 0);
  packet p(11);
  p.add_field(packet_field(-3, uint32_t{99}));
  std::string s = "PLSL" + le32(8 + 3) + "abc" + stream_framer::make_frame(plsl, 4, p.serialize());
  f.feed(s.data(), s.size());
  ASSERT_EQ(c.got.size(), 1u);
  EXPECT_EQ(c.got[0].id, 11u);
  EXPECT_EQ(c.got[0].get_field(-3).get_u32(), 99u);
}

TEST(framer_mode0, other_marker_is_garbage) {
  collector c;
  stream_framer f(&c, plsl, 4, 0);
  std::string s = stream_framer::make_frame(pl10, 4, packet(1).serialize());
  f.feed(s.data(), s.size());
  EXPECT_TRUE(c.got.empty());
  EXPECT_EQ(f.buffered(), 0u);
}

}  // namespace

}  // namespace pls
