#pragma once
// What the GUI layer offers beyond the usual calls: the input entry points a display backend (or the
// test driver) feeds, observers of every delivered message, and the few hooks the drawing library fills
// in for the default window procedure. Input entry points are called on the GUI thread.
#include <functional>
#include <string>
#include <vector>

#include "console/gui/window/region_ptr.h"
#include "console/gui/window/win_window.h"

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
// The pointer left every window of the layer (to the bare desktop or another program): a window
// tracking the leave gets WM_MOUSELEAVE.
void input_pointer_left();
// The pointer is over something of the display that is not one of the layer's windows (a tray icon):
// GetCursorPos follows it, and no window hears of it.
void input_pointer_outside(POINT screen);
// The display gave the keyboard to one of the layer's top-level windows, or to another program
// (nullptr): activation, WM_ACTIVATEAPP and focus follow. A window that waits on a box (disabled) passes
// the activation on to the box. Keys held when the keyboard goes to another program are up for the layer:
// their releases go there, and the display says what is held when the keyboard comes back.
void input_focus_changed(HWND top_level);
// The display's word on which keys are down, over what the layer made of the key events it was given: a
// release that the window manager took (the Alt of Alt+Tab) or that happened over another program never
// reaches the layer. `held` lists every key down now (the keymap read when the keyboard comes back); any
// other key the layer has down is up. Mouse buttons are left as they are. No message is sent for a key that
// changes so, as none is for a key released elsewhere.
void input_keys_held(const std::vector<int>& held);
// The same for the modifiers alone, as every key and button event of a display carries them.
struct held_modifiers {
  bool shift = false, control = false, alt = false;
};
void input_modifiers_held(held_modifiers held);
// The system cursor a handle from LoadCursorW stands for (IDC_ARROW's number, ...), 0 for others.
ULONG_PTR system_cursor_of(HCURSOR cursor);

// --- message observers: called for every message handed to a window procedure ---
enum class delivery { sent, posted };
using message_observer = std::function<void(HWND, UINT, WPARAM, LPARAM, delivery)>;
int add_message_observer(message_observer observer);
void remove_message_observer(int id);

