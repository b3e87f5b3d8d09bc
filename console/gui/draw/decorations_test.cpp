/*
 * Draws focus rectangles, edges and frame controls onto small canvases and checks the pixels that
 * come back. Each test makes its own canvases, draws through their dc, then reads them with
 * picture, snapshot or at. Expected edge and control colours come from GetSysColor, so the checks
 * hold whatever colours the system table gives.
 */
#include <gtest/gtest.h>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/win_window.h"

namespace pls::gui::testing {
namespace {

// DrawFocusRect inverts pixels by XOR, so a second call with the same rectangle must undo the
// first.
TEST(decorations, focus_rectangle_twice_restores_the_bytes) {
  canvas c(12, 9, RGB(10, 20, 30));
  auto before = c.snapshot();
  RECT r{1, 1, 11, 8};
  DrawFocusRect(c.dc, &r);
  // The dots are the background XORed with white: 10, 20, 30 become 245, 235, 225. Right and
  // bottom are exclusive, so r covers columns 1 to 10 and rows 1 to 7, with dots where x + y is
  // even.
  EXPECT_EQ(c.picture(RGB(245, 235, 225)),
            "............\n"
            ".x.x.x.x.x..\n"
            "..........x.\n"
            ".x..........\n"
            "..........x.\n"
            ".x..........\n"
            "..........x.\n"
            ".x.x.x.x.x..\n"
            "............\n");
  DrawFocusRect(c.dc, &r);
  EXPECT_EQ(c.snapshot(), before);
}

TEST(decorations, edges_use_the_system_colours_ring_by_ring) {
  struct row {
    const char* name;
    UINT edge;
    int outer_top_left, outer_bottom_right, inner_top_left, inner_bottom_right;
  };
  const row rows[] = {
      {"sunken", EDGE_SUNKEN, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
      {"raised", EDGE_RAISED, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
      {"etched", EDGE_ETCHED, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW},
  };
  for (const auto& r : rows) {
    canvas c(10, 10, RGB(1, 1, 1));
    RECT box{0, 0, 10, 10};
    // BF_MIDDLE fills the inside and BF_ADJUST shrinks box past both one-pixel rings, so 0..10
    // becomes 2..8.
    DrawEdge(c.dc, &box, r.edge, BF_RECT | BF_ADJUST | BF_MIDDLE);
    EXPECT_EQ(c.at(0, 5), pixel(GetSysColor(r.outer_top_left))) << r.name;
    EXPECT_EQ(c.at(9, 5), pixel(GetSysColor(r.outer_bottom_right))) << r.name;
    EXPECT_EQ(c.at(1, 5), pixel(GetSysColor(r.inner_top_left))) << r.name;
    EXPECT_EQ(c.at(5, 8), pixel(GetSysColor(r.inner_bottom_right))) << r.name;
    EXPECT_EQ(c.at(9, 0), pixel(GetSysColor(r.outer_bottom_right))) << r.name;  // bottom-right takes the corner
    EXPECT_EQ(c.at(5, 5), pixel(GetSysColor(COLOR_BTNFACE))) << r.name;
    RECT inner{2, 2, 8, 8};
    EXPECT_TRUE(EqualRect(&box, &inner)) << r.name;
  }
}

TEST(decorations, frame_controls_show_their_state) {
  canvas up(20, 20), down(20, 20);
  RECT r{0, 0, 20, 20};
  DrawFrameControl(up.dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH);
  DrawFrameControl(down.dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
  EXPECT_NE(up.at(0, 0), down.at(0, 0));
  EXPECT_EQ(up.at(10, 10), pixel(GetSysColor(COLOR_BTNFACE)));

  canvas check(13, 13), blank(13, 13);
  RECT box{0, 0, 13, 13};
  DrawFrameControl(check.dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  DrawFrameControl(blank.dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK);
  EXPECT_NE(check.snapshot(), blank.snapshot());
  EXPECT_EQ(blank.at(6, 6), pixel(GetSysColor(COLOR_WINDOW)));

  canvas arrow(16, 16);
  RECT a{0, 0, 16, 16};
  DrawFrameControl(arrow.dc, &a, DFC_SCROLL, DFCS_SCROLLCOMBOBOX);
  bool dark = false;
  // Scans all 256 pixels, so the arrow's exact place and shape are left open.
  for (int i = 0; i < 16 * 16; ++i) dark = dark || arrow.bits[i] == pixel(GetSysColor(COLOR_BTNTEXT));
  EXPECT_TRUE(dark);
}

}  // namespace
}  // namespace pls::gui::testing
