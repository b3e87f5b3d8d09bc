#include <gtest/gtest.h>

#include <algorithm>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

COLORREF screen_pixel(int x, int y) {
  HDC s = GetDC(nullptr);
  COLORREF c = GetPixel(s, x, y);
  ReleaseDC(nullptr, s);
  return c;
}

void fill_client(HWND hwnd, COLORREF colour) {
  HDC dc = GetDC(hwnd);
  HBRUSH b = CreateSolidBrush(colour);
  RECT r{-1000, -1000, 1000, 1000};
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(hwnd, dc);
}

// A display DC made only to make compatible bitmaps and DCs needs no surface; one drawn on keeps what was
// drawn, across its whole screen-sized area, in every display DC.
TEST(window_dc, display_dcs_keep_what_is_drawn_on_them) {
  gui_driver gui;
  HDC first = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetDeviceCaps(first, BITSPIXEL), 32);
  HBITMAP compatible = CreateCompatibleBitmap(first, 4, 3);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(compatible, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmBitsPixel, 32);
  DeleteObject(compatible);
  const int right = GetSystemMetrics(SM_CXSCREEN) - 1, bottom = GetSystemMetrics(SM_CYSCREEN) - 1;
  SetPixel(first, right, bottom, RGB(1, 2, 3));
  RECT clip{};
  EXPECT_NE(GetClipBox(first, &clip), ERROR);
  EXPECT_EQ(clip.right, right + 1);
  EXPECT_EQ(clip.bottom, bottom + 1);
  HDC second = CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetPixel(second, right, bottom), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(second, right + 1, bottom), CLR_INVALID);
  DeleteDC(second);
  DeleteDC(first);
}

TEST(window_dc, window_dcs_draw_only_where_the_window_shows) {
  gui_driver gui;
  HWND parent = create_test_window(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 100, 100, 60, 40);
  HWND child = create_test_window(WS_CHILD | WS_VISIBLE, 10, 10, 20, 10, parent);
  HWND above = create_test_window(WS_POPUP | WS_VISIBLE, 140, 100, 40, 40);
  fill_client(child, RGB(0, 255, 0));
  fill_client(parent, RGB(255, 0, 0));
  EXPECT_EQ(screen_pixel(100, 100), RGB(255, 0, 0));
  EXPECT_EQ(screen_pixel(115, 115), RGB(0, 255, 0));  // the child is not painted over
  EXPECT_NE(screen_pixel(145, 105), RGB(255, 0, 0));  // nor the window above
  EXPECT_EQ(screen_pixel(99, 100), GetSysColor(COLOR_BACKGROUND));

  // Without WS_CLIPCHILDREN the parent paints over its children.
  SetWindowLongW(parent, GWL_STYLE, GetWindowLongW(parent, GWL_STYLE) & ~WS_CLIPCHILDREN);
  fill_client(parent, RGB(0, 0, 255));
  EXPECT_EQ(screen_pixel(115, 115), RGB(0, 0, 255));
  for (HWND h : {parent, above}) DestroyWindow(h);
}

// A window's surface goes with the window, not when another window is drawn next: a closed dialog holds
// none of its pixels while nothing else is drawn.
TEST(window_dc, a_destroyed_window_lets_go_of_its_surface_at_once) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP | WS_VISIBLE, 10, 10, 80, 60);
  fill_client(w, RGB(9, 8, 7));
  HBITMAP surface = surface_of(w);
  ASSERT_NE(surface, nullptr);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(surface, sizeof info, &info), static_cast<int>(sizeof info));
  DestroyWindow(w);
  EXPECT_EQ(GetObjectW(surface, sizeof info, &info), 0);
  EXPECT_EQ(surface_of(w), nullptr);
}

// A top-level window's surface made again at a new size keeps the old pixels where they reach, pixel for
// pixel, and has the window colour elsewhere; a pool store of that size that held other pixels shows none.
TEST(window_dc, a_resized_surface_keeps_its_old_pixels_where_they_reach) {
  gui_driver gui;
  const COLORREF blank = GetSysColor(COLOR_WINDOW);
  const auto pattern = [](int x, int y) { return RGB(x * 7, y * 11, (x + y) * 3); };
  // A surface of the size the window grows to, left with other pixels, goes back to the pool first.
  const int big_w = 300, big_h = 140;
  HWND stale = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, big_w, big_h);
  fill_client(stale, RGB(1, 2, 3));
  DestroyWindow(stale);
  HWND w = create_test_window(WS_POPUP | WS_VISIBLE, 40, 40, 260, 160);
  HDC dc = GetDC(w);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 260; ++x) SetPixel(dc, x, y, pattern(x, y));
  ReleaseDC(w, dc);
  for (const SIZE size : {SIZE{big_w, big_h}, SIZE{250, 150}}) {
    SetWindowPos(w, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    HBITMAP surface = surface_of(w);
    ASSERT_NE(surface, nullptr);
    HDC m = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(m, surface);
    int wrong = 0;
    for (int y = 0; y < size.cy; ++y)
      for (int x = 0; x < size.cx; ++x) wrong += GetPixel(m, x, y) != (x < 260 && y < 140 ? pattern(x, y) : blank);
    EXPECT_EQ(wrong, 0) << size.cx << "x" << size.cy;
    EXPECT_EQ(GetPixel(m, size.cx, 0), CLR_INVALID);
    SelectObject(m, old);
    DeleteDC(m);
  }
  DestroyWindow(w);
}

