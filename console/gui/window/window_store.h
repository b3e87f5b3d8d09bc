#pragma once
// The window manager's records: classes and windows with their hierarchy, z-order and paint state, plus
// the input state (focus, active window, capture). The handle table is guarded by one lock so any thread
// may ask whether a handle is alive and which thread owns it; everything else in a record is touched
// only by the window's own thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/gui/window/region_ptr.h"
#include "console/gui/window/win_window.h"

namespace pls::gui {

struct window_class {
  std::wstring name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int class_extra = 0;
  int window_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON icon_small = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::wstring menu_name;
  int windows = 0;  // alive windows of the class; it cannot be unregistered before they are gone
};

struct window {
  HWND handle = nullptr;
  DWORD thread = 0;
  std::shared_ptr<window_class> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  window* parent = nullptr;       // child windows only; top-level windows hang off the desktop
  HWND owner = nullptr;           // top-level windows only
  std::vector<window*> children;  // top of the z-order first
  RECT rect{};                    // in the parent's client coordinates (screen for top-level)
  RECT client{};                  // client area relative to the window's top-left corner
  std::wstring text;
  DWORD frame_options = 0;  // WTNCA_* flags: parts of the caption left undrawn
  LONG_PTR id = 0;          // control id of a child, menu of a top-level window
  LONG_PTR user_data = 0;
  std::vector<unsigned char> extra;  // the class's window_extra bytes
  HINSTANCE instance = nullptr;
  std::map<std::wstring, HANDLE> props;
  HICON icon_big = nullptr;
  HICON icon_small = nullptr;
  bool message_only = false;
  bool minimized = false;
  bool maximized = false;
  bool hidden_with_owner = false;  // taken off the screen by its owner's minimise, back with its restore
  RECT normal_rect{};              // where a maximized window goes back to
  bool destroying = false;
  bool redraw = true;  // WM_SETREDRAW
  // Paint state: what needs painting, in client coordinates, and whether the frame does.
  region_ptr update;
  bool frame_update = false;
  bool erase = false;
  bool internal_paint = false;
  // Layered window attributes.
  COLORREF layered_key = 0;
  BYTE layered_alpha = 255;
  DWORD layered_flags = 0;
};

// Focus, activation, capture and pointer state for the whole layer (the console has one GUI thread).
struct input_state {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HCURSOR cursor = nullptr;
  POINT cursor_pos{0, 0};
  BYTE keys[256] = {};  // bit 0x80: down, bit 0x01: toggled
  // TrackMouseEvent.
  HWND leave_track = nullptr;
  HWND hover_track = nullptr;
  uint64_t hover_due = 0;
  POINT hover_origin{0, 0};
  UINT hover_time = 0;
  // Double clicks.
  HWND last_down_window = nullptr;
  UINT last_down_message = 0;
  uint64_t last_down_time = 0;
  POINT last_down_pos{0, 0};
};

struct window_store {
  std::mutex lock;  // guards `windows`, `classes` and `top_level` changes against other threads' lookups
  std::unordered_map<uint32_t, std::unique_ptr<window>> windows;
  std::vector<std::shared_ptr<window_class>> classes;
  std::vector<window*> top_level;  // z-order, topmost band first
  ATOM next_atom = 0xC000;
  input_state input;
};

window_store& store();

// A class by atom or name, the module's own before a global one; caller holds store().lock.
std::shared_ptr<window_class> find_class_locked(LPCWSTR name, HINSTANCE instance);

// Widths of the non-client frame a style gives (caption, borders, edges) on each side.
RECT frame_insets(DWORD style, DWORD ex_style);

// The live record of a handle, or nullptr (sets ERROR_INVALID_WINDOW_HANDLE). Owner thread only.
window* find_window(HWND hwnd);
// Thread of a live window, or 0; any thread.
DWORD owner_thread(HWND hwnd);

// Geometry helpers.
POINT client_origin_on_screen(const window* w);
RECT window_rect_on_screen(const window* w);
window* root_of(window* w);
bool is_descendant(const window* ancestor, const window* w);
bool visible_on_screen(const window* w);  // the window and all its parents are visible

// Sends without the handle check, for callers that hold the record.
LRESULT send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Queue access used by the other parts of the manager.
void post_to_window(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void drop_posted_for(HWND hwnd);
void kill_timers_for(HWND hwnd);
void wake_all_queues();
// Gives the calling thread its queue, as creating its first window does, so others can post to it.
void ensure_thread_queue();

// Paint and hover sources of the queue: the next window of the thread that needs WM_PAINT (matching
// the filter window, or any when it is null), and a pending hover report that is due.
HWND next_window_to_paint(DWORD thread, HWND filter);
void post_due_hover(uint64_t now);
uint64_t next_hover_due();  // 0 when none
// BeginPaint's side: whether the frame needed painting, and the update region with its erase flag,
// both cleared.
bool take_frame_update(HWND hwnd);
region_ptr take_update(HWND hwnd, bool* erase);

// Whether a display backend serves the calling thread's waiting (its windows are seen).
bool has_event_source();

// The last message this thread took off its queue (GetMessageW, PeekMessageW with PM_REMOVE).
MSG last_taken_message();

// The size limits WM_GETMINMAXINFO gives a top-level window that can be sized; false for others.
bool track_limits(window* w, MINMAXINFO* out);

// Frame drags: starts one (or hands it to the display's window manager), and feeds it the pointer;
// true when the drag took the input.
void begin_frame_drag(HWND hwnd, LRESULT hit, POINT screen);
bool frame_drag_mouse(UINT message, POINT screen);
// A caption box (HTCLOSE, HTMINBUTTON, HTMAXBUTTON) in window coordinates; empty when the style has
// none.
RECT caption_box(const window* w, LRESULT which);

// Focus and activation changes used by creation, destruction and input. The activation of a window that
// waits on a box goes to the box (activation_target).
void activate(HWND hwnd, WORD how);
// The window that takes the activation asked for `hwnd`: its top-level window, or the box that window waits
// on when it is disabled.
HWND activation_target(HWND hwnd);
// The window that takes activation when the active window `leaving` hides or goes: its owner when that
// can take it, else the first window below it that can; null when none can.
HWND next_to_activate(window* leaving);
// The box a disabled top-level window waits on: the topmost shown, enabled top-level window it owns,
// itself or through other boxes; null when there is none.
HWND box_waited_on(window* owner);
void move_to_top(window* w);
// The child `leaving` is hidden or disabled: when it holds the focus or is the focus's ancestor, the
// focus goes to the next control of its page (the nearest showing, enabled control parent above it),
// else of the pages around it, else to its top-level window. False when none of them can take it (the
// window is not showing) and the focus stayed.
bool move_focus_off(window* leaving);

}  // namespace pls::gui
