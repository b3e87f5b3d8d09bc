/*
 * Keeps one 32-bit surface per top-level window and hands out DCs that draw into it, for that
 * window or a descendant, clipped to the part that shows. BeginPaint, GetDC and GetWindowDC meet
 * in window_dc, which fetches the surface through surface_record and the clip through
 * visible_region. ReleaseDC then folds the DC's extents into the surface's dirty rectangle and
 * raises its generation, so drawing is recorded only once its DC is given back. compose_screen
 * lays the surfaces over one another to make the screen image.
 */
#include "console/gui/draw/window_dc.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "console/gui/draw/device_context.h"
#include "console/gui/draw/gdi_store.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace pls::gui {
void paint_window_frame(HWND hwnd);
LRESULT print_window(HWND hwnd, WPARAM hdc, LPARAM flags);
}  // namespace pls::gui

namespace {

struct top_surface {
  HBITMAP bitmap = nullptr;
  // Raised when the bitmap is replaced and whenever a DC on it is released, even one that drew
  // nothing.
  uint64_t generation = 0;
  // What DCs drew into since a backend last took it (surface coordinates).
  RECT dirty{};
};

// Map nodes stay put when others are added or erased, so surface_record may hold a reference to
// one record while dead ones are dropped.
std::map<HWND, top_surface>& surfaces() {
  static std::map<HWND, top_surface> m;
  return m;
}

// The DCs handed out for windows, so ReleaseDC and WindowFromDC know them.
struct handed_dc {
  HWND hwnd;
  HWND root;  // whose surface it draws into; null for the screen
};
std::map<HDC, handed_dc>& window_dcs() {
  static std::map<HDC, handed_dc> m;
  return m;
}

// An inverted rectangle becomes an empty one instead of getting a negative size: left 10 and right
// 4 give width 0.
cairo_rectangle_int_t cairo_rect(const RECT& r) {
  return cairo_rectangle_int_t{r.left, r.top, std::max(0, static_cast<int>(r.right - r.left)),
                               std::max(0, static_cast<int>(r.bottom - r.top))};
}

void subtract(cairo_region_t* from, const RECT& r) {
  cairo_rectangle_int_t c = cairo_rect(r);
  cairo_region_subtract_rectangle(from, &c);
}

void intersect(cairo_region_t* with, const RECT& r) {
  cairo_rectangle_int_t c = cairo_rect(r);
  cairo_region_intersect_rectangle(with, &c);
}

RECT client_on_screen(const window* w) {
  POINT o = client_origin_on_screen(w);
  return RECT{o.x, o.y, o.x + (w->client.right - w->client.left), o.y + (w->client.bottom - w->client.top)};
}

void drop_dead_surfaces() {
  for (auto it = surfaces().begin(); it != surfaces().end();) {
    if (IsWindow(it->first)) {
      ++it;
    } else {
      DeleteObject(it->second.bitmap);
      it = surfaces().erase(it);
    }
  }
}

void forget_surface(HWND hwnd) {
  auto it = surfaces().find(hwnd);
  if (it == surfaces().end()) return;
  DeleteObject(it->second.bitmap);
  surfaces().erase(it);
}

// Finds or makes the record of a top-level window and fits its bitmap to the window's present
// size, at least 1 by 1. A bitmap handle taken earlier dies when the size has changed, so callers
// ask again each time.
top_surface* surface_record(window* root) {
  RECT r = window_rect_on_screen(root);
  int w = std::max(1, static_cast<int>(r.right - r.left)), h = std::max(1, static_cast<int>(r.bottom - r.top));
  auto& s = surfaces()[root->handle];
  auto old = s.bitmap ? bitmap_of(s.bitmap) : nullptr;
  if (old && old->width == w && old->height == h) return &s;
  drop_dead_surfaces();
  // Every pixel is written below: what the old surface had where it reaches, the window colour elsewhere.
  auto bmp = make_bitmap(w, h, 32, false);
  HBITMAP fresh = static_cast<HBITMAP>(add_object(bmp));
  const uint32_t blank = pixel_of(GetSysColor(COLOR_WINDOW));
  // The overlap of old and new sizes. Going from 100x50 to 120x40 keeps 100 pixels in each of the
  // 40 rows and blanks the last 20.
  const int kept_w = old ? std::min(w, old->width) : 0, kept_h = old ? std::min(h, old->height) : 0;
  // Rows are copied whole from one blank row: a window is resized and drawn again many times.
  const std::vector<uint32_t> blank_row(static_cast<size_t>(w), blank);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = &bmp->at(0, y);
    const int kept = y < kept_h ? kept_w : 0;
    if (kept > 0) std::memcpy(row, &old->at(0, y), sizeof(uint32_t) * kept);
    std::memcpy(row + kept, blank_row.data(), sizeof(uint32_t) * (w - kept));
  }
  // Only now, with its rows copied, may the old bitmap go.
  if (s.bitmap) DeleteObject(s.bitmap);
  s.bitmap = fresh;
  ++s.generation;
  s.dirty = RECT{0, 0, w, h};
  return &s;
}

