// Creating and destroying windows with the documented message order.
#include <algorithm>

#include "console/gui/base/handle_ids.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace pls::gui {

// Covers non-child windows that are sizable or not popups, and returns false for the rest without
// touching mmi. The defaults go in first so the window procedure can change them while handling
// WM_GETMINMAXINFO. That handler may destroy the window, so true also tells the caller that its
// window pointer still holds.
bool track_limits(window* w, MINMAXINFO* mmi) {
  if ((w->style & WS_CHILD) || !((w->style & WS_THICKFRAME) || !(w->style & WS_POPUP))) return false;
  *mmi = MINMAXINFO{};
  mmi->ptMaxSize = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  mmi->ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
  // The largest tracked size passes the screen by 12 pixels each way, so a 1920 by 1080 screen
  // gives 1932 by 1092.
  mmi->ptMaxTrackSize = {GetSystemMetrics(SM_CXSCREEN) + 12, GetSystemMetrics(SM_CYSCREEN) + 12};
  HWND h = w->handle;
  send(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(mmi));
  return find_window(h) != nullptr;
}

// A window counts as fixed when its own limits leave no room, with minimum equal to maximum on
// both axes. Asking sends WM_GETMINMAXINFO, so look up any held window pointer again afterwards.
bool fixed_track_size(HWND top_level, SIZE* out) {
  window* w = find_window(top_level);
  MINMAXINFO mmi;
  if (!w || !track_limits(w, &mmi)) return false;
  if (mmi.ptMinTrackSize.x != mmi.ptMaxTrackSize.x || mmi.ptMinTrackSize.y != mmi.ptMaxTrackSize.y) return false;
  if (out) *out = SIZE{mmi.ptMaxTrackSize.x, mmi.ptMaxTrackSize.y};
  return true;
}

}  // namespace pls::gui

namespace {

// Where an overlapped window with CW_USEDEFAULT goes, and how big it gets.
constexpr POINT default_position{32, 32};
constexpr SIZE default_size{640, 480};

// Climbs the parent chain from the window's direct parent. An ancestor with WS_EX_NOPARENTNOTIFY
// still gets the message itself but ends the climb.
void notify_parents(window* w, WORD event) {
  if (!w->parent || (w->ex_style & WS_EX_NOPARENTNOTIFY)) return;
  HWND handle = w->handle;
  // The event sits in the low word and the low 16 bits of the child's id in the high word.
  WPARAM wp = MAKEWPARAM(event, static_cast<WORD>(w->id));
  for (window* up = w->parent; up; up = up->parent) {
    send(up->handle, WM_PARENTNOTIFY, wp, reinterpret_cast<LPARAM>(handle));
    if (!up->parent || (up->ex_style & WS_EX_NOPARENTNOTIFY)) break;
  }
}

void apply_min_max(window* w) {
  MINMAXINFO mmi;
  if (!track_limits(w, &mmi)) return;
  // Clamping moves only the right and bottom edges. With a maximum of 1932, a window at left 100
  // asked to be 5000 wide ends at right 2032.
  LONG cx = std::clamp(w->rect.right - w->rect.left, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
  LONG cy = std::clamp(w->rect.bottom - w->rect.top, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
  w->rect.right = w->rect.left + cx;
  w->rect.bottom = w->rect.top + cy;
}

// Forgets the record after WM_NCDESTROY: the handle never comes back.
void remove_record(window* w) {
  auto& s = store();
  HWND handle = w->handle;
  drop_posted_for(handle);
  kill_timers_for(handle);
  if (auto forget = current_default_painting().forget_window) forget(handle);
  // These slots are emptied directly, without focus or capture messages, because the window has
  // already had its last message.
  auto& in = s.input;
  for (HWND* h : {&in.focus, &in.active, &in.capture, &in.leave_track, &in.hover_track, &in.last_down_window})
    if (*h == handle) *h = nullptr;
  std::lock_guard g(s.lock);
  if (w->parent) std::erase(w->parent->children, w);
  std::erase(s.top_level, w);
  // Children still listed here lose their parent pointer, which would otherwise point into the
  // record freed below.
  for (window* child : w->children) child->parent = nullptr;
  w->cls->windows--;
  // The map owns the record, so this erase frees w and has to come last.
  s.windows.erase(id_from_handle(handle));
}

// WM_DESTROY runs from the parent down. The child list is read after the parent's handler, which
// may have changed it, and is kept as handles because a child's handler can destroy its siblings.
// Setting destroying makes a DestroyWindow call on that child return FALSE.
void send_destroy(HWND hwnd) {
  send(hwnd, WM_DESTROY, 0, 0);
  window* w = find_window(hwnd);
  if (!w) return;
  std::vector<HWND> children;
  for (window* c : w->children) children.push_back(c->handle);
  for (HWND c : children)
    if (window* cw = find_window(c)) {
      cw->destroying = true;
      send_destroy(c);
    }
}

// WM_NCDESTROY runs from the leaves up, each record going right after its own message.
// remove_record edits the parent's children list, so the loop walks a copy.
void send_nc_destroy(HWND hwnd) {
  window* w = find_window(hwnd);
  if (!w) return;
  std::vector<HWND> children;
  for (window* c : w->children) children.push_back(c->handle);
  for (HWND c : children) send_nc_destroy(c);
  send(hwnd, WM_NCDESTROY, 0, 0);
  if (window* still = find_window(hwnd)) remove_record(still);
}

// Takes focus, capture and activation away from a window about to go.
void release_input(window* w) {
  auto& in = store().input;
  if (window* cap = in.capture ? find_window(in.capture) : nullptr; cap && is_descendant(w, cap)) ReleaseCapture();
  if (window* foc = in.focus ? find_window(in.focus) : nullptr; foc && is_descendant(w, foc)) {
    // A parent that is itself being destroyed is no place for the focus, so then nothing holds it.
    if (w->parent && !w->parent->destroying)
      SetFocus(w->parent->handle);
    else
      SetFocus(nullptr);
  }
  if (in.active == w->handle) activate(next_to_activate(w), WA_ACTIVE);
}

}  // namespace

// Registers the record first and then sends the creation messages. Any handler may destroy the
// window, so w is looked up again by hwnd after a send before it is used.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent_handle, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto& s = store();
  bool message_only = parent_handle == HWND_MESSAGE;
  window* parent = nullptr;
  HWND owner = nullptr;
  if (parent_handle && !message_only) {
    window* p = find_window(parent_handle);
    if (!p) return nullptr;
    // A child keeps the given window as parent. Anything else is owned by that window's root, so a
    // popup opened from a button belongs to the button's top-level window.
    if (style & WS_CHILD)
      parent = p;
    else
      owner = root_of(p)->handle;
  } else if ((style & WS_CHILD) && !message_only) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  std::shared_ptr<window_class> cls;
  {
    std::lock_guard g(s.lock);
    cls = class_name ? find_class_locked(class_name, instance) : nullptr;
  }
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }

