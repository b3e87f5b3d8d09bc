/*
 * Lays out the block behind a picture, padding rows and shifting the first pixel to the requested
 * alignment, and keeps the old block when nothing changes.
 */
#include "console/skin/image_buffer.h"

namespace pls {

void ImageBuffer::recreate(int32_t new_width, int32_t new_height, uint32_t new_alignment) {
  if (new_width < 0) new_width = 0;
  if (new_height < 0) new_height = 0;
  if (memory && new_width == width && new_height == height && new_alignment == alignment) return;
  size_t row_size = static_cast<size_t>(new_width) * 4;
  // Rounds up to a multiple of the alignment: width 3 at alignment 16 needs 12 bytes and takes 16.
  if (new_alignment > 1) row_size = (row_size + new_alignment - 1) / new_alignment * new_alignment;
  const size_t spare = new_alignment > 1 ? new_alignment - 1 : 0;
  const size_t total = row_size * static_cast<size_t>(new_height) + spare;
  memory = std::make_unique<uint8_t[]>(total > 0 ? total : 1);
  uint8_t* first = memory.get();
  if (new_alignment > 1) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(first);
    // At alignment 16 an address with remainder 5 moves 11 bytes on, which the spare 15 cover.
    first += (new_alignment - address % new_alignment) % new_alignment;
  }
  width = new_width;
  height = new_height;
  alignment = new_alignment;
  stride = static_cast<int32_t>(row_size);
  bits = first;
}

}  // namespace pls
