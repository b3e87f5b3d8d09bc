/*
 * Checks FormatWide by comparing whole results with the expected text. The first test is a table
 * of patterns covering conversions, mismatched argument types and conversions that cannot be
 * filled. The second covers long texts, the caps on width and precision, and a very large double.
 */
#include "console/skin/text_utils.h"

#include <gtest/gtest.h>

#include <climits>

namespace pls {
namespace {

TEST(TextUtils, format_wide_conversions) {
  // A 4-byte int, so %x must give eight digits and %u 4294967295, not the 64-bit forms.
  const int minus_one = -1;
  const struct {
    std::wstring got;
    std::wstring want;
  } cases[] = {
      {FormatWide(L"%d users in %s", 12, L"Lobby"), L"12 users in Lobby"},
      {FormatWide(L"%s and %S", "caf\xC3\xA9", std::string("\xE9t\xE9")), L"caf\u00e9 and \u00e9t\u00e9"},
      {FormatWide(L"[%5d|%-5d|%05d|%+d]", 42, 42, 42, 42), L"[   42|42   |00042|+42]"},
      {FormatWide(L"[%*d|%.*f]", 4, 7, 2, 3.14159), L"[   7|3.14]"},
      {FormatWide(L"%x %X %u", minus_one, uint16_t{0xBEEF}, minus_one), L"ffffffff BEEF 4294967295"},
      {FormatWide(L"%lld %I64d %ld", int64_t{-1} << 40, int64_t{5}, 6L), L"-1099511627776 5 6"},
      {FormatWide(L"%d", UINT_MAX), L"-1"},
      {FormatWide(L"%c%lc", L'\u00e9', 'x'), L"\u00e9x"},
      {FormatWide(L"%.3s|%6.2f|%g", L"abcdef", 2.5, 0.5), L"abc|  2.50|0.5"},
      {FormatWide(L"100%% %d", 5), L"100% 5"},
      // A conversion of the other kind writes the argument in its own form.
      {FormatWide(L"%d|%s|%f|%s", L"text", 17, 3, 1.5), L"text|17|3.000000|1.5"},
      // No argument left, an unknown conversion, %n: written as they stand.
      {FormatWide(L"%d %s %d", 1), L"1 %s %d"},
      {FormatWide(L"%*d", 5), L"%*d"},
      {FormatWide(L"%n %y %", 1, 2), L"%n %y %"},
      {FormatWide(L"no conversions"), L"no conversions"},
      {FormatWide(L"[%s|%s]", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)), L"[|]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TextUtils, format_wide_returns_long_results_whole_and_caps_widths) {
  // The sizes lie around 256 and far above the fixed room print_one reserves, so a result cut
  // short would show.
  for (size_t length : {255, 256, 257, 1000, 100000}) {
    const std::wstring filler(length - 1, L'x');
    EXPECT_EQ(FormatWide(L"%s!", filler), filler + L"!") << length;
  }
  EXPECT_EQ(FormatWide(L"%99999d", 1).size(), static_cast<size_t>(format_wide_max_width));
  // INT_MIN is capped to -4096: the 1 comes first, followed by 4095 spaces.
  EXPECT_EQ(FormatWide(L"%*d", INT_MIN, 1).size(), static_cast<size_t>(format_wide_max_width));
  // The 2 extra characters are the "1." before the 4096 decimals.
  EXPECT_EQ(FormatWide(L"%.99999f", 1.0).size(), static_cast<size_t>(format_wide_max_width) + 2);
  // The number has 309 digits before the point; an empty result from too small a buffer would fail
  // here.
  EXPECT_EQ(FormatWide(L"%f", 1e308).substr(0, 4), L"1000");
}

}  // namespace
}  // namespace pls
