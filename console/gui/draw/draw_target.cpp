#include "console/gui/draw/draw_target.h"

namespace pls::gui {

draw_target::draw_target(HDC hdc) : dc_(dc_of(hdc)) {
  if (!dc_) return;
  bmp_ = dc_->memory ? bitmap_of(dc_->state.bitmap) : dc_surface(*dc_);
  if (!bmp_) return;
  bmp_->pull();
  const auto& st = dc_->state;
  origin_ = POINT{st.viewport.x - st.window.x + dc_->offset.x, st.viewport.y - st.window.y + dc_->offset.y};
  cairo_rectangle_int_t bounds{0, 0, bmp_->width, bmp_->height};
  clip_ = cairo_region_create_rectangle(&bounds);
  if (dc_->visible.r) cairo_region_intersect(clip_, dc_->visible.r);
  if (st.clip.r) {
    cairo_region_t* c = cairo_region_copy(st.clip.r);
    cairo_region_translate(c, dc_->offset.x, dc_->offset.y);
    cairo_region_intersect(clip_, c);
    cairo_region_destroy(c);
  }
}

draw_target::~draw_target() {
  if (clip_) cairo_region_destroy(clip_);
  if (bmp_) bmp_->push();
}

RECT draw_target::to_surface(const RECT& r) const {
  return RECT{r.left + origin_.x, r.top + origin_.y, r.right + origin_.x, r.bottom + origin_.y};
}

bool draw_target::visible(int sx, int sy) const { return cairo_region_contains_point(clip_, sx, sy); }

cairo_t* draw_target::cairo(const RECT& touched) {
  touched_ = touched;
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(bmp_->px), CAIRO_FORMAT_RGB24, bmp_->width, bmp_->height, bmp_->width * 4);
  cairo_t* cr = cairo_create(s);
  cairo_surface_destroy(s);
  for (int i = 0, n = cairo_region_num_rectangles(clip_); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(clip_, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_clip(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

void draw_target::release_cairo(cairo_t* cr) {
  cairo_surface_flush(cairo_get_target(cr));
  cairo_destroy(cr);
  for_each_part(touched_, [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) bmp_->at(x, y) &= 0x00FFFFFFu;
  });
}

uint32_t draw_target::paint_source::at(int x, int y) const {
  if (!pattern && hatch < 0) return solid;
  if (hatch >= 0) {
    // 8 x 8 hatch cells.
    int hx = ((x - origin.x) % 8 + 8) % 8, hy = ((y - origin.y) % 8 + 8) % 8;
    bool on = false;
    switch (hatch) {
      case HS_HORIZONTAL: on = hy == 4; break;
      case HS_VERTICAL: on = hx == 4; break;
      case HS_FDIAGONAL: on = hx == hy; break;
      case HS_BDIAGONAL: on = hx == 7 - hy; break;
      case HS_CROSS: on = hx == 4 || hy == 4; break;
      case HS_DIAGCROSS: on = hx == hy || hx == 7 - hy; break;
    }
    return on ? fore : back;
  }
  int px = ((x - origin.x) % pattern->width + pattern->width) % pattern->width;
  int py = ((y - origin.y) % pattern->height + pattern->height) % pattern->height;
  uint32_t p = pattern->px[static_cast<size_t>(py) * pattern->width + px];
  if (mono) return p ? back : fore;
  return p;
}

draw_target::paint_source draw_target::brush_source(HBRUSH brush) const {
  paint_source src;
  auto b = brush_of(brush);
  if (!b || b->style == BS_NULL) return src;
  src.null = false;
  src.origin = POINT{dc_->state.brush_origin.x + dc_->offset.x, dc_->state.brush_origin.y + dc_->offset.y};
  src.solid = pixel_of(is_dc_brush(brush) ? dc_->state.dc_brush : b->colour);
  if (b->style == BS_PATTERN && b->pattern) {
    const_cast<draw_target*>(this)->brush_hold_ = b;
    src.pattern = brush_hold_->pattern.get();
    src.mono = b->pattern_mono;
    src.fore = pixel_of(dc_->state.text);
    src.back = pixel_of(dc_->state.bk);
  } else if (b->style == BS_HATCHED) {
    src.hatch = b->hatch;
    src.fore = pixel_of(b->colour);
    src.back = pixel_of(dc_->state.bk);
  }
  return src;
}

pen_object draw_target::pen() const {
  auto p = pen_of(dc_->state.pen).value_or(pen_object{PS_SOLID, 1, 0});
  if (is_dc_pen(dc_->state.pen)) p.colour = dc_->state.dc_pen;
  return p;
}

}  // namespace pls::gui
