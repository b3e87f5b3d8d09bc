// Regions (sets of rectangles) and the DC clip built from them.
#include "console/gui/draw/device_context.h"
#include "console/gui/draw/window_dc.h"

using namespace pls::gui;

namespace {

// The corners may come in any order: (6, 6, 2, 2) gives the 4x4 square at (2, 2). Equal sides give
// an empty region. The caller owns the result.
cairo_region_t* rect_region(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  cairo_rectangle_int_t r{left, top, right - left, bottom - top};
  return cairo_region_create_rectangle(&r);
}

// The kind follows from how many rectangles cairo needs for the shape: none, one or more. An L
// shape takes at least two and is complex.
int kind_of(const cairo_region_t* r) {
  if (!r) return ERROR;
  int n = cairo_region_num_rectangles(r);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT box_of(const cairo_region_t* r) {
  cairo_rectangle_int_t e;
  cairo_region_get_extents(r, &e);
  // The extents of an empty region need not lie at the origin, so an all-zero box is returned
  // instead.
  if (cairo_region_is_empty(r)) return RECT{0, 0, 0, 0};
  return RECT{e.x, e.y, e.x + e.width, e.y + e.height};
}

// The clip in device coordinates, or the whole target when the DC has none.
cairo_region_t* current_clip(dc_object& dc) {
  // Handed out as a copy because callers cut it down and destroy it. A stored clip is returned as
  // it is, without being cut to the target.
  if (dc.state.clip.r) return cairo_region_copy(dc.state.clip.r);
  int w = 0, h = 0;
  if (dc.memory) {
    // With no bitmap the size stays 0x0 and the clip comes out empty.
    if (auto b = bitmap_of(dc.state.bitmap)) w = b->width, h = b->height;
  } else if (auto s = dc_surface(dc)) {
    w = s->width, h = s->height;
  }
  cairo_region_t* r = rect_region(0, 0, w, h);
  if (!dc.memory) {
    // The offset says where the DC's origin lies on the surface. With a surface 1280 wide and an
    // offset of 100, the target runs from -100 to 1180 in device coordinates.
    cairo_region_translate(r, -dc.offset.x, -dc.offset.y);
    if (dc.visible.r) {
      // The visible part is kept in surface coordinates and must stay so, hence the shift is made
      // on a copy.
      cairo_region_t* v = cairo_region_copy(dc.visible.r);
      cairo_region_translate(v, -dc.offset.x, -dc.offset.y);
      cairo_region_intersect(r, v);
      cairo_region_destroy(v);
    }
  }
  return r;
}

// Added to a logical point this gives the device point, and subtracted it leads back. With the
// viewport at 10 and the window at 0, logical -8 is device 2.
POINT logical_origin(const dc_object& dc) {
  return POINT{dc.state.viewport.x - dc.state.window.x, dc.state.viewport.y - dc.state.window.y};
}

// The DC takes over the region, so callers must not destroy it afterwards.
int set_clip(dc_object& dc, cairo_region_t* owned) {
  dc.state.clip = region_ptr(owned);
  return kind_of(owned);
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto r = std::make_shared<region_object>();
  r->region = rect_region(left, top, right, bottom);
  return static_cast<HRGN>(add_object(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  auto r = region_of(region);
  if (!r) return FALSE;
  // Only the region inside the object is replaced; the handle stays the same, and clips selected
  // from it earlier are unaffected.
  cairo_region_destroy(r->region);
  r->region = rect_region(left, top, right, bottom);
  return TRUE;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  auto d = region_of(dest), ra = region_of(a), rb = region_of(b);
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR;
  // The result is built in a copy, and the old destination is freed only after the switch. The
  // destination may therefore be one of the sources, and an unknown mode leaves it unchanged.
  cairo_region_t* out = cairo_region_copy(ra->region);
  switch (mode) {
    case RGN_AND: cairo_region_intersect(out, rb->region); break;
    case RGN_OR: cairo_region_union(out, rb->region); break;
    case RGN_XOR: cairo_region_xor(out, rb->region); break;
    case RGN_DIFF: cairo_region_subtract(out, rb->region); break;
    case RGN_COPY: break;
    default: cairo_region_destroy(out); return ERROR;
  }
  cairo_region_destroy(d->region);
  d->region = out;
  return kind_of(out);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  auto r = region_of(region);
  if (!r) return ERROR;
  cairo_region_translate(r->region, dx, dy);
  return kind_of(r->region);
}

int GetRgnBox(HRGN region, RECT* out) {
  auto r = region_of(region);
  if (!r || !out) return ERROR;
  *out = box_of(r->region);
  return kind_of(r->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  auto r = region_of(region);
  return r && cairo_region_contains_point(r->region, x, y);
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
  auto r = region_of(region);
  if (!r || !rect) return FALSE;
  cairo_rectangle_int_t want{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
  // A partial overlap is enough: only a rectangle wholly outside gives FALSE.
  return cairo_region_contains_rectangle(r->region, &want) != CAIRO_REGION_OVERLAP_OUT;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = region_of(a), rb = region_of(b);
  // Compares the shapes, not the handles.
  return ra && rb && cairo_region_equal(ra->region, rb->region);
}

// The region is copied; the caller keeps its own. A null region removes the clip.
int SelectClipRgn(HDC hdc, HRGN region) { return ExtSelectClipRgn(hdc, region, RGN_COPY); }

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
  auto dc = dc_of(hdc);
  if (!dc) return ERROR;
  auto r = region ? region_of(region) : nullptr;
  if (!r) {
    if (mode != RGN_COPY) return ERROR;
    // The clip is dropped first so that current_clip measures the whole target. That region serves
    // only for the return value: none is stored, so the clip goes on following the target's size.
    dc->state.clip = region_ptr();
    cairo_region_t* whole = current_clip(*dc);
    int kind = kind_of(whole);
    cairo_region_destroy(whole);
    return kind;
  }
  // The other modes start from the current clip, or from the whole target: RGN_DIFF on an
  // unclipped 20x20 bitmap leaves the bitmap less the region. The region is taken in device
  // coordinates and is not moved by the logical origin.
  cairo_region_t* out = current_clip(*dc);
  switch (mode) {
    case RGN_COPY:
      cairo_region_destroy(out);
      out = cairo_region_copy(r->region);
      break;
    case RGN_AND: cairo_region_intersect(out, r->region); break;
    case RGN_OR: cairo_region_union(out, r->region); break;
    case RGN_XOR: cairo_region_xor(out, r->region); break;
    case RGN_DIFF: cairo_region_subtract(out, r->region); break;
    default: cairo_region_destroy(out); return ERROR;
  }
  return set_clip(*dc, out);
}

int GetClipRgn(HDC hdc, HRGN out) {
  auto dc = dc_of(hdc);
  auto r = region_of(out);
  if (!dc || !r) return -1;
  // Returns 0 without touching the output region when no clip is selected, 1 when it now holds a
  // copy, and -1 for a bad handle.
  if (!dc->state.clip.r) return 0;
  cairo_region_destroy(r->region);
  r->region = cairo_region_copy(dc->state.clip.r);
  return 1;
}

// In logical coordinates.
int GetClipBox(HDC hdc, RECT* out) {
  auto dc = dc_of(hdc);
  if (!dc || !out) return ERROR;
  // A private region, so limiting it to the screen does not narrow the DC's own clip.
  cairo_region_t* c = current_clip(*dc);
  limit_to_screen(hdc, c);  // a window's DC reports what of it shows
  *out = box_of(c);
  POINT o = logical_origin(*dc);
  OffsetRect(out, -o.x, -o.y);
  int kind = kind_of(c);
  cairo_region_destroy(c);
  return kind;
}

namespace {

// Cuts the clip down by a logical rectangle: keeps what lies outside it, or only what lies inside.
int clip_with_rect(HDC hdc, int left, int top, int right, int bottom, bool keep_inside) {
  auto dc = dc_of(hdc);
  if (!dc) return ERROR;
  POINT o = logical_origin(*dc);
  // Without a clip this starts from the whole target, and the result is stored, so the DC has a
  // clip of its own from then on.
  cairo_region_t* c = current_clip(*dc);
  // The clip is kept in device coordinates. With the origin at 10, logical (-8, -8)-(-7, -7)
  // becomes (2, 2)-(3, 3), a single pixel.
  cairo_region_t* r = rect_region(left + o.x, top + o.y, right + o.x, bottom + o.y);
  if (keep_inside)
    cairo_region_intersect(c, r);
  else
    cairo_region_subtract(c, r);
  cairo_region_destroy(r);
  return set_clip(*dc, c);
}

}  // namespace

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return clip_with_rect(hdc, left, top, right, bottom, false);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return clip_with_rect(hdc, left, top, right, bottom, true);
}

BOOL PtVisible(HDC hdc, int x, int y) {
  auto dc = dc_of(hdc);
  if (!dc) return FALSE;
  POINT o = logical_origin(*dc);
  cairo_region_t* c = current_clip(*dc);
  // The point is moved into device coordinates first: with the origin at 10, (-7, -7) is tested as
  // (3, 3).
  BOOL in = cairo_region_contains_point(c, x + o.x, y + o.y);
  cairo_region_destroy(c);
  return in;
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
  auto dc = dc_of(hdc);
  if (!dc || !rect) return FALSE;
  // Asked before every element is drawn, so answered without making a region: the rectangle, in device
  // coordinates and cut to the target, meets the clip or the window's visible part or not.
  const POINT o = logical_origin(*dc);
  RECT want{rect->left + o.x, rect->top + o.y, rect->right + o.x, rect->bottom + o.y};
  // A rectangle given turned around, such as (5, 5, 2, 2), is asked about as (2, 2, 5, 5).
  if (want.right < want.left) std::swap(want.left, want.right);
  if (want.bottom < want.top) std::swap(want.top, want.bottom);
  const auto meets = [](const cairo_region_t* r, const RECT& x) {
    const cairo_rectangle_int_t c{x.left, x.top, x.right - x.left, x.bottom - x.top};
    return cairo_region_contains_rectangle(r, &c) != CAIRO_REGION_OVERLAP_OUT;
  };
  // A selected clip decides alone, as in current_clip. An empty rectangle covers no pixel and is
  // turned away before cairo is asked.
  if (dc->state.clip.r) return !IsRectEmpty(&want) && meets(dc->state.clip.r, want);
  int w = 0, h = 0;
  if (dc->memory) {
    if (auto b = bitmap_of(dc->state.bitmap)) w = b->width, h = b->height;
  } else if (auto surface = dc_surface(*dc)) {
    w = surface->width, h = surface->height;
  }
  RECT bounds{0, 0, w, h};
  if (!dc->memory) OffsetRect(&bounds, -dc->offset.x, -dc->offset.y);
  RECT in{};
  // On a bitmap 20 wide, 19 to 40 is cut to 19 to 20 and goes on, while 20 to 40 leaves nothing.
  // An empty rectangle fails here too.
  if (!IntersectRect(&in, &want, &bounds)) return FALSE;
  if (dc->memory || !dc->visible.r) return TRUE;
  // Moves the rectangle back to surface coordinates, where the visible part is kept, instead of
  // copying and shifting that region as current_clip does.
  OffsetRect(&in, dc->offset.x, dc->offset.y);
  return meets(dc->visible.r, in);
}
