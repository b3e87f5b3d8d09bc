#pragma once
// DCs for windows. Every visible top-level window paints into a surface of its own, the size of its
// window rectangle; its children paint into the same surface at their offset, clipped to what of them
// shows: their parents' client areas, siblings above them with WS_CLIPSIBLINGS and, with
// WS_CLIPCHILDREN, their own children. The screen is composed from the surfaces in z-order on demand.
// GUI thread only.
#include <cstdint>
#include <optional>
#include <string>

#include <cairo.h>

#include "console/gui/draw/win_draw.h"
#include "console/gui/window/win_window.h"

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HWND WindowFromDC(HDC hdc);

namespace pls::gui {

// The surface (a 32 bpp bitmap) a top-level window paints into, created or resized to the window's
// size; nullptr for a child or a dead handle. The layer owns it: do not delete it.
HBITMAP surface_of(HWND top_level);
// Grows each time a DC that drew into the window's surface is released: a display backend pushes the
// surface again when it changed.
uint64_t surface_generation(HWND top_level);
// What was drawn into the window's surface since the last call (surface coordinates; the whole surface
// after it was made or resized), and forgets it: a display backend pushes only that part again.
RECT take_surface_dirty(HWND top_level);
// The opacity SetLayeredWindowAttributes(LWA_ALPHA) gave a layered top-level window; 255 for others.
BYTE layered_alpha(HWND top_level);
// A surface pixel laid over another with the given opacity, per channel, rounded.
uint32_t blend_pixel(uint32_t over, uint32_t under, BYTE alpha);
// Paints the whole screen (desktop colour, then the visible top-level surfaces bottom to top, layered
// ones blended by their opacity) into a screen-sized bitmap the layer owns and returns it.
HBITMAP compose_screen();

// For a window DC: cuts a clip in the DC's device coordinates down to what shows on the screen (the
// screen's bounds, less the top-level windows above); other DCs are left as they are.
void limit_to_screen(HDC hdc, cairo_region_t* clip);

// A window's pixels as its surface holds them (its window rectangle), as a PNG.
std::optional<std::string> png_of_window(HWND hwnd);
// The whole virtual screen, as a PNG.
std::optional<std::string> png_of_screen();

}  // namespace pls::gui
