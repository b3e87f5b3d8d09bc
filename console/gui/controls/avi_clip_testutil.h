#pragma once
// Writes small AVI clips for tests: a first video stream of uncompressed or RLE8 frames, with headers
// that can be made to lie. Plain functions, any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace pls::gui::testing {

struct clip_spec {
  int width = 4;
  int height = 2;
  int bits = 24;  // 8, 24 or 32 for uncompressed frames; 8 with rle8
  bool rle8 = false;
  bool top_down = false;  // a negative height in the bitmap header
  uint32_t rate = 10, scale = 1;
  int32_t claimed_frames = -1;    // the stream header's frame count; -1: the true one
  std::vector<uint32_t> palette;  // 0xRRGGBB, for 8 bits
  // Each frame's coded bytes as the file holds them (rows bottom first for uncompressed frames).
  std::vector<std::string> frames;
};

std::string make_avi(const clip_spec& spec);

// An uncompressed 24-bit frame of rows given top first (0xRRGGBB), as a bottom-up DIB with padded rows.
std::string rgb24_frame(int width, const std::vector<std::vector<uint32_t>>& rows_top_first);

}  // namespace pls::gui::testing
