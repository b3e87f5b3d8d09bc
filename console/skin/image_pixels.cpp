/*
 * Works on 32-bit pixels, in place or from one buffer into another, with alpha as the fourth byte.
 * The whole-picture stretches hand over to the part versions with the destination's own size and a
 * zero offset, so each kind of stretch has one mapping to maintain. Blending and copying share one
 * clipping helper, which runs before they touch any pixel. The hue adjustment takes a pixel to
 * hue, saturation and value, changes it there and converts it back. Nothing is kept between calls.
 */
#include "console/skin/image_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pls {
namespace {

uint8_t to_byte(float unit) {
  const float product = unit * 255.0f;
  int n = static_cast<int>(product);
  if (product - static_cast<float>(n) > 0.5f) ++n;
  return static_cast<uint8_t>(std::clamp(n, 0, 255));
}

struct overlap {
  int32_t src_x, src_y, dst_x, dst_y, width, height;
};

// The part of a source placed at (x, y) that lies inside the destination.
bool overlap_of(const ImageBuffer& source, const ImageBuffer& destination, int32_t x, int32_t y, overlap& o) {
  // The sums are 64-bit so that a position near the int32 limit plus a width cannot wrap. A source
  // 10 wide at x = -3 over a destination 5 wide gives left 0 and right 5, hence src_x 3 and width
  // 5.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + source.width, destination.width);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + source.height, destination.height);
  if (right <= left || bottom <= top) return false;
  o = {static_cast<int32_t>(left - x), static_cast<int32_t>(top - y),      static_cast<int32_t>(left),
       static_cast<int32_t>(top),      static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
  return true;
}

}  // namespace

void StretchNearest(const ImageBuffer& source, ImageBuffer& destination) {
  StretchNearestPart(source, destination, destination.width, destination.height, 0, 0);
}

void StretchNearestPart(const ImageBuffer& source, ImageBuffer& destination, int32_t full_width, int32_t full_height,
                        int32_t from_x, int32_t from_y) {
  if (source.empty() || destination.empty() || full_width <= 0 || full_height <= 0) return;
  const int64_t sw = source.width, sh = source.height, fw = full_width, fh = full_height;
  for (int32_t y = 0; y < destination.height; ++y) {
    // Dividing by the full height, not the destination's, is what makes a part match the whole
    // stretch. With 2 source rows and a full height of 5, rows 0 to 4 take source rows 0, 0, 0, 1,
    // 1.
    const int64_t sy = (from_y + int64_t{y}) * sh / fh;
    if (sy < 0 || sy >= sh) continue;
    const auto* src_row = reinterpret_cast<const uint32_t*>(source.row(static_cast<int32_t>(sy)));
    auto* dst_row = reinterpret_cast<uint32_t*>(destination.row(y));
    for (int32_t x = 0; x < destination.width; ++x) {
      const int64_t sx = (from_x + int64_t{x}) * sw / fw;
      if (sx >= 0 && sx < sw) dst_row[x] = src_row[sx];
    }
  }
}

void StretchBilinear(const ImageBuffer& source, ImageBuffer& destination) {
  StretchBilinearPart(source, destination, destination.width, destination.height, 0, 0);
}

void StretchBilinearPart(const ImageBuffer& source, ImageBuffer& destination, int32_t full_width, int32_t full_height,
                         int32_t from_x, int32_t from_y) {
  if (source.empty() || destination.empty() || full_width <= 0 || full_height <= 0) return;
  const int32_t sw = source.width, sh = source.height;
  // Spans are one less than the sizes so that the last pixels meet: 3 columns stretched to 5 give
  // px 0, 0.5, 1, 1.5, 2. The minimum of 1 avoids a division by zero when the stretch is one pixel
  // wide or high.
  const double sx_span = std::max(sw - 1, 1), sy_span = std::max(sh - 1, 1);
  const double dx_span = std::max(full_width - 1, 1), dy_span = std::max(full_height - 1, 1);
  for (int32_t y = 0; y < destination.height; ++y) {
    const double py = (from_y + int64_t{y}) * sy_span / dy_span;
    const double fy_floor = std::floor(py);
    const int64_t iy = static_cast<int64_t>(fy_floor);
    const double fy = py - fy_floor;
    for (int32_t x = 0; x < destination.width; ++x) {
      const double px = (from_x + int64_t{x}) * sx_span / dx_span;
      const double fx_floor = std::floor(px);
      const int64_t ix = static_cast<int64_t>(fx_floor);
      const double fx = px - fx_floor;
      if (ix < 0 || iy < 0 || ix >= sw || iy >= sh) continue;
      // Past the last column or row there is no neighbour, so the pointers below stay on a pixel
      // that exists and nothing is read beyond the buffer.
      const bool last_column = ix + 1 >= sw, last_row = iy + 1 >= sh;
      const uint8_t* p00 = source.pixel(static_cast<int32_t>(ix), static_cast<int32_t>(iy));
      const uint8_t* p10 = last_column ? p00 : p00 + 4;
      const uint8_t* p01 = last_row ? p00 : source.pixel(static_cast<int32_t>(ix), static_cast<int32_t>(iy + 1));
      const uint8_t* p11 = last_row ? p10 : p01 + (last_column ? 0 : 4);
      uint8_t* out = destination.pixel(x, y);
      for (int c = 0; c < 4; ++c) {
        double sum;
        if (last_column && last_row)
          sum = p00[c];
        else if (last_column)
          sum = p00[c] * (1 - fy) + p01[c] * fy;
        else if (last_row)
          sum = p00[c] * (1 - fx) + p10[c] * fx;
        else
          sum = p00[c] * (1 - fx) * (1 - fy) + p10[c] * fx * (1 - fy) + p01[c] * (1 - fx) * fy + p11[c] * fx * fy;
        // The fraction is dropped, not rounded: halfway between 10 and 21 is 15.5, stored as 15.
        out[c] = static_cast<uint8_t>(std::clamp(sum, 0.0, 255.0));
      }
    }
  }
}

void BlendPixels(const ImageBuffer& source, ImageBuffer& destination, int32_t x, int32_t y) {
  overlap o;
  if (source.empty() || destination.empty() || !overlap_of(source, destination, x, y, o)) return;
  for (int32_t j = 0; j < o.height; ++j) {
    const uint8_t* s = source.pixel(o.src_x, o.src_y + j);
    uint8_t* d = destination.pixel(o.dst_x, o.dst_y + j);
    for (int32_t i = 0; i < o.width; ++i, s += 4, d += 4) {
      const unsigned a = s[3];
      // The skip is needed because the formula would still darken the destination: at alpha 0, a
      // 255 becomes 255 * 255 >> 8 = 254.
      if (a == 0) continue;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + d[c] * (255 - a)) >> 8);
    }
  }
}