// The part of a window (its client area, or the whole window) that shows on its top-level window's
// surface, in screen coordinates.
cairo_region_t* visible_region(window* w, bool whole) {
  // The caller owns the region returned, also the empty one for a window that does not show.
  if (!visible_on_screen(w)) return cairo_region_create();
  cairo_rectangle_int_t start = cairo_rect(whole ? window_rect_on_screen(w) : client_on_screen(w));
  cairo_region_t* r = cairo_region_create_rectangle(&start);
  // Climbs from the window to its root, cutting to each parent's client area. Siblings are cut
  // away at each level whose window has WS_CLIPSIBLINGS, not just at the first.
  for (window* p = w; p->parent; p = p->parent) {
    intersect(r, client_on_screen(p->parent));
    if (!(p->style & WS_CLIPSIBLINGS)) continue;
    for (window* s : p->parent->children) {
      // Children are listed front to back, so the siblings after this one lie beneath it and hide
      // nothing.
      if (s == p) break;
      if (s->style & WS_VISIBLE) subtract(r, window_rect_on_screen(s));
    }
  }
  intersect(r, window_rect_on_screen(root_of(w)));
  if (w->style & WS_CLIPCHILDREN)
    for (window* c : w->children)
      if (c->style & WS_VISIBLE) subtract(r, window_rect_on_screen(c));
  return r;
}

// A null limit means the whole visible part, while an empty one means nothing at all. The limit is
// in client coordinates, the region from visible_region in screen coordinates.
HDC window_dc(HWND hwnd, bool whole, const cairo_region_t* limit_in_client) {
  window* w = find_window(hwnd);
  if (!w) return nullptr;
  window* root = root_of(w);
  RECT root_rect = window_rect_on_screen(root);
  top_surface* s = surface_record(root);
  // A paint with nothing to update (its update taken by an earlier one) draws nowhere: the window's
  // visible part need not be worked out to be cut away.
  const bool nothing = limit_in_client && cairo_region_is_empty(limit_in_client);
  cairo_region_t* visible = nothing ? cairo_region_create() : visible_region(w, whole);
  if (limit_in_client && !nothing) {
    // Met in client coordinates, so that the limit need not be copied to be moved.
    POINT o = client_origin_on_screen(w);
    cairo_region_translate(visible, -o.x, -o.y);
    cairo_region_intersect(visible, limit_in_client);
    cairo_region_translate(visible, o.x, o.y);
  }
  // From screen to surface coordinates. With the root at (200, 100) and a client area at (230,
  // 150), the region moves by (-200, -100) and the DC's origin becomes (30, 50).
  cairo_region_translate(visible, -root_rect.left, -root_rect.top);
  RECT origin = whole ? window_rect_on_screen(w) : client_on_screen(w);
  HDC dc = create_surface_dc(bitmap_of(s->bitmap), POINT{origin.left - root_rect.left, origin.top - root_rect.top},
                             region_ptr(visible));
  window_dcs()[dc] = handed_dc{hwnd, root->handle};
  return dc;
}

// Follows the screen's size, which a display backend may set.
HBITMAP screen_bitmap() {
  static HBITMAP s = nullptr;
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  auto b = s ? bitmap_of(s) : nullptr;
  if (!b || b->width != cx || b->height != cy) {
    if (s) DeleteObject(s);
    s = CreateBitmap(cx, cy, 1, 32, nullptr);
  }
  return s;
}

