// Non-client frames drawn from the window's style with the metrics table (borders, edges, caption,
// menu bar), and WM_PRINT: a window drawn with its children into any DC.
#include <algorithm>
#include <vector>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace {

// GetSysColorBrush hands out brushes the system owns, so nothing is deleted here.
void fill(HDC dc, const RECT& r, int colour_index) { FillRect(dc, &r, GetSysColorBrush(colour_index)); }

// Fills the ring between `outer` and `outer` shrunk by `width`.
void fill_ring(HDC dc, const RECT& outer, int width, int colour_index) {
  // A frame metric of 2 leaves no ring after the two-pixel edge, so the width may be 0.
  if (width <= 0) return;
  // The strips overlap at the corners, which is harmless with one solid colour. For a 60x40
  // `outer` and width 2 the top strip is (0,0)-(60,2) and the right one (58,0)-(60,40).
  RECT top{outer.left, outer.top, outer.right, outer.top + width};
  RECT bottom{outer.left, outer.bottom - width, outer.right, outer.bottom};
  RECT left{outer.left, outer.top, outer.left + width, outer.bottom};
  RECT right{outer.right - width, outer.top, outer.right, outer.bottom};
  for (const RECT& r : {top, bottom, left, right}) fill(dc, r, colour_index);
}

