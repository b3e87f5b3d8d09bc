// Enabled state, keyboard focus, activation and mouse capture.
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace pls::gui {

void activate(HWND hwnd, WORD how) {
  auto& in = store().input;
  window* w = hwnd ? find_window(hwnd) : nullptr;
  if (w) w = root_of(w), hwnd = w->handle;
  if (in.active == hwnd) return;
  HWND old = in.active;
  if (old && IsWindow(old)) {
    send(old, WM_NCACTIVATE, FALSE, 0);
    send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
    if (!hwnd) send(old, WM_ACTIVATEAPP, FALSE, 0);
  }
  in.active = hwnd;
  if (!hwnd) {
    if (in.focus) SetFocus(nullptr);
    return;
  }
  if (!old) send(hwnd, WM_ACTIVATEAPP, TRUE, 0);
  if (!(w = find_window(hwnd))) return;
  if (!w->message_only) move_to_top(w);
  send(hwnd, WM_NCACTIVATE, TRUE, 0);
  if (!find_window(hwnd)) return;
  send(hwnd, WM_ACTIVATE, MAKEWPARAM(how, (w = find_window(hwnd)) && w->minimized ? 1 : 0),
       reinterpret_cast<LPARAM>(old));
}

}  // namespace pls::gui

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (was_disabled == !enable) return was_disabled;
  auto& in = store().input;
  if (!enable) {
    w->style |= WS_DISABLED;
    window* focus = in.focus ? find_window(in.focus) : nullptr;
    if (focus && is_descendant(w, focus)) SetFocus(nullptr);
    if (in.capture == hwnd) ReleaseCapture();
  } else {
    w->style &= ~WS_DISABLED;
  }
  if (find_window(hwnd)) send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  window* w = find_window(hwnd);
  return w && !(w->style & WS_DISABLED);
}

HWND SetFocus(HWND hwnd) {
  auto& in = store().input;
  HWND old = in.focus;
  if (!hwnd) {
    in.focus = nullptr;
    if (old && IsWindow(old)) send(old, WM_KILLFOCUS, 0, 0);
    return old;
  }
  window* w = find_window(hwnd);
  if (!w) return nullptr;
  for (window* up = w; up; up = up->parent)
    if (up->style & WS_DISABLED) return nullptr;
  if (old == hwnd) return old;
  window* root = root_of(w);
  if (in.active != root->handle) {
    activate(root->handle, WA_ACTIVE);
    if (!IsWindow(hwnd)) return nullptr;
    old = in.focus;
    if (old == hwnd) return old;
  }
  in.focus = hwnd;
  if (old && IsWindow(old)) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (in.focus == hwnd && IsWindow(hwnd)) send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return store().input.focus; }

HWND SetActiveWindow(HWND hwnd) {
  HWND old = store().input.active;
  window* w = find_window(hwnd);
  if (!w || (root_of(w)->style & WS_DISABLED)) return nullptr;
  activate(hwnd, WA_ACTIVE);
  return old;
}

HWND GetActiveWindow() { return store().input.active; }
BOOL SetForegroundWindow(HWND hwnd) {
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  HWND top = root_of(w)->handle;
  if (!SetActiveWindow(top) && GetActiveWindow() != top) return FALSE;
  if (auto raise = pls::gui::current_desktop_hooks().raise) raise(top);
  return TRUE;
}
HWND GetForegroundWindow() { return store().input.active; }

HWND SetCapture(HWND hwnd) {
  auto& in = store().input;
  HWND old = in.capture;
  if (!find_window(hwnd)) return nullptr;
  in.capture = hwnd;
  if (old && old != hwnd && IsWindow(old)) send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  auto& in = store().input;
  HWND old = in.capture;
  in.capture = nullptr;
  if (old && IsWindow(old)) send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return store().input.capture; }
