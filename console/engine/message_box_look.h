#pragma once
// The look of the GUI layer's own message boxes in the console: the program's title and the colours
// of the skin's main window. Made on the GUI thread when the engine starts.
#include <string>

#include "console/gui/dialogs/message_box.h"
#include "console/shell/param_bag.h"

namespace pls {

// From the main window's description: its background fill ("bg") gives the box's background and text
// colours; the buttons are white with an edge of the background darkened. Without that fill the
// system's colours stay and only the title is taken.
gui::message_box_look message_box_look_of(const CParamBag& main_window, const std::wstring& title);

}  // namespace pls
