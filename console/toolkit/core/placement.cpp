/*
 * Turns align bits, offsets and an offered rectangle into a placed one. PlaceRect decides each
 * axis by the first matching bit, lets hcenter combined with left or right override the horizontal
 * result, then repairs inverted edges and clamps. CPlacementTS applies this to its own fields;
 * SetWidth edits the offsets, which takes effect at the next Place.
 */
#include "console/toolkit/core/placement.h"

#include <algorithm>

#include "console/toolkit/core/description_keys.h"

namespace pls {
namespace {

LONG clamp_edge(int64_t v) {
  return static_cast<LONG>(std::clamp<int64_t>(v, -placement_edge_limit, placement_edge_limit));
}

}  // namespace

bool IsRectEmptyTS(const RECT& r) { return IsRectEmpty(&r); }

RECT PlaceRect(const RECT& p, DWORD a, const RECT& o) {
  if (IsRectEmptyTS(p)) return RECT{};
  const int64_t L = p.left, T = p.top, R = p.right, B = p.bottom;
  const int64_t xl = o.left, yt = o.top, xr = o.right, yb = o.bottom;
  int64_t x1, x2, y1, y2;
  if (a & align_left) {
    x1 = L + xl, x2 = x1 + xr;
  } else if (a & align_right) {
    x1 = R - xl, x2 = x1 + xr;
  } else if (a & align_hresize) {
    x1 = L + xl, x2 = R - xr;
  } else if (a & align_hcenter) {
    x1 = L + (R - L - xr) / 2 + xl, x2 = x1 + xr;
  } else {
    x1 = L + xl, x2 = x1 + xr;
  }
  if (a & align_top) {
    y1 = T + yt, y2 = y1 + yb;
  } else if (a & align_bottom) {
    y1 = B - yt, y2 = y1 + yb;
  } else if (a & align_vresize) {
    y1 = T + yt, y2 = B - yb;
  } else if (a & align_vcenter) {
    y1 = T + (B - T - yb) / 2 + yt, y2 = y1 + yb;
  } else {
    y1 = T + yt, y2 = y1 + yb;
  }
  if (a & align_hcenter) {
    // Mixed bits can measure from the middle: for a parent from 100 to 300, M is 200, so left with
    // offsets -90 and 180 gives 110 to 290.
    const int64_t M = L + (R - L) / 2;
    if ((a & align_hresize) && (a & align_left)) x1 = L + xl, x2 = M - xr;
    if ((a & align_hresize) && (a & align_right)) x1 = M + xl, x2 = R - xr;
    if ((a & align_left) && !(a & align_hresize)) x1 = M + xl, x2 = x1 + xr;
  }
  // Margins wider than the parent invert the edges; the box then collapses to zero size at x1 or
  // y1.
  if (x2 < x1) x2 = x1;
  if (y2 < y1) y2 = y1;
  return RECT{clamp_edge(x1), clamp_edge(y1), clamp_edge(x2), clamp_edge(y2)};
}

void CPlacementTS::SetWidth(int width) {
  // The offsets are plain numbers a skin may set anywhere; the sum is kept in range rather than wrapped.
  if (align_ & align_left) {
    offsets_.right = width;
  } else if (align_ & align_right) {
    // The left offset grows with the width, 110 + (120 - 100) = 130, so the right edge stays put.
    // This needs the old offsets_.right, hence the order.
    const int64_t left = static_cast<int64_t>(offsets_.left) + (static_cast<int64_t>(width) - offsets_.right);
    offsets_.left = static_cast<LONG>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
    offsets_.right = width;
  } else if (align_ & align_hcenter) {
    offsets_.right = width;
  }
}

void CPlacementTS::Place(const RECT& parent_rect, BOOL) { placed_ = PlaceRect(parent_rect, align_, offsets_); }

}  // namespace pls
