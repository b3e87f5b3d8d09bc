#pragma once
// The clips the animation control plays: a RIFF "AVI " file whose first video stream holds frames that
// are uncompressed (8 bits with a palette, 24 or 32 bits) or run-length coded with 8 bits (RLE8, where
// a frame may change only part of the one before). Every frame is decoded when the clip is read, so a
// clip that opens plays without surprises; a clip whose sizes, counts or codes do not fit its bytes
// does not open. Plain data, no thread of its own.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pls::gui::controls {

struct avi_clip {
  int width = 0;
  int height = 0;
  uint32_t frame_period_us = 0;  // from the stream's rate and scale, else the main header
  // Frames top row first, 0xRRGGBB per pixel.
  std::vector<std::vector<uint32_t>> frames;
};

// Limits on what a clip may ask for, so that a small file cannot make the reader reserve much.
inline constexpr int max_clip_side = 4096;
inline constexpr uint64_t max_clip_pixels = uint64_t{1} << 22;  // over every frame together

std::optional<avi_clip> read_avi_clip(std::string_view bytes);

}  // namespace pls::gui::controls
