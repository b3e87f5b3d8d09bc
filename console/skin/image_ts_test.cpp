/*
 * Checks pictures end to end on a few hand-picked pixels: colours are encoded to PNG in memory,
 * decoded through the loader, then changed or drawn, and the result is read back from the
 * picture's buffer or from a canvas. Buffers hold B, G, R, A while the test colours are written R,
 * G, B, A, so expected bytes look reversed. The stretch and icon mask functions are called
 * directly on small buffers. The icon test switches the global IsXpOrLater and sets it back to
 * true.
 */
#include "console/skin/image_ts.h"

#include <gtest/gtest.h>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/gui_layer.h"
#include "console/skin/image_pixels.h"
#include "console/skin/peak_memory_testutil.h"
#include "console/skin/png_testutil.h"

namespace pls {
namespace {

using gui::testing::canvas;

// The bytes and the loader may end with this function because the picture decodes in its
// constructor. With alpha false the PNG gives a picture whose HasAlpha is false.
std::unique_ptr<CImageTS> picture(int w, int h, const std::vector<rgba>& px, bool alpha = true) {
  const std::string bytes = encode_png(w, h, px, alpha);
  CPNGLoader loader(bytes.data(), bytes.size());
  return std::make_unique<CImageTS>(&loader);
}

std::unique_ptr<CImageTS> solid(int w, int h, rgba c, bool alpha = true) {
  // The width is widened before the multiplication, so the pixel count is computed in size_t.
  return picture(w, h, std::vector<rgba>(static_cast<size_t>(w) * h, c), alpha);
}

// B, G, R, A of a picture's pixel.
std::array<uint8_t, 4> at(const CImageTS& p, int x, int y) {
  const uint8_t* q = p.Pixels().pixel(x, y);
  return {q[0], q[1], q[2], q[3]};
}

// Red in the high byte, as the canvas returns it: word(10, 20, 30) is 0x0A141E. RGB() of GDI puts
// red in the low byte, so the two are not interchangeable.
uint32_t word(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }

TEST(image_states, state_pictures_follow_the_exact_arithmetic) {
  struct state_case {
    const char* name;
    std::wstring state;
    rgba colour;
    std::array<uint8_t, 4> expected;  // B, G, R, A
  };
  // The grey depends on the channel: full red gives 75, full green 149 and white 252. Graying
  // leaves alpha as it was, 77 stays 77, while the pressed state takes alpha 255 down to 199.
  const state_case cases[] = {
      {"grayed white", L"GRAYED", {255, 255, 255, 255}, {252, 252, 252, 255}},
      {"disable red", L"DISABLE", {255, 0, 0, 255}, {75, 75, 75, 255}},
      {"grayed keeps alpha", L"GRAYED", {0, 255, 0, 77}, {149, 149, 149, 77}},
      {"pressed white", L"PRESSED", {255, 255, 255, 255}, {254, 254, 254, 199}},
      {"pres is pressed", L"PRES", {255, 255, 255, 255}, {254, 254, 254, 199}},
      {"over leaves grey", L"OVER", {128, 128, 128, 255}, {128, 128, 128, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = solid(1, 1, c.colour);
    EXPECT_TRUE(p->ApplyState(c.state));
    EXPECT_EQ(at(*p, 0, 0), c.expected);
  }
}

TEST(image_states, over_raises_saturation_to_its_limit_and_unknown_states_change_nothing) {
  // Blue byte 255 (the conversion's r), green 255, red 77: saturation 0.698 rises to 1.
  auto p = solid(1, 1, {77, 255, 255, 255});
  ASSERT_TRUE(p->ApplyState(L"OVER"));
  float h, s, v;
  const uint8_t* q = p->Pixels().pixel(0, 0);
  // Saturation is (max - min) / max, so passing the bytes in B, G, R order does not change it.
  RgbToHsv(q[0] / 255.0f, q[1] / 255.0f, q[2] / 255.0f, h, s, v);
  EXPECT_FLOAT_EQ(s, 1.0f);
  // At saturation 1 the smallest channel is zero, here the red that began as 77.
  EXPECT_EQ(q[2], 0);

  auto same = solid(1, 1, {10, 20, 30, 40});
  EXPECT_FALSE(same->ApplyState(L"grayed"));  // names are exact
  EXPECT_FALSE(same->ApplyState(L"HOVER"));
  EXPECT_EQ(at(*same, 0, 0), (std::array<uint8_t, 4>{30, 20, 10, 40}));

  CImageTS empty(nullptr);
  EXPECT_FALSE(empty.ApplyState(L"GRAYED"));
  EXPECT_FALSE(empty.ApplyState(L"PRESSED"));
  // OVER succeeds even without pixels, unlike the two states above.
  EXPECT_TRUE(empty.ApplyState(L"OVER"));
}

TEST(image_stretch, nearest_and_bilinear_on_a_row) {
  ImageBuffer row;
  row.recreate(2, 1);
  // Two pixels of four bytes each.
  std::memset(row.bits, 0, 8);
  row.pixel(1, 0)[0] = 1;
  ImageBuffer four;
  four.recreate(4, 1);
  // Each source pixel covers two of the four columns.
  StretchNearest(row, four);
  EXPECT_EQ((std::vector<int>{four.pixel(0, 0)[0], four.pixel(1, 0)[0], four.pixel(2, 0)[0], four.pixel(3, 0)[0]}),
            (std::vector<int>{0, 0, 1, 1}));

  row.pixel(1, 0)[0] = 255;
  row.pixel(1, 0)[3] = 255;
  ImageBuffer three;
  three.recreate(3, 1);
  // The ends keep their source values and the middle falls halfway: 127.5 is cut to 127.
  StretchBilinear(row, three);
  EXPECT_EQ((std::vector<int>{three.pixel(0, 0)[0], three.pixel(1, 0)[0], three.pixel(2, 0)[0]}),
            (std::vector<int>{0, 127, 255}));
  EXPECT_EQ(three.pixel(1, 0)[3], 127);  // alpha is interpolated too
}

TEST(image_draw, alpha_pictures_blend_over_the_device_and_others_copy) {
  canvas c(20, 20, RGB(0, 0, 0));
  auto white = solid(2, 2, {255, 255, 255, 255});
  // The blend loses one step even at full alpha: white over black arrives as 254.
  EXPECT_EQ(white->Draw(c.dc, 3, 4, -1, -1, false, false), 1);
  EXPECT_EQ(c.at(3, 4), word(254, 254, 254));
  EXPECT_EQ(c.at(4, 5), word(254, 254, 254));
  EXPECT_EQ(c.at(5, 4), 0u);  // drawn at its own size only

  // Alpha 0 leaves the device as it was, so the 254 of the draw before is still there.
  auto clear = solid(1, 1, {255, 0, 0, 0});
  EXPECT_EQ(clear->Draw(c.dc, 3, 4, -1, -1, false, false), 1);
  EXPECT_EQ(c.at(3, 4), word(254, 254, 254));

  // Without alpha the pixels are copied, and the values arrive with no step lost.
  auto opaque = solid(1, 1, {10, 20, 30, 255}, false);
  EXPECT_FALSE(opaque->HasAlpha());
  EXPECT_EQ(opaque->Draw(c.dc, 0, 0, -1, -1, false, false), 1);
  EXPECT_EQ(c.at(0, 0), word(10, 20, 30));
}

// Draws of one size go through the same kept buffer: each shows its own picture over its own device only.
TEST(image_draw, a_draw_after_others_of_its_size_shows_only_its_own_picture_and_device) {
  auto red = solid(4, 4, {255, 0, 0, 255}, false);
  auto clear = solid(4, 4, {0, 0, 255, 0});
  auto half = solid(4, 4, {0, 0, 255, 128});
  canvas a(8, 8, RGB(0, 0, 0));
  EXPECT_EQ(red->Draw(a.dc, 0, 0, -1, -1, false, false), 1);
  EXPECT_EQ(a.at(3, 3), word(255, 0, 0));
  canvas b(8, 8, RGB(0, 255, 0));
  // The draw before this one had the same size and was red. A leftover in the kept buffer would
  // show through the clear picture, where the green of this canvas must appear.
  EXPECT_EQ(clear->Draw(b.dc, 2, 2, -1, -1, false, false), 1);
  EXPECT_EQ(b.at(2, 2), word(0, 255, 0));
  EXPECT_EQ(b.at(5, 5), word(0, 255, 0));
  canvas c(8, 8, RGB(0, 255, 0));
  EXPECT_EQ(half->Draw(c.dc, 0, 0, -1, -1, false, false), 1);
  canvas d(8, 8, RGB(0, 255, 0));
  EXPECT_EQ(red->Draw(d.dc, 4, 4, -1, -1, false, false), 1);
  // Red was drawn at (4, 4), clear of this square, so the result must equal the same blend on
  // canvas c, which had no red draw just before it.
  EXPECT_EQ(half->Draw(d.dc, 0, 0, -1, -1, false, false), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d.at(x, y), c.at(x, y)) << x << "," << y;
}

TEST(image_draw, nothing_is_drawn_outside_the_clip_or_for_empty_sizes) {
  canvas c(20, 20, RGB(0, 0, 0));
  auto p = solid(4, 4, {255, 255, 255, 255}, false);
  IntersectClipRect(c.dc, 0, 0, 10, 10);
  // The clip ends before 10, so a picture starting at 12 has no visible pixel and the result is 0.
  EXPECT_EQ(p->Draw(c.dc, 12, 12, -1, -1, false, false), 0);
  // Zero is an empty size; a value below 0 stands for the picture's own.
  EXPECT_EQ(p->Draw(c.dc, 0, 0, 0, 5, false, false), 0);
  // The picture spans 8 to 11, of which 8 and 9 are inside the clip.
  EXPECT_EQ(p->Draw(c.dc, 8, 8, -1, -1, false, false), 1);  // cut at the clip
  EXPECT_EQ(c.at(9, 9), word(255, 255, 255));
  EXPECT_EQ(c.at(10, 10), 0u);
  CImageTS empty(nullptr);
  EXPECT_EQ(empty.Draw(c.dc, 0, 0, -1, -1, false, false), 0);
  EXPECT_EQ(empty.GetWidth(), 0);
}

TEST(image_draw, tiles_start_at_the_rectangle_and_are_cut_at_its_edges) {
  // Colours that differ in every column and row, so a tile shifted by one pixel is noticed. The
  // highest value is 9 * 20 = 180, which fits a byte.
  std::vector<rgba> px;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) px.push_back({static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 20), 7, 255});
  auto p = picture(10, 10, px, false);
  canvas c(40, 40, RGB(1, 1, 1));
  // 25 pixels hold two whole tiles and half a third, so the cut at the right and bottom edges is
  // covered too.
  EXPECT_EQ(p->Draw(c.dc, 3, 2, 25, 25, true, false), 1);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // The pattern counts from the rectangle's corner, not the canvas's: x = 13 shows source
      // column 0 again, and x = 27, the last one inside, shows column 4.
      const bool inside = x >= 3 && x < 28 && y >= 2 && y < 27;
      const uint32_t want =
          inside ? word(static_cast<uint8_t>(((x - 3) % 10) * 20), static_cast<uint8_t>(((y - 2) % 10) * 20), 7)
                 : word(1, 1, 1);
      ASSERT_EQ(c.at(x, y), want) << x << "," << y;
    }
}

TEST(image_draw, stretched_draws_use_nearest_or_smooth) {
  auto p = picture(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}}, false);
  canvas c(10, 10, RGB(9, 9, 9));
  EXPECT_EQ(p->Draw(c.dc, 0, 0, 4, 1, false, false), 1);
  EXPECT_EQ((std::vector<uint32_t>{c.at(0, 0), c.at(1, 0), c.at(2, 0), c.at(3, 0)}),
            (std::vector<uint32_t>{0, 0, word(255, 255, 255), word(255, 255, 255)}));
  EXPECT_EQ(p->Draw(c.dc, 0, 1, 3, 1, false, true), 1);
  EXPECT_EQ(c.at(1, 1), word(127, 127, 127));
  // One pixel high, stretched smooth to two rows: the last row maps outside and stays transparent black.
  auto dot = solid(1, 1, {200, 200, 200, 255});
  canvas d(4, 4, RGB(50, 50, 50));
  EXPECT_EQ(dot->Draw(d.dc, 0, 0, 1, 2, false, true), 1);
  EXPECT_EQ(d.at(0, 0), word(199, 199, 199));
  EXPECT_EQ(d.at(0, 1), word(50, 50, 50));
}

