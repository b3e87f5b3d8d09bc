/*
 * Runs bound_server_text over a table of raw UTF-8 inputs, whose byte limits can fall inside a
 * character, then bounds one oversized name through bound_server_name.
 */
#include "console/client/server_texts.h"

#include <gtest/gtest.h>

namespace pls::client {
namespace {

TEST(server_texts, texts_lose_bidirectional_controls_and_are_clipped_at_a_character) {
  struct row {
    const char* what;
    std::string in;
    size_t limit;
    std::string out;
  };
  // Literals are split after an escape where the next letter is a hex digit, since "\x8E" followed
  // by c would be read as one longer escape. In the three-byte row, limit 3 keeps a, E2 and 82;
  // the lead E2 needs 3 bytes and has only 2, so the cut goes back to a.
  const row rows[] = {
      {"plain and short", "Lobby", 39, "Lobby"},
      {"right-to-left override", "evil\xE2\x80\xAEgnp.exe", 39, "evilgnp.exe"},
      {"every bidirectional control",
       "a\xD8\x9C"
       "b\xE2\x80\x8E"
       "c\xE2\x80\x8F"
       "d\xE2\x80\xAA"
       "e\xE2\x81\xA6"
       "f\xE2\x81\xA9"
       "g",
       39, "abcdefg"},
      {"other marks stay", "x\xE2\x80\x94y", 39, "x\xE2\x80\x94y"},
      {"clipped", std::string(100, 'a'), 39, std::string(39, 'a')},
      {"a character cut at the limit goes whole", "ab\xC3\xA9", 3, "ab"},
      {"a three-byte one too", "a\xE2\x82\xAC", 3, "a"},
      {"one that fits stays", "a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
      {"controls do not count",
       "\xE2\x80\xAE\xE2\x80\xAE"
       "abc",
       3, "abc"},
      {"empty", "", 39, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string text = r.in;
    bound_server_text(text, r.limit);
    EXPECT_EQ(text, r.out);
  }
}

TEST(server_texts, a_megabyte_name_is_held_as_the_server_limits_names) {
  std::string name(1 << 20, 'x');
  bound_server_name(name);
  EXPECT_EQ(name.size(), max_server_name_bytes);
}

}  // namespace
}  // namespace pls::client
