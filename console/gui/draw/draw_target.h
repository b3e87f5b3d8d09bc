#pragma once
// One drawing call's view of its DC: the bitmap it draws into (with a DIB section's own memory copied in
// and, when the call ends, back out), the mapping from logical to surface coordinates, and the area the
// call may touch (surface bounds, the window's visible part and the DC's clip).
#include <algorithm>
#include <cstdint>

#include "console/gui/draw/device_context.h"

namespace pls::gui {

class draw_target {
 public:
  explicit draw_target(HDC hdc);
  ~draw_target();
  draw_target(const draw_target&) = delete;
  draw_target& operator=(const draw_target&) = delete;

  bool ok() const { return bmp_ != nullptr; }
  dc_object& dc() { return *dc_; }
  bitmap_object& bmp() { return *bmp_; }
  const cairo_region_t* clip() const;

  POINT to_surface(int x, int y) const { return POINT{x + origin_.x, y + origin_.y}; }
  RECT to_surface(const RECT& r) const;
  bool visible(int sx, int sy) const;
  // Calls f(x0, y0, x1, y1) for each part of the surface rectangle inside the clip.
  template <typename F>
  void for_each_part(const RECT& surface_rect, F f) const {
    cairo_rectangle_int_t want{surface_rect.left, surface_rect.top, surface_rect.right - surface_rect.left,
                               surface_rect.bottom - surface_rect.top};
    if (want.width <= 0 || want.height <= 0) return;
    if (simple_) {
      const cairo_rectangle_int_t part = meet(want, box_);
      if (part.width > 0 && part.height > 0) f(part.x, part.y, part.x + part.width, part.y + part.height);
      return;
    }
    cairo_region_t* part = cairo_region_create_rectangle(&want);
    cairo_region_intersect(part, clip_);
    for (int i = 0, n = cairo_region_num_rectangles(part); i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(part, i, &r);
      f(r.x, r.y, r.x + r.width, r.y + r.height);
    }
    cairo_region_destroy(part);
  }
  // A cairo context on the surface, clipped, with no antialiasing; X bytes in `touched` (surface
  // coordinates) are cleared again when it is released, so every pixel stays B, G, R, 0.
  cairo_t* cairo(const RECT& touched);
  void release_cairo(cairo_t* cr);

  // The brush's colour at a surface pixel (pattern and hatch brushes tile from the brush origin).
  struct paint_source {
    bool null = true;
    uint32_t solid = 0;
    const bitmap_object* pattern = nullptr;
    bool mono = false;
    uint32_t fore = 0, back = 0;  // monochrome patterns and hatches
    int hatch = -1;
    POINT origin{0, 0};
    uint32_t at(int x, int y) const;
  };
  paint_source brush_source(HBRUSH brush) const;
  pen_object pen() const;

 private:
  std::shared_ptr<dc_object> dc_;
  std::shared_ptr<bitmap_object> bmp_;
  std::optional<brush_object> brush_hold_;
  // The common intersection of two rectangles; empty (no width, no height) when they do not meet.
  static cairo_rectangle_int_t meet(const cairo_rectangle_int_t& a, const cairo_rectangle_int_t& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int64_t x1 = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
    const int64_t y1 = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
    if (x1 <= x0 || y1 <= y0) return cairo_rectangle_int_t{0, 0, 0, 0};
    return cairo_rectangle_int_t{x0, y0, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
  }

  // The clip. Most are one rectangle (box_, simple_): drawing calls come by the thousand, and such a clip
  // is met without making a region. Others are the region clip_.
  bool simple_ = false;
  cairo_rectangle_int_t box_{0, 0, 0, 0};
  mutable cairo_region_t* clip_ = nullptr;
  POINT origin_{0, 0};
  RECT touched_{};
};

bool is_dc_brush(HGDIOBJ h);
bool is_dc_pen(HGDIOBJ h);

}  // namespace pls::gui
