/*
 * Checks how window painting ends up on the screen: which windows get WM_PAINT, what clips them
 * and what colour a pixel has afterwards. The tests create windows under a gui_driver, often tied
 * to a painter that supplies the colour and counts the paints, then pump messages and read pixels
 * from the composed screen or from a PNG. Pumping before the counters are cleared or the colour is
 * changed keeps the first paint out of the result.
 */
#include <gtest/gtest.h>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

// A window that fills whatever it is asked to paint with one colour and counts its WM_PAINTs.
struct painter {
  COLORREF colour;
  int paints = 0;
};

// The window keeps the raw pointer, so the painter must outlive it. The colour is read at paint
// time: a test can change p->colour and then see which pixels were really repainted.
HWND solid_window(painter* p, DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, DWORD ex = 0) {
  HWND h = create_test_window(style, x, y, cx, cy, parent, ex);
  set_behaviour(h, [p](HWND hwnd, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_ERASEBKGND) return 1;
    if (m != WM_PAINT) return std::nullopt;
    ++p->paints;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HBRUSH b = CreateSolidBrush(p->colour);
    // Far larger than any window here, so the clip of the paint DC alone decides which pixels
    // change.
    RECT all{-5000, -5000, 5000, 5000};
    FillRect(dc, &all, b);
    DeleteObject(b);
    EndPaint(hwnd, &ps);
    return 0;
  });
  return h;
}