TEST(image_stretch, a_part_of_a_stretch_is_that_part_of_the_whole_stretch) {
  ImageBuffer small;
  small.recreate(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      uint8_t* q = small.pixel(x, y);
      q[0] = static_cast<uint8_t>(40 * x), q[1] = static_cast<uint8_t>(90 * y), q[2] = 200, q[3] = 255;
    }
  // Whole size w and h, the part's corner x and y, then the part's size. The rows cover the whole
  // stretch, an inner part, the last pixel alone, a shrunk picture, and a wide stretch starting
  // far from its left edge.
  const struct {
    int w, h, x, y, pw, ph;
  } parts[] = {{37, 23, 0, 0, 37, 23},
               {37, 23, 5, 7, 10, 9},
               {37, 23, 36, 22, 1, 1},
               {2, 1, 1, 0, 1, 1},
               {1000, 3, 333, 1, 200, 2}};
  for (bool smooth : {false, true})
    for (const auto& p : parts) {
      ImageBuffer whole, part;
      whole.recreate(p.w, p.h);
      part.recreate(p.pw, p.ph);
      // Both buffers start at zero, so a pixel that a stretch leaves unwritten compares equal
      // instead of holding leftover memory.
      std::memset(whole.bits, 0, static_cast<size_t>(whole.stride) * whole.height);
      std::memset(part.bits, 0, static_cast<size_t>(part.stride) * part.height);
      if (smooth) {
        StretchBilinear(small, whole);
        StretchBilinearPart(small, part, p.w, p.h, p.x, p.y);
      } else {
        StretchNearest(small, whole);
        StretchNearestPart(small, part, p.w, p.h, p.x, p.y);
      }
      for (int y = 0; y < p.ph; ++y)
        for (int x = 0; x < p.pw; ++x)
          ASSERT_EQ(std::memcmp(part.pixel(x, y), whole.pixel(p.x + x, p.y + y), 4), 0)
              << smooth << " " << p.w << "x" << p.h << " at " << x << "," << y;
    }
}