// A caption box: a raised button with its glyph (a cross, a bar, a frame, or two frames when the
// window is maximised); a box the style does not allow is greyed.
void caption_box_button(HDC dc, window* w, LRESULT which, const RECT& b) {
  if (IsRectEmpty(&b)) return;
  fill(dc, b, COLOR_BTNFACE);
  RECT edge = b;
  DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
  // The close box has no style bit of its own here, so it is drawn enabled whatever the style.
  bool enabled = which == HTCLOSE || (w->style & (which == HTMINBUTTON ? WS_MINIMIZEBOX : WS_MAXIMIZEBOX));
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HGDIOBJ old = SelectObject(dc, pen);
  // Rectangle fills with the current brush. The null brush keeps the button face, and the rear
  // frame of the maximised glyph, visible.
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  int in = 4;
  if (which == HTCLOSE) {
    // LineTo leaves out its end point, hence the shifted second stroke. In a 16x16 box at 0 the
    // first covers x 4 to 11 going down, the second runs from x 11 back to 4 over the same rows.
    MoveToEx(dc, b.left + in, b.top + in, nullptr);
    LineTo(dc, b.right - in, b.bottom - in);
    MoveToEx(dc, b.right - in - 1, b.top + in, nullptr);
    LineTo(dc, b.left + in - 1, b.bottom - in);
  } else if (which == HTMINBUTTON) {
    RECT bar{b.left + in, b.bottom - in - 2, b.right - in - 1, b.bottom - in};
    FillRect(dc, &bar, GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  } else if (w->maximized) {
    Rectangle(dc, b.left + in + 2, b.top + in - 1, b.right - in, b.bottom - in - 3);
    Rectangle(dc, b.left + in - 1, b.top + in + 2, b.right - in - 3, b.bottom - in);
  } else {
    Rectangle(dc, b.left + in - 1, b.top + in - 1, b.right - in, b.bottom - in);
    MoveToEx(dc, b.left + in - 1, b.top + in, nullptr);
    LineTo(dc, b.right - in, b.top + in);
  }
  // The pen must be out of the DC before it is deleted.
  SelectObject(dc, old_brush);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void caption_bar(HDC dc, window* w, const RECT& bar) {
  bool active = GetActiveWindow() == w->handle;
  fill(dc, bar, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  RECT text = bar;
  text.left += 4;
  text.right -= 2;
  // Cuts the text off two pixels before the leftmost box: with boxes starting at 280, 260 and 240
  // it ends at 238. Boxes the window lacks come back empty and must not count.
  for (LRESULT box : {HTCLOSE, HTMAXBUTTON, HTMINBUTTON}) {
    RECT b = caption_box(w, box);
    if (!IsRectEmpty(&b)) text.right = std::min(text.right, b.left - 2);
  }
  // The option drops only the text; the bar and its boxes are painted regardless.
  if (!(w->frame_options & WTNCA_NODRAWCAPTION))
    DrawTextW(dc, w->text.c_str(), static_cast<int>(w->text.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  SelectObject(dc, old);
  for (LRESULT box : {HTCLOSE, HTMAXBUTTON, HTMINBUTTON}) caption_box_button(dc, w, box, caption_box(w, box));
}

}  // namespace

namespace pls::gui {

// Works from the outside in: `r` starts as the whole window in window coordinates, and each part
// drawn takes its share off, so the order of the steps decides where everything lands.
void paint_window_frame(HWND hwnd) {
  window* w = find_window(hwnd);
  if (!w) return;
  HDC dc = GetWindowDC(hwnd);
  RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  if (w->style & WS_THICKFRAME) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    // EDGE_RAISED is two pixels thick and BF_ADJUST has already taken it off `r`; only the
    // remainder of the frame is filled.
    int rest = GetSystemMetrics(SM_CXSIZEFRAME) - 2;
    fill_ring(dc, r, rest, COLOR_BTNFACE);
    InflateRect(&r, -rest, -rest);
  } else if ((w->style & WS_DLGFRAME) || (w->ex_style & WS_EX_DLGMODALFRAME)) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    int rest = GetSystemMetrics(SM_CXFIXEDFRAME) - 2;
    fill_ring(dc, r, rest, COLOR_BTNFACE);
    InflateRect(&r, -rest, -rest);
  } else if (w->style & WS_BORDER) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be present; a plain
  // non-zero test would give a caption to a window with only a border.
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    int h = GetSystemMetrics((w->ex_style & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    caption_bar(dc, w, RECT{r.left, r.top, r.right, r.top + h});
    r.top += h;
  }
  const menu_bar_hooks& menus = current_menu_bar_hooks();
  // Child windows get no menu bar. The hooks may be unset, and a height of 0 means there is no bar
  // to paint.
  if (!(w->style & WS_CHILD) && menus.height && menus.paint) {
    if (int h = menus.height(hwnd)) {
      menus.paint(hwnd, dc, RECT{r.left, r.top, r.right, r.top + h});
      r.top += h;
    }
  }
  // A window with both styles gets the static edge nested inside the client edge, as BF_ADJUST
  // shrinks `r` in between.
  if (w->ex_style & WS_EX_CLIENTEDGE) DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  if (w->ex_style & WS_EX_STATICEDGE) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  ReleaseDC(hwnd, dc);
}

LRESULT print_window(HWND hwnd, WPARAM wparam, LPARAM flags) {
  HDC dc = reinterpret_cast<HDC>(wparam);
  window* w = find_window(hwnd);
  if (!w || !dc) return 0;
  if ((flags & PRF_CHECKVISIBLE) && !(w->style & WS_VISIBLE)) return 0;
  // Undoes the origin shift, and whatever the handlers leave selected, before the caller gets its
  // DC back.
  int saved = SaveDC(dc);
  // The DC's origin is the window's top-left corner; the client messages want the client's.
  OffsetViewportOrgEx(dc, w->client.left, w->client.top, nullptr);
  if (flags & PRF_ERASEBKGND) SendMessageW(hwnd, WM_ERASEBKGND, wparam, 0);
  if (flags & PRF_CLIENT) SendMessageW(hwnd, WM_PRINTCLIENT, wparam, flags);
  // The handlers above may have destroyed the window, so it is looked up again before its children
  // are read.
  if ((flags & PRF_CHILDREN) && (w = find_window(hwnd))) {
    // Handles and positions are copied first because a child's handler may change the list while
    // it is being printed.
    std::vector<std::pair<HWND, POINT>> kids;  // bottom of the z-order first
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
      if ((*it)->style & WS_VISIBLE) kids.push_back({(*it)->handle, POINT{(*it)->rect.left, (*it)->rect.top}});
    for (auto& [child, at] : kids) {
      int inner = SaveDC(dc);
      // Child rectangles count from the parent's client corner, so this adds to the shift above: a
      // client area at (4, 23) and a child at (10, 10) put the child at (14, 33).
      OffsetViewportOrgEx(dc, at.x, at.y, nullptr);
      SendMessageW(child, WM_PRINT, wparam, flags | PRF_CHECKVISIBLE);
      RestoreDC(dc, inner);
    }
  }
  RestoreDC(dc, saved);
  return 0;
}

}  // namespace pls::gui
