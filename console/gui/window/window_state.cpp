// Enabled state, keyboard focus, activation and mouse capture.
#include <algorithm>
#include <vector>

#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace {

// Every child of `parent` in tab order (z-order, into control parents), and whether each could take the
// focus: shown and enabled up to `parent`, a tab stop, and not inside `leaving`.
struct tab_entry {
  window* w;
  bool can_focus;
};

void tab_order(window* parent, const window* leaving, bool usable, std::vector<tab_entry>& out) {
  for (window* c : parent->children) {
    bool shown = usable && c != leaving && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED);
    if (c->ex_style & WS_EX_CONTROLPARENT) {
      tab_order(c, leaving, shown, out);
      continue;
    }
    out.push_back({c, shown && (c->style & WS_TABSTOP)});
  }
}

bool shows_enabled(const window* w) {
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) return false;
  return true;
}

}  // namespace

namespace pls::gui {

bool move_focus_off(window* leaving) {
  auto& in = store().input;
  window* focus = in.focus ? find_window(in.focus) : nullptr;
  if (!focus || !leaving->parent || !is_descendant(leaving, focus)) return false;
  for (window* page = leaving->parent; page; page = page->parent) {
    if (page->parent && !(page->ex_style & WS_EX_CONTROLPARENT)) continue;
    if (!shows_enabled(page)) continue;
    std::vector<tab_entry> order;
    tab_order(page, leaving, true, order);
    // After the focus's place, round to the start.
    auto at = std::find_if(order.begin(), order.end(), [&](const tab_entry& e) { return is_descendant(e.w, focus); });
    size_t from = at == order.end() ? order.size() - 1 : static_cast<size_t>(at - order.begin());
    for (size_t k = 1; k <= order.size(); ++k) {
      const tab_entry& next = order[(from + k) % order.size()];
      if (next.can_focus) {
        SetFocus(next.w->handle);
        return true;
      }
    }
    if (!page->parent) {
      SetFocus(page->handle);
      return true;
    }
  }
  return false;
}

HWND activation_target(HWND hwnd) {
  window* w = hwnd ? find_window(hwnd) : nullptr;
  if (!w) return hwnd;
  w = root_of(w);
  // As the system does: a window that waits on a box hands its activation on to the box, whoever asks for it
  // (a restore from the tray, a second start, the program itself), so the keyboard reaches what can take it.
  if (w->style & WS_DISABLED)
    if (HWND box = box_waited_on(w)) return box;
  return w->handle;
}

void activate(HWND hwnd, WORD how) {
  auto& in = store().input;
  hwnd = activation_target(hwnd);
  window* w = hwnd ? find_window(hwnd) : nullptr;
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
    // A disabled control keeps no focus: its page's next control takes it, so keys keep working.
    window* focus = in.focus ? find_window(in.focus) : nullptr;
    if (focus && is_descendant(w, focus)) {
      move_focus_off(w);
      focus = in.focus ? find_window(in.focus) : nullptr;
      if (!(w = find_window(hwnd))) return was_disabled;
      if (focus && is_descendant(w, focus)) SetFocus(nullptr);
    }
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
  if (!find_window(hwnd)) return nullptr;
  HWND target = activation_target(hwnd);
  if (find_window(target)->style & WS_DISABLED) return nullptr;
  activate(target, WA_ACTIVE);
  return old;
}

HWND GetActiveWindow() { return store().input.active; }
BOOL SetForegroundWindow(HWND hwnd) {
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  HWND top = activation_target(hwnd);
  if (!SetActiveWindow(top) && GetActiveWindow() != top) return FALSE;
  if (auto raise = pls::gui::current_desktop_hooks().raise) {
    // A box comes up with the windows it was asked over: raised alone, it would sit over an owner that
    // another program still covers.
    std::vector<HWND> owners;
    for (HWND up = GetWindow(top, GW_OWNER); up; up = GetWindow(up, GW_OWNER)) owners.push_back(up);
    for (auto it = owners.rbegin(); it != owners.rend(); ++it)
      if (IsWindowVisible(*it)) raise(*it);
    raise(top);
  }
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
