/*
 * Fixes the exact results of the text helpers, mostly by tables of input and expected output, with
 * the edge cases beside the plain ones. Where a function writes through references, the variables
 * start with other values or are reused between calls, so a missed write shows. One test runs
 * several threads at once, and the last two cover the base64 pair.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "engine/utils.h"

namespace pls {

namespace {

TEST(string_format, short_and_long_texts) {
  EXPECT_EQ(string_format("%d-%s", 5, "x"), "5-x");
  std::string big(5000, 'q');
  // Longer than the first buffer: the arguments are read again for the second pass.
  EXPECT_EQ(string_format("<%s|%d>", big.c_str(), 77), "<" + big + "|77>");
  // A length of 0 is a valid result and must not be taken for a failure.
  EXPECT_EQ(string_format("%s", ""), "");
}

TEST(split_first_word, cases) {
  std::string first = "old", rest = "old";
  split_first_word("kick bob now", first, rest);
  EXPECT_EQ(first, "kick");
  EXPECT_EQ(rest, "bob now");
  split_first_word("alone", first, rest);
  EXPECT_EQ(first, "alone");
  EXPECT_EQ(rest, "");
  // A leading space is not skipped: the first word is then empty and the rest starts after that
  // space.
  split_first_word(" lead", first, rest);
  EXPECT_EQ(first, "");
  EXPECT_EQ(rest, "lead");
  split_first_word("", first, rest);
  EXPECT_EQ(first, "");
  EXPECT_EQ(rest, "");
}

TEST(split_to_set, folds_case_and_skips_empty_parts) {
  // The blank and the comma after "bob" enclose an empty part, which is not stored; "Alice" and
  // "ALICE" fold to one entry.
  EXPECT_EQ(split_to_set("Alice, bob ,ALICE"), (std::set<std::string>{"ALICE", "BOB"}));
  EXPECT_TRUE(split_to_set(" , ,").empty());
  EXPECT_EQ(split_to_set("x"), (std::set<std::string>{"X"}));
}

TEST(trim_line, strips_white_space_cr_and_lf) {
  EXPECT_EQ(trim_line("  nick # note \r\n"), "nick # note");
  // The first loop of trim_line runs to the end of the text, leaving nothing for the second.
  EXPECT_EQ(trim_line("\t\r\n"), "");
  EXPECT_EQ(trim_line("a b"), "a b");
}

TEST(nocase_less, ascii_order_without_case) {
  // False in both orders is what makes two names equal for an ordered map.
  EXPECT_FALSE(nocase_less("Bob", "bob"));
  EXPECT_FALSE(nocase_less("bob", "BOB"));
  EXPECT_TRUE(nocase_less("alice", "BOB"));
  // The shorter text is a prefix once case is ignored, so length decides.
  EXPECT_TRUE(nocase_less("Bo", "bob"));
  EXPECT_FALSE(nocase_less("bob", "Bo"));
  // Bytes above 0x7F sort after ASCII and are not folded.
  EXPECT_TRUE(nocase_less("z", "\xC3\xA9"));
  EXPECT_TRUE(nocase_less("\xC3\xA9", "\xC3\xA9x"));
  std::map<std::string, int, nocase_compare> rooms;
  rooms["Lobby"] = 1;
  // Finds the entry made as "Lobby" and overwrites its value, so no second key is added.
  rooms["LOBBY"] = 2;
  EXPECT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms["lobby"], 2);
}

TEST(count_lines, cases) {
  struct row {
    const char* text;
    int lines;
  };
  // In "a\n\n\nb" the first two breaks form one line end and the third another, giving 2. Text
  // after the last break adds nothing, so "a" gives 0.
  const row rows[] = {{"a", 0},      {"a\n", 1}, {"a\r\nb", 1},   {"a\n\n\nb", 2}, {"a\n\rb", 1},
                      {"a\r\rb", 1}, {"", 0},    {"\r\n\r\n", 2}, {"a\nb\nc", 2}};
  for (const row& r : rows) EXPECT_EQ(count_lines(r.text), r.lines) << r.text;
  EXPECT_EQ(count_lines(nullptr), 0);
}

TEST(url_decode, cases) {
  struct row {
    std::string in, out;
  };
  // In "%%41" the first "%" is followed by "%4", which is no hex pair, so it is copied alone; the
  // next three characters then decode to "A". "%00" gives a real NUL, which is why that row states
  // its length.
  const row rows[] = {{"a%20b", "a b"},
                      {"100%", "100%"},
                      {"%zz", "%zz"},
                      {"a+b", "a+b"},
                      {"%4", "%4"},
                      {"%41%42", "AB"},
                      {"%%41", "%A"},
                      {"%e9", "\xe9"},
                      {"x%0", "x%0"},
                      {"%", "%"},
                      {"%00z", std::string("\0z", 2)}};
  for (const row& r : rows) {
    std::string s = r.in;
    url_decode(s);
    EXPECT_EQ(s, r.out) << r.in;
  }
}

TEST(utf8_clip, counts_characters_and_reports_cut) {
  bool cut = false;
  std::string s300(300, 'a');
  // The character that goes past the limit is still copied, hence 251 and not 250.
  EXPECT_EQ(utf8_clip(s300, 250, cut).size(), 251u);
  EXPECT_TRUE(cut);
  std::string s250(250, 'a');
  EXPECT_EQ(utf8_clip(s250, 250, cut), s250);
  EXPECT_FALSE(cut);

  // Multi-byte characters count once each.
  std::string e = "\xC3\xA9";          // 2 bytes
  std::string euro = "\xE2\x82\xAC";   // 3 bytes
  std::string g = "\xF0\x9F\x98\x80";  // 4 bytes
  // Nine bytes but three characters, so a limit of 3 does not cut.
  EXPECT_EQ(utf8_clip(e + euro + g, 3, cut), e + euro + g);
  EXPECT_FALSE(cut);
  // With a limit of 1 the second character is copied before the count exceeds it, and all three of
  // its bytes come along whole.
  EXPECT_EQ(utf8_clip(e + euro + g + "x", 1, cut), e + euro);
  EXPECT_TRUE(cut);
}

TEST(utf8_clip, control_bytes_become_spaces_and_bad_bytes_stop) {
  bool cut = false;
  EXPECT_EQ(utf8_clip("a\tb\nc\x01", 10, cut), "a b c ");
  EXPECT_FALSE(cut);
  // 0x80 can only continue a character, not start one. Copying stops there, and the valid "zz"
  // after it is dropped as well.
  EXPECT_EQ(utf8_clip("ab\x80zz", 10, cut), "ab");
  EXPECT_TRUE(cut);
  EXPECT_EQ(utf8_clip("ab\xFF", 10, cut), "ab");
  EXPECT_TRUE(cut);
  // A character cut off by the end of the text is not copied.
  EXPECT_EQ(utf8_clip("ab\xE2\x82", 10, cut), "ab");
  EXPECT_TRUE(cut);
  // The loop is never entered, so an empty text does not count as cut.
  EXPECT_EQ(utf8_clip("", 10, cut), "");
  EXPECT_FALSE(cut);
}

TEST(byte_size_text, units_and_rounding) {
  struct row {
    int64_t n;
    const char* text;
  };
  // The unit is chosen from the exact count before rounding: 1048575 is one byte short of a
  // megabyte, so it stays in KB and rounds to "1024.00 KB".
  const row rows[] = {{0, "0 bytes"},
                      {-5, "-5 bytes"},
                      {1023, "1023 bytes"},
                      {1024, "1.00 KB"},
                      {1536, "1.50 KB"},
                      {1048575, "1024.00 KB"},
                      {1048576, "1.00 MB"},
                      {int64_t{1} << 30, "1.00 GB"},
                      {int64_t{1} << 40, "1.00 TB"},
                      {int64_t{5} << 50, "5120.00 TB"}};
  for (const row& r : rows) EXPECT_EQ(byte_size_text(r.n), r.text) << r.n;
}

TEST(byte_size_text, threads_do_not_share_a_buffer) {
  std::vector<std::thread> workers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the thread runs; wrong is shared by
    // reference and has to be atomic.
    workers.emplace_back([&, t] {
      // Each thread formats a different size, from 1 to 4 KB, so text from another thread would
      // not match its own expected value.
      int64_t n = 1024 * (t + 1);
      std::string expected = byte_size_text(n);
      for (int i = 0; i < 20000; ++i)
        if (byte_size_text(n) != expected) ++wrong;
    });
  }
  // Joining comes before the counter is read, and destroying a thread that was not joined would
  // end the program.
  for (auto& w : workers) w.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(base64, rfc4648_vectors_round_trip) {
  struct row {
    std::string plain, coded;
  };
  // Lengths 0 to 6 cover each way a text can end: no padding, one "=" and two.
  const row rows[] = {{"", ""},
                      {"f", "Zg=="},
                      {"fo", "Zm8="},
                      {"foo", "Zm9v"},
                      {"foob", "Zm9vYg=="},
                      {"fooba", "Zm9vYmE="},
                      {"foobar", "Zm9vYmFy"}};
  for (const row& r : rows) {
    EXPECT_EQ(base64_encode(r.plain), r.coded) << r.plain;
    EXPECT_EQ(base64_decode(r.coded), r.plain) << r.coded;
  }
  // All 256 byte values, NUL and those above 127 included, must survive; 256 is 3 * 85 + 1, so the
  // coded text also ends in padding.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(base64_decode(base64_encode(all)), all);
}

TEST(base64, decoder_skips_leading_blanks_and_stops_at_foreign_character) {
  EXPECT_EQ(base64_decode(" \t Zm9v"), "foo");
  // A line break inside the text ends the decoding, so wrapped base64 gives only its first line.
  EXPECT_EQ(base64_decode("Zm9v\nYmFy"), "foo");
  EXPECT_EQ(base64_decode("Zm9vY"), "foo") << "a lone last character gives no byte";
  EXPECT_EQ(base64_decode("*Zm9v"), "");
}

}  // namespace

}  // namespace pls
