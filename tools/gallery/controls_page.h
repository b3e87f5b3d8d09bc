#pragma once
// A window with one of each control, filled with sample content, for people (and the X11 test) to look at.
#include "console/gui/window/win_window.h"

namespace pls::gallery {

constexpr int status_id = 17;

// A visible top-level window at (x, y) holding the controls.
HWND create_controls_page(int x, int y);

}  // namespace pls::gallery
