#pragma once
// Flicker-free painting of a control by itself: the control paints into a DIB section of the screen's
// depth the size of its client area (WM_PAINT with the memory DC, through `paint`), clipped to `dc`'s
// clip box (the whole client area when there is none), which is then copied to the same place in `dc`.
// The surface is a scratch surface (black and fresh at each paint; kept for the next paint of its size).
// GUI thread only.
#include <functional>

#include "console/gui/draw/win_draw.h"

namespace pls {

void PaintThroughBitmap(HWND window, HDC dc, const std::function<void(HDC memory)>& paint);

}  // namespace pls
