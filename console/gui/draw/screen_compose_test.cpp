// The screen as the layer composes it: layered windows blended by their opacity, and what a window DC's
// clip box says of the part of the window that shows.
#include <gtest/gtest.h>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

// Composes the screen on each call. The top byte is masked off so that results compare with plain
// 0xRRGGBB values.
uint32_t screen_pixel(int x, int y) { return bitmap_of(compose_screen())->at(x, y) & 0xFFFFFF; }

TEST(screen_compose, a_layered_window_blends_by_its_alpha_over_what_lies_beneath) {
  struct row {
    BYTE alpha;
    COLORREF over, under;
    uint32_t expected;
  };
  // Each channel is over * alpha / 255 + under * (255 - alpha) / 255. Black at 50 over white
  // leaves 205, or 0xCD, and white at 50 over black gives 50, or 0x32. At 196 the same sums give
  // 59 (0x3B) and 196 (0xC4).
  const row table[] = {
      {0, RGB(0, 0, 0), RGB(255, 255, 255), 0xFFFFFF},   {50, RGB(0, 0, 0), RGB(255, 255, 255), 0xCDCDCD},
      {196, RGB(0, 0, 0), RGB(255, 255, 255), 0x3B3B3B}, {255, RGB(0, 0, 0), RGB(255, 255, 255), 0x000000},
      {0, RGB(255, 255, 255), RGB(0, 0, 0), 0x000000},   {50, RGB(255, 255, 255), RGB(0, 0, 0), 0x323232},
      {196, RGB(255, 255, 255), RGB(0, 0, 0), 0xC4C4C4}, {255, RGB(255, 255, 255), RGB(0, 0, 0), 0xFFFFFF},
  };
  for (const row& r : table) {
    gui_driver gui;
    HWND under = solid_window(RECT{100, 100, 300, 300}, r.under);
    HWND over = solid_window(RECT{150, 150, 250, 250}, r.over, WS_POPUP, under, WS_EX_LAYERED);
    // The window is created hidden and shown only once its opacity is set.
    SetLayeredWindowAttributes(over, 0, r.alpha, LWA_ALPHA);
    ShowWindow(over, SW_SHOWNOACTIVATE);
    gui.pump();
    EXPECT_EQ(screen_pixel(200, 200), r.expected) << int(r.alpha);
    // (120, 120) lies in the lower window only, since the upper one starts at 150, and must keep
    // the plain colour whatever the opacity.
    EXPECT_EQ(screen_pixel(120, 120), r.under == RGB(0, 0, 0) ? 0u : 0xFFFFFFu);
    DestroyWindow(over);
    DestroyWindow(under);
  }
}

TEST(screen_compose, layered_without_alpha_attributes_stays_opaque) {
  gui_driver gui;
  HWND under = solid_window(RECT{100, 100, 300, 300}, RGB(255, 255, 255));
  // Has the layered style, but no opacity is ever set for it. Black at a point both windows cover
  // shows that it is drawn at full strength.
  HWND over = solid_window(RECT{150, 150, 250, 250}, RGB(0, 0, 0), WS_POPUP | WS_VISIBLE, under, WS_EX_LAYERED);
  gui.pump();
  EXPECT_EQ(screen_pixel(200, 200), 0u);
  DestroyWindow(over);
  DestroyWindow(under);
}

TEST(screen_compose, a_window_dcs_clip_box_reports_the_part_that_shows) {
  // The expected boxes are relative to the window's corner: a cover starting at x = 200 over a
  // window at 100 leaves a box that ends at 100. Where a cover takes only one corner, the rest is
  // an L shape whose box is still the whole window, so the kind alone tells it from an uncovered
  // one. The window at 1180 keeps 100 columns because the screen ends at 1280.
  struct row {
    const char* what;
    RECT window;
    RECT cover;  // a top-level window above it, when not empty
    int kind;
    RECT box;              // client coordinates
    int cover_alpha = -1;  // a layered cover's opacity; -1: a plain window
  };
  // The window under test is 200x100 with no frame.
  const row table[] = {
      {"fully visible", {100, 100, 300, 200}, {}, SIMPLEREGION, {0, 0, 200, 100}},
      {"right half covered", {100, 100, 300, 200}, {200, 50, 400, 250}, SIMPLEREGION, {0, 0, 100, 100}},
      {"half covered, a corner left", {100, 100, 300, 200}, {150, 150, 400, 250}, COMPLEXREGION, {0, 0, 200, 100}},
      {"top half covered", {100, 100, 300, 200}, {0, 0, 400, 150}, SIMPLEREGION, {0, 50, 200, 100}},
      {"half off the screen", {1180, 100, 1380, 200}, {}, SIMPLEREGION, {0, 0, 100, 100}},
      {"off the screen", {2000, 2000, 2200, 2100}, {}, NULLREGION, {0, 0, 0, 0}},
      {"fully covered", {100, 100, 300, 200}, {50, 50, 400, 250}, NULLREGION, {0, 0, 0, 0}},
      // What a translucent window covers shows through it, and is painted as usual.
      {"under a translucent window", {100, 100, 300, 200}, {50, 50, 400, 250}, SIMPLEREGION, {0, 0, 200, 100}, 50},
      {"under an opaque layered window", {100, 100, 300, 200}, {50, 50, 400, 250}, NULLREGION, {0, 0, 0, 0}, 255},
  };
  for (const row& r : table) {
    gui_driver gui;
    HWND h = solid_window(r.window, RGB(255, 255, 255));
    // An all-zero cover rectangle means no second window. The layered style is given only to rows
    // with an opacity, so a cover at 255 tests another path than a plain one.
    HWND cover = IsRectEmpty(&r.cover) ? nullptr
                                       : solid_window(r.cover, RGB(0, 0, 0), WS_POPUP | WS_VISIBLE, nullptr,
                                                      r.cover_alpha >= 0 ? WS_EX_LAYERED : 0);
    if (r.cover_alpha >= 0) SetLayeredWindowAttributes(cover, 0, static_cast<BYTE>(r.cover_alpha), LWA_ALPHA);
    gui.pump();
    HDC dc = GetDC(h);
    RECT box;
    // The answer is copied out before the DC is released, and the checks below use only the
    // copies.
    int kind = GetClipBox(dc, &box);
    ReleaseDC(h, dc);
    EXPECT_EQ(kind, r.kind) << r.what;
    // For a window that does not show, only the kind is checked.
    if (r.kind != NULLREGION) {
      EXPECT_EQ(box.left, r.box.left) << r.what;
      EXPECT_EQ(box.top, r.box.top) << r.what;
      EXPECT_EQ(box.right, r.box.right) << r.what;
      EXPECT_EQ(box.bottom, r.box.bottom) << r.what;
    }
    if (cover) DestroyWindow(cover);
    DestroyWindow(h);
  }
}

}  // namespace
}  // namespace pls::gui::testing
