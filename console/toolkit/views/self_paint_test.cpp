#include "console/toolkit/views/self_paint.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/win_window.h"
#include "console/toolkit/core/drawing.h"

namespace pls {
namespace {

// The surface a control paints on is kept from one paint to the next: each paint must still start on
// the black a new one has, and copy only its clip box.
TEST(self_paint, each_paint_starts_on_black_and_copies_only_its_clip) {
  gui::testing::gui_driver gui;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpszClassName = L"self_painted";
  wc.lpfnWndProc = DefWindowProcW;
  RegisterClassExW(&wc);
  HWND window =
      CreateWindowExW(0, L"self_painted", L"self", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  CMemoryDC target(SIZE{40, 30});
  ASSERT_TRUE(target.dc());
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  const RECT all{0, 0, 40, 30};
  FillRect(target.dc(), &all, white);

  PaintThroughBitmap(window, target.dc(), [&](HDC memory) { FillRect(memory, &all, red); });
  EXPECT_EQ(GetPixel(target.dc(), 5, 5) & 0xFFFFFF, RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(target.dc(), 39, 29) & 0xFFFFFF, RGB(255, 0, 0));

  // A paint that draws nothing shows black, not the red the last paint left on the surface; outside the
  // target's clip nothing changes.
  IntersectClipRect(target.dc(), 0, 0, 20, 30);
  PaintThroughBitmap(window, target.dc(), [](HDC) {});
  EXPECT_EQ(GetPixel(target.dc(), 5, 5) & 0xFFFFFF, RGB(0, 0, 0));
  SelectClipRgn(target.dc(), nullptr);
  EXPECT_EQ(GetPixel(target.dc(), 30, 5) & 0xFFFFFF, RGB(255, 0, 0));

  DeleteObject(red);
  DeleteObject(white);
  DestroyWindow(window);
}

}  // namespace
}  // namespace pls
