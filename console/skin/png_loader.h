#pragma once
// Decoding of the skin's PNG pictures into 32-bit pixel buffers. Every PNG kind (palette, grey, 16 bits
// a channel, transparency chunks, interlaced) arrives as 8-bit blue, green, red, alpha. Pictures wider or
// higher than 8192 pixels are refused before anything is allocated for them. Used on the GUI thread.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "console/skin/image_buffer.h"

namespace pls {

// The one failure a decoder raises; the picture being built catches it. Its text is empty for data that
// libpng rejects.
class image_decode_error : public std::runtime_error {
 public:
  explicit image_decode_error(const std::string& text) : std::runtime_error(text) {}
};

// A source of pixels for a picture; decodes once.
class IImageLoader {
 public:
  // Fills the buffer and tells whether the picture carries transparency; true on success. May throw
  // image_decode_error.
  virtual bool Decode(ImageBuffer& out, bool& has_alpha) = 0;

 protected:
  ~IImageLoader() = default;
};

inline constexpr uint32_t png_max_side = 8192;

// Decodes PNG bytes it does not own; they must stay valid until Decode has returned.
class CPNGLoader final : public IImageLoader {
 public:
  CPNGLoader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), remaining_(size) {}
  bool Decode(ImageBuffer& out, bool& has_alpha) override;

  // Copies n bytes out, or false when fewer remain (then nothing is consumed).
  bool Take(uint8_t* destination, size_t n);

 private:
  const uint8_t* data_;
  size_t remaining_;
};

}  // namespace pls