// Returns 0 when the class has no brush or there is no DC; BeginPaint then reports through fErase
// that the background is still to be erased.
LRESULT erase_with_class_brush(HWND hwnd, WPARAM wparam) {
  window* w = find_window(hwnd);
  if (!w || !w->cls->background || !wparam) return 0;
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

// An empty paint still does work: BeginPaint takes the pending update, has the frame drawn and
// sends the erase message.
void default_paint(HWND hwnd) {
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
}

// The copy belongs to the caller; null when the handle has no region.
cairo_region_t* copy_region(HRGN h) {
  auto r = region_of(h);
  return r && r->region ? cairo_region_copy(r->region) : nullptr;
}

// Linked in with the first window DC a program asks for: the default procedure then erases, colours
// controls, draws frames and validates with real drawing.
const bool installed = [] {
  default_painting p;
  p.erase_background = erase_with_class_brush;
  p.control_colour = default_control_colour;
  p.paint = default_paint;
  p.paint_frame = paint_window_frame;
  p.print = print_window;
  p.copy_region = copy_region;
  p.get_dc = GetDC;
  p.release_dc = ReleaseDC;
  p.forget_window = forget_surface;
  set_default_painting(p);
  return true;
}();

}  // namespace

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  window* w = find_window(hwnd);
  if (!w || !ps) return nullptr;
  (void)installed;
  *ps = PAINTSTRUCT{};
  if (take_frame_update(hwnd)) {
    send(hwnd, WM_NCPAINT, 1, 0);
    // The WM_NCPAINT handler may have destroyed the window, so it is looked up again before its
    // update is taken. The zeroed ps makes a later EndPaint harmless, as ReleaseDC does not find a
    // null DC.
    if (!find_window(hwnd)) return nullptr;
  }
  bool erase = false;
  region_ptr update = take_update(hwnd, &erase);
  HDC dc = window_dc(hwnd, false, update.r);
  cairo_rectangle_int_t e;
  cairo_region_get_extents(update.r, &e);
  ps->hdc = dc;
  // Extents at (5, 10) of size 20x30 give an rcPaint of (5, 10, 25, 40).
  ps->rcPaint = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  // Set only when an erase was due and the window procedure answered 0, leaving it to the painter.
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
    // The screen DC works on the composed image: what is drawn there reaches no window's surface
    // and is overwritten by the next compose_screen.
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, compose_screen());
    window_dcs()[dc] = handed_dc{nullptr, nullptr};
    return dc;
  }
  return window_dc(hwnd, false, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd) return GetDC(nullptr);
  return window_dc(hwnd, true, nullptr);
}

// The DC alone identifies the record, so the window argument is ignored. Returns 0 for a DC not
// handed out here or already released.
int ReleaseDC(HWND, HDC hdc) {
  auto it = window_dcs().find(hdc);
  if (it == window_dcs().end()) return 0;
  if (auto s = surfaces().find(it->second.root); s != surfaces().end()) {
    ++s->second.generation;
    // A window DC draws only inside its visible region: that is all it can have changed.
    RECT drawn{0, 0, 1 << 16, 1 << 16};
    if (auto dc = dc_of(hdc); dc && dc->visible.r) {
      cairo_rectangle_int_t e;
      cairo_region_get_extents(dc->visible.r, &e);
      drawn = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
    }
    // UnionRect ignores an empty rectangle, so the first drawing after a take sets the bounds.
    // Later, (0, 0, 10, 10) with (20, 5, 30, 15) gives (0, 0, 30, 15).
    if (!IsRectEmpty(&drawn)) UnionRect(&s->second.dirty, &s->second.dirty, &drawn);
  }
  window_dcs().erase(it);
  DeleteDC(hdc);
  return 1;
}

namespace pls::gui {

// Narrows clip, in the DC's device coordinates, to what would show on the screen. Screen DCs and
// DCs not handed out for a window are left alone.
void limit_to_screen(HDC hdc, cairo_region_t* clip) {
  auto it = window_dcs().find(hdc);
  if (it == window_dcs().end() || !it->second.root) return;
  window* root = find_window(it->second.root);
  if (!root) return;
  auto dc = dc_of(hdc);
  if (!dc) return;
  // The DC's device origin on the screen.
  RECT rr = window_rect_on_screen(root);
  POINT o{rr.left + dc->offset.x, rr.top + dc->offset.y};
  // With the device origin at (230, 150) on a 1920x1080 screen this is (-230, -150, 1690, 930).
  RECT screen{-o.x, -o.y, GetSystemMetrics(SM_CXSCREEN) - o.x, GetSystemMetrics(SM_CYSCREEN) - o.y};
  intersect(clip, screen);
  // Less the top-level windows above this one; a translucent one shows what is under it, which
  // is painted as usual.
  for (window* top : store().top_level) {
    // The list runs front to back, so only windows ahead of this root can cover it.
    if (top == root) break;
    if (!(top->style & WS_VISIBLE) || top->message_only || layered_alpha(top->handle) < 255) continue;
    RECT above = window_rect_on_screen(top);
    OffsetRect(&above, -o.x, -o.y);
    subtract(clip, above);
  }
}

}  // namespace pls::gui