// --- headless answers ---
// Answers MessageBoxW; the default picks the default button and writes the text to stderr.
using message_box_handler = std::function<int(HWND, const std::wstring& text, const std::wstring& caption, UINT)>;
void set_message_box_handler(message_box_handler handler);
// The box MessageBoxW shows as a window when no handler answers and a display backend serves the
// calling thread (the dialogs library has one); returns the id of the button chosen. Without a
// display or a window, MessageBoxW answers as above.
using message_box_window = int (*)(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
void set_message_box_window(message_box_window window);
// The version GetVersionExW reports (6.1 unless set), so tests reach the paths of older systems.
void set_reported_version(DWORD major, DWORD minor);

// --- filled in by the drawing library ---
struct default_painting {
  // WM_ERASEBKGND with the class brush; returns nonzero when it erased.
  LRESULT (*erase_background)(HWND hwnd, WPARAM hdc) = nullptr;
  // WM_CTLCOLOR*: sets the DC's colours and returns the brush.
  LRESULT (*control_colour)(UINT msg, WPARAM hdc) = nullptr;
  // Validates what WM_PAINT asked for when the window procedure left it to the default.
  void (*paint)(HWND hwnd) = nullptr;
  // WM_NCPAINT: draws the frame the style gives (caption, borders, edges, menu bar).
  void (*paint_frame)(HWND hwnd) = nullptr;
  // WM_PRINT: draws the window and, as the flags say, its frame and children into the DC.
  LRESULT (*print)(HWND hwnd, WPARAM hdc, LPARAM flags) = nullptr;
  // A copy of a region handle's area (nullptr for a bad handle); the caller destroys it.
  cairo_region_t* (*copy_region)(HRGN region) = nullptr;
  // A client-area DC for messages the layer sends on its own (WM_ERASEBKGND outside BeginPaint).
  HDC (*get_dc)(HWND hwnd) = nullptr;
  int (*release_dc)(HWND hwnd, HDC hdc) = nullptr;
  // The window's record is gone: what the drawing library keeps for it (a top-level window's surface) goes
  // now, not when some later window is drawn.
  void (*forget_window)(HWND hwnd) = nullptr;
};
void set_default_painting(const default_painting& painting);
const default_painting& current_default_painting();

// --- filled in by the menu library: the menu bar of a top-level window with a menu ---
struct menu_bar_hooks {
  int (*height)(HWND hwnd) = nullptr;  // 0: no menu bar
  void (*paint)(HWND hwnd, HDC window_dc, const RECT& bar) = nullptr;
  // A click on the bar (screen coordinates) opens the menu under it.
  void (*click)(HWND hwnd, POINT screen) = nullptr;
  // A system key (F10, or a letter with Alt) for the bar; true when it opened the menu.
  bool (*key)(HWND hwnd, WPARAM vk) = nullptr;
  // The window menu of a top-level window (Alt+Space, a right click on the caption), opened at the
  // screen point; its choice comes back as WM_SYSCOMMAND.
  void (*window_menu)(HWND hwnd, POINT screen) = nullptr;
};
void set_menu_bar_hooks(const menu_bar_hooks& hooks);
const menu_bar_hooks& current_menu_bar_hooks();

// --- filled in by a display backend: what the display's window manager does for the layer ---
struct desktop_hooks {
  // A frame drag (HTCAPTION or a border's hit code) starting at the screen point: true when the
  // display's window manager took it over; the layer then runs no drag of its own.
  bool (*begin_move_size)(HWND top_level, LRESULT hit, POINT screen) = nullptr;
  // SetForegroundWindow: raise the window and give it the keyboard on the display.
  void (*raise)(HWND top_level) = nullptr;
  // Whether the display keeps part of the shown window from the user beyond what the layer knows of: the
  // window on a workspace not shown, or another program's window over it that a raise would uncover.
  bool (*kept_from_view)(HWND top_level) = nullptr;
  // Whether the display's keyboard is on the shown window (another program's window or none may have it).
  bool (*has_keyboard)(HWND top_level) = nullptr;
};
void set_desktop_hooks(const desktop_hooks& hooks);
const desktop_hooks& current_desktop_hooks();
// The display's answer of kept_from_view; false without a display. The layer's own windows over the window
// are not in it: they cut its painting clip (GetClipBox), which the display's windows never do, so that a
// control that skips what is covered never leaves stale pixels where another program's window went away.
bool kept_from_view_by_desktop(HWND top_level);
// Whether the keys typed now reach the top-level window: the display's answer of has_keyboard; without a
// display, whether the layer has it active.
bool keyboard_on(HWND top_level);
// The box a disabled window waits on: the topmost shown, enabled window it owns, through owners of owners;
// null when the window is enabled or waits on none.
HWND box_waited_on(HWND owner);

// The screen's size and work area as the display reports them (headless keeps 1280x1024 with a
// 30-pixel taskbar); an empty size goes back to the headless values.
void set_screen_metrics(SIZE screen, RECT work_area);

// The size a top-level window keeps, when its WM_GETMINMAXINFO limits make the smallest and largest
// tracking sizes equal: such a window cannot be maximised or sized. False for others.
bool fixed_track_size(HWND top_level, SIZE* out);

// Frame drags the layer runs itself (no window manager took them): true while one runs.
bool frame_drag_active();

// Wakes every thread waiting for messages, after the layer's clock moved.
void clock_moved();

// --- a display backend: where the GUI thread waits when its queue is empty ---
// With a source set, a thread that finds nothing to do first calls `idle` (push what was painted, read
// pending display events into the input calls) and then `wait`, which returns when the display has
// something, `wake` was called (from any thread) or `timeout_ms` passed (-1: no limit).
struct event_source {
  virtual ~event_source() = default;
  virtual void idle() = 0;
  virtual void wait(int timeout_ms) = 0;
  virtual void wake() = 0;
};
// The source for the calling thread (nullptr: back to plain waiting).
void set_event_source(event_source* source);
// Paints the calling thread's visible top-level windows and hands them to its display at once, as a
// windowing system shows a window when it is shown, instead of when the thread next runs out of work.
// False (and nothing done) without a display or without such a window.
bool present_shown_windows();

}  // namespace pls::gui
