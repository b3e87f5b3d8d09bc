/*
 * Checks the conversions against tables of inputs and the exact results expected. The tables cover
 * a NUL inside the text, surrogates, and the fall back from strict UTF-8 to the ANSI code page,
 * and a last test sends the bytes 1 to 255 there and back.
 */
#include "console/shell/wide_text.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

TEST(WideText, wide_to_utf8) {
  const struct {
    std::wstring in;
    std::string out;
  } cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"\u00e9\u0800\uffff\U0010FFFF", "\xC3\xA9\xE0\xA0\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
      {std::wstring(L"ab\0cd", 5), "ab"},
      // Surrogates left from UTF-16 text: a pair is one character, a lone one is replaced.
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
      {std::wstring{L'a', wchar_t(0xDC00), L'b'},
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(WideToUtf8(c.in), c.out);
}

TEST(WideText, utf8_to_wide_falls_back_to_the_ansi_code_page) {
  // The NUL case passes its length of 5, since a plain literal would end at the NUL before the
  // conversion saw it.
  const struct {
    const char* why;
    std::string in;
    std::wstring out;
  } cases[] = {
      {"empty", "", L""},
      {"valid", "\xC3\xA9\xF0\x9F\x98\x80", L"\u00e9\U0001F600"},
      {"stops at NUL", std::string("ab\0\xC3\xA9", 5), L"ab"},
      {"lone byte above 127", "a\xE9", L"a\u00e9"},
      {"code page specials", "\x80\x8A\x9F", L"\u20ac\u0160\u0178"},
      {"unassigned bytes keep their value", "\x81\x9D", L"\u0081\u009d"},
      {"overlong form", "\xC0\xAF", L"\u00c0\u00af"},
      {"encoded surrogate", "\xED\xA0\x80", L"\u00ed\u00a0\u20ac"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\u00f4\u0090\u20ac\u20ac"},
      {"cut sequence", "\xE2\x82", L"\u00e2\u201a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.why;
}

TEST(WideText, ansi_round_trip_and_default_character) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // Getting all 255 bytes back also shows that no two of them decode to the same character.
  EXPECT_EQ(wide_to_ansi(ansi_to_wide(all)), all);
  // U+0101 and U+1F600 have no byte in the code page and become one '#' each, while the euro sign
  // has byte 80.
  EXPECT_EQ(wide_to_ansi(L"a\u0101\u20ac\U0001F600", '#'), "a#\x80#");
}

}  // namespace
}  // namespace pls
