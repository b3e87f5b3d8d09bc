/*
 * Checks where the type and the sequence number sit in a datagram, then how audio_sequence
 * renumbers audio across changes of talker. Most renumbering cases go through run_steps, which
 * feeds one state a list of talker numbers, so each expected value depends on the steps before it.
 */
#include "server/relay/media_datagram.h"

#include <gtest/gtest.h>

#include <vector>

namespace pls {

TEST(media_datagram, type_needs_four_little_endian_bytes) {
  const uint8_t connect[] = {2, 0, 0, 0, 0xAA};
  const uint8_t big[] = {0x78, 0x56, 0x34, 0x12};
  uint32_t type = 99;
  EXPECT_FALSE(datagram_type(connect, 3, type));
  // A datagram that is too short leaves the caller's value untouched.
  EXPECT_EQ(99u, type);
  ASSERT_TRUE(datagram_type(connect, sizeof connect, type));
  EXPECT_EQ(datagram_connect, type);
  ASSERT_TRUE(datagram_type(big, sizeof big, type));
  EXPECT_EQ(0x12345678u, type);

  uint8_t reply[4];
  make_type_datagram(datagram_connect_reply, reply);
  EXPECT_EQ((std::vector<uint8_t>{3, 0, 0, 0}), std::vector<uint8_t>(reply, reply + 4));
}

TEST(media_datagram, sequence_sits_little_endian_at_bytes_12_to_19) {
  // The 0xEE filling makes a write outside bytes 12 to 19 show up at its neighbours, 11 and 20.
  std::vector<uint8_t> d(45, 0xEE);
  write_audio_sequence(d.data(), 0x0102030405060708ull);
  EXPECT_EQ(0xEE, d[11]);
  EXPECT_EQ(0x08, d[12]);
  EXPECT_EQ(0x01, d[19]);
  EXPECT_EQ(0xEE, d[20]);
  EXPECT_EQ(0x0102030405060708ull, read_audio_sequence(d.data()));
}

// Feeds talker numbers through one listener's state; 0 in `expect` means "dropped".
struct sequence_step {
  bool rebase_before;
  uint64_t talker_number;
  // A fresh state can really send number 0, so such a step cannot be expressed here.
  uint64_t expect;
};

static void run_steps(audio_sequence& seq, const std::vector<sequence_step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].rebase_before) seq.rebase();
    uint64_t out = 0;
    bool sent = seq.rewrite(steps[i].talker_number, out);
    if (steps[i].expect == 0) {
      EXPECT_FALSE(sent) << "step " << i;
    } else {
      EXPECT_TRUE(sent) << "step " << i;
      EXPECT_EQ(steps[i].expect, out) << "step " << i;
    }
  }
}

TEST(audio_sequence, new_talker_with_lower_numbers_continues_above_the_highest_sent) {
  audio_sequence seq;
  for (uint64_t s = 1; s <= 1000; ++s) {
    uint64_t out = 0;
    ASSERT_TRUE(seq.rewrite(s, out));
    ASSERT_EQ(s, out);
  }
  // Talker number 7 sets the offset to 1000 - 7 + 1 = 994 and the floor to 1001. The late 6 then
  // maps to 1000, below the floor, and is dropped.
  run_steps(seq, {{true, 7, 1001}, {false, 8, 1002}, {false, 6, 0}, {false, 9, 1003}});
  EXPECT_EQ(1003u, seq.seq_highest);
}

TEST(audio_sequence, table_of_talker_changes) {
  struct scenario {
    const char* name;
    std::vector<sequence_step> steps;
  };
  // In the first scenario the highest number is still 0, so the rebase stores 0, which means none
  // is pending. In the fourth the offset grows from 100 to 102, and the last step maps 0 to 102,
  // under the floor of 103. In the fifth no rebase has raised the floor from 0, so the late 3
  // still passes.
  const std::vector<scenario> scenarios = {
      {"no audio yet: a rebase changes nothing", {{true, 5, 5}, {false, 6, 6}}},
      {"higher numbers keep the offset", {{false, 10, 10}, {true, 2000, 2000}, {false, 1999, 0}, {false, 2001, 2001}}},
      {"same number as the highest moves one above", {{false, 50, 50}, {true, 50, 51}, {false, 51, 52}}},
      {"two changes in a row accumulate",
       {{false, 100, 100}, {true, 1, 101}, {false, 2, 102}, {true, 1, 103}, {false, 0, 0}}},
      {"reordering inside one talker is passed on", {{false, 5, 5}, {false, 3, 3}, {false, 6, 6}}},
  };
  for (const auto& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    audio_sequence seq;
    run_steps(seq, sc.steps);
  }
}

TEST(audio_sequence, rebase_point_far_below_the_talker_counts_as_higher) {
  // The comparison is signed: a talker more than 2^63 ahead is treated as "below" and renumbered.
  audio_sequence seq;
  uint64_t out = 0;
  ASSERT_TRUE(seq.rewrite(10, out));
  seq.rebase();
  // The difference 10 - s wraps to 2^63 - 1, which is positive as a signed number, so the offset
  // becomes 2^63 and the sum wraps round to 11.
  ASSERT_TRUE(seq.rewrite(10 + (1ull << 63) + 1, out));
  EXPECT_EQ(11u, out);
}

}  // namespace pls
