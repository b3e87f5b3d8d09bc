/*
 * Gives a cairo region value semantics: a copy duplicates the region, a move leaves the source
 * null, and the destructor frees what is still held.
 */
#pragma once
// An owned cairo region (pixman rectangles): update regions of windows and clip areas of DCs.
#include <cairo.h>

#include <utility>

namespace pls::gui {

struct region_ptr {
  cairo_region_t* r = nullptr;
  region_ptr() = default;
  explicit region_ptr(cairo_region_t* owned) : r(owned) {}
  region_ptr(const region_ptr& o) : r(o.r ? cairo_region_copy(o.r) : nullptr) {}
  region_ptr& operator=(const region_ptr& o) {
    // Without this check, assigning to itself would destroy the region and then copy the freed
    // pointer.
    if (this != &o) {
      if (r) cairo_region_destroy(r);
      r = o.r ? cairo_region_copy(o.r) : nullptr;
    }
    return *this;
  }
  region_ptr(region_ptr&& o) noexcept : r(std::exchange(o.r, nullptr)) {}
  region_ptr& operator=(region_ptr&& o) noexcept {
    if (this != &o) {
      if (r) cairo_region_destroy(r);
      r = std::exchange(o.r, nullptr);
    }
    return *this;
  }
  ~region_ptr() {
    if (r) cairo_region_destroy(r);
  }
  // No region at all counts as empty.
  bool empty() const { return !r || cairo_region_is_empty(r); }
};

}  // namespace pls::gui
