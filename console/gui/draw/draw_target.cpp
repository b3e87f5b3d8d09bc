/*
 * Resolves a DC into pixels, an origin and a clip for the length of one drawing call. The
 * constructor finds the bitmap, pulls in a section's own memory and works out the clip; the
 * destructor pushes the pixels back. In between, callers check ok(), map coordinates with
 * to_surface and paint either by visible parts or through a cairo context. Clips of at most one
 * rectangle stay in box_, and others become the region clip_.
 */
#include "console/gui/draw/draw_target.h"

namespace pls::gui {

draw_target::draw_target(HDC hdc) : dc_(dc_of(hdc)) {
  // An unknown handle leaves bmp_ null and ok() false; dc() and bmp() must not be used then.
  if (!dc_) return;
  bmp_ = dc_->memory ? bitmap_of(dc_->state.bitmap) : dc_surface(*dc_);
  if (!bmp_) return;
  // Must come before any drawing: the program may have written to the section's memory since the
  // last call, and push would overwrite that with old pixels.
  bmp_->pull();
  const auto& st = dc_->state;
  // With viewport x 5, window x 2 and offset x 100, logical x 0 lands on surface x 103.
  origin_ = POINT{st.viewport.x - st.window.x + dc_->offset.x, st.viewport.y - st.window.y + dc_->offset.y};
  const cairo_rectangle_int_t bounds{0, 0, bmp_->width, bmp_->height};
  const cairo_region_t* shown = dc_->visible.r;
  // A null region sets no limit, while a region with no rectangles lets nothing through. Both fit
  // the one-rectangle form.
  if ((!shown || cairo_region_num_rectangles(shown) <= 1) &&
      (!st.clip.r || cairo_region_num_rectangles(st.clip.r) <= 1)) {
    simple_ = true;
    box_ = bounds;
    if (shown) {
      // Stays empty if the region has no rectangles, which makes box_ empty too.
      cairo_rectangle_int_t r{0, 0, 0, 0};
      if (cairo_region_num_rectangles(shown) == 1) cairo_region_get_rectangle(shown, 0, &r);
      box_ = meet(box_, r);
    }
    if (st.clip.r) {
      // Device coordinates.
      cairo_rectangle_int_t r{0, 0, 0, 0};
      if (cairo_region_num_rectangles(st.clip.r) == 1) {
        cairo_region_get_rectangle(st.clip.r, 0, &r);
        // Moved in 64 bits and held to the surface's reach, which any clip meets inside.
        const auto near = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); };
        const int x0 = near(int64_t{r.x} + dc_->offset.x), y0 = near(int64_t{r.y} + dc_->offset.y);
        const int x1 = near(int64_t{r.x} + r.width + dc_->offset.x);
        const int y1 = near(int64_t{r.y} + r.height + dc_->offset.y);
        r = cairo_rectangle_int_t{x0, y0, x1 - x0, y1 - y0};
      }
      box_ = meet(box_, r);
    }
    return;
  }
  clip_ = cairo_region_create_rectangle(&bounds);
  if (shown) cairo_region_intersect(clip_, shown);
  if (st.clip.r) {
    // The clip is in device coordinates: met there, so that it need not be copied to be moved.
    cairo_region_translate(clip_, -dc_->offset.x, -dc_->offset.y);
    cairo_region_intersect(clip_, st.clip.r);
    cairo_region_translate(clip_, dc_->offset.x, dc_->offset.y);
  }
}

draw_target::~draw_target() {
  // May also exist for a simple clip, if clip() was asked for it.
  if (clip_) cairo_region_destroy(clip_);
  if (bmp_) bmp_->push();
}

RECT draw_target::to_surface(const RECT& r) const {
  return RECT{r.left + origin_.x, r.top + origin_.y, r.right + origin_.x, r.bottom + origin_.y};
}

const cairo_region_t* draw_target::clip() const {
  // Built on the first request and kept. The target owns the region, so callers must not destroy
  // it.
  if (!clip_) clip_ = cairo_region_create_rectangle(&box_);
  return clip_;
}

bool draw_target::visible(int sx, int sy) const {
  // Right and bottom edges are exclusive: a box at 0 with width 10 takes 9 but not 10. The sums
  // are 64-bit so they cannot overflow.
  if (simple_)
    return sx >= box_.x && sy >= box_.y && int64_t{sx} < int64_t{box_.x} + box_.width &&
           int64_t{sy} < int64_t{box_.y} + box_.height;
  return cairo_region_contains_point(clip_, sx, sy);
}

// Pair each call with release_cairo before the next, since touched_ remembers one rectangle only.
cairo_t* draw_target::cairo(const RECT& touched) {
  touched_ = touched;
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(bmp_->px), CAIRO_FORMAT_RGB24, bmp_->width, bmp_->height, bmp_->width * 4);
  cairo_t* cr = cairo_create(s);
  // The context keeps its own reference to the surface. The pixels still belong to bmp_, so the
  // context must not outlive this target.
  cairo_surface_destroy(s);
  if (simple_) {
    // An empty box adds no path, and clipping to an empty path shuts out all drawing.
    if (box_.width > 0 && box_.height > 0) cairo_rectangle(cr, box_.x, box_.y, box_.width, box_.height);
  } else {
    for (int i = 0, n = cairo_region_num_rectangles(clip_); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(clip_, i, &r);
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
  }
  cairo_clip(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  return cr;
}

void draw_target::release_cairo(cairo_t* cr) {
  cairo_surface_flush(cairo_get_target(cr));
  cairo_destroy(cr);
  // Only parts inside the clip can have changed. The touched rectangle must cover everything
  // drawn, or X bytes outside it stay set.
  for_each_part(touched_, [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = &bmp_->at(x0, y);
      for (int i = 0, n = x1 - x0; i < n; ++i) row[i] &= 0x00FFFFFFu;
    }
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
  // Adding the width before the second remainder keeps negative offsets in range: for width 5 and
  // offset -1, (-1 + 5) % 5 = 4, the last column.
  int px = ((x - origin.x) % pattern->width + pattern->width) % pattern->width;
  int py = ((y - origin.y) % pattern->height + pattern->height) % pattern->height;
  uint32_t p = pattern->px[static_cast<size_t>(py) * pattern->width + px];
  if (mono) return p ? back : fore;
  return p;
}

draw_target::paint_source draw_target::brush_source(HBRUSH brush) const {
  paint_source src;
  auto b = brush_of(brush);
  // The default source has null set, which tells the caller to paint nothing.
  if (!b || b->style == BS_NULL) return src;
  src.null = false;
  src.origin = POINT{dc_->state.brush_origin.x + dc_->offset.x, dc_->state.brush_origin.y + dc_->offset.y};
  src.solid = pixel_of(is_dc_brush(brush) ? dc_->state.dc_brush : b->colour);
  if (b->style == BS_PATTERN && b->pattern) {
    // The source carries a bare pointer to the pattern, so the target holds the brush to keep it
    // alive if the handle is deleted. The next pattern brush replaces this hold; count on an
    // earlier source only until then.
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
  // If the selected pen no longer resolves, a solid black one-pixel pen stands in.
  auto p = pen_of(dc_->state.pen).value_or(pen_object{PS_SOLID, 1, 0});
  if (is_dc_pen(dc_->state.pen)) p.colour = dc_->state.dc_pen;
  return p;
}

}  // namespace pls::gui
