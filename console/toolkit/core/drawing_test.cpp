/*
 * Checks the font cache, the sort orders and the off-screen surfaces by making real fonts and DCs
 * and reading their properties and pixels back. Tests that count font entries use a CFontCache of
 * their own, because the one behind GetSkinFont lives as long as the process and is shared between
 * tests. The scratch surface tests sum up a DC as a dc_look, spoil it with scribble and compare
 * again. Surfaces given back stay with the thread, so the counts are checked against one taken
 * beforehand or against a limit.
 */
#include "console/toolkit/core/drawing.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls {
namespace {

// Reads the font's description back from its handle, so the tests see what the font was made with
// and not what the cache was asked for.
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
  // These two lines ask the process-wide cache, whose handles are compared only with each other:
  // `a` belongs to the local cache.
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
  // The height is 1 - MulDiv(points, 96, 72): 8 points give 10.67, rounded to 11, so -10. Size 0
  // counts as 9 points, and only the low byte is used, so 0x109 is 9 points too.
  const row rows[] = {{8, -10}, {9, -11}, {0, -11}, {10, -12}, {11, -14}, {12, -15}, {14, -18}, {0x109, -11}};
  for (const auto& r : rows) EXPECT_EQ(font_of(GetSkinFont(L"Tahoma", r.size, 0)).lfHeight, r.height) << r.size;
  CFontCache cache;
  // The cache looks up the size as passed, before 0 becomes 9 and the high bits are masked off, so
  // these three never share an entry.
  HFONT zero = cache.GetFont(L"x", 0, 0), nine = cache.GetFont(L"x", 9, 0), big = cache.GetFont(L"x", 0x109, 0);
  EXPECT_NE(zero, nine);  // same height, two entries
  EXPECT_NE(big, nine);
  EXPECT_EQ(cache.size(), 3u);
  // 0x700 sets the bold, underline and italic bits together.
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
  // The entry keeps the full 40 characters and only the font's own name is cut, so a second
  // request still matches, whatever its case.
  EXPECT_EQ(cache.GetFont(face, 9, 0), cache.GetFont(std::wstring(40, L'A'), 9, 0));
}

TEST(name_order, underscores_sort_after_the_bare_name_and_case_is_ignored) {
  struct row {
    const wchar_t *a, *b;
    bool less, greater;
  };
  // Names are compared by key: "_abc" becomes "abc/" and "__a" becomes "a//". A slash sorts before
  // the digits, so "_a" comes before "a0".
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
  // Both values have 0x400 set; only the 0x2 bit decides here.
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
  // Width 0 with height 15: one empty side is enough for no surface to be made.
  CMemoryDC none(RECT{5, 5, 5, 20});
  EXPECT_EQ(none.dc(), nullptr);
  CMemoryDC offset(RECT{100, 100, 110, 120});
  EXPECT_NE(offset.dc(), nullptr);
}

// What a DC's state and picture show of a pass drawn on it.
struct dc_look {
  COLORREF text, back;
  int mode;
  POINT viewport;
  RECT clip;
  HGDIOBJ font, brush;
  COLORREF corner, middle;
  // Font and brush are compared as handles, so an equal-looking object under another handle counts
  // as a difference.
  bool operator==(const dc_look& o) const {
    return text == o.text && back == o.back && mode == o.mode && viewport.x == o.viewport.x &&
           viewport.y == o.viewport.y && EqualRect(&clip, &o.clip) && font == o.font && brush == o.brush &&
           corner == o.corner && middle == o.middle;
  }
};

dc_look look_of(HDC dc) {
  dc_look l{};
  l.text = GetTextColor(dc);
  l.back = GetBkColor(dc);
  l.mode = GetBkMode(dc);
  GetViewportOrgEx(dc, &l.viewport);
  GetClipBox(dc, &l.clip);
  l.font = GetCurrentObject(dc, OBJ_FONT);
  l.brush = GetCurrentObject(dc, OBJ_BRUSH);
  l.corner = GetPixel(dc, 0, 0);
  l.middle = GetPixel(dc, 15, 10);
  return l;
}