HWND WindowFromDC(HDC hdc) {
  auto it = window_dcs().find(hdc);
  return it == window_dcs().end() ? nullptr : it->second.hwnd;
}

namespace pls::gui {

// Null for a child window. May create or resize the surface, which also marks it all dirty.
HBITMAP surface_of(HWND top_level) {
  window* w = find_window(top_level);
  if (!w || w->parent) return nullptr;
  return surface_record(w)->bitmap;
}

uint64_t surface_generation(HWND top_level) {
  auto it = surfaces().find(top_level);
  return it == surfaces().end() ? 0 : it->second.generation;
}

// Reading clears the rectangle, so each change is reported to one taker only; the generation is
// untouched.
RECT take_surface_dirty(HWND top_level) {
  auto it = surfaces().find(top_level);
  if (it == surfaces().end()) return RECT{};
  const RECT dirty = it->second.dirty;
  it->second.dirty = RECT{};
  return dirty;
}

uint32_t blend_pixel(uint32_t over, uint32_t under, BYTE alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t a = (over >> shift) & 0xFF, b = (under >> shift) & 0xFF;
    // Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 is (25600 + 12700 + 127) /
    // 255 = 150.
    out |= ((a * alpha + b * (255u - alpha) + 127u) / 255u) << shift;
  }
  return out | 0xFF000000u;
}

BYTE layered_alpha(HWND top_level) {
  window* w = find_window(top_level);
  if (!w || !(w->ex_style & WS_EX_LAYERED) || !(w->layered_flags & LWA_ALPHA)) return 255;
  return w->layered_alpha;
}

// Returns the shared screen bitmap, which callers must not delete and which the next call
// repaints.
HBITMAP compose_screen() {
  HBITMAP screen = screen_bitmap();
  auto out = bitmap_of(screen);
  uint32_t desktop = pixel_of(GetSysColor(COLOR_BACKGROUND));
  std::fill(out->px, out->px + static_cast<size_t>(out->width) * out->height, desktop);
  auto& list = store().top_level;
  // Back to front, so that a translucent window blends with what is already laid down beneath it.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    window* w = *it;
    if (!(w->style & WS_VISIBLE) || w->message_only) continue;
    auto src = bitmap_of(surface_record(w)->bitmap);
    RECT r = window_rect_on_screen(w);
    BYTE alpha = layered_alpha(w->handle);
    // Skips rows and columns off the screen: a window with its top at -5 starts at its row 5.
    for (int y = std::max(0, static_cast<int>(-r.top)); y < src->height && r.top + y < out->height; ++y)
      for (int x = std::max(0, static_cast<int>(-r.left)); x < src->width && r.left + x < out->width; ++x) {
        uint32_t& to = out->at(r.left + x, r.top + y);
        to = alpha == 255 ? src->at(x, y) : blend_pixel(src->at(x, y), to, alpha);
      }
  }
  return screen;
}

std::optional<std::string> png_of_window(HWND hwnd) {
  window* w = find_window(hwnd);
  if (!w) return std::nullopt;
  window* root = root_of(w);
  if (root == w) return png_of_bitmap(surface_of(hwnd));
  // A child has no surface of its own, so its rectangle is copied out of the root's, along with
  // whatever overlaps it there.
  RECT r = window_rect_on_screen(w), rr = window_rect_on_screen(root);
  int width = r.right - r.left, height = r.bottom - r.top;
  HBITMAP copy = CreateBitmap(width, height, 1, 32, nullptr);
  HDC to = CreateCompatibleDC(nullptr), from = CreateCompatibleDC(nullptr);
  SelectObject(to, copy);
  SelectObject(from, surface_of(root->handle));
  BitBlt(to, 0, 0, width, height, from, r.left - rr.left, r.top - rr.top, SRCCOPY);
  DeleteDC(from);
  DeleteDC(to);
  auto png = png_of_bitmap(copy);
  DeleteObject(copy);
  return png;
}

std::optional<std::string> png_of_screen() { return png_of_bitmap(compose_screen()); }

}  // namespace pls::gui
