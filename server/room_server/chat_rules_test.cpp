/*
 * Checks the chat line length rule and the format block clamp with tables of cases at and around
 * their limits. Each table runs in one loop that names the failing case or its values.
 */
#include "server/room_server/chat_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace pls {

namespace {

std::string repeat(const std::string& unit, size_t count) {
  std::string text;
  for (size_t k = 0; k < count; ++k) text += unit;
  return text;
}

struct length_case {
  const char* name;
  std::string text;
  bool ok;
};

TEST(chat_rules, the_length_rule_counts_characters_by_their_lead_bytes) {
  // Lines of 500 bytes or fewer are accepted before any byte is looked at, so the cases with bad
  // bytes carry 300 two-byte characters (600 bytes) to reach the scan.
  const length_case cases[] = {
      {"500 one-byte characters", std::string(500, 'a'), true},
      {"501 one-byte characters", std::string(501, 'a'), false},
      {"300 two-byte characters (600 bytes)", repeat("\xC3\xA9", 300), true},
      {"500 four-byte characters (2000 bytes)", repeat("\xF0\x9F\x98\x80", 500), true},
      {"501 three-byte characters", repeat("\xE2\x82\xAC", 501), false},
      {"2001 bytes never pass", repeat("\xE2\x82\xAC", 667), false},
      {"a continuation byte where a lead is due", "\x80" + repeat("\xC3\xA9", 300), false},
      {"a byte that leads nothing", repeat("\xC3\xA9", 300) + "\xF8", false},
      {"a sequence cut by the end counts once", repeat("\xC3\xA9", 300) + "\xF0\x9F", true},
      {"short texts pass whatever their bytes", std::string(10, '\xFF'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_text_length_ok(c.text), c.ok) << c.name;
}

TEST(chat_rules, the_format_block_is_kept_only_in_range_with_its_size_clamped) {
  auto format = [](size_t bytes, int8_t size) {
    // A uniform filler makes a change to any other byte show up in the comparison below.
    std::string f(bytes, '\x01');
    // Blocks of 8 bytes or fewer have no byte at offset 8 to set.
    if (bytes > 8) f[8] = static_cast<char>(size);
    return f;
  };
  struct format_case {
    size_t bytes;
    int8_t size;
    int expected_size;  // -1: the block is dropped
  } cases[] = {{12, 10, 10}, {42, 10, 10}, {20, 30, 16}, {20, -5, 8}, {20, 7, 8},
               {20, 17, 16}, {11, 10, -1}, {43, 10, -1}, {0, 0, -1}};
  for (const auto& c : cases) {
    std::string out = clamp_line_format(format(c.bytes, c.size));
    if (c.expected_size < 0) {
      EXPECT_TRUE(out.empty()) << c.bytes;
      continue;
    }
    // Stops the test on a wrong size, because the next checks index byte 8.
    ASSERT_EQ(out.size(), c.bytes);
    EXPECT_EQ(static_cast<int8_t>(out[8]), c.expected_size) << c.bytes << " " << int{c.size};
    std::string rest = out;
    // Puts the filler back over the size byte, so the whole block can be compared at once.
    rest[8] = '\x01';
    EXPECT_EQ(rest, std::string(c.bytes, '\x01')) << "only the size byte changes";
  }
}

}  // namespace

}  // namespace pls