TEST(image_draw, a_tiny_picture_drawn_huge_into_a_small_window_costs_what_is_seen) {
  // Each pixel has its own red value, so the one that reaches the window can be told; the last is
  // 40.
  auto p = picture(2, 2, {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {40, 0, 0, 255}}, false);
  for (bool smooth : {false, true}) {
    canvas c(100, 100, RGB(9, 9, 9));
    // The drawing's far corner shows; its middle lies at (8000, 8000).
    const auto cost =
        testing::measure_peak([&] { return p->Draw(c.dc, -15950, -15950, 16000, 16000, false, smooth) == 1; });
    ASSERT_TRUE(cost);
    EXPECT_TRUE(cost->result);
    // The limit is 32 MiB. A buffer for the whole drawing would need 16000 * 16000 * 4 bytes,
    // about 1 GB, while the visible 50 by 50 corner needs 10,000 bytes.
    EXPECT_LT(cost->growth_kib, 32u << 10) << smooth;
    // Drawn again for the pixel checks, so they do not depend on what the measured draw left on
    // the canvas.
    EXPECT_EQ(p->Draw(c.dc, -15950, -15950, 16000, 16000, false, smooth), 1);
    // Nearest gives the last source pixel; smooth comes within a step of it at the far corner.
    EXPECT_NEAR(static_cast<int>(c.at(0, 0) >> 16), 40, smooth ? 1 : 0);
    // The drawing ends at -15950 + 16000 = 50, so 49 is its last row and column and 50 is
    // background.
    EXPECT_EQ(c.at(49, 49), word(40, 0, 0)) << smooth;
    EXPECT_EQ(c.at(50, 50), word(9, 9, 9)) << smooth;
  }
}

