/*
 * Hands out DCs that draw on one shared screen bitmap, with the origin at the window's corner and
 * a clip region worked out when the DC is made. GetDC, GetWindowDC and BeginPaint meet in
 * window_dc, which records the DC in a map; ReleaseDC and WindowFromDC look it up there. The clip
 * is not updated later, so a DC kept while windows move still has the old region. Static
 * initialisation also installs the default erase, control colour and paint hooks.
 */
#include "console/platform/draw/window_dc.h"

#include <map>

#include "console/platform/draw/device_context.h"
#include "console/platform/window/gui_layer.h"
#include "console/platform/window/window_store.h"

using namespace pls::gui;

namespace {

// Built on the first call and kept for the rest of the program, so its size is the screen metrics
// of that moment.
std::shared_ptr<bitmap_object> screen() {
  static std::shared_ptr<bitmap_object> s = [] {
    auto b = make_bitmap(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 32);
    uint32_t desktop = pixel_of(GetSysColor(COLOR_BACKGROUND));
    for (int i = 0; i < b->width * b->height; ++i) b->px[i] = desktop;
    return b;
  }();
  return s;
}

// The DCs handed out for windows, so ReleaseDC and WindowFromDC know them.
std::map<HDC, HWND>& window_dcs() {
  static std::map<HDC, HWND> m;
  return m;
}

// Cairo wants a width and height instead of edges, so an inverted rectangle becomes size 0 and
// yields an empty region. The caller destroys the result.
cairo_region_t* region_of_rect(const RECT& r) {
  cairo_rectangle_int_t c{r.left, r.top, r.right > r.left ? r.right - r.left : 0,
                          r.bottom > r.top ? r.bottom - r.top : 0};
  return cairo_region_create_rectangle(&c);
}

void subtract(cairo_region_t* from, const RECT& r) {
  cairo_region_t* cut = region_of_rect(r);
  cairo_region_subtract(from, cut);
  cairo_region_destroy(cut);
}

RECT client_on_screen(const window* w) {
  POINT o = client_origin_on_screen(w);
  return RECT{o.x, o.y, o.x + (w->client.right - w->client.left), o.y + (w->client.bottom - w->client.top)};
}

// The part of a window (its client area, or the whole window) that shows, in screen coordinates.
cairo_region_t* visible_region(window* w, bool whole) {
  // A hidden window gets an empty region, not a null one, so its DC can be made as usual and draws
  // nothing.
  if (!visible_on_screen(w)) return cairo_region_create();
  cairo_region_t* r = region_of_rect(whole ? window_rect_on_screen(w) : client_on_screen(w));
  // Walks from the window up to its top-level ancestor, since a parent's client area and whatever
  // covers that parent both cut into what shows.
  for (window* p = w; p; p = p->parent) {
    if (p != w) {
      cairo_region_t* area = region_of_rect(client_on_screen(p));
      cairo_region_intersect(r, area);
      cairo_region_destroy(area);
    }
    const auto& siblings = p->parent ? p->parent->children : store().top_level;
    // Top-level windows are clipped by the ones above them whatever their style; children need
    // WS_CLIPSIBLINGS.
    bool clip_siblings = !p->parent || (p->style & WS_CLIPSIBLINGS);
    if (!clip_siblings) continue;
    for (window* s : siblings) {
      // The list runs from the top of the z-order down, so windows after this one lie beneath it
      // and take nothing away.
      if (s == p) break;
      if (s->style & WS_VISIBLE) subtract(r, window_rect_on_screen(s));
    }
  }
  if (w->style & WS_CLIPCHILDREN)
    for (window* c : w->children)
      if (c->style & WS_VISIBLE) subtract(r, window_rect_on_screen(c));
  return r;
}

HDC window_dc(HWND hwnd, bool whole, const RECT* limit_in_client) {
  window* w = find_window(hwnd);
  if (!w) return nullptr;
  cairo_region_t* visible = visible_region(w, whole);
  if (limit_in_client) {
    RECT r = *limit_in_client;
    POINT o = client_origin_on_screen(w);
    // The limit comes in client coordinates while the region is in screen ones: with the client
    // origin at (100, 50), {10, 10, 30, 20} becomes {110, 60, 130, 70}.
    OffsetRect(&r, o.x, o.y);
    cairo_region_t* limit = region_of_rect(r);
    cairo_region_intersect(visible, limit);
    cairo_region_destroy(limit);
  }
  RECT origin_rect = whole ? window_rect_on_screen(w) : client_on_screen(w);
  HDC dc = create_surface_dc(screen(), POINT{origin_rect.left, origin_rect.top}, visible);
  cairo_region_destroy(visible);
  window_dcs()[dc] = hwnd;
  return dc;
}

// Returns 0 when the class has no brush, which tells the sender that the background is still to be
// erased.
LRESULT erase_with_class_brush(HWND hwnd, WPARAM wparam) {
  window* w = find_window(hwnd);
  if (!w || !w->cls->background) return 0;
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(reinterpret_cast<HDC>(wparam), &r, w->cls->background);
  return 1;
}

LRESULT default_control_colour(UINT msg, WPARAM wparam) {
  HDC dc = reinterpret_cast<HDC>(wparam);
  bool window_like = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(window_like ? COLOR_WINDOW : COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(window_like ? COLOR_WINDOW : COLOR_BTNFACE));
}

// The BeginPaint and EndPaint pair validates the window and lets it erase; without it the update
// area would remain and WM_PAINT would keep coming.
void default_paint(HWND hwnd) {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
}

// Linked in with the first window DC a program asks for: the default procedure then erases, colours
// controls and validates with real drawing.
const bool installed = [] {
  default_painting p;
  p.erase_background = erase_with_class_brush;
  p.control_colour = default_control_colour;
  p.paint = default_paint;
  set_default_painting(p);
  return true;
}();

}  // namespace

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  window* w = find_window(hwnd);
  if (!w || !ps) return nullptr;
  (void)installed;
  *ps = PAINTSTRUCT{};
  // Both values must be read before ValidateRect, which clears them. Validating before
  // WM_ERASEBKGND is sent also means that an area invalidated by the erase handler stays pending
  // for the next paint.
  RECT update = w->update;
  bool erase = w->erase;
  ValidateRect(hwnd, nullptr);
  HDC dc = window_dc(hwnd, false, &update);
  ps->hdc = dc;
  ps->rcPaint = update;
  // fErase is TRUE when an erase was due and the handler answered 0, leaving the background to the
  // painter.
  ps->fErase = erase ? !SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  (void)installed;
  if (!hwnd) {
    HDC dc = create_surface_dc(screen(), POINT{0, 0}, nullptr);
    // Recorded with a null window so ReleaseDC accepts it; WindowFromDC then answers null for it,
    // as it does for an unknown DC.
    window_dcs()[dc] = nullptr;
    return dc;
  }
  return window_dc(hwnd, false, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd) return GetDC(nullptr);
  return window_dc(hwnd, true, nullptr);
}

