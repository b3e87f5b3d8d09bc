// Lines and outlined shapes. One-pixel pens are drawn here pixel by pixel so the pixels are exact: a
// line covers its first point and stops before its last, and where the ideal line passes exactly half
// way between two pixels the one nearer the top or left is taken, whichever way the line runs.
#include <cmath>

#include "console/gui/draw/draw_target.h"

using namespace pls::gui;

namespace {

// Binary raster operations: the code less one is the truth table over pen (bit 1) and destination (bit 0).
uint32_t binary(int rop2, uint32_t p, uint32_t d) {
  unsigned table = static_cast<unsigned>(rop2 - 1);
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k)
    if (table & (1u << k)) out |= ((k & 2) ? p : ~p) & ((k & 1) ? d : ~d);
  return (out & 0xFFFFFFu) | (d & 0xFF000000u);
}

// a / b rounded to nearest, halves going down (b > 0).
int64_t div_round_half_down(int64_t a, int64_t b) {
  int64_t n = b - 2 * a, d = 2 * b;
  int64_t q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;  // floor
  return -q;
}

// On-off runs of the styled one-pixel pens.
bool style_on(int style, int step) {
  switch (style) {
    case PS_DASH: return step % 24 < 18;
    case PS_DOT: return step % 6 < 3;
    case PS_DASHDOT: {
      int s = step % 24;
      return s < 9 || (s >= 15 && s < 18);
    }
    case PS_DASHDOTDOT: {
      int s = step % 24;
      return s < 9 || (s >= 12 && s < 15) || (s >= 18 && s < 21);
    }
    case PS_ALTERNATE: return step % 2 == 0;
  }
  return true;
}

struct pen_painter {
  draw_target& t;
  pen_object pen;
  int step = 0;  // the style pattern runs on across the segments of one call

  void plot(int x, int y) {
    POINT p = t.to_surface(x, y);
    bool on = style_on(pen.style, step++);
    if (!t.visible(p.x, p.y)) return;
    auto& px = t.bmp().at(p.x, p.y);
    if (on)
      px = binary(t.dc().state.rop2, pixel_of(pen.colour), px);
    else if (t.dc().state.bk_mode == OPAQUE)
      px = pixel_of(t.dc().state.bk);
  }

  // From (x0, y0) up to but not including (x1, y1).
  void line(int x0, int y0, int x1, int y1) {
    int64_t dx = x1 - x0, dy = y1 - y0;
    if (std::llabs(dx) >= std::llabs(dy)) {
      int sx = dx > 0 ? 1 : -1;
      for (int64_t i = 0; i != dx; i += sx) {
        int64_t off = dx ? div_round_half_down(i * dy, dx) : 0;
        plot(static_cast<int>(x0 + i), static_cast<int>(y0 + off));
      }
    } else {
      int sy = dy > 0 ? 1 : -1;
      for (int64_t j = 0; j != dy; j += sy)
        plot(static_cast<int>(x0 + div_round_half_down(j * dx, dy)), static_cast<int>(y0 + j));
    }
  }
};

bool thin(const pen_object& p) { return p.width <= 1 || p.style != PS_SOLID; }

void set_colour(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

RECT bounds_of(const POINT* pts, int n, int margin) {
  RECT r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (int i = 1; i < n; ++i) {
    r.left = std::min(r.left, pts[i].x);
    r.top = std::min(r.top, pts[i].y);
    r.right = std::max(r.right, pts[i].x);
    r.bottom = std::max(r.bottom, pts[i].y);
  }
  InflateRect(&r, margin, margin);
  r.right++, r.bottom++;
  return r;
}

// Fills the current cairo path with the DC's brush: its colour, or its pattern tiled from the brush origin.
void fill_with_brush(draw_target& t, cairo_t* cr, const draw_target::paint_source& b) {
  if (b.null) return;
  if (!b.pattern && b.hatch < 0) {
    set_colour(cr, colour_of(b.solid));
    cairo_fill(cr);
    return;
  }
  // Patterns and hatches: paint a tile through the path as a mask.
  int w = b.pattern ? b.pattern->width : 8, h = b.pattern ? b.pattern->height : 8;
  std::vector<uint32_t> tile(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) tile[static_cast<size_t>(y) * w + x] = b.at(x + b.origin.x, y + b.origin.y);
  cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(tile.data()),
                                                           CAIRO_FORMAT_RGB24, w, h, w * 4);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, -b.origin.x, -b.origin.y);
  cairo_pattern_set_matrix(p, &m);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  cairo_surface_destroy(s);
  (void)t;
}

