#pragma once
// PNG files written in memory for tests, in every kind libpng knows, from straight RGBA pixels (grey
// kinds take the red channel, kinds without alpha drop it, palette kinds need at most 256 colours).
#include <cstdint>
#include <string>
#include <vector>

namespace pls {

struct rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const rgba&) const = default;
};

enum class png_kind {
  rgba8,
  rgb8,
  grey8,
  grey_alpha8,
  grey2,  // 2 bits a pixel: only values 0, 85, 170, 255
  palette,
  palette_trns,
  rgb16,
  rgba16,
  rgb_trns,  // RGB with a tRNS colour: pixels with alpha 0 share one colour
  rgba8_interlaced,
};

std::string encode_png(png_kind kind, int width, int height, const std::vector<rgba>& pixels);
// Shorthand: an 8-bit RGBA (or RGB when `alpha` is false) picture.
std::string encode_png(int width, int height, const std::vector<rgba>& pixels, bool alpha = true);
// A width x height picture of one colour.
std::string solid_png(int width, int height, rgba colour, bool alpha = true);

}  // namespace pls
