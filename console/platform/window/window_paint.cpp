// Which parts of which windows need painting. A window keeps the bounding rectangle of what was
// invalidated: coarser than a region, and never smaller than what needs painting.
#include "console/platform/window/window_store.h"

using namespace pls::gui;

namespace {

// Moves the client rectangle to origin (0, 0), the coordinates in which update rectangles are
// kept.
RECT client_area(const window* w) {
  return RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
}

// A null rect means the whole client area, and one wholly outside it changes nothing. The union is
// a bounding box: {0, 0, 10, 10} joined with {50, 50, 60, 60} gives {0, 0, 60, 60}.
void add_update(window* w, const RECT* rect, bool erase) {
  RECT area = client_area(w);
  RECT r = area;
  if (rect && !IntersectRect(&r, rect, &area)) return;
  UnionRect(&w->update, &w->update, &r);
  if (erase) w->erase = true;
}

void remove_update(window* w, const RECT* rect) {
  if (!rect) {
    w->update = RECT{};
    w->erase = false;
    w->internal_paint = false;
    return;
  }
  RECT left;
  // SubtractRect shrinks the area when the cut spans its full width or height: {0, 0, 100, 100}
  // less {0, 0, 100, 40} leaves {0, 40, 100, 100}, while a hole in the middle leaves it whole.
  SubtractRect(&left, &w->update, rect);
  w->update = left;
  if (IsRectEmpty(&w->update)) w->erase = false;
}

// Applies an invalidation or validation to a window and, as the flags say, to its children.
void redraw_tree(window* w, const RECT* rect, UINT flags) {
  if (flags & RDW_INVALIDATE) add_update(w, rect, flags & RDW_ERASE);
  if (flags & RDW_VALIDATE) remove_update(w, rect);
  if (flags & RDW_INTERNALPAINT) w->internal_paint = true;
  if (flags & RDW_NOINTERNALPAINT) w->internal_paint = false;
  // RDW_ALLCHILDREN wins over the other two tests. With neither flag, children follow unless
  // WS_CLIPCHILDREN keeps the parent from drawing over them.
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  if (!children) return;
  for (window* c : w->children) {
    if (!(c->style & WS_VISIBLE) && (flags & RDW_INVALIDATE)) continue;
    RECT in_child;
    if (rect) {
      RECT r = *rect;
      if (!IntersectRect(&r, &r, &c->rect)) continue;
      // Goes from the parent's client coordinates to the child's: with the child at (20, 30) and
      // its client area 2 further in, x 25 becomes 3.
      OffsetRect(&r, -(c->rect.left + c->client.left), -(c->rect.top + c->client.top));
      in_child = r;
    }
    redraw_tree(c, rect ? &in_child : nullptr, flags);
  }
}

// A window whose parent turned drawing off (WM_SETREDRAW) waits with the parent.
bool needs_paint(const window* w) {
  // An internal paint request counts even when no area is invalid.
  if (IsRectEmpty(&w->update) && !w->internal_paint) return false;
  for (const window* up = w; up; up = up->parent)
    if (!up->redraw) return false;
  return visible_on_screen(w);
}

void paint_now(HWND hwnd, bool children) {
  window* w = find_window(hwnd);
  if (!w) return;
  if (needs_paint(w)) send(hwnd, WM_PAINT, 0, 0);
  // The WM_PAINT handler may have destroyed the window, so it is looked up again before its
  // children are read.
  if (!children || !(w = find_window(hwnd))) return;
  // Handles are copied first because painting a child can change the list; a child that has gone
  // is skipped by the lookup in the nested call.
  std::vector<HWND> kids;
  for (window* c : w->children) kids.push_back(c->handle);
  for (HWND c : kids) paint_now(c, true);
}

}  // namespace

namespace pls::gui {

// Picks the window with the lowest id among those of the thread that need painting. A filter that
// names no window gives null.
HWND next_window_to_paint(DWORD thread, HWND filter) {
  window* want = filter ? find_window(filter) : nullptr;
  if (filter && !want) return nullptr;
  // Parents before children: handles grow with creation, and parents are created first.
  HWND best = nullptr;
  uint32_t best_id = 0;
  auto& s = store();
  std::lock_guard g(s.lock);
  for (auto& [id, w] : s.windows) {
    if (w->thread != thread || !needs_paint(w.get())) continue;
    if (want && !is_descendant(want, w.get())) continue;
    if (!best || id < best_id) best = w->handle, best_id = id;
  }
  return best;
}

}  // namespace pls::gui

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  // Children keep their own pending areas: BeginPaint validates through here, and their WM_PAINT
  // must still come.
  return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase) {
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  if (out) *out = w->update;
  if (erase && w->erase && !IsRectEmpty(&w->update)) {
    w->erase = false;
    send(hwnd, WM_ERASEBKGND, 0, 0);
  }
  return !IsRectEmpty(&w->update);
}

// Sends WM_PAINT directly instead of waiting for the message loop, for the window and then its
// descendants.
BOOL UpdateWindow(HWND hwnd) {
  if (!find_window(hwnd)) return FALSE;
  paint_now(hwnd, true);
  return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
  window* w = hwnd ? find_window(hwnd) : nullptr;
  if (!w) return FALSE;
  redraw_tree(w, rect, flags);
  // Painting comes after the whole tree is marked, so a handler sees the final update areas.
  if (flags & RDW_UPDATENOW) paint_now(hwnd, flags & RDW_ALLCHILDREN);
  return TRUE;
}
