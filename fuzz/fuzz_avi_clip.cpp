// Clips come from skins users install: reading any bytes as an AVI clip must never crash or read outside
// them, and a clip that opens has frames of its size within the reader's limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/gui/controls/avi_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pls::gui::controls;
  auto clip = read_avi_clip(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!clip) return 0;
  if (clip->width <= 0 || clip->height <= 0 || clip->width > max_clip_side || clip->height > max_clip_side ||
      clip->frames.empty())
    std::abort();
  for (const auto& frame : clip->frames)
    if (frame.size() != static_cast<size_t>(clip->width) * static_cast<size_t>(clip->height)) std::abort();
  return 0;
}
