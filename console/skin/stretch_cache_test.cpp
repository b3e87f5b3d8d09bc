#include "console/skin/stretch_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "console/gui/draw/canvas_testutil.h"
#include "console/skin/image_pixels.h"
#include "console/skin/image_ts.h"
#include "console/skin/png_testutil.h"

namespace pls {
namespace {

using gui::testing::canvas;

// A 5 x 3 picture whose every pixel differs, so a wrong mapping or a stale stretch shows.
ImageBuffer varied() {
  ImageBuffer b;
  b.recreate(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t* q = b.pixel(x, y);
      q[0] = static_cast<uint8_t>(50 * x), q[1] = static_cast<uint8_t>(80 * y), q[2] = static_cast<uint8_t>(9 + x * y);
      q[3] = 255;
    }
  return b;
}

ImageBuffer stretched_without_cache(const ImageBuffer& from, int w, int h, bool smooth) {
  ImageBuffer out;
  out.recreate(w, h);
  std::memset(out.bits, 0, static_cast<size_t>(out.stride) * out.height);
  if (smooth)
    StretchBilinear(from, out);
  else
    StretchNearest(from, out);
  return out;
}

bool same_pixels(const ImageBuffer& a, const ImageBuffer& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = 0; y < a.height; ++y)
    if (std::memcmp(a.row(y), b.row(y), static_cast<size_t>(a.width) * 4) != 0) return false;
  return true;
}

TEST(stretch_cache, the_same_picture_size_and_smoothing_reuse_one_stretch_and_anything_else_makes_a_new_one) {
  StretchCache cache(1 << 20);
  const ImageBuffer pixels = varied();
  const int a = 0, b = 0;  // two pictures with the same pixels are still two pictures
  const ImageBuffer* first = cache.Get(&a, pixels, 12, 7, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.Get(&a, pixels, 12, 7, false), first);
  EXPECT_EQ(cache.Made(), 1u);
  const struct {
    const char* name;
    const void* picture;
    int w, h;
    bool smooth;
  } others[] = {{"wider", &a, 13, 7, false},
                {"taller", &a, 12, 8, false},
                {"smooth", &a, 12, 7, true},
                {"another picture", &b, 12, 7, false}};
  uint64_t made = cache.Made();
  for (const auto& o : others) {
    SCOPED_TRACE(o.name);
    ASSERT_NE(cache.Get(o.picture, pixels, o.w, o.h, o.smooth), nullptr);
    EXPECT_EQ(cache.Made(), ++made);
    EXPECT_NE(cache.Get(o.picture, pixels, o.w, o.h, o.smooth), nullptr);
    EXPECT_EQ(cache.Made(), made);  // kept
  }
  EXPECT_EQ(cache.Entries(), 5u);
}

TEST(stretch_cache, a_kept_stretch_has_the_pixels_of_a_stretch_made_without_it) {
  StretchCache cache(1 << 20);
  const ImageBuffer pixels = varied();
  const int picture = 0;
  const struct { int w, h; } sizes[] = {{1, 1}, {5, 3}, {2, 9}, {37, 23}, {200, 2}};
  for (bool smooth : {false, true})
    for (const auto& s : sizes) {
      SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " smooth " << smooth);
      const ImageBuffer* kept = cache.Get(&picture, pixels, s.w, s.h, smooth);
      ASSERT_NE(kept, nullptr);
      EXPECT_TRUE(same_pixels(*kept, stretched_without_cache(pixels, s.w, s.h, smooth)));
    }
}

TEST(stretch_cache, memory_stays_within_the_budget_and_the_least_recently_used_go_first) {
  // 16 KiB: a stretch of up to 4 KiB (16 x 64) is kept.
  StretchCache cache(16 << 10);
  const ImageBuffer pixels = varied();
  const int picture = 0;
  ASSERT_NE(cache.Get(&picture, pixels, 16, 16, false), nullptr);
  // Every new size of a window being resized: the cache never grows past its budget.
  for (int h = 17; h <= 80; ++h) {
    cache.Get(&picture, pixels, 16, 16, false);  // used at every paint: stays
    EXPECT_EQ(cache.Get(&picture, pixels, 16, h, false) != nullptr, h <= 64) << h;
    EXPECT_LE(cache.Bytes(), size_t{16} << 10);
  }
  const uint64_t made = cache.Made();
  cache.Get(&picture, pixels, 16, 16, false);
  EXPECT_EQ(cache.Made(), made);  // the one used all along was kept
  cache.Get(&picture, pixels, 16, 17, false);
  EXPECT_EQ(cache.Made(), made + 1);  // an early size was dropped

  // A stretch over a quarter of the budget is never kept, and keeps nothing else out.
  const size_t before = cache.Bytes();
  EXPECT_EQ(cache.Get(&picture, pixels, 16, 65, false), nullptr);
  EXPECT_EQ(cache.Bytes(), before);
  EXPECT_EQ(cache.Get(&picture, pixels, 0, 5, false), nullptr);
  EXPECT_EQ(cache.Get(&picture, ImageBuffer{}, 4, 4, false), nullptr);
}

