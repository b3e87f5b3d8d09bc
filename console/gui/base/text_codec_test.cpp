#include "console/gui/base/text_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pls {
namespace {

TEST(text_codec, utf8_round_trip_including_astral_characters) {
  std::wstring text = L"Gr\u00fc\u00dfe \u20ac \U0001F600";
  EXPECT_EQ(wide_from_utf8(utf8_from_wide(text)), text);
  EXPECT_EQ(utf8_from_wide(L"\u20ac"), "\xE2\x82\xAC");
}

// The three readings of UTF-8 side by side: they agree on well-formed text and differ on bad bytes, where
// the replacing reading puts U+FFFD per bad byte, the strict one refuses, and the lenient one reads the
// whole text in code page 1252.
TEST(text_codec, the_utf8_readings_differ_only_on_bad_bytes) {
  const std::optional<std::wstring> refused;
  struct row {
    const char* name;
    std::string bytes;
    std::wstring replacing;
    std::optional<std::wstring> strict;
    std::wstring or_cp1252;
  };
  const row rows[] = {
      {"empty", "", L"", L"", L""},
      {"ASCII only", "Plain <text>\t~\x7F", L"Plain <text>\t~\x7F", L"Plain <text>\t~\x7F", L"Plain <text>\t~\x7F"},
      {"valid, astral included", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"a\u00e9\u20ac\U0001F600",
       L"a\u00e9\u20ac\U0001F600", L"a\u00e9\u20ac\U0001F600"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD", refused, L"\u00c0\u00af"},
      {"lone surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", refused, L"\u00ed\u00a0\u20ac"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", refused, L"\u00f4\u0090\u20ac\u20ac"},
      {"cut at the end", "ok\xE2\x82", L"ok\uFFFD\uFFFD", refused, L"ok\u00e2\u201a"},
      {"lone continuation", "a\x80z", L"a\uFFFDz", refused, L"a\u20acz"},
      // Bytes that only code page 1252 reads: a Latin-1 letter, its specials, its unassigned bytes.
      {"code page 1252 letter", "caf\xE9", L"caf\uFFFD", refused, L"caf\u00e9"},
      {"code page 1252 specials", "\x80\x8A\x9F", L"\uFFFD\uFFFD\uFFFD", refused, L"\u20ac\u0160\u0178"},
      {"unassigned bytes keep their value", "\x81\x9D", L"\uFFFD\uFFFD", refused, L"\u0081\u009d"},
      // A valid part does not save the rest: the lenient reading takes the whole text in the code page.
      {"mixed", "\xC3\xA9\xE9", L"\u00e9\uFFFD", refused, L"\u00c3\u00a9\u00e9"},
      // Only the lenient reading ends at a NUL (its texts come from C strings and buffers).
      {"NUL inside", std::string("ab\0\xC3\xA9", 5), std::wstring(L"ab\0\u00e9", 4), std::wstring(L"ab\0\u00e9", 4),
       L"ab"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(wide_from_utf8(r.bytes), r.replacing) << r.name;
    EXPECT_EQ(wide_from_utf8_strict(r.bytes), r.strict) << r.name;
    EXPECT_EQ(wide_from_utf8_or_cp1252(r.bytes), r.or_cp1252) << r.name;
  }
}

TEST(text_codec, utf8_from_wide_joins_pairs_and_the_nul_form_stops_at_the_first_nul) {
  struct row {
    const char* name;
    std::wstring wide;
    std::string all;
    std::string until_nul;
  };
  const row rows[] = {
      {"empty", L"", "", ""},
      {"edges of the planes", L"\u00e9\u0800\uffff\U0010FFFF", "\xC3\xA9\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
       "\xC3\xA9\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {"surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"lone surrogate", std::wstring{L'a', wchar_t(0xDC00), L'b'},
       "a\xEF\xBF\xBD"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"NUL inside", std::wstring(L"ab\0cd", 5), std::string("ab\0cd", 5), "ab"},
      {"ASCII, then the first two-byte character", L"az~\x7F\x80", "az~\x7F\xC2\x80", "az~\x7F\xC2\x80"},
      {"ASCII, then a pair", std::wstring{L'x', wchar_t(0xD83D), wchar_t(0xDE00)}, "x\xF0\x9F\x98\x80",
       "x\xF0\x9F\x98\x80"},
      {"a negative wide character is no ASCII", std::wstring{L'a', wchar_t(-1)}, "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(utf8_from_wide(r.wide), r.all) << r.name;
    EXPECT_EQ(utf8_from_wide_until_nul(r.wide), r.until_nul) << r.name;
  }
}

// A file name's bytes survive the trip through a wide string, whatever they are; well-formed names read
// as their characters.
TEST(text_codec, file_names_round_trip_their_bytes) {
  struct name_case {
    const char* name;
    std::string bytes;
    std::wstring wide;
  };
  const std::vector<name_case> cases = {
      {"ascii", "blue.skin", L"blue.skin"},
      {"utf8", "caf\xC3\xA9.xml", L"caf\u00E9.xml"},
      {"latin1", "caf\xE9.xml", std::wstring(L"caf") + wchar_t(0xDCE9) + L".xml"},
      {"cut_sequence_at_the_end", "x\xE2\x82", std::wstring(L"x") + wchar_t(0xDCE2) + wchar_t(0xDC82)},
      {"encoded_surrogate", "\xED\xB3\xA9", std::wstring{wchar_t(0xDCED), wchar_t(0xDCB3), wchar_t(0xDCA9)}},
      {"astral", "\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wide_from_file_name(c.bytes), c.wide);
    EXPECT_EQ(file_name_from_wide(wide_from_file_name(c.bytes)), c.bytes);
  }
  // The wide form stops at a NUL, as a path from a buffer does.
  EXPECT_EQ(file_name_from_wide(std::wstring(L"a\0b", 3)), "a");
}

TEST(text_codec, cp1252_maps_the_high_block_and_replaces_what_it_cannot_hold) {
  EXPECT_EQ(wide_from_cp1252("\x80\x85\x9F\xE9"), L"\u20ac\u2026\u0178\u00e9");
  EXPECT_EQ(cp1252_from_wide(L"\u20ac\u2026\u0178\u00e9"), "\x80\x85\x9F\xE9");
  EXPECT_EQ(cp1252_from_wide(L"\u4e2d!"), "?!");
  EXPECT_EQ(cp1252_from_wide(L"a\u0101\u20ac\U0001F600", '#'), "a#\x80#");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(cp1252_from_wide(wide_from_cp1252(all)), all);
}

TEST(text_codec, utf16le_pairs_surrogates_and_replaces_lone_ones) {
  std::wstring text = L"A\U0001F600\u00e9";
  EXPECT_EQ(utf16le_from_wide(text), std::string("A\0\x3D\xD8\x00\xDE\xE9\0", 8));
  EXPECT_EQ(wide_from_utf16le(utf16le_from_wide(text)), text);
  EXPECT_EQ(wide_from_utf16le(std::string("\x3D\xD8"
                                          "A\0",
                                          4)),
            L"\uFFFDA");
}

}  // namespace
}  // namespace pls
