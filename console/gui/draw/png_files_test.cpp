/*
 * Draws one small scene through the GDI calls, encodes it and compares the bytes with a checked-in
 * PNG, then decodes the same scene and compares pixels. The byte comparison therefore covers the
 * drawing code and the encoder's settings at once. The last test gives the decoder damaged input
 * and expects a null bitmap.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/win_window.h"
#include "platform/testutil.h"

namespace pls::gui::testing {
namespace {

std::string golden_path() { return source_root() + "/console/gui/draw/testdata/small_drawing.png"; }

// A little of everything that must come out the same on every machine: fills, pattern inversion,
// exact lines, outlined shapes, edges, a focus rectangle and a clip hole.
void draw_scene(canvas& c) {
  RECT all{0, 0, c.width, c.height};
  FillRect(c.dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  RECT panel{4, 4, 44, 28};
  // BF_ADJUST shrinks the panel to the inside of the edge, so the next fill leaves the edge
  // standing.
  DrawEdge(c.dc, &panel, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  FillRect(c.dc, &panel, GetSysColorBrush(COLOR_WINDOW));
  HPEN blue = CreatePen(PS_SOLID, 1, RGB(0, 0, 200));
  HGDIOBJ old_pen = SelectObject(c.dc, blue);
  // The lines grow steeper with i. The last runs from (8, 24) towards (40, 36), past the bottom of
  // the 34-pixel canvas.
  for (int i = 0; i < 5; ++i) {
    MoveToEx(c.dc, 8, 8 + 4 * i, nullptr);
    LineTo(c.dc, 40, 8 + 7 * i);
  }
  HBRUSH orange = CreateSolidBrush(RGB(255, 140, 0));
  HGDIOBJ old_brush = SelectObject(c.dc, orange);
  Rectangle(c.dc, 48, 4, 60, 16);
  POINT tri[] = {{48, 30}, {60, 20}, {60, 30}};
  Polygon(c.dc, tri, 3);
  // Each row of a 1 bpp bitmap fills a WORD. 0xAA and 0x55 set opposite columns, which makes a
  // checkerboard.
  const WORD checks[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, checks);
  HBRUSH halftone = CreatePatternBrush(pattern);
  SelectObject(c.dc, halftone);
  SaveDC(c.dc);
  // The hole lies inside the 24x14 patch inverted next, so its pixels must keep their colours.
  ExcludeClipRect(c.dc, 20, 14, 28, 20);
  PatBlt(c.dc, 12, 10, 24, 14, PATINVERT);
  RestoreDC(c.dc, -1);
  RECT focus{47, 17, 61, 31};
  DrawFocusRect(c.dc, &focus);
  // The old objects go back first, so nothing deleted below is still selected.
  SelectObject(c.dc, old_brush);
  SelectObject(c.dc, old_pen);
  DeleteObject(halftone);
  DeleteObject(pattern);
  DeleteObject(orange);
  DeleteObject(blue);
}

TEST(png_files, small_drawing_matches_the_checked_in_image_byte_for_byte) {
  canvas c(64, 34);
  draw_scene(c);
  auto png = png_of_dc(c.dc);
  ASSERT_TRUE(png);
  // With the variable set, this run's image replaces the checked-in one before it is read for the
  // comparison.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden_path(), std::ios::binary) << *png;
  std::ifstream in(golden_path(), std::ios::binary);
  ASSERT_TRUE(in) << golden_path();
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(*png, want.str());
}

TEST(png_files, images_read_back_into_top_down_sections) {
  canvas c(64, 34);
  draw_scene(c);
  HBITMAP back = bitmap_from_png(*png_of_dc(c.dc));
  ASSERT_NE(back, nullptr);
  DIBSECTION ds;
  ASSERT_EQ(GetObjectW(back, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBmih.biHeight, -34);
  auto* bits = static_cast<const uint32_t*>(ds.dsBm.bmBits);
  // The mask drops the alpha that decoding adds. One index serves both because both run top down,
  // 64 pixels to a row.
  for (int i = 0; i < 64 * 34; ++i) ASSERT_EQ(bits[i] & 0xFFFFFF, c.bits[i]) << i;
  EXPECT_EQ(bits[0] >> 24, 0xFFu);  // opaque
  DeleteObject(back);
}

TEST(png_files, damaged_files_give_nothing) {
  canvas c(8, 8);
  std::string png = *png_of_dc(c.dc);
  EXPECT_EQ(bitmap_from_png(png.substr(0, png.size() / 2)), nullptr);
  EXPECT_EQ(bitmap_from_png("not a png at all"), nullptr);
  std::string huge = png;
  // Byte 16 follows the signature (8), the chunk length (4) and its type (4), so it is the top
  // byte of the width: 8 becomes 0x7F000008.
  huge[16] = 0x7F;  // width far beyond what is accepted
  EXPECT_EQ(bitmap_from_png(huge), nullptr);
}

}  // namespace
}  // namespace pls::gui::testing
