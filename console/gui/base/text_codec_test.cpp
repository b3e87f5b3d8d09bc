#include "console/gui/base/text_codec.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

TEST(text_codec, utf8_round_trip_including_astral_characters) {
  std::wstring text = L"Gr\u00fc\u00dfe \u20ac \U0001F600";
  EXPECT_EQ(wide_from_utf8(utf8_from_wide(text)), text);
  EXPECT_EQ(utf8_from_wide(L"\u20ac"), "\xE2\x82\xAC");
}

TEST(text_codec, malformed_utf8_becomes_replacement_or_is_refused) {
  struct row {
    const char* name;
    std::string bytes;
    std::wstring lenient;
  };
  const row rows[] = {
      {"lone continuation", "a\x80z", L"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"cut at end", "ok\xE2\x82", L"ok\uFFFD\uFFFD"},
      {"above range", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(wide_from_utf8(r.bytes), r.lenient) << r.name;
    EXPECT_FALSE(wide_from_utf8_strict(r.bytes)) << r.name;
  }
  EXPECT_EQ(wide_from_utf8_strict("fine \xC3\xA9").value(), L"fine \u00e9");
}

TEST(text_codec, cp1252_maps_the_high_block_and_replaces_what_it_cannot_hold) {
  EXPECT_EQ(wide_from_cp1252("\x80\x85\x9F\xE9"), L"\u20ac\u2026\u0178\u00e9");
  EXPECT_EQ(cp1252_from_wide(L"\u20ac\u2026\u0178\u00e9"), "\x80\x85\x9F\xE9");
  EXPECT_EQ(cp1252_from_wide(L"\u4e2d!"), "?!");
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

TEST(conversion_calls, report_needed_size_and_refuse_small_buffers) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, nullptr, 0), 3);  // with the NUL
  wchar_t out[3];
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, out, 3), 3);
  EXPECT_EQ(std::wstring(out), L"h\u00e9");
  wchar_t small[2];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", 1, out, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  char bytes[4];
  BOOL lossy = FALSE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u20ac\u4e2d", 2, bytes, 4, "#", &lossy), 2);
  EXPECT_EQ(std::string(bytes, 2), "\x80#");
  EXPECT_TRUE(lossy);
}

}  // namespace
}  // namespace pls
