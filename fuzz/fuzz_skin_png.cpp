// Skin pictures come from skins users install: decoding any bytes as a PNG must never crash, never read
// outside them, never jump over live C++ objects, and a picture that decodes has a size within the limit
// and a full buffer of B, G, R, A pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/skin/png_loader.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageBuffer pixels;
  bool has_alpha = false;
  CPNGLoader loader(data, size);
  try {
    if (!loader.Decode(pixels, has_alpha)) return 0;
  } catch (const image_decode_error&) {
    return 0;
  }
  if (pixels.width <= 0 || pixels.height <= 0 || pixels.width > static_cast<int32_t>(png_max_side) ||
      pixels.height > static_cast<int32_t>(png_max_side) || pixels.stride != pixels.width * 4)
    std::abort();
  // Every byte was written: reading them all is defined (MSan would tell; ASan checks the bounds).
  uint32_t sum = 0;
  for (int32_t y = 0; y < pixels.height; ++y)
    for (int32_t x = 0; x < pixels.width * 4; ++x) sum += pixels.row(y)[x];
  if (!has_alpha) {
    for (int32_t y = 0; y < pixels.height; ++y)
      for (int32_t x = 0; x < pixels.width; ++x)
        if (pixels.pixel(x, y)[3] != 255) std::abort();
  }
  return sum == 0xFFFFFFFF ? 1 : 0;
}

}  // namespace pls
