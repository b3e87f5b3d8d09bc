#include "console/toolkit/controls/masked_text.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

std::wstring plain(const CMaskedTextTS& t) { return std::wstring(t.Plain().c_str(), t.size()); }

// Each row: stored text, new window text (B = bullet), caret, then the stored text after and whether the
// merge was accepted.
TEST(masked_text, merges_window_texts_into_the_stored_text) {
  struct row {
    std::wstring stored, window;
    size_t caret;
    std::wstring after;
    bool accepted;
  } rows[] = {
      {L"", L"a", 1, L"a", true},         {L"a", L"Bb", 2, L"ab", true},
      {L"ab", L"cB", 1, L"cb", true},      // first bullet selected and typed over
      {L"abc", L"BB", 2, L"ab", true},     // Backspace at the end
      {L"abc", L"BB", 0, L"bc", true},     // Delete at the start
      {L"abcd", L"BxB", 2, L"axd", true},  // a selection of two typed over
      {L"ab", L"BBB", 3, L"ab", false},    // a bullet typed: cannot be told from a stored one
      {L"ab", L"BBBBx", 5, L"ab", false},  // pasted bullets and a letter
      {L"abc", L"", 0, L"", true},        {L"", L"", 0, L"", true},
      {L"ab", L"xBy", 3, L"xBy", true},  // a bullet between typed characters is taken as typed
  };
  for (const row& r : rows) {
    CMaskedTextTS t;
    t.Assign(r.stored.data(), r.stored.size());
    std::wstring w = r.window;
    for (wchar_t& c : w)
      if (c == L'B') c = password_bullet;
    EXPECT_EQ(MergeWindowText(t, w.c_str(), w.size(), r.caret), r.accepted) << r.stored << " " << r.window;
    std::wstring want = r.after;
    for (wchar_t& c : want)
      if (c == L'B') c = password_bullet;
    EXPECT_EQ(plain(t), want) << r.stored << " " << r.window;
  }
}

TEST(masked_text, inserts_and_erases_at_any_position_and_clamps) {
  CMaskedTextTS t;
  t.Assign(L"ace", 3);
  t.Insert(1, L"b", 1);
  t.Insert(3, L"d", 1);
  t.Insert(99, L"f", 1);
  EXPECT_EQ(plain(t), L"abcdef");
  t.Erase(4, 99);
  t.Erase(99, 1);
  EXPECT_EQ(plain(t), L"abcd");
  t.Erase(0, 1);
  EXPECT_EQ(plain(t), L"bcd");
  t.Clear();
  EXPECT_EQ(t.size(), 0u);
}

TEST(masked_text, plain_buffers_are_writable_and_measure_to_the_first_zero) {
  CPlainTextTS p(L"abc", 3);
  EXPECT_EQ(p.length(), 3u);
  p.data()[1] = L'\0';
  EXPECT_EQ(p.length(), 1u);
  CPlainTextTS moved = std::move(p);
  EXPECT_STREQ(moved.c_str(), L"a");
  EXPECT_STREQ(p.c_str(), L"");
  CPlainTextTS empty;
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_STREQ(empty.data(), L"");
}

}  // namespace
}  // namespace pls
