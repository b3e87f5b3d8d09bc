#include "console/gui/draw/pixel_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/win_draw.h"

namespace pls::gui {
namespace {

// Every pixel of the bitmap, read through GetDIBits.
std::vector<uint32_t> pixels_of(HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0xDEADBEEF);
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDIBits(dc, bitmap, 0, height, out.data(), &info, DIB_RGB_COLORS), height);
  DeleteDC(dc);
  return out;
}

// A white bitmap of the size, made and deleted: its store is left in the pool.
void leave_white(int width, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ old = SelectObject(dc, b);
  PatBlt(dc, 0, 0, width, height, WHITENESS);
  SelectObject(dc, old);
  DeleteObject(b);
  DeleteDC(dc);
}

// A bitmap on the store a white one left must still start black, whatever its shape: the same pixel count
// in another shape takes the store too.
TEST(PixelPool, ABitmapOnAStoreTakenBackStartsBlack) {
  struct size_case {
    int left_w, left_h, w, h;
  } cases[] = {
      {256, 128, 256, 128},      // the smallest pooled size
      {1280, 1024, 1280, 1024},  // a screen
      {183, 181, 183, 181},      // odd sides
      {512, 512, 1024, 256},     // the same count, another shape
      {32768, 1, 1, 32768},
  };
  for (const auto& c : cases) {
    shared_pixel_pool().clear();
    leave_white(c.left_w, c.left_h);
    ASSERT_EQ(shared_pixel_pool().stores(), 1u) << c.left_w << "x" << c.left_h;
    const uint64_t reused = shared_pixel_pool().reused();
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP b = CreateCompatibleBitmap(dc, c.w, c.h);
    EXPECT_EQ(shared_pixel_pool().reused(), reused + 1) << c.w << "x" << c.h;
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, c.w);
    EXPECT_EQ(bm.bmHeight, c.h);
    const auto px = pixels_of(b, c.w, c.h);
    size_t lit = 0;
    for (uint32_t p : px) lit += (p & 0xFFFFFF) != 0;
    EXPECT_EQ(lit, 0u) << c.w << "x" << c.h << ": pixels of the deleted bitmap show";
    DeleteObject(b);
    DeleteDC(dc);
  }
}

// Another pixel count never takes the store, and small bitmaps and DIB sections (whose callers hold
// pointers to their pixels) never enter the pool.
TEST(PixelPool, OnlyLargePlainBitmapsOfTheSamePixelCountShareAStore) {
  shared_pixel_pool().clear();
  leave_white(512, 512);
  const uint64_t reused = shared_pixel_pool().reused();
  for (SIZE s : {SIZE{512, 511}, SIZE{513, 512}, SIZE{16, 16}}) {
    auto b = make_bitmap(s.cx, s.cy, 32);
    EXPECT_EQ(shared_pixel_pool().reused(), reused) << s.cx << "x" << s.cy;
    b->at(s.cx - 1, s.cy - 1) = 0xFFFFFF;  // the last pixel is its own
  }
  // The two above of the pooled size range went back beside the first; the small one did not.
  EXPECT_EQ(shared_pixel_pool().stores(), 3u);

  shared_pixel_pool().clear();
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 512, -512, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  DeleteObject(dib);
  EXPECT_EQ(shared_pixel_pool().stores(), 0u);
}

// A window resized through a thousand sizes leaves no more than the bounds allow.
TEST(PixelPool, StaysBoundedThroughAThousandSizes) {
  shared_pixel_pool().clear();
  for (int i = 0; i < 1000; ++i) {
    make_bitmap(400 + i, 300 + i % 7, 32, false);
    ASSERT_LE(shared_pixel_pool().stores(), pixel_pool::max_stores);
    ASSERT_LE(shared_pixel_pool().bytes(), pixel_pool::max_bytes);
  }
  EXPECT_EQ(shared_pixel_pool().stores(), pixel_pool::max_stores);
  // One larger than the whole budget is freed at once, not kept.
  leave_white(4096, 4096);
  EXPECT_LE(shared_pixel_pool().bytes(), pixel_pool::max_bytes);
  shared_pixel_pool().clear();
  EXPECT_EQ(shared_pixel_pool().bytes(), 0u);
}

// Bounds set for a checking allocator: stores from the new smallest size up are kept, no more of them than
// the new count (the newest stay), and narrowing the bounds frees what they now leave out.
TEST(PixelPool, KeepsWithinBoundsItIsGiven) {
  pixel_pool pool;
  const auto store = [](size_t words) { return std::make_unique<uint32_t[]>(words); };
  pool.give(store(1024), 1024);
  EXPECT_EQ(pool.stores(), 0u) << "below the default smallest size";
  pool.set_bounds(1024, 3);
  pool.give(store(1023), 1023);
  EXPECT_EQ(pool.stores(), 0u);
  for (size_t words : {1024u, 2048u, 4096u, 8192u}) pool.give(store(words), words);
  EXPECT_EQ(pool.stores(), 3u);
  EXPECT_EQ(pool.take(1024), nullptr) << "the oldest went first";
  EXPECT_NE(pool.take(2048), nullptr);
  EXPECT_EQ(pool.bytes(), (4096u + 8192u) * sizeof(uint32_t));
  pool.set_bounds(4096, 1);
  EXPECT_EQ(pool.stores(), 1u);
  EXPECT_NE(pool.take(8192), nullptr) << "the newest stays";
  pool.give(store(1024), 1024);
  EXPECT_EQ(pool.stores(), 0u);
  EXPECT_EQ(pool.bytes(), 0u);
  EXPECT_EQ(pool.reused(), 2u);
}

}  // namespace
}  // namespace pls::gui
