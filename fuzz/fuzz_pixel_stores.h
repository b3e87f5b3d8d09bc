#pragma once
// The checking allocator holds every freed block back for a while, so a bitmap's store made afresh is cold
// memory to fault in and clear. A target whose windows make bitmaps of many sizes keeps stores of every
// size they use, so that they come back warm.
#include "console/gui/draw/pixel_pool.h"

namespace pls::fuzzing {

// Call before each input's windows; the bounds are set at the first call only.
inline void keep_bitmap_stores() {
  static const bool kept = (gui::shared_pixel_pool().set_bounds(1024, 64), true);
  (void)kept;
}

}  // namespace pls::fuzzing