// A window DC sits off its surface's corner and may show in pieces; its own clip is in device
// coordinates and may be one rectangle, several or none. Filled and set pixel by pixel, it changes
// exactly the pixels of the window that show and are inside the clip, whichever of these it has.
TEST(window_dc, drawing_keeps_to_the_clip_and_the_shown_part_of_an_offset_window) {
  gui_driver gui;
  const COLORREF before = RGB(0, 0, 0), red = RGB(255, 0, 0), blue = RGB(0, 0, 255), cover = RGB(0, 255, 0);
  struct clip_case {
    const char* name;
    void (*apply)(HDC);
    bool (*inside)(int x, int y);
  };
  const clip_case cases[] = {
      {"no clip", [](HDC) {}, [](int, int) { return true; }},
      {"one rectangle", [](HDC dc) { IntersectClipRect(dc, 5, 5, 30, 20); },
       [](int x, int y) { return x >= 5 && x < 30 && y >= 5 && y < 20; }},
      {"a rectangle with a hole",
       [](HDC dc) {
         IntersectClipRect(dc, 5, 5, 30, 20);
         ExcludeClipRect(dc, 10, 8, 15, 12);
       },
       [](int x, int y) { return x >= 5 && x < 30 && y >= 5 && y < 20 && !(x >= 10 && x < 15 && y >= 8 && y < 12); }},
      {"past the window's edge", [](HDC dc) { IntersectClipRect(dc, 40, 25, 1000, 1000); },
       [](int x, int y) { return x >= 40 && y >= 25; }},
      {"far off", [](HDC dc) { IntersectClipRect(dc, -2000000000, -2000000000, 3, 2000000000); },
       [](int x, int) { return x < 3; }},
      {"empty", [](HDC dc) { IntersectClipRect(dc, 7, 7, 7, 7); }, [](int, int) { return false; }},
  };
  for (const bool covered : {false, true})
    for (const clip_case& c : cases) {
      HWND root = create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 80, 60);
      HWND child = create_test_window(WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 10, 50, 30, root);
      // A window over part of the child leaves it showing in several rectangles.
      HWND over = covered ? create_test_window(WS_CHILD | WS_VISIBLE, 20, 10, 10, 10, child) : nullptr;
      fill_client(child, before);
      if (over) fill_client(over, cover);
      HDC dc = GetDC(child);
      c.apply(dc);
      HBRUSH brush = CreateSolidBrush(red);
      RECT all{-1000, -1000, 1000, 1000};
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      for (int y = -2; y < 32; ++y)
        for (int x = -2; x < 52; x += 7) SetPixel(dc, x, y, blue);
      // Visible exactly where a pixel of it can be drawn.
      for (const RECT probe : {RECT{0, 0, 50, 30}, RECT{20, 10, 30, 20}, RECT{45, 25, 60, 40}, RECT{50, 0, 60, 10},
                               RECT{-5, -5, 0, 0}, RECT{6, 6, 8, 8}}) {
        bool drawable = false;
        for (int y = std::max(0, static_cast<int>(probe.top)); y < std::min(30, static_cast<int>(probe.bottom)); ++y)
          for (int x = std::max(0, static_cast<int>(probe.left)); x < std::min(50, static_cast<int>(probe.right)); ++x)
            drawable |= c.inside(x, y) && !(over && x >= 20 && x < 30 && y >= 10 && y < 20);
        EXPECT_EQ(RectVisible(dc, &probe) != FALSE, drawable)
            << c.name << (covered ? ", covered in part" : "") << " at " << probe.left << "," << probe.top;
      }
      ReleaseDC(child, dc);
      // Read from the root's surface, where the child's client area starts at (10, 10).
      HDC m = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(m, surface_of(root));
      int wrong = 0;
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 50; ++x) {
          const bool hidden = over && x >= 20 && x < 30 && y >= 10 && y < 20;
          const COLORREF want = hidden ? cover : !c.inside(x, y) ? before : x % 7 == 5 ? blue : red;
          wrong += GetPixel(m, 10 + x, 10 + y) != want;
        }
      EXPECT_EQ(wrong, 0) << c.name << (covered ? ", covered in part" : "");
      EXPECT_NE(GetPixel(m, 9, 10), blue) << c.name;
      EXPECT_NE(GetPixel(m, 10, 9), red) << c.name;
      SelectObject(m, old);
      DeleteDC(m);
      DestroyWindow(root);
    }
}

