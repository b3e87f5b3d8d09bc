/*
 * Checks the input filters against a table of texts, then null input and the system version check.
 * Each table row goes through `run`, which filters a guarded buffer in place and hands back both
 * the text and the filter's result. The version test changes the version the GUI layer reports and
 * sets it to 6.1 at the end.
 */
#include "console/shell/input_filters.h"

#include <gtest/gtest.h>

#include <string>

#include "console/gui/window/gui_layer.h"

namespace pls {
namespace {

using filter_fn = bool (*)(wchar_t*);

// One table row; the expected return value is not stored, since it follows from comparing input
// and output.
struct filter_case {
  const char* name;
  filter_fn filter;
  std::wstring input;
  std::wstring output;
};

// Runs the filter on a buffer with guard characters after the terminator, so a write past the end shows.
std::pair<std::wstring, bool> run(filter_fn filter, const std::wstring& input) {
  // For `ab` the buffer is `ab`, a NUL, then `GUARD`; the terminator is part of the string, so the
  // guard starts at index 3.
  std::wstring buffer = input + L'\0' + L"GUARD";
  bool unchanged = filter(buffer.data());
  EXPECT_EQ(buffer.substr(input.size() + 1), L"GUARD");
  // Going through c_str() cuts the result at the filter's own terminator and leaves out the
  // leftover characters and the guard.
  return {std::wstring(buffer.c_str()), unchanged};
}

TEST(input_filters, table) {
  const std::wstring long_nick(1000, L'a');
  std::wstring long_mixed;
  // 500 pairs make 1000 characters, of which the nick filter keeps the 500 `x`.
  for (int i = 0; i < 500; ++i) long_mixed += L"x!";
  const filter_case cases[] = {
      {"nick keeps letters, digits, underscore", FilterNickChars, L"Abc_09_xyZ", L"Abc_09_xyZ"},
      {"nick drops space and bang", FilterNickChars, L"bob smith!", L"bobsmith"},
      {"nick empty", FilterNickChars, L"", L""},
      {"nick drops non-ASCII letters", FilterNickChars, L"J\u00fcrgen\u0416", L"Jrgen"},
      {"nick drops host punctuation", FilterNickChars, L"a-b.c:d", L"abcd"},
      {"nick 1000 kept", FilterNickChars, long_nick, long_nick},
      {"nick 1000 halved", FilterNickChars, long_mixed, std::wstring(500, L'x')},
      {"printable keeps space and tilde", FilterPrintableAscii, L" p@ss~word ", L" p@ss~word "},
      {"printable drops tab and non-ASCII", FilterPrintableAscii, L"a\tb\u00e9c\u007f", L"abc"},
      {"printable drops everything", FilterPrintableAscii, L"\u0401\u0402", L""},
      {"host keeps name and port", FilterHostChars, L"my-host_1.example.org:6005", L"my-host_1.example.org:6005"},
      {"host drops slashes and spaces", FilterHostChars, L"http://a b/", L"http:ab"},
      {"email plain", FilterEmailChars, L"john.doe@example.com", L"john.doe@example.com"},
      {"email local double dot stays", FilterEmailChars, L"a..b@example.com", L"a..b@example.com"},
      {"email domain double dot joins", FilterEmailChars, L"a@example..com", L"a@example.com"},
      {"email domain dots with removed between", FilterEmailChars, L"a@x.!.y", L"a@x.y"},
      {"email domain dot after at stays", FilterEmailChars, L"a@.x", L"a@.x"},
      {"email second at removed", FilterEmailChars, L"a@b@c", L"a@bc"},
      {"email no at added", FilterEmailChars, L"plain.text", L"plain.text"},
      {"email leading at", FilterEmailChars, L"@b..c", L"@b.c"},
      {"email space removed", FilterEmailChars, L"a b@c d", L"ab@cd"},
      {"email non-ASCII removed", FilterEmailChars, L"\u00e9@\u00e9", L"@"},
      {"email empty", FilterEmailChars, L"", L""},
      {"email 1000 kept", FilterEmailChars, long_nick, long_nick},
      // The whole text is filtered, not only its first 259 characters.
      {"email 1000 with dots after at", FilterEmailChars, L"a@" + std::wstring(998, L'.'), L"a@."},
  };
  for (const filter_case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [out, unchanged] = run(c.filter, c.input);
    EXPECT_EQ(out, c.output);
    // Filters only remove characters, so an equal text means that nothing was removed and the
    // filter must return true.
    EXPECT_EQ(unchanged, c.input == c.output);
  }
}

// The e-mail filter has its own null check, while the other three share one, so one of those
// stands for all three.
TEST(input_filters, a_null_text_is_left_alone) {
  EXPECT_TRUE(FilterNickChars(nullptr));
  EXPECT_TRUE(FilterEmailChars(nullptr));
}

TEST(input_filters, xp_or_later_by_the_reported_version) {
  // 5.0 and 5.1 are the two sides of the limit; 4.9 shows that a high minor number does not help
  // an older major one, and 10.0 that a zero minor matters only for major 5.
  struct {
    DWORD major, minor;
    bool expected;
  } cases[] = {{5, 0, false}, {5, 1, true}, {5, 2, true}, {6, 1, true}, {4, 9, false}, {10, 0, true}};
  for (const auto& c : cases) {
    gui::set_reported_version(c.major, c.minor);
    EXPECT_EQ(IsWinXPOrLater(), c.expected) << c.major << "." << c.minor;
  }
  // The reported version outlives this test, so the last case's 10.0 must not stay behind.
  gui::set_reported_version(6, 1);
}

}  // namespace
}  // namespace pls
