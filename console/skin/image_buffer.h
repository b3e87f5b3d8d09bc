#pragma once
// The pixels of one picture: 4 bytes a pixel in memory order blue, green, red, alpha (straight alpha),
// rows top to bottom. Owns its block. Plain value used on the GUI thread.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pls {

struct ImageBuffer {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* bits = nullptr;  // the top-left pixel
  int32_t stride = 0;       // bytes from one row to the next
  std::unique_ptr<uint8_t[]> memory;
  uint32_t alignment = 0;  // 0: packed rows

  ImageBuffer() = default;
  ImageBuffer(ImageBuffer&&) noexcept = default;
  ImageBuffer& operator=(ImageBuffer&&) noexcept = default;

  // New dimensions; pixels are undefined until written. Same width, height and alignment: nothing
  // changes. Negative sizes count as 0.
  void recreate(int32_t new_width, int32_t new_height, uint32_t new_alignment = 0);
  void reset() { recreate(0, 0, 0); }
  bool empty() const { return width <= 0 || height <= 0; }

  uint8_t* row(int32_t y) { return bits + static_cast<ptrdiff_t>(y) * stride; }
  const uint8_t* row(int32_t y) const { return bits + static_cast<ptrdiff_t>(y) * stride; }
  uint8_t* pixel(int32_t x, int32_t y) { return row(y) + static_cast<ptrdiff_t>(x) * 4; }
  const uint8_t* pixel(int32_t x, int32_t y) const { return row(y) + static_cast<ptrdiff_t>(x) * 4; }
};

}  // namespace pls
