/*
 * Tests regions first as plain shapes and then as the clip of a small canvas. The shape test
 * combines two overlapping squares and checks the kind, the bounding box and a point. The clip
 * tests move the viewport origin to show that a clip stays put in device coordinates while boxes,
 * points and rectangles are given in logical ones. The last test checks that restoring a saved DC
 * undoes changes to its clip, brush and text colour.
 */
#include <gtest/gtest.h>

#include "console/gui/draw/canvas_testutil.h"

namespace pls::gui::testing {
namespace {

TEST(regions, combine_modes_give_the_expected_shapes) {
  struct row {
    const char* name;
    int mode;
    int kind;
    RECT box;
  };
  // The squares run from 0 to 10 and from 5 to 15 and share 5 to 10. Only the shared part is a
  // single rectangle. The difference loses just a corner, so its box is still 0 to 10.
  const row rows[] = {
      {"and", RGN_AND, SIMPLEREGION, {5, 5, 10, 10}},
      {"or", RGN_OR, COMPLEXREGION, {0, 0, 15, 15}},
      {"xor", RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}},
      {"diff", RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}},
  };
  for (const auto& r : rows) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), out = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(out, a, b, r.mode), r.kind) << r.name;
    RECT box;
    GetRgnBox(out, &box);
    EXPECT_TRUE(EqualRect(&box, &r.box)) << r.name;
    // (7, 7) lies in both squares, so exclusive-or and difference must leave it out.
    EXPECT_EQ(PtInRegion(out, 7, 7), r.mode == RGN_AND || r.mode == RGN_OR) << r.name;
    for (HRGN h : {a, b, out}) DeleteObject(h);
  }
  HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(2, 2, 6, 6), out = CreateRectRgn(0, 0, 0, 0);
  // One handle serves as both sources, and a region less itself is empty.
  EXPECT_EQ(CombineRgn(out, a, a, RGN_DIFF), NULLREGION);
  // Moved by 2, the first square covers 2 to 6 like the second, which makes two separate handles
  // equal.
  EXPECT_EQ(OffsetRgn(a, 2, 2), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(a, b));
  for (HRGN h : {a, b, out}) DeleteObject(h);
}

TEST(regions, clip_selection_copies_the_region_and_follows_the_origin) {
  canvas c(20, 20);
  HRGN r = CreateRectRgn(2, 2, 6, 6);
  EXPECT_EQ(SelectClipRgn(c.dc, r), SIMPLEREGION);
  SetRectRgn(r, 0, 0, 20, 20);  // the DC kept its own copy
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 2);
  SetViewportOrgEx(c.dc, 10, 10, nullptr);
  GetClipBox(c.dc, &box);  // logical coordinates move the other way
  EXPECT_EQ(box.left, -8);
  // Logical -7 is device 3, inside the clip from 2 to 6; logical 0 is device 10, outside it.
  EXPECT_TRUE(PtVisible(c.dc, -7, -7));
  EXPECT_FALSE(PtVisible(c.dc, 0, 0));
  SetPixel(c.dc, -7, -7, RGB(255, 0, 0));
  // A COLORREF keeps red in its low byte, a pixel in bits 16 to 23.
  EXPECT_EQ(c.at(3, 3), 0x00FF0000u);

  EXPECT_EQ(IntersectClipRect(c.dc, -8, -8, -7, -7), SIMPLEREGION);
  GetClipBox(c.dc, &box);
  EXPECT_EQ(box.right - box.left, 1);
  SelectClipRgn(c.dc, nullptr);
  // With the origin back at 0, logical and device coordinates agree and the box shows the full
  // width of 20.
  SetViewportOrgEx(c.dc, 0, 0, nullptr);
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 20);
  DeleteObject(r);
}

// Painters skip an element by this answer: a rectangle that meets a single drawable pixel is visible.
TEST(regions, a_rectangle_is_visible_when_it_meets_the_bitmap_or_the_clip) {
  struct row {
    const char* name;
    RECT clip;  // empty: none selected
    POINT origin;
    RECT asked;
    BOOL visible;
  };
  const row rows[] = {
      {"inside", {}, {0, 0}, {2, 2, 5, 5}, TRUE},
      {"over the right edge", {}, {0, 0}, {19, 3, 40, 6}, TRUE},
      {"past the right edge", {}, {0, 0}, {20, 3, 40, 6}, FALSE},
      {"above the top", {}, {0, 0}, {2, -9, 5, 0}, FALSE},
      {"empty", {}, {0, 0}, {4, 4, 4, 9}, FALSE},
      {"turned around", {}, {0, 0}, {5, 5, 2, 2}, TRUE},
      {"moved in by the origin", {}, {-30, 0}, {32, 2, 35, 5}, TRUE},
      {"moved out by the origin", {}, {30, 0}, {2, 2, 5, 5}, FALSE},
      {"meets the clip", {2, 2, 6, 6}, {0, 0}, {5, 5, 9, 9}, TRUE},
      {"misses the clip", {2, 2, 6, 6}, {0, 0}, {6, 0, 9, 9}, FALSE},
      {"clip moved by the origin", {2, 2, 6, 6}, {10, 10}, {-8, -8, -7, -7}, TRUE},
  };
  for (const auto& r : rows) {
    canvas c(20, 20);
    // Rows without a clip leave the DC unclipped, so the bitmap's bounds decide.
    if (!IsRectEmpty(&r.clip)) {
      HRGN clip = CreateRectRgnIndirect(&r.clip);
      SelectClipRgn(c.dc, clip);
      // Deleted before the question is asked, which works because the DC holds a copy.
      DeleteObject(clip);
    }
    // Moves the asked rectangle but not the clip: with the origin at 10, (-8, -8, -7, -7) is
    // device (2, 2, 3, 3), inside the clip.
    SetViewportOrgEx(c.dc, r.origin.x, r.origin.y, nullptr);
    EXPECT_EQ(RectVisible(c.dc, &r.asked), r.visible) << r.name;
  }
  EXPECT_FALSE(RectVisible(nullptr, nullptr));
}

TEST(regions, save_and_restore_bring_back_clip_and_objects) {
  canvas c(10, 10);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  int level = SaveDC(c.dc);
  SelectObject(c.dc, red);
  IntersectClipRect(c.dc, 0, 0, 2, 2);
  SetTextColor(c.dc, RGB(1, 2, 3));
  ASSERT_TRUE(RestoreDC(c.dc, level));
  // The red brush is no longer selected after the restore, so it can be deleted at the end.
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetTextColor(c.dc), RGB(0, 0, 0));
  RECT box;
  GetClipBox(c.dc, &box);
  EXPECT_EQ(box.right, 10);
  EXPECT_FALSE(RestoreDC(c.dc, level));  // already used
  DeleteObject(red);
}

}  // namespace
}  // namespace pls::gui::testing