TEST(stretch_cache, forgetting_a_picture_drops_only_its_stretches) {
  StretchCache cache(1 << 20);
  const ImageBuffer pixels = varied();
  const int a = 0, b = 0;
  cache.Get(&a, pixels, 10, 10, false);
  cache.Get(&a, pixels, 11, 10, true);
  cache.Get(&b, pixels, 10, 10, false);
  cache.Forget(&a);
  EXPECT_EQ(cache.Entries(), 1u);
  EXPECT_EQ(cache.Bytes(), size_t{10 * 10 * 4});
  const uint64_t made = cache.Made();
  cache.Get(&b, pixels, 10, 10, false);
  EXPECT_EQ(cache.Made(), made);
  cache.Get(&a, pixels, 10, 10, false);
  EXPECT_EQ(cache.Made(), made + 1);
}

// Pictures as the controls draw them, through the shared cache.
std::unique_ptr<CImageTS> opaque_picture() {
  std::vector<rgba> px;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      px.push_back(
          {static_cast<uint8_t>(200 - 30 * x), static_cast<uint8_t>(60 * y), static_cast<uint8_t>(40 + x), 255});
  const std::string bytes = encode_png(5, 3, px, false);
  CPNGLoader loader(bytes.data(), bytes.size());
  return std::make_unique<CImageTS>(&loader);
}

// The B, G, R word each pixel of `b` becomes on an opaque device.
uint32_t device_word(const ImageBuffer& b, int x, int y) {
  const uint8_t* q = b.pixel(x, y);
  return uint32_t{q[0]} | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16);
}

// Every pixel of the canvas inside (x, y, w, h) against the picture's pixels stretched without the cache.
void expect_drawn(const canvas& c, const CImageTS& p, int x, int y, int w, int h, bool smooth) {
  const ImageBuffer want = stretched_without_cache(p.Pixels(), w, h, smooth);
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      ASSERT_EQ(c.at(x + col, y + row), device_word(want, col, row)) << col << "," << row << " smooth " << smooth;
}

TEST(stretch_cache, a_picture_drawn_again_at_its_size_is_not_stretched_again_and_draws_the_same_pixels) {
  auto p = opaque_picture();
  StretchCache& shared = SharedStretchCache();
  for (bool smooth : {false, true}) {
    canvas c(60, 40, RGB(1, 2, 3));
    const uint64_t made = shared.Made();
    ASSERT_EQ(p->Draw(c.dc, 2, 3, 41, 29, false, smooth), 1);
    expect_drawn(c, *p, 2, 3, 41, 29, smooth);
    EXPECT_EQ(shared.Made(), made + 1);

    // A repaint of a part only (a clip), from the kept stretch: the same pixels there.
    canvas part(60, 40, RGB(1, 2, 3));
    IntersectClipRect(part.dc, 10, 9, 30, 20);
    ASSERT_EQ(p->Draw(part.dc, 2, 3, 41, 29, false, smooth), 1);
    EXPECT_EQ(shared.Made(), made + 1);
    for (int y = 9; y < 20; ++y)
      for (int x = 10; x < 30; ++x) ASSERT_EQ(part.at(x, y), c.at(x, y)) << x << "," << y;
    EXPECT_EQ(part.at(9, 9), gui::testing::pixel(RGB(1, 2, 3)));

    // Another size is stretched anew.
    canvas other(60, 40, RGB(1, 2, 3));
    ASSERT_EQ(p->Draw(other.dc, 0, 0, 20, 30, false, smooth), 1);
    expect_drawn(other, *p, 0, 0, 20, 30, smooth);
    EXPECT_EQ(shared.Made(), made + 2);
  }
}

TEST(stretch_cache, a_picture_whose_pixels_change_draws_its_new_pixels) {
  const struct {
    const char* name;
    void (*change)(CImageTS&);
  } changes[] = {
      {"greyed", [](CImageTS& p) { p.ApplyState(L"GRAYED"); }},
      {"pressed", [](CImageTS& p) { p.ApplyState(L"PRESSED"); }},
      {"hover", [](CImageTS& p) { p.ApplyState(L"OVER"); }},
      {"colours adjusted", [](CImageTS& p) { p.AdjustHsb(0.3f, 0.5f, 0.8f); }},
  };
  for (const auto& ch : changes) {
    SCOPED_TRACE(ch.name);
    auto p = opaque_picture();
    canvas c(40, 30, RGB(1, 2, 3));
    ASSERT_EQ(p->Draw(c.dc, 0, 0, 33, 21, false, false), 1);
    const std::vector<uint32_t> before = c.snapshot();
    ch.change(*p);
    ASSERT_EQ(p->Draw(c.dc, 0, 0, 33, 21, false, false), 1);
    expect_drawn(c, *p, 0, 0, 33, 21, false);
    EXPECT_NE(c.snapshot(), before);
  }
}

TEST(stretch_cache, a_stale_or_destroyed_picture_leaves_nothing_in_the_cache) {
  StretchCache& shared = SharedStretchCache();
  const size_t start = shared.Bytes();
  canvas c(40, 30);
  auto stale = opaque_picture();
  ASSERT_EQ(stale->Draw(c.dc, 0, 0, 30, 20, false, false), 1);
  EXPECT_EQ(shared.Bytes(), start + 30 * 20 * 4);
  // A new colour scheme marks the picture stale: the image engine loads it again at its next look-up.
  stale->SetStale(true);
  EXPECT_EQ(shared.Bytes(), start);

  auto gone = opaque_picture();
  ASSERT_EQ(gone->Draw(c.dc, 0, 0, 30, 20, false, true), 1);
  EXPECT_EQ(shared.Bytes(), start + 30 * 20 * 4);
  gone.reset();
  EXPECT_EQ(shared.Bytes(), start);
}

}  // namespace
}  // namespace pls
