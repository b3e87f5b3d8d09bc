#pragma once
// A memory DC over a top-down 32 bpp DIB section, with direct access to its bytes, for drawing tests.
#include <cstring>
#include <string>
#include <vector>

#include "console/gui/draw/win_draw.h"
#include "console/gui/window/win_window.h"

namespace pls::gui::testing {

struct canvas {
  canvas(int width, int height, COLORREF background = RGB(255, 255, 255));
  ~canvas();
  canvas(const canvas&) = delete;
  canvas& operator=(const canvas&) = delete;

  uint32_t at(int x, int y) const { return bits[static_cast<size_t>(y) * width + x]; }
  std::vector<uint32_t> snapshot() const { return std::vector<uint32_t>(bits, bits + width * height); }
  // Pixels equal to `colour` as "x", others as ".", one text row per pixel row.
  std::string picture(COLORREF colour) const;

  int width;
  int height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old_bitmap;
  uint32_t* bits;
};

// A test window whose background is one colour (it erases to `colour`).
HWND solid_window(RECT r, COLORREF colour, DWORD style = WS_POPUP | WS_VISIBLE, HWND owner = nullptr, DWORD ex = 0);

// The B, G, R, X word a colour becomes in a 32 bpp bitmap.
constexpr uint32_t pixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

}  // namespace pls::gui::testing