TEST(image_icon, the_mask_has_word_rows_and_an_alpha_threshold_of_64) {
  ImageBuffer b;
  b.recreate(24, 24);
  std::memset(b.bits, 0, static_cast<size_t>(b.stride) * 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) b.pixel(x, y)[3] = x < 12 ? 64 : 63;
  const auto mask = IconMaskBits(b);
  ASSERT_EQ(mask.size(), 24u * 4);
  // 24 columns take three bytes and are padded to four. Columns 0 to 11 have alpha 64 and give
  // clear bits, columns 12 to 23 have 63 and give set bits, and the padding byte is set too.
  EXPECT_EQ((std::vector<uint8_t>(mask.begin(), mask.begin() + 4)), (std::vector<uint8_t>{0x00, 0x0F, 0xFF, 0xFF}));
}

// The icon's mask as "x" (transparent) and "." (opaque) at a few columns of row 0.
std::string mask_row(HICON icon, std::initializer_list<int> columns) {
  ICONINFO ii{};
  // GetIconInfo hands out copies of both bitmaps, which the caller must delete.
  if (!GetIconInfo(icon, &ii)) return "no icon";
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, ii.hbmMask);
  std::string out;
  for (int x : columns) out += (GetPixel(dc, x, 0) & 0xFFFFFF) ? 'x' : '.';
  // The mask has to leave the DC first, since GDI does not delete a bitmap that is still selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);
  return out;
}

