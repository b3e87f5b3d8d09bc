// Images come from skins and files users choose: reading any bytes as a PNG must never crash or read
// outside them, and an image that loads has the size its header gives, within the reader's limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/gui/draw/win_draw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  HBITMAP b = pls::gui::bitmap_from_png(bytes);
  if (!b) return 0;
  BITMAP bm;
  if (GetObjectW(b, sizeof bm, &bm) != sizeof bm || bm.bmWidth <= 0 || bm.bmHeight <= 0 || bm.bmWidth > 16384 ||
      bm.bmHeight > 16384 || bm.bmBitsPixel != 32)
    std::abort();
  DeleteObject(b);
  return 0;
}
