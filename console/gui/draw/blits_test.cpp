#include <gtest/gtest.h>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/win_window.h"

namespace pls::gui::testing {
namespace {

TEST(blits, pattern_invert_twice_restores_every_byte) {
  canvas c(40, 30);
  for (int i = 0; i < 40 * 30; ++i)
    c.bits[i] = 0x01000000u * (i % 7) + static_cast<uint32_t>(i * 2654435761u % 0xFFFFFF);
  auto before = c.snapshot();
  // The splitter drag look: a checked 8 x 8 monochrome pattern brush.
  const WORD checks[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, checks);
  HBRUSH brush = CreatePatternBrush(pattern);
  HGDIOBJ old = SelectObject(c.dc, brush);
  ASSERT_TRUE(PatBlt(c.dc, 3, 2, 30, 20, PATINVERT));
  EXPECT_NE(c.snapshot(), before);
  EXPECT_EQ(c.at(0, 0), before[0]);  // outside the rectangle
  PatBlt(c.dc, 3, 2, 30, 20, PATINVERT);
  EXPECT_EQ(c.snapshot(), before);
  SelectObject(c.dc, old);
  DeleteObject(brush);
  DeleteObject(pattern);
}

TEST(blits, fill_leaves_an_excluded_hole_untouched) {
  canvas c(20, 20, RGB(1, 2, 3));
  ASSERT_EQ(ExcludeClipRect(c.dc, 5, 6, 9, 12), COMPLEXREGION);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT all{0, 0, 20, 20};
  FillRect(c.dc, &all, red);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      bool hole = x >= 5 && x < 9 && y >= 6 && y < 12;
      ASSERT_EQ(c.at(x, y), hole ? pixel(RGB(1, 2, 3)) : 0x00FF0000u) << x << "," << y;
    }
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  EXPECT_TRUE(EqualRect(&box, &all));
  DeleteObject(red);
}

TEST(blits, fills_write_blue_green_red_and_a_zero_byte) {
  canvas c(4, 1);
  c.bits[1] = 0xFF000000u;
  HBRUSH b = CreateSolidBrush(RGB(0x11, 0x22, 0x33));
  RECT r{0, 0, 4, 1};
  FillRect(c.dc, &r, b);
  auto* bytes = reinterpret_cast<const unsigned char*>(c.bits);
  EXPECT_EQ(std::vector<unsigned char>(bytes + 4, bytes + 8), (std::vector<unsigned char>{0x33, 0x22, 0x11, 0x00}));
  FillRect(c.dc, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));  // a system colour by index
  EXPECT_EQ(c.at(2, 0), 0x00FFFFFFu);
  DeleteObject(b);
}

