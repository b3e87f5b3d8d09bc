#include "console/toolkit/core/drawing.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls {
namespace {

LOGFONTW font_of(HFONT f) {
  LOGFONTW lf{};
  GetObjectW(f, sizeof lf, &lf);
  return lf;
}

TEST(font_cache, one_font_per_face_ignoring_case_with_tahoma_for_none) {
  gui::testing::gui_driver gui;
  CFontCache cache;
  HFONT a = cache.GetFont(L"", 9, 0);
  EXPECT_EQ(cache.GetFont(L"Tahoma", 9, 0), a);
  EXPECT_EQ(cache.GetFont(L"TAHOMA", 9, 0), a);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(GetSkinFont(nullptr, 9, 0), GetSkinFont(L"", 9, 0));
  EXPECT_EQ(GetSkinFont(L"tahoma", 9, 0), GetSkinFont(nullptr, 9, 0));
  EXPECT_NE(cache.GetFont(L"Tahoma", 9, 0x100), a);  // flags tell fonts apart
  EXPECT_EQ(std::wstring(font_of(a).lfFaceName), L"Tahoma");
}

TEST(font_cache, heights_per_size) {
  gui::testing::gui_driver gui;
  struct row {
    int size;
    LONG height;
  };
  const row rows[] = {{8, -10}, {9, -11}, {0, -11}, {10, -12}, {11, -14}, {12, -15}, {14, -18}, {0x109, -11}};
  for (const auto& r : rows) EXPECT_EQ(font_of(GetSkinFont(L"Tahoma", r.size, 0)).lfHeight, r.height) << r.size;
  CFontCache cache;
  HFONT zero = cache.GetFont(L"x", 0, 0), nine = cache.GetFont(L"x", 9, 0), big = cache.GetFont(L"x", 0x109, 0);
  EXPECT_NE(zero, nine);  // same height, two entries
  EXPECT_NE(big, nine);
  EXPECT_EQ(cache.size(), 3u);
  const LOGFONTW styled = font_of(cache.GetFont(L"x", 9, 0x700));
  EXPECT_EQ(styled.lfWeight, 700);
  EXPECT_EQ(styled.lfItalic, 1);
  EXPECT_EQ(styled.lfUnderline, 1);
}

TEST(font_cache, long_faces_are_cut_to_what_a_font_takes) {
  gui::testing::gui_driver gui;
  CFontCache cache;
  const std::wstring face(40, L'a');
  const LOGFONTW lf = font_of(cache.GetFont(face, 9, 0));
  EXPECT_EQ(std::wstring(lf.lfFaceName), std::wstring(31, L'a'));
  EXPECT_EQ(cache.GetFont(face, 9, 0), cache.GetFont(std::wstring(40, L'A'), 9, 0));
}

TEST(name_order, underscores_sort_after_the_bare_name_and_case_is_ignored) {
  struct row {
    const wchar_t *a, *b;
    bool less, greater;
  };
  const row rows[] = {
      {L"abc", L"_abc", true, false}, {L"_abc", L"abd", true, false}, {L"ABC", L"abc", false, false},
      {L"abc", L"ABC", false, false}, {L"_abc", L"abc", false, true}, {L"__a", L"_a", false, true},
      {L"_a", L"a0", true, false},    {L"", L"a", true, false},       {L"b", L"A", false, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(NameLess(r.a, r.b), r.less) << std::wstring(r.a).size() << " " << std::wstring(r.b).size();
    EXPECT_EQ(NameGreater(r.a, r.b), r.greater);
  }
}

TEST(flag_order, less_and_greater_by_one_bit) {
  EXPECT_TRUE(Flag2Less(0, 2));
  EXPECT_FALSE(Flag2Less(2, 2));
  EXPECT_TRUE(Flag2Greater(0x402, 0x400));
  EXPECT_TRUE(Flag400Less(0x2, 0x400));
  EXPECT_FALSE(Flag400Greater(0x2, 0x400));
  EXPECT_TRUE(Flag400Greater(0x400, 0));
}

TEST(memory_dc, draws_when_it_has_a_bitmap_and_refuses_oversized_or_empty_ones) {
  gui::testing::gui_driver gui;
  CMemoryDC small(SIZE{10, 10});
  ASSERT_NE(small.dc(), nullptr);
  RECT r{0, 0, 10, 10};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(small.dc(), &r, red);
  DeleteObject(red);
  EXPECT_EQ(GetPixel(small.dc(), 5, 5), RGB(255, 0, 0));
  CMemoryDC huge(SIZE{surface_side_limit + 1, 10});
  EXPECT_EQ(huge.dc(), nullptr);
  CMemoryDC none(RECT{5, 5, 5, 20});
  EXPECT_EQ(none.dc(), nullptr);
  CMemoryDC offset(RECT{100, 100, 110, 120});
  EXPECT_NE(offset.dc(), nullptr);
}

}  // namespace
}  // namespace pls