  ensure_thread_queue();
  auto record = std::make_unique<window>();
  window* w = record.get();
  w->handle = handle_from_id<HWND>(next_handle_id());
  w->thread = GetCurrentThreadId();
  w->cls = cls;
  w->proc = cls->proc;
  // WS_VISIBLE is held back until the closing ShowWindow, while CREATESTRUCTW still carries the
  // style as asked.
  w->style = style & ~WS_VISIBLE;
  w->ex_style = ex_style;
  w->parent = parent;
  w->owner = owner;
  w->instance = instance;
  w->message_only = message_only;
  w->extra.assign(static_cast<size_t>(cls->window_extra), 0);
  w->id = reinterpret_cast<LONG_PTR>(menu);
  bool overlapped = !(style & (WS_CHILD | WS_POPUP));
  // CW_USEDEFAULT in x also replaces y, and in width also replaces height. An overlapped window
  // with both defaults gets the rectangle 32, 32, 672, 512.
  if (x == CW_USEDEFAULT) x = overlapped ? default_position.x : 0, y = overlapped ? default_position.y : 0;
  if (width == CW_USEDEFAULT) width = overlapped ? default_size.cx : 0, height = overlapped ? default_size.cy : 0;
  w->rect = RECT{x, y, x + width, y + height};
  {
    std::lock_guard g(s.lock);
    cls->windows++;
    s.windows.emplace(id_from_handle(w->handle), std::move(record));
    // New children go to the bottom of their siblings, so creation order is tab order; new top-level
    // windows go to the top of their band.
    if (parent)
      parent->children.push_back(w);
    else if (!message_only) {
      // A normal window goes just behind the topmost ones: with T1, T2, A in the list, a new B
      // gives T1, T2, B, A.
      auto it = s.top_level.begin();
      if (!(ex_style & WS_EX_TOPMOST))
        while (it != s.top_level.end() && ((*it)->ex_style & WS_EX_TOPMOST)) ++it;
      s.top_level.insert(it, w);
    }
  }
  HWND hwnd = w->handle;

  CREATESTRUCTW cs{param,       instance,   menu,    parent_handle, height, width, y, x, static_cast<LONG>(style),
                   window_name, class_name, ex_style};
  apply_min_max(w);
  // A refusal here ends with WM_NCDESTROY alone; WM_DESTROY is not sent because WM_CREATE never
  // ran.
  if (!send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (window* gone = find_window(hwnd)) {
      send(hwnd, WM_NCDESTROY, 0, 0);
      if ((gone = find_window(hwnd))) remove_record(gone);
    }
    return nullptr;
  }
  if (!(w = find_window(hwnd))) return nullptr;
  RECT calc = w->rect;
  send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
  if (!(w = find_window(hwnd))) return nullptr;
  // The client rectangle is stored relative to the window's corner: window left 100 and calculated
  // left 104 give 4.
  w->client =
      RECT{calc.left - w->rect.left, calc.top - w->rect.top, calc.right - w->rect.left, calc.bottom - w->rect.top};
  if (send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!(w = find_window(hwnd))) return nullptr;
  send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->client.right - w->client.left, w->client.bottom - w->client.top));
  if (!(w = find_window(hwnd))) return nullptr;
  send(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top));
  if (!(w = find_window(hwnd))) return nullptr;
  notify_parents(w, static_cast<WORD>(WM_CREATE));
  if ((style & WS_VISIBLE) && find_window(hwnd)) ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOW : SW_SHOWNORMAL);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  if (w->thread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Stops a handler that calls DestroyWindow on its own window from starting a second teardown.
  if (w->destroying) return FALSE;
  w->destroying = true;

  // Owned windows go first.
  std::vector<HWND> owned;
  // Handles are collected first because each destruction changes top_level.
  for (window* t : store().top_level)
    if (t->owner == hwnd) owned.push_back(t->handle);
  for (HWND o : owned) DestroyWindow(o);

  // A handler that already finished the job counts as success.
  if (!(w = find_window(hwnd))) return TRUE;
  if (w->style & WS_VISIBLE)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!(w = find_window(hwnd))) return TRUE;
  release_input(w);
  if (!(w = find_window(hwnd))) return TRUE;
  notify_parents(w, static_cast<WORD>(WM_DESTROY));
  send_destroy(hwnd);
  send_nc_destroy(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) { return hwnd && owner_thread(hwnd) != 0; }