void CopyPixels(const ImageBuffer& source, ImageBuffer& destination, int32_t x, int32_t y) {
  overlap o;
  if (source.empty() || destination.empty() || !overlap_of(source, destination, x, y, o)) return;
  // Goes row by row because the overlap may be narrower than either buffer's rows.
  for (int32_t j = 0; j < o.height; ++j)
    std::memcpy(destination.pixel(o.dst_x, o.dst_y + j), source.pixel(o.src_x, o.src_y + j),
                static_cast<size_t>(o.width) * 4);
}

void GrayPixels(ImageBuffer& pixels) {
  for (int32_t y = 0; y < pixels.height; ++y) {
    uint8_t* p = pixels.row(y);
    for (int32_t x = 0; x < pixels.width; ++x, p += 4) {
      // Each product loses its own fraction: white gives 75 + 149 + 28 = 252. Adding first and
      // dividing once would give 254.
      const unsigned lum = (p[2] * 76u) / 256 + (p[1] * 150u) / 256 + (p[0] * 29u) / 256;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(std::min(lum, 255u));
    }
  }
}

// A factor of 256 keeps a byte as it is; 200 turns 255 into 199, the fraction being dropped.
void ScalePixels(ImageBuffer& pixels, const float factors[4]) {
  for (int32_t y = 0; y < pixels.height; ++y) {
    uint8_t* p = pixels.row(y);
    for (int32_t x = 0; x < pixels.width; ++x, p += 4)
      for (int c = 0; c < 4; ++c)
        p[c] = static_cast<uint8_t>(std::clamp(static_cast<int>(p[c] * factors[c] / 256.0f), 0, 255));
  }
}

void RgbToHsv(float r, float g, float b, float& h, float& s, float& v) {
  const float M = std::max({r, g, b}), m = std::min({r, g, b}), d = M - m;
  v = M;
  // Equal channels have no hue. Leaving here also avoids dividing by a zero d, or by a zero M for
  // black.
  if (d == 0) {
    h = 0;
    s = 0;
    return;
  }
  s = d / M;
  // The M / 2 term cancels in the differences below. For r 1, g 0.5, b 0, dg is 0.583 and db
  // 0.667, so h is 0.083, a twelfth of a turn.
  const float dr = ((M - r) / 6 + M / 2) / d;
  const float dg = ((M - g) / 6 + M / 2) / d;
  const float db = ((M - b) / 6 + M / 2) / d;
  if (M == r)
    h = db - dg;
  else if (M == g)
    h = 1.0f / 3 + dr - db;
  else
    h = 2.0f / 3 + dg - dr;
  // Hue is a circle: r 1, g 0, b 0.5 gives -0.083, which becomes 0.917.
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
}

void HsvToRgb(float h, float s, float v, float& r, float& g, float& b) {
  if (s == 0) {
    r = g = b = v;
    return;
  }
  float k = h * 6;
  // A hue of 1 is the same as 0; without this it would fall into the last sixth.
  if (k >= 6) k = 0;
  // i picks the sixth of the circle and f the place within it. Hue 0.083 with s and v at 1 gives k
  // 0.5, i 0, f 0.5 and t 0.5, so the result is 1, 0.5, 0.
  const int i = static_cast<int>(k);
  const float f = k - static_cast<float>(i);
  const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
  }
}

void AdjustHsbPixels(ImageBuffer& pixels, float hue_shift, float saturation_factor, float value_factor) {
  const float unit = 1.0f / 255;
  for (int32_t y = 0; y < pixels.height; ++y) {
    uint8_t* p = pixels.row(y);
    for (int32_t x = 0; x < pixels.width; ++x, p += 4) {
      // The first byte in memory (blue) plays r: only the direction of a hue shift depends on it.
      float h, s, v;
      RgbToHsv(p[0] * unit, p[1] * unit, p[2] * unit, h, s, v);
      h += hue_shift;
      // One subtraction is enough for shifts from 0 to 1, since RgbToHsv gives a hue of at most 1.
      if (h > 1) h -= 1;
      s = std::min(s * saturation_factor, 1.0f);
      v = std::min(v * value_factor, 1.0f);
      float r, g, b;
      HsvToRgb(h, s, v, r, g, b);
      p[0] = to_byte(r);
      p[1] = to_byte(g);
      p[2] = to_byte(b);
    }
  }
}

}  // namespace pls