TEST(blits, copies_clip_to_the_source_and_handle_overlap) {
  canvas src(4, 4), dst(6, 6, RGB(0, 0, 0));
  for (int i = 0; i < 16; ++i) src.bits[i] = static_cast<uint32_t>(i + 1);
  ASSERT_TRUE(BitBlt(dst.dc, 1, 1, 4, 4, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.at(1, 1), 1u);
  EXPECT_EQ(dst.at(4, 4), 16u);
  EXPECT_EQ(dst.at(5, 5), 0u);
  // Scrolling a bitmap onto itself reads what was there before.
  ASSERT_TRUE(BitBlt(src.dc, 1, 0, 3, 4, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(src.at(1, 0), 1u);
  EXPECT_EQ(src.at(3, 0), 3u);
  // Source pixels beyond the source leave the destination as it was.
  dst.bits[0] = 0xABCDEFu;
  BitBlt(dst.dc, 0, 0, 1, 1, src.dc, -1, -1, SRCCOPY);
  EXPECT_EQ(dst.at(0, 0), 0xABCDEFu);
}

TEST(blits, stretch_doubles_and_mirrors_by_nearest_pixel) {
  canvas src(2, 1), dst(4, 2);
  src.bits[0] = 0x10;
  src.bits[1] = 0x20;
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(dst.snapshot(), (std::vector<uint32_t>{0x10, 0x10, 0x20, 0x20, 0x10, 0x10, 0x20, 0x20}));
  ASSERT_TRUE(StretchBlt(dst.dc, 3, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(dst.at(0, 0), 0x20u);
  EXPECT_EQ(dst.at(3, 0), 0x10u);
}

TEST(blits, monochrome_sources_take_the_destination_text_and_background_colours) {
  const unsigned char bits[4] = {0x40, 0x00, 0x00, 0x00};  // word-aligned rows; row 0: pixel 1 white
  HBITMAP mono = CreateBitmap(3, 2, 1, 1, bits);
  HDC mono_dc = CreateCompatibleDC(nullptr);
  SelectObject(mono_dc, mono);
  canvas c(3, 2);
  SetTextColor(c.dc, RGB(255, 0, 0));
  SetBkColor(c.dc, RGB(0, 0, 255));
  BitBlt(c.dc, 0, 0, 3, 2, mono_dc, 0, 0, SRCCOPY);
  EXPECT_EQ(c.at(0, 0), pixel(RGB(255, 0, 0)));
  EXPECT_EQ(c.at(1, 0), pixel(RGB(0, 0, 255)));
  // And back: the colour source's background colour becomes white, everything else black.
  SetBkColor(c.dc, RGB(255, 0, 0));
  BitBlt(mono_dc, 0, 0, 3, 2, c.dc, 0, 0, SRCCOPY);
  BITMAP bm;
  GetObjectW(mono, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(GetPixel(mono_dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mono_dc, 1, 0), RGB(0, 0, 0));
  DeleteDC(mono_dc);
  DeleteObject(mono);
}

TEST(blits, bottom_up_sections_keep_their_rows_reversed_in_memory) {
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 2, 3, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* p = nullptr;
  HBITMAP up = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  ASSERT_NE(p, nullptr);
  auto* bits = static_cast<uint32_t*>(p);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, up);
  SetPixel(dc, 0, 0, RGB(255, 0, 0));  // top-left
  EXPECT_EQ(bits[4], 0x00FF0000u);     // the last row in memory
  bits[1] = 0x0000FF;                  // bottom-right, written by the caller
  EXPECT_EQ(GetPixel(dc, 1, 2), RGB(0, 0, 255));

  // GetDIBits in either order, and SetDIBits back.
  std::vector<uint32_t> out(6);
  BITMAPINFO want = bi;
  want.bmiHeader.biHeight = -3;
  ASSERT_EQ(GetDIBits(dc, up, 0, 3, out.data(), &want, DIB_RGB_COLORS), 3);
  EXPECT_EQ(out[0], 0x00FF0000u);
  EXPECT_EQ(out[5], 0x000000FFu);
  out[2] = 0x123456;
  ASSERT_EQ(SetDIBits(dc, up, 0, 3, out.data(), &want, DIB_RGB_COLORS), 3);
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(bits[2], 0x123456u);

  canvas c(2, 3);
  ASSERT_TRUE(SetDIBitsToDevice(c.dc, 0, 0, 2, 3, 0, 0, 0, 3, bits, &bi, DIB_RGB_COLORS));
  EXPECT_EQ(c.at(0, 0), 0x00FF0000u);
  EXPECT_EQ(c.at(1, 2), 0x000000FFu);
  DeleteDC(dc);
  DeleteObject(up);
}

TEST(blits, monochrome_sections_use_their_palette_and_pack_bits_in_dword_rows) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } bi{{sizeof(BITMAPINFOHEADER), 9, -2, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
  void* p = nullptr;
  HBITMAP mono = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &p, nullptr, 0);
  ASSERT_NE(p, nullptr);
  auto* bytes = static_cast<unsigned char*>(p);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, mono);
  SetPixel(dc, 8, 1, RGB(255, 255, 255));
  EXPECT_EQ(bytes[4 + 1], 0x80);  // row 1 starts 4 bytes in; pixel 8 is the top bit of its second byte
  bytes[0] = 0x80;
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  SetPixel(dc, 2, 0, RGB(200, 200, 200));  // drawing on monochrome keeps the nearer of black and white
  EXPECT_EQ(bytes[0], 0xA0);
  DeleteDC(dc);
  DeleteObject(mono);
}

TEST(blits, bitmap_stays_in_one_dc_and_cannot_be_deleted_while_selected) {
  canvas c(2, 2);
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, c.bitmap), nullptr);
  EXPECT_FALSE(DeleteObject(c.bitmap));
  DeleteDC(other);
}

// A DC that gave its first bitmap for one of its own takes the first one back, as every double buffer
// does before deleting its bitmap, however many DCs were made since: else the bitmap stays selected and
// is never freed.
TEST(blits, every_memory_dc_takes_its_default_bitmap_back_and_frees_its_own) {
  HDC first = CreateCompatibleDC(nullptr);
  HBITMAP mine = CreateBitmap(4, 4, 1, 32, nullptr);
  HGDIOBJ initial = SelectObject(first, mine);
  ASSERT_NE(initial, nullptr);
  HDC later = CreateCompatibleDC(nullptr);
  HDC third = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(first, initial), mine);
  EXPECT_TRUE(DeleteObject(mine));
  // The default bitmap moves freely between DCs that all hold it.
  HBITMAP other = CreateBitmap(2, 2, 1, 32, nullptr);
  HGDIOBJ later_initial = SelectObject(later, other);
  EXPECT_EQ(later_initial, initial);
  EXPECT_EQ(SelectObject(later, later_initial), other);
  EXPECT_TRUE(DeleteObject(other));
  for (HDC dc : {first, later, third}) EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace
}  // namespace pls::gui::testing
