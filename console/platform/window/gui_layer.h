#pragma once
// What the GUI layer offers beyond the usual calls: the input entry points a display backend (or the
// test driver) feeds, observers of every delivered message, and the few hooks the drawing library fills
// in for the default window procedure. Input entry points are called on the GUI thread.
#include <functional>
#include <string>

#include "console/platform/window/win_window.h"

namespace pls::gui {

// --- input, in screen coordinates; each runs the hit test, capture, activation and cursor steps and
// queues the resulting message for the thread that owns the target window ---
void input_mouse_move(POINT screen);
// `message` is a client button message: WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, ...
void input_mouse_button(UINT message, POINT screen);
void input_mouse_wheel(int delta, POINT screen);
void input_key(int vk, bool down);
// A character with no key on the layout: queued as WM_CHAR to the focus window.
void input_char(wchar_t c);

// --- message observers: called for every message handed to a window procedure ---
enum class delivery { sent, posted };
using message_observer = std::function<void(HWND, UINT, WPARAM, LPARAM, delivery)>;
int add_message_observer(message_observer observer);
void remove_message_observer(int id);

// --- headless answers ---
// Answers MessageBoxW; the default picks the default button and writes the text to stderr.
using message_box_handler = std::function<int(HWND, const std::wstring& text, const std::wstring& caption, UINT)>;
void set_message_box_handler(message_box_handler handler);

// --- filled in by the drawing library ---
struct default_painting {
  // WM_ERASEBKGND with the class brush; returns nonzero when it erased.
  LRESULT (*erase_background)(HWND hwnd, WPARAM hdc) = nullptr;
  // WM_CTLCOLOR*: sets the DC's colours and returns the brush.
  LRESULT (*control_colour)(UINT msg, WPARAM hdc) = nullptr;
  // Validates what WM_PAINT asked for when the window procedure left it to the default.
  void (*paint)(HWND hwnd) = nullptr;
};
void set_default_painting(const default_painting& painting);
const default_painting& current_default_painting();

// Wakes every thread waiting for messages, after the layer's clock moved.
void clock_moved();

}  // namespace pls::gui
