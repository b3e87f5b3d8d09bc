#pragma once
// Flicker-free painting of a control by itself: the control paints its whole client area into a DIB
// section of the screen's depth (WM_PAINT with the memory DC, through `paint`), of which only `dc`'s
// clip box (the whole client area when there is none) is copied to the same place in `dc`. Nothing is
// kept between paints. GUI thread only.
#include <functional>

#include "console/gui/draw/win_draw.h"

namespace pls {

void PaintThroughBitmap(HWND window, HDC dc, const std::function<void(HDC memory)>& paint);

}  // namespace pls
