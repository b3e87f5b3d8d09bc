/*
 * Checks the line, rectangle, polygon and ellipse calls by drawing on small off-screen canvases
 * and comparing pixels. Most tests ask a canvas for its picture in one colour, a string with a row
 * of characters per pixel row and an x where that colour stands, so outline and fill are checked
 * separately. The last test reads raw pixels instead, to check the clip and the unused top byte.
 * Pens and brushes a test creates are swapped for stock ones before they are deleted.
 */
#include <gtest/gtest.h>

#include "console/gui/draw/canvas_testutil.h"

namespace pls::gui::testing {
namespace {

TEST(shapes, one_pixel_lines_cover_their_start_and_stop_before_their_end) {
  struct row {
    const char* name;
    POINT from, to;
    const char* picture;
  };
  const row rows[] = {
      {"horizontal", {0, 0}, {5, 0}, "xxxxx..\n.......\n.......\n.......\n"},
      {"leftwards", {5, 1}, {1, 1}, ".......\n..xxxx.\n.......\n.......\n"},
      {"vertical", {0, 0}, {0, 3}, "x......\nx......\nx......\n.......\n"},
      {"diagonal", {0, 0}, {3, 3}, "x......\n.x.....\n..x....\n.......\n"},
      // Half-way points go to the pixel nearer the top, whichever way the line runs.
      {"shallow", {0, 0}, {4, 2}, "xx.....\n..xx...\n.......\n.......\n"},
      {"shallow backwards", {4, 2}, {0, 0}, ".x.....\n..xx...\n....x..\n.......\n"},
      {"steep", {0, 0}, {1, 3}, "x......\nx......\n.x.....\n.......\n"},
      {"steep upwards", {6, 3}, {4, 0}, ".......\n.....x.\n.....x.\n......x\n"},
      {"empty", {2, 2}, {2, 2}, ".......\n.......\n.......\n.......\n"},
  };
  for (const auto& r : rows) {
    canvas c(7, 4);
    MoveToEx(c.dc, r.from.x, r.from.y, nullptr);
    LineTo(c.dc, r.to.x, r.to.y);
    EXPECT_EQ(c.picture(RGB(0, 0, 0)), r.picture) << r.name;
    // MoveToEx hands back the position it replaces, which shows where LineTo left the pen: at the
    // end point, though that pixel is not painted.
    POINT pos;
    MoveToEx(c.dc, 0, 0, &pos);
    EXPECT_EQ(pos.x, r.to.x) << r.name;
  }
}

TEST(shapes, xor_lines_and_styled_pens) {
  canvas c(8, 1, RGB(0, 0, 0));
  HPEN white = static_cast<HPEN>(GetStockObject(WHITE_PEN));
  SelectObject(c.dc, white);
  SetROP2(c.dc, R2_XORPEN);
  POINT line[] = {{0, 0}, {8, 0}};
  Polyline(c.dc, line, 2);
  EXPECT_EQ(c.picture(RGB(255, 255, 255)), "xxxxxxxx\n");
  // The same line drawn again undoes itself: white XOR white is black, so the canvas is back to
  // its starting colour.
  Polyline(c.dc, line, 2);
  EXPECT_EQ(c.picture(RGB(0, 0, 0)), "xxxxxxxx\n");

  SetROP2(c.dc, R2_COPYPEN);
  HPEN alternate = CreatePen(PS_ALTERNATE, 1, RGB(255, 255, 255));
  SelectObject(c.dc, alternate);
  // In opaque mode a styled pen's gaps take the background colour, which could hide the
  // alternating pixels.
  SetBkMode(c.dc, TRANSPARENT);
  Polyline(c.dc, line, 2);
  EXPECT_EQ(c.picture(RGB(255, 255, 255)), "x.x.x.x.\n");
  SelectObject(c.dc, white);
  DeleteObject(alternate);
}

TEST(shapes, rectangle_outlines_inside_its_right_and_bottom_edges) {
  canvas c(7, 6);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(c.dc, red);
  // Right and bottom are exclusive: 1 to 6 and 1 to 5 cover columns 1 to 5 and rows 1 to 4.
  Rectangle(c.dc, 1, 1, 6, 5);
  EXPECT_EQ(c.picture(RGB(0, 0, 0)), ".......\n.xxxxx.\n.x...x.\n.x...x.\n.xxxxx.\n.......\n");
  EXPECT_EQ(c.picture(RGB(255, 0, 0)), ".......\n.......\n..xxx..\n..xxx..\n.......\n.......\n");

  canvas n(7, 6);
  SelectObject(n.dc, red);
  SelectObject(n.dc, GetStockObject(NULL_PEN));
  Rectangle(n.dc, 1, 1, 6, 5);  // without a pen one pixel less on the right and bottom
  EXPECT_EQ(n.picture(RGB(255, 0, 0)), ".......\n.xxxx..\n.xxxx..\n.xxxx..\n.......\n.......\n");
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(n.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(shapes, polygon_fills_inside_and_outlines_every_corner) {
  canvas c(7, 7);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(c.dc, blue);
  // Unlike Rectangle, the corners themselves are painted, so a corner at 5 inks column 5.
  POINT square[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
  Polygon(c.dc, square, 4);
  EXPECT_EQ(c.picture(RGB(0, 0, 0)), ".......\n.xxxxx.\n.x...x.\n.x...x.\n.x...x.\n.xxxxx.\n.......\n");
  EXPECT_EQ(c.picture(RGB(0, 0, 255)), ".......\n.......\n..xxx..\n..xxx..\n..xxx..\n.......\n.......\n");
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(blue);
}

TEST(shapes, wide_pens_and_ellipses_stay_inside_the_clip_and_keep_the_zero_byte) {
  canvas c(20, 20);
  IntersectClipRect(c.dc, 0, 0, 10, 20);
  HPEN thick = CreatePen(PS_SOLID, 3, RGB(0, 128, 0));
  SelectObject(c.dc, thick);
  Ellipse(c.dc, 2, 2, 18, 18);
  MoveToEx(c.dc, 0, 10, nullptr);
  LineTo(c.dc, 19, 10);
  bool drew = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      uint32_t p = c.at(x, y);
      ASSERT_EQ(p >> 24, 0u) << x << "," << y;
      if (x >= 10) {
        ASSERT_EQ(p, 0x00FFFFFFu) << x << "," << y;
      }
      drew = drew || p == pixel(RGB(0, 128, 0));
    }
  // Without this, a canvas left blank would pass every check in the loop.
  EXPECT_TRUE(drew);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(thick);
}

}  // namespace
}  // namespace pls::gui::testing