// A pass that leaves everything changed: picture, colours, mode, origin, clip and objects.
void scribble(HDC dc) {
  RECT all{0, 0, 30, 20};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // Filled before the origin and clip change, so the whole 30 x 20 turns red; afterwards the clip
  // would let through only 7 x 7 pixels.
  FillRect(dc, &all, red);
  SelectObject(dc, red);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  SetBkMode(dc, TRANSPARENT);
  SetViewportOrgEx(dc, 7, 3, nullptr);
  IntersectClipRect(dc, 2, 2, 9, 9);
  SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
}

TEST(scratch_surface, a_kept_surface_comes_back_black_with_the_state_of_a_new_dc) {
  gui::testing::gui_driver gui;
  CMemoryDC fresh(SIZE{30, 20});
  ASSERT_NE(fresh.dc(), nullptr);
  const dc_look want = look_of(fresh.dc());
  EXPECT_EQ(want.corner, RGB(0, 0, 0));
  HDC first = nullptr;
  {
    ScratchSurface a(SIZE{30, 20});
    ASSERT_NE(a.dc(), nullptr);
    EXPECT_TRUE(look_of(a.dc()) == want);
    first = a.dc();
    scribble(a.dc());
    EXPECT_FALSE(look_of(a.dc()) == want);
  }
  ScratchSurface again(SIZE{30, 20});
  // The same handle shows that the kept surface was reused, so the next check is about its
  // clearing and not about a new bitmap.
  EXPECT_EQ(again.dc(), first);
  EXPECT_TRUE(look_of(again.dc()) == want);
  // One in use is never given out a second time: a pass inside a pass gets a surface of its own.
  ScratchSurface inner(SIZE{30, 20});
  ASSERT_NE(inner.dc(), nullptr);
  EXPECT_NE(inner.dc(), again.dc());
  scribble(inner.dc());
  EXPECT_TRUE(look_of(again.dc()) == want);
}

TEST(scratch_surface, a_pass_that_restores_past_its_start_leaves_no_surface_kept) {
  gui::testing::gui_driver gui;
  const size_t before = ScratchSurface::kept();
  HDC spoiled = nullptr;
  {
    ScratchSurface a(SIZE{30, 20});
    ASSERT_NE(a.dc(), nullptr);
    spoiled = a.dc();
    scribble(a.dc());
    // Pops the state the ScratchSurface constructor saved, as scribble saves none. The
    // destructor's own RestoreDC then fails and the surface is freed instead of kept.
    RestoreDC(a.dc(), -1);
  }
  EXPECT_EQ(ScratchSurface::kept(), before);
  ScratchSurface b(SIZE{30, 20});
  EXPECT_NE(b.dc(), spoiled);
  CMemoryDC fresh(SIZE{30, 20});
  EXPECT_TRUE(look_of(b.dc()) == look_of(fresh.dc()));
}

TEST(scratch_surface, what_a_thread_keeps_is_bounded) {
  gui::testing::gui_driver gui;
  // 48 different widths, so none is reused. The largest has 57 x 10 pixels, far below the pixel
  // bound, so the count limit is what stops the growth.
  for (int i = 0; i < 3 * static_cast<int>(ScratchSurface::kept_limit); ++i) {
    ScratchSurface s(SIZE{10 + i, 10});
    ASSERT_NE(s.dc(), nullptr);
  }
  EXPECT_EQ(ScratchSurface::kept(), ScratchSurface::kept_limit);
  // Surfaces that together pass the pixel bound: the oldest go.
  const int side = 600;
  ASSERT_GT(int64_t{side} * side * 3, ScratchSurface::kept_pixels_limit);
  // Widths differ by one so that each pass makes a new surface, given back before the next is
  // made. The three come to 1,081,800 pixels against a bound of 1,048,576.
  for (int i = 0; i < 3; ++i) ScratchSurface s(SIZE{side + i, side});
  EXPECT_LE(ScratchSurface::kept(), 2u);
  // One larger than the bound on its own is used and not kept.
  const size_t before = ScratchSurface::kept();
  {
    // 1,100,000 pixels exceed what may be kept, while both sides are well under
    // surface_side_limit, so the surface is still made.
    ScratchSurface big(SIZE{1100, 1000});
    EXPECT_NE(big.dc(), nullptr);
  }
  EXPECT_EQ(ScratchSurface::kept(), before);
}

}  // namespace
}  // namespace pls