// The map decides, not the window argument: a DC that is not in it, such as one already released,
// gives 0 and is not deleted again.
int ReleaseDC(HWND, HDC hdc) {
  auto it = window_dcs().find(hdc);
  if (it == window_dcs().end()) return 0;
  window_dcs().erase(it);
  DeleteDC(hdc);
  return 1;
}

HWND WindowFromDC(HDC hdc) {
  auto it = window_dcs().find(hdc);
  return it == window_dcs().end() ? nullptr : it->second;
}

namespace pls::gui {

std::optional<std::string> png_of_window(HWND hwnd) {
  RECT r;
  if (!GetWindowRect(hwnd, &r)) return std::nullopt;
  int w = r.right - r.left, h = r.bottom - r.top;
  HBITMAP copy = CreateBitmap(w, h, 1, 32, nullptr);
  HDC mem = CreateCompatibleDC(nullptr);
  SelectObject(mem, copy);
  HDC screen_dc = GetDC(nullptr);
  // Copies from the shared screen, so windows lying over this one appear in the picture too.
  BitBlt(mem, 0, 0, w, h, screen_dc, r.left, r.top, SRCCOPY);
  ReleaseDC(nullptr, screen_dc);
  auto png = png_of_dc(mem);
  // The DC goes first because the bitmap is still selected into it.
  DeleteDC(mem);
  DeleteObject(copy);
  return png;
}

}  // namespace pls::gui
