/*
 * Stands in for the skin's image engine with pictures painted from two solid colours. Tests add
 * pictures by name, controls fetch them through GetImage, and each Draw reports back to the owning
 * engine's record before painting. Pictures belong to the engine and keep a plain pointer to it,
 * so they must not be used after it is gone.
 */
#include "console/toolkit/testing/test_image_engine.h"

#include <algorithm>

namespace pls::testing {

test_picture* test_image_engine::add(const std::wstring& name, int width, int height, COLORREF fill, COLORREF frame) {
  auto& slot = pictures_[name];
  // Adding a name again destroys the earlier picture, so pointers to it become invalid.
  slot = std::make_unique<test_picture>(this, name, width, height, fill, frame);
  return slot.get();
}

IImageTS* test_image_engine::GetImage(const std::wstring& path) {
  // Recorded before the lookup, so requests for unknown names show up too.
  requests_.push_back(path);
  auto it = pictures_.find(path);
  return it == pictures_.end() ? nullptr : it->second.get();
}

int test_image_engine::FillClipped(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  fills_.push_back(clipped_fill{x, y, width, height, colour});
  return real_.FillClipped(dc, x, y, width, height, colour);
}

void test_picture::paint_cell(HDC dc, int x, int y, int w, int h) {
  RECT outer{x, y, x + w, y + h};
  HBRUSH frame = CreateSolidBrush(frame_);
  FillRect(dc, &outer, frame);
  DeleteObject(frame);
  // At 2 pixels or less in either direction no interior remains, and the cell is all frame.
  if (w > 2 && h > 2) {
    RECT inner{x + 1, y + 1, x + w - 1, y + h - 1};
    HBRUSH fill = CreateSolidBrush(fill_);
    FillRect(dc, &inner, fill);
    DeleteObject(fill);
  }
}

int test_picture::Draw(HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, bool tile, bool smooth) {
  // The record keeps the arguments as passed: a width of -1 is stored as -1, although the natural
  // width is drawn.
  owner_->draws_.push_back(picture_draw{name_, x, y, width, height, tile, smooth});
  if (width < 0) width = width_;
  if (height < 0) height = height_;
  if (width == 0 || height == 0 || width_ <= 0 || height_ <= 0) return 0;
  if ((width == width_ && height == height_) || !tile) {
    paint_cell(dc, x, y, width, height);
    return 1;
  }
  // Tiles from the top-left corner, cut at the rectangle's edges.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, x, y, x + width, y + height);
  // The edges are 64-bit so that x + width cannot overflow. A 10 by 10 picture over 25 by 15 takes
  // three columns and two rows, six cells, with the excess clipped; the 4096 limit bounds the work
  // for huge areas.
  const int64_t right = static_cast<int64_t>(x) + width, bottom = static_cast<int64_t>(y) + height;
  int cells = 0;
  for (int64_t ty = y; ty < bottom && cells < 4096; ty += height_)
    for (int64_t tx = x; tx < right && cells < 4096; tx += width_, ++cells)
      paint_cell(dc, static_cast<int>(tx), static_cast<int>(ty), width_, height_);
  RestoreDC(dc, saved);
  return 1;
}

}  // namespace pls::testing
