/*
 * Checks icons through the public drawing calls: they are built from bitmaps made here, from a PNG
 * file written by the test, or from built-in resources, then drawn on a small canvas or read back
 * with GetIconInfo. Expected values are exact pixels or bitmap sizes. The tests delete the bitmaps
 * GetIconInfo returns, since those are copies separate from the icon.
 */
#include <gtest/gtest.h>

#include "console/gui/base/resources.h"
#include "console/gui/draw/canvas_testutil.h"

namespace pls::gui::testing {
namespace {

// Fills a top-down 32 bpp section with one 0xAARRGGBB word by writing straight to its memory; the
// caller deletes the bitmap.
HBITMAP straight_alpha(int w, int h, uint32_t argb) {
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  for (int i = 0; i < w * h; ++i) static_cast<uint32_t*>(bits)[i] = argb;
  return b;
}

TEST(icons, alpha_icons_blend_over_what_is_there) {
  HBITMAP colour = straight_alpha(2, 2, 0x80FF0000u);  // half-transparent red
  ICONINFO info{TRUE, 0, 0, nullptr, colour};
  HICON icon = CreateIconIndirect(&info);
  ASSERT_NE(icon, nullptr);
  canvas c(4, 4, RGB(0, 0, 255));
  ASSERT_TRUE(DrawIconEx(c.dc, 1, 1, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.at(1, 1), 0x0080007Fu);
  // The 2 x 2 icon at (1, 1) covers only x and y from 1 to 2, so both of these corners keep the
  // canvas blue.
  EXPECT_EQ(c.at(0, 0), pixel(RGB(0, 0, 255)));
  EXPECT_EQ(c.at(3, 3), pixel(RGB(0, 0, 255)));
  ASSERT_TRUE(DrawIconEx(c.dc, 0, 0, icon, 4, 4, 0, nullptr, DI_NORMAL));  // scaled
  // Stretched to 4 x 4, the icon now reaches this corner, which reads source pixel (3 * 2 / 4, 3 *
  // 2 / 4) = (1, 1).
  EXPECT_NE(c.at(3, 3), pixel(RGB(0, 0, 255)));
  EXPECT_TRUE(DestroyIcon(icon));
  // The handle is no longer in the table, so drawing reports failure.
  EXPECT_FALSE(DrawIcon(c.dc, 0, 0, icon));
  DeleteObject(colour);
}

TEST(icons, masked_icons_keep_the_background_where_the_mask_is_set) {
  // The top byte is 0 in every pixel, so the icon counts as having no alpha and the mask decides.
  HBITMAP colour = straight_alpha(2, 1, 0x0000FF00u);
  // The highest bit is the leftmost pixel: 0x40 is 01 in the first two bits. The second byte pads
  // the row to 16 bits.
  const unsigned char mask_bits[2] = {0x40, 0x00};  // second pixel transparent
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, mask_bits);
  ICONINFO info{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&info);
  canvas c(2, 1, RGB(9, 9, 9));
  DrawIcon(c.dc, 0, 0, icon);
  EXPECT_EQ(c.at(0, 0), 0x0000FF00u);
  EXPECT_EQ(c.at(1, 0), pixel(RGB(9, 9, 9)));
  DestroyIcon(icon);
  DeleteObject(colour);
  DeleteObject(mask);
}

TEST(icons, images_load_from_png_files_and_missing_ones_fail) {
  canvas src(3, 2, RGB(1, 2, 3));
  std::string path = ::testing::TempDir() + "icon.png";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    auto png = png_of_dc(src.dc);
    std::fwrite(png->data(), 1, png->size(), f);
    std::fclose(f);
  }
  std::wstring wide(path.begin(), path.end());
  HBITMAP b = static_cast<HBITMAP>(LoadImageW(nullptr, wide.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(b, nullptr);
  BITMAP bm;
  GetObjectW(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 3);
  // Only the colour is compared; the top byte is masked off.
  EXPECT_EQ(static_cast<uint32_t*>(bm.bmBits)[0] & 0xFFFFFF, pixel(RGB(1, 2, 3)));
  HICON icon = static_cast<HICON>(LoadImageW(nullptr, wide.c_str(), IMAGE_ICON, 16, 16, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  ICONINFO info;
  ASSERT_TRUE(GetIconInfo(icon, &info));
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  // The 3 x 2 image is stretched to the size asked for, without keeping its proportions.
  EXPECT_EQ(bm.bmWidth, 16);
  DeleteObject(info.hbmColor);
  DestroyIcon(icon);
  DeleteObject(b);
  EXPECT_EQ(LoadImageW(nullptr, L"/no/such/file.png", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(LoadIconW(nullptr, L"NOSUCHICON"), nullptr);
}

TEST(icons, built_in_png_resources_load_as_bitmaps_and_icons) {
  HMODULE module = GetModuleHandleW(L"icons_test");
  ASSERT_NE(module, nullptr);
  HBITMAP b = static_cast<HBITMAP>(LoadImageW(module, L"SMALL", IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(b, nullptr);
  BITMAP bm;
  GetObjectW(b, sizeof bm, &bm);
  // With sizes of 0 and no LR_DEFAULTSIZE, the bitmap keeps the size of its PNG.
  EXPECT_EQ(bm.bmWidth, 64);
  EXPECT_EQ(bm.bmHeight, 34);
  HICON icon = LoadIconW(module, MAKEINTRESOURCEW(1));  // an icon group, at the default size
  ASSERT_NE(icon, nullptr);
  ICONINFO info;
  ASSERT_TRUE(GetIconInfo(icon, &info));
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  DeleteObject(info.hbmColor);
  DestroyIcon(icon);
  DeleteObject(b);
}

}  // namespace
}  // namespace pls::gui::testing