void stroke_wide(cairo_t* cr, const pen_object& pen) {
  set_colour(cr, pen.colour);
  cairo_set_line_width(cr, pen.width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// A closed figure: filled with the brush, outlined with the pen.
BOOL figure(HDC hdc, const POINT* pts, int n) {
  if (!pts || n < 2) return FALSE;
  draw_target t(hdc);
  if (!t.ok()) return FALSE;
  pen_object pen = t.pen();
  auto brush = t.brush_source(t.dc().state.brush);
  std::vector<POINT> s(pts, pts + n);
  for (auto& p : s) p = t.to_surface(p.x, p.y);
  cairo_t* cr = t.cairo(bounds_of(s.data(), n, pen.width + 1));
  cairo_set_fill_rule(cr, t.dc().state.fill_mode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_move_to(cr, s[0].x, s[0].y);
  for (int i = 1; i < n; ++i) cairo_line_to(cr, s[i].x, s[i].y);
  cairo_close_path(cr);
  fill_with_brush(t, cr, brush);
  if (pen.style != PS_NULL && !thin(pen)) {
    cairo_move_to(cr, s[0].x + 0.5, s[0].y + 0.5);
    for (int i = 1; i < n; ++i) cairo_line_to(cr, s[i].x + 0.5, s[i].y + 0.5);
    cairo_close_path(cr);
    stroke_wide(cr, pen);
  }
  cairo_new_path(cr);
  t.release_cairo(cr);
  if (pen.style != PS_NULL && thin(pen)) {
    pen_painter painter{t, pen};
    for (int i = 0; i < n; ++i) painter.line(pts[i].x, pts[i].y, pts[(i + 1) % n].x, pts[(i + 1) % n].y);
  }
  return TRUE;
}

// Ellipses and rounded rectangles inside (left, top) - (right, bottom), pen centred on the edge.
BOOL rounded(HDC hdc, int left, int top, int right, int bottom, double rx, double ry) {
  draw_target t(hdc);
  if (!t.ok()) return FALSE;
  pen_object pen = t.pen();
  auto brush = t.brush_source(t.dc().state.brush);
  RECT r = t.to_surface(RECT{left, top, right, bottom});
  cairo_t* cr = t.cairo(RECT{r.left - pen.width, r.top - pen.width, r.right + pen.width, r.bottom + pen.width});
  double x0 = r.left + 0.5, y0 = r.top + 0.5, x1 = r.right - 0.5, y1 = r.bottom - 0.5;
  rx = std::min(rx, (x1 - x0) / 2);
  ry = std::min(ry, (y1 - y0) / 2);
  cairo_new_path(cr);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
  } else {
    cairo_save(cr);
    cairo_translate(cr, 0, 0);
    auto corner = [&](double cx, double cy, double a0, double a1) {
      cairo_save(cr);
      cairo_translate(cr, cx, cy);
      cairo_scale(cr, rx, ry);
      cairo_arc(cr, 0, 0, 1, a0, a1);
      cairo_restore(cr);
    };
    corner(x1 - rx, y0 + ry, -M_PI / 2, 0);
    corner(x1 - rx, y1 - ry, 0, M_PI / 2);
    corner(x0 + rx, y1 - ry, M_PI / 2, M_PI);
    corner(x0 + rx, y0 + ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_restore(cr);
  }
  cairo_path_t* path = cairo_copy_path(cr);
  fill_with_brush(t, cr, brush);
  if (pen.style != PS_NULL) {
    cairo_append_path(cr, path);
    stroke_wide(cr, pen_object{PS_SOLID, std::max(pen.width, 1), pen.colour});
  }
  cairo_path_destroy(path);
  t.release_cairo(cr);
  return TRUE;
}

}  // namespace

BOOL MoveToEx(HDC hdc, int x, int y, POINT* old) {
  auto dc = dc_of(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->state.pos;
  dc->state.pos = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  draw_target t(hdc);
  if (!t.ok()) return FALSE;
  POINT from = t.dc().state.pos;
  t.dc().state.pos = POINT{x, y};
  pen_object pen = t.pen();
  if (pen.style == PS_NULL) return TRUE;
  if (thin(pen)) {
    pen_painter{t, pen}.line(from.x, from.y, x, y);
    return TRUE;
  }
  POINT a = t.to_surface(from.x, from.y), b = t.to_surface(x, y);
  POINT both[] = {a, b};
  cairo_t* cr = t.cairo(bounds_of(both, 2, pen.width));
  cairo_move_to(cr, a.x + 0.5, a.y + 0.5);
  cairo_line_to(cr, b.x + 0.5, b.y + 0.5);
  stroke_wide(cr, pen);
  t.release_cairo(cr);
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  auto dc = dc_of(hdc);
  if (!dc) return FALSE;
  POINT saved = dc->state.pos;
  {
    draw_target t(hdc);
    pen_object pen = t.pen();
    if (t.ok() && thin(pen) && pen.style != PS_NULL) {
      pen_painter painter{t, pen};
      for (int i = 0; i + 1 < count; ++i) painter.line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
      return TRUE;
    }
  }
  MoveToEx(hdc, points[0].x, points[0].y, nullptr);
  for (int i = 1; i < count; ++i) LineTo(hdc, points[i].x, points[i].y);
  dc->state.pos = saved;
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) { return figure(hdc, points, count); }

// The outline covers left..right-1 and top..bottom-1; the brush fills what lies inside it.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (right - left < 1 || bottom - top < 1) return TRUE;
  auto dc = dc_of(hdc);
  if (!dc) return FALSE;
  auto pen = pen_of(dc->state.pen).value_or(pen_object{});
  if (pen.style == PS_NULL) {
    // Without a pen the filled area is one pixel smaller on the right and bottom, as it always was.
    HGDIOBJ brush = dc->state.brush;
    RECT inner{left, top, right - 1, bottom - 1};
    return FillRect(hdc, &inner, static_cast<HBRUSH>(brush));
  }
  if (thin(pen)) {
    RECT inner{left + 1, top + 1, right - 1, bottom - 1};
    if (!IsRectEmpty(&inner)) FillRect(hdc, &inner, dc->state.brush);
    POINT corners[] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
    draw_target t(hdc);
    pen_painter painter{t, pen};
    for (int i = 0; i < 4; ++i)
      painter.line(corners[i].x, corners[i].y, corners[(i + 1) % 4].x, corners[(i + 1) % 4].y);
    if (right - left == 1 && bottom - top == 1) painter.plot(left, top);
    return TRUE;
  }
  return rounded(hdc, left, top, right, bottom, 0, 0);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return rounded(hdc, left, top, right, bottom, (right - left) / 2.0, (bottom - top) / 2.0);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  return rounded(hdc, left, top, right, bottom, width / 2.0, height / 2.0);
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  auto r = region_of(region);
  if (!r) return FALSE;
  for (int i = 0, n = cairo_region_num_rectangles(r->region); i < n; ++i) {
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(r->region, i, &c);
    RECT rect{c.x, c.y, c.x + c.width, c.y + c.height};
    FillRect(hdc, &rect, brush);
  }
  return TRUE;
}
