#pragma once
// Real windows under X11: one X window per visible top-level window (override-redirect for popups
// without a caption: tooltips, menus, drop lists), each showing its window's surface, pushed again
// after every paint pass that changed it; X input goes through the layer's input calls, and the GUI
// thread waits on the X connection and a wake-up descriptor that posts from other threads write to.
// Started on the GUI thread, used only there.
#include <string>

#include "console/gui/window/win_window.h"

namespace pls::gui::x11 {

// The variable that chooses the display backend: "x11" shows real windows on $DISPLAY.
constexpr const char* backend_variable = "PLS_GUI";

// Connects to `display` (empty: $DISPLAY) and takes over the calling thread's waiting. False when the
// display cannot be opened.
bool start(const std::string& display = "");
// Starts when the backend variable asks for X11; false otherwise or when the display cannot be opened.
bool start_from_environment();
// Closes the windows and the connection; the thread waits headless again.
void stop();
// Reads pending X events and pushes what changed, again until nothing is left to redo, without waiting.
void sync();
// The X window showing a top-level window (0 when none is shown).
unsigned long window_of(HWND top_level);
// The pixels pushed to the server since the start (every window): what a change of the screen costs.
unsigned long long pixels_pushed();
// Whether the input method was opened (or found missing): that waits until a window is mapped.
bool input_method_tried();

}  // namespace pls::gui::x11