COLORREF pixel_of_bitmap(HBITMAP bmp, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

COLORREF screen_at(int x, int y) { return pixel_of_bitmap(compose_screen(), x, y); }

TEST(composition, invalidating_a_parent_repaints_its_children_unless_it_clips_them) {
  gui_driver gui;
  for (DWORD clip : {DWORD{0}, WS_CLIPCHILDREN}) {
    SCOPED_TRACE(clip ? "WS_CLIPCHILDREN" : "no clipping");
    painter pp{RGB(255, 0, 0)}, cp{RGB(0, 255, 0)};
    HWND parent = solid_window(&pp, WS_POPUP | WS_VISIBLE | clip, 10, 10, 100, 100);
    HWND child = solid_window(&cp, WS_CHILD | WS_VISIBLE, 20, 20, 30, 30, parent);
    (void)child;
    gui.pump();
    // Forgets the paints caused by showing the windows.
    pp.paints = cp.paints = 0;
    InvalidateRect(parent, nullptr, TRUE);
    gui.pump();
    EXPECT_EQ(pp.paints, 1);
    EXPECT_EQ(cp.paints, clip ? 0 : 1);
    // The child covers 30 to 60 on the screen in both directions, so (40, 40) is inside it and
    // (15, 15) shows only the parent.
    EXPECT_EQ(screen_at(40, 40), RGB(0, 255, 0));  // the child shows either way
    EXPECT_EQ(screen_at(15, 15), RGB(255, 0, 0));
    DestroyWindow(parent);
  }
}

TEST(composition, set_redraw_false_holds_painting_until_redraw_window_updates_now) {
  gui_driver gui;
  painter pp{RGB(255, 0, 0)}, cp{RGB(0, 0, 255)};
  HWND parent = solid_window(&pp, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 100, 100);
  solid_window(&cp, WS_CHILD | WS_VISIBLE, 20, 20, 30, 30, parent);
  gui.pump();
  pp.paints = cp.paints = 0;

  SendMessageW(parent, WM_SETREDRAW, FALSE, 0);
  // A new colour makes a paint that slips through visible on the screen as well as in the counter.
  pp.colour = RGB(1, 2, 3);
  InvalidateRect(parent, nullptr, TRUE);
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
  gui.pump();
  UpdateWindow(parent);
  EXPECT_EQ(pp.paints, 0);
  EXPECT_EQ(cp.paints, 0);
  EXPECT_EQ(screen_at(15, 15), RGB(255, 0, 0));

  SendMessageW(parent, WM_SETREDRAW, TRUE, 0);
  // The parent has WS_CLIPCHILDREN, so RDW_ALLCHILDREN is what brings the child into the repaint.
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(pp.paints, 1);  // at once, without pumping
  EXPECT_EQ(cp.paints, 1);
  EXPECT_EQ(screen_at(15, 15), RGB(1, 2, 3));
  EXPECT_EQ(gui.pump(), 0);
  DestroyWindow(parent);
}

TEST(composition, update_region_keeps_separate_rectangles_apart) {
  gui_driver gui;
  painter p{RGB(10, 20, 30)};
  HWND w = solid_window(&p, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  gui.pump();
  p.colour = RGB(200, 0, 0);
  RECT a{0, 0, 10, 10}, b{50, 50, 60, 60};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  RECT box;
  // GetUpdateRect gives only the bounding box, (0, 0) to (60, 60). The point (30, 30) lies inside
  // that box but in neither rectangle, so it would turn red if the region were kept as its box.
  ASSERT_TRUE(GetUpdateRect(w, &box, FALSE));
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.bottom, 60);
  // Taking a out and putting it back must leave b pending.
  ValidateRect(w, &a);
  InvalidateRect(w, &a, FALSE);
  gui.pump();
  EXPECT_EQ(screen_at(5, 5), RGB(200, 0, 0));
  EXPECT_EQ(screen_at(55, 55), RGB(200, 0, 0));
  EXPECT_EQ(screen_at(30, 30), RGB(10, 20, 30));  // between them: left alone
  DestroyWindow(w);
}

TEST(composition, screenshot_of_a_tree_of_solid_windows_matches_the_expected_rectangles) {
  gui_driver gui;
  painter back{RGB(255, 0, 0)}, left{RGB(0, 255, 0)}, right{RGB(0, 0, 255)}, inner{RGB(255, 255, 0)},
      popup{RGB(0, 255, 255)};
  // On the screen top spans (100, 100) to (300, 200), l (110, 110) to (190, 190), r (170, 110) to
  // (290, 190), the inner child (115, 115) to (135, 135) and the popup (250, 150) to (350, 250).
  HWND top = solid_window(&back, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 200, 100);
  HWND l = solid_window(&left, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 10, 10, 80, 80, top);
  // Later children go below earlier ones: r lies under l where they overlap, and paints after it.
  HWND r = solid_window(&right, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 70, 10, 120, 80, top);
  solid_window(&inner, WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, l);
  HWND over = solid_window(&popup, WS_POPUP | WS_VISIBLE, 250, 150, 100, 100);
  gui.pump();

  // Points sit in overlaps or near borders: (175, 150) is in both l and r and must show l, while
  // (245, 150) is in r just left of the popup.
  struct expect {
    int x, y;
    COLORREF colour;
  } table[] = {
      {105, 105, RGB(255, 0, 0)},   {115, 150, RGB(0, 255, 0)},
      {120, 120, RGB(255, 255, 0)}, {175, 150, RGB(0, 255, 0)},
      {245, 150, RGB(0, 0, 255)},   {260, 160, RGB(0, 255, 255)},
      {299, 199, RGB(0, 255, 255)}, {99, 99, GetSysColor(COLOR_BACKGROUND)},
      {105, 195, RGB(255, 0, 0)},   {340, 240, RGB(0, 255, 255)},
  };
  auto png = png_of_screen();
  ASSERT_TRUE(png);
  HBITMAP shot = bitmap_from_png(*png);
  for (const auto& e : table) {
    SCOPED_TRACE(::testing::Message() << e.x << "," << e.y);
    EXPECT_EQ(pixel_of_bitmap(shot, e.x, e.y) & 0xFFFFFF, e.colour);
  }
  DeleteObject(shot);

  // One window's own shot holds what is under the popup too.
  auto own = png_of_window(top);
  ASSERT_TRUE(own);
  HBITMAP mine = bitmap_from_png(*own);
  // Window shots count from the window's own corner: (160, 60) is (260, 160) on the screen, where
  // the table above expects the popup's colour.
  EXPECT_EQ(pixel_of_bitmap(mine, 160, 60) & 0xFFFFFF, RGB(0, 0, 255));
  DeleteObject(mine);
  auto childs = png_of_window(r);
  ASSERT_TRUE(childs);
  HBITMAP cs = bitmap_from_png(*childs);
  // In r's shot x = 30 is screen x 200, past l's right edge at 190, while x = 5 is 175, still
  // under l.
  EXPECT_EQ(pixel_of_bitmap(cs, 30, 10) & 0xFFFFFF, RGB(0, 0, 255));
  EXPECT_EQ(pixel_of_bitmap(cs, 5, 10) & 0xFFFFFF, RGB(0, 255, 0));  // the sibling above covers it
  DeleteObject(cs);
  // The popup has no owner, so destroying top would not take it along.
  DestroyWindow(over);
  DestroyWindow(top);
}

TEST(composition, frames_follow_the_style) {
  gui_driver gui;
  painter p{RGB(255, 255, 255)};
  HWND w = solid_window(&p, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 200, 100, nullptr, WS_EX_CLIENTEDGE);
  gui.pump();
  RECT client;
  GetClientRect(w, &client);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  // WS_CAPTION is WS_BORDER | WS_DLGFRAME: a fixed frame, the caption, then the client edge.
  int frame = GetSystemMetrics(SM_CXFIXEDFRAME), edge = GetSystemMetrics(SM_CXEDGE);
  EXPECT_EQ(origin.x, frame + edge);
  EXPECT_EQ(origin.y, frame + GetSystemMetrics(SM_CYCAPTION) + edge);
  EXPECT_EQ(screen_at(20, frame + 2), GetSysColor(COLOR_ACTIVECAPTION));
  // Two rows above the client area is the outer ring of a two-pixel edge, the ring DrawEdge paints
  // in the shadow colour for EDGE_SUNKEN.
  EXPECT_EQ(screen_at(frame, origin.y - 2), GetSysColor(COLOR_BTNSHADOW));  // the sunken edge
  EXPECT_EQ(screen_at(origin.x, origin.y), RGB(255, 255, 255));

  // Another window activated: the caption turns inactive.
  HWND other = create_test_window(WS_POPUP | WS_VISIBLE, 300, 300, 10, 10);
  gui.pump();
  EXPECT_EQ(screen_at(20, frame + 2), GetSysColor(COLOR_INACTIVECAPTION));
  DestroyWindow(other);
  DestroyWindow(w);
}

TEST(composition, print_draws_a_window_and_its_children_into_any_dc) {
  gui_driver gui;
  auto print_solid = [](COLORREF colour) {
    return [colour](HWND hwnd, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_PRINTCLIENT) return std::nullopt;
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH b = CreateSolidBrush(colour);
      FillRect(reinterpret_cast<HDC>(wp), &r, b);
      DeleteObject(b);
      return 0;
    };
  };
  // The parent itself is not visible: WM_PRINT without PRF_CHECKVISIBLE draws it all the same.
  HWND parent = create_test_window(WS_POPUP, 0, 0, 50, 50);
  HWND child = create_test_window(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, parent);
  HWND hidden = create_test_window(WS_CHILD, 30, 30, 10, 10, parent);
  set_behaviour(parent, print_solid(RGB(255, 0, 0)));
  set_behaviour(child, print_solid(RGB(0, 255, 0)));
  set_behaviour(hidden, print_solid(RGB(0, 0, 255)));
  HBITMAP bmp = CreateBitmap(50, 50, 1, 32, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bmp);
  // Both handlers fill from (0, 0) of their own client area, so green at (15, 15) and red at (5,
  // 5) show that the DC's origin was moved to the child's place for its turn.
  SendMessageW(parent, WM_PRINT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_CHILDREN);
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 15, 15), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dc, 35, 35), RGB(255, 0, 0));  // hidden children are left out
  // The bitmap is still selected, so the DC has to go before it.
  DeleteDC(dc);
  DeleteObject(bmp);
  DestroyWindow(parent);
}

}  // namespace
}  // namespace pls::gui::testing
