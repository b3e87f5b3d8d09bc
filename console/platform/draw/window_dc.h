#pragma once
// DCs for windows. Headless, every window paints into one screen-sized surface at its place on the
// screen, clipped to what of it shows: its parents' client areas, the windows above it and, with
// WS_CLIPCHILDREN, its children. GUI thread only.
#include <optional>
#include <string>

#include "console/platform/draw/win_draw.h"
#include "console/platform/window/win_window.h"

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HWND WindowFromDC(HDC hdc);

namespace pls::gui {

// What the screen shows of a window (its whole window rectangle), as a PNG.
std::optional<std::string> png_of_window(HWND hwnd);

}  // namespace pls::gui
