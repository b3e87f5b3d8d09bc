#pragma once
// The pixel arithmetic of pictures: stretching, blending over a destination, grey, scale and
// hue-saturation-value adjustment. Divisions by 256 (not 255) are part of how skin pictures look, so the
// results here are exact to the byte. Free functions on buffers the caller owns; any thread.
#include <cstdint>

#include "console/skin/image_buffer.h"

namespace pls {

// Destination pixel (x, y) takes source (x * sw / dw, y * sh / dh); all four bytes.
void StretchNearest(const ImageBuffer& source, ImageBuffer& destination);
// Bilinear, first and last rows and columns of both pictures meeting; pixels that map outside the source
// are left as they are (callers clear the destination first).
void StretchBilinear(const ImageBuffer& source, ImageBuffer& destination);
// The same mappings for a part of the stretched picture only: the destination receives the pixels of the
// full_width x full_height stretch from (from_x, from_y) on, exactly as the whole stretch gives them. A
// picture drawn large but seen small costs what is seen.
void StretchNearestPart(const ImageBuffer& source, ImageBuffer& destination, int32_t full_width, int32_t full_height,
                        int32_t from_x, int32_t from_y);
void StretchBilinearPart(const ImageBuffer& source, ImageBuffer& destination, int32_t full_width, int32_t full_height,
                         int32_t from_x, int32_t from_y);

// Blends the source, placed with its top-left at (x, y) of the destination, by the source's alpha:
// channel = (source * a + destination * (255 - a)) / 256; alpha 0 leaves the pixel; the destination's
// alpha byte stays. Only the overlap is touched.
void BlendPixels(const ImageBuffer& source, ImageBuffer& destination, int32_t x, int32_t y);
// Copies the source in the same way, all four bytes.
void CopyPixels(const ImageBuffer& source, ImageBuffer& destination, int32_t x, int32_t y);

// Y = r*76/256 + g*150/256 + b*29/256 into all three colour bytes.
void GrayPixels(ImageBuffer& pixels);
// Each byte times its factor / 256; factors in memory order blue, green, red, alpha.
void ScalePixels(ImageBuffer& pixels, const float factors[4]);
void AdjustHsbPixels(ImageBuffer& pixels, float hue_shift, float saturation_factor, float value_factor);

// One pixel's conversion, r, g, b in 0..1.
void RgbToHsv(float r, float g, float b, float& h, float& s, float& v);
void HsvToRgb(float h, float s, float v, float& r, float& g, float& b);

}  // namespace pls
