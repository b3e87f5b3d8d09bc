#pragma once
// The skin's program icons (32 and 16 pixels) on a dialog window, as its big and small icon. GUI thread.
#include "console/gui/window/win_window.h"

namespace pls {

class IPLSEngine;

// Nothing happens without a window, a skin or an image engine, or for a picture the skin lacks.
void SetSkinWindowIcons(HWND window, IPLSEngine* engine);

}  // namespace pls