TEST(window_dc, begin_paint_erases_with_the_class_brush_and_clips_to_the_update) {
  gui_driver gui;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = L"painted";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  static RECT painted;
  static BOOL erase_left;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m != WM_PAINT) return DefWindowProcW(h, m, w, l);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    painted = ps.rcPaint;
    erase_left = ps.fErase;
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(h, &ps);
    return 0;
  };
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND w =
      CreateWindowExW(0, L"painted", L"", WS_POPUP | WS_VISIBLE, 300, 300, 50, 50, nullptr, nullptr, nullptr, nullptr);
  gui.pump();
  EXPECT_EQ(screen_pixel(349, 349), RGB(0, 0, 0));

  message_spy spy;
  RECT part{10, 10, 20, 20};
  fill_client(w, RGB(200, 200, 200));
  InvalidateRect(w, &part, TRUE);
  gui.pump();
  EXPECT_EQ(spy.only({WM_ERASEBKGND}).size(), 1u);
  EXPECT_TRUE(EqualRect(&painted, &part));
  EXPECT_FALSE(erase_left);  // the class brush did it
  EXPECT_EQ(screen_pixel(315, 315), RGB(0, 0, 0));
  EXPECT_EQ(screen_pixel(305, 305), RGB(200, 200, 200));  // outside the update: untouched
  auto png = png_of_window(w);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->substr(1, 3), "PNG");
  DestroyWindow(w);
}

// A window its parent leaves no room for, and a paint whose update another paint took, draw nothing.
TEST(window_dc, nothing_is_visible_outside_the_parent_or_in_a_paint_with_nothing_to_update) {
  gui_driver gui;
  HWND root = create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 80, 60);
  HWND outside = create_test_window(WS_CHILD | WS_VISIBLE, 90, 10, 20, 10, root);
  HWND inside = create_test_window(WS_CHILD | WS_VISIBLE, 10, 10, 20, 10, root);
  const RECT all{0, 0, 20, 10};
  HDC dc = GetDC(outside);
  EXPECT_FALSE(RectVisible(dc, &all));
  ReleaseDC(outside, dc);
  gui.pump();
  InvalidateRect(inside, nullptr, FALSE);
  PAINTSTRUCT first{}, second{};
  HDC painting = BeginPaint(inside, &first);
  EXPECT_TRUE(RectVisible(painting, &all));
  EndPaint(inside, &first);
  painting = BeginPaint(inside, &second);
  EXPECT_FALSE(RectVisible(painting, &all));
  EndPaint(inside, &second);
  DestroyWindow(root);
}

// Pixels of the caption bar's text colour between the bar's left end and its boxes.
int caption_text_pixels(int left, int top, int width) {
  int n = 0;
  int bar = GetSystemMetrics(SM_CYCAPTION);
  HDC s = GetDC(nullptr);
  for (int y = top + 2; y < top + bar; ++y)
    for (int x = left + 4; x < left + width / 2; ++x) n += GetPixel(s, x, y) == GetSysColor(COLOR_CAPTIONTEXT);
  ReleaseDC(nullptr, s);
  return n;
}

TEST(window_frames, a_caption_told_to_leave_out_its_text_draws_the_bar_without_it_and_keeps_the_text) {
  gui_driver gui;
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 120);
  SetWindowTextW(h, L"Mmmmmmmm Wwwwwww");
  SetActiveWindow(h);
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
  RECT r{};
  GetWindowRect(h, &r);
  int border = GetSystemMetrics(SM_CYSIZEFRAME);
  ASSERT_GT(caption_text_pixels(r.left, r.top + border, 300), 20) << "the text shows by default";
  WTA_OPTIONS hide{WTNCA_NODRAWCAPTION | WTNCA_NODRAWICON, WTNCA_NODRAWCAPTION | WTNCA_NODRAWICON};
  EXPECT_EQ(SetWindowThemeAttribute(h, WTA_NONCLIENT, &hide, sizeof hide), 0);
  UpdateWindow(h);
  EXPECT_EQ(caption_text_pixels(r.left, r.top + border, 300), 0);
  wchar_t text[32] = {};
  GetWindowTextW(h, text, 32);
  EXPECT_STREQ(text, L"Mmmmmmmm Wwwwwww");
  EXPECT_NE(SetWindowThemeAttribute(h, WTA_NONCLIENT, &hide, 1), 0) << "a wrong size is refused";
  WTA_OPTIONS show{0, WTNCA_NODRAWCAPTION};
  SetWindowThemeAttribute(h, WTA_NONCLIENT, &show, sizeof show);
  UpdateWindow(h);
  EXPECT_GT(caption_text_pixels(r.left, r.top + border, 300), 20);
  DestroyWindow(h);
}

}  // namespace
}  // namespace pls::gui::testing