TEST(image_icon, both_system_generations_give_a_mask) {
  std::vector<rgba> px;
  // The left half is coloured with alpha 64, the right half black with alpha 63, so the alpha rule
  // and the black rule must both give "..xx".
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) px.push_back(x < 16 ? rgba{255, 0, 0, 64} : rgba{0, 0, 0, 63});
  IsXpOrLater = true;
  auto alpha = picture(32, 32, px);
  HICON icon = alpha->GetIcon();
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(alpha->GetIcon(), icon);  // kept
  EXPECT_EQ(mask_row(icon, {0, 15, 16, 31}), "..xx");

  // Older systems: black is the transparent colour, whatever the alpha.
  IsXpOrLater = false;
  // A new picture is needed, because the first one keeps the icon it made under the other setting.
  auto old = picture(32, 32, px);
  EXPECT_EQ(mask_row(old->GetIcon(), {0, 15, 16, 31}), "..xx");
  // The flag is shared by the whole program, so later tests must find it as it was.
  IsXpOrLater = true;

  CImageTS empty(nullptr);
  EXPECT_EQ(empty.GetIcon(), nullptr);
}

TEST(image_memory_dc, made_once_with_alpha_blended_over_black) {
  auto p = solid(3, 2, {255, 255, 255, 255});
  HDC dc = p->GetMemoryDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(p->GetMemoryDC(), dc);
  // The last pixel of the 3 by 2 picture, with the same loss of one step as a draw over black.
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(254, 254, 254));
  CImageTS empty(nullptr);
  EXPECT_EQ(empty.GetMemoryDC(), nullptr);
  // Asked twice, so that a failed first call cannot leave something for the second to hand out.
  EXPECT_EQ(empty.GetMemoryDC(), nullptr);
}

}  // namespace
}  // namespace pls
