// Which parts of which windows need painting: each window keeps an update region in client
// coordinates and a flag for its frame; the paint pass hands them out parents first.
#include <vector>

#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace {

// An inverted side becomes zero instead of negative: left 10, right 5 gives width 0.
cairo_rectangle_int_t cairo_rect(const RECT& r) {
  return cairo_rectangle_int_t{r.left, r.top, r.right > r.left ? r.right - r.left : 0,
                               r.bottom > r.top ? r.bottom - r.top : 0};
}

RECT client_area(const window* w) {
  return RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
}

region_ptr client_region(const window* w) {
  cairo_rectangle_int_t c = cairo_rect(client_area(w));
  return region_ptr(cairo_region_create_rectangle(&c));
}

// The area a call names, in the window's client coordinates: a rectangle, a region or everything.
struct area {
  // No region and an empty region differ: the first means everything, the second nothing.
  region_ptr rgn;  // none: the whole window
};

region_ptr clipped_to_client(const window* w, const area& a) {
  region_ptr r = client_region(w);
  if (a.rgn.r) cairo_region_intersect(r.r, a.rgn.r);
  return r;
}

// The erase flag is only ever raised here, so a later invalidation without erase keeps an earlier
// request. An area that misses the client adds nothing, not even the flag.
void add_update(window* w, const area& a, bool erase) {
  if (!a.rgn.r) {
    // The whole client area, the common case: joined as a rectangle, with no region made for it.
    const cairo_rectangle_int_t c = cairo_rect(client_area(w));
    if (c.width == 0 || c.height == 0) return;
    if (w->update.r)
      cairo_region_union_rectangle(w->update.r, &c);
    else
      w->update = region_ptr(cairo_region_create_rectangle(&c));
  } else {
    region_ptr r = clipped_to_client(w, a);
    if (r.empty()) return;
    if (!w->update.r) w->update = region_ptr(cairo_region_create());
    cairo_region_union(w->update.r, r.r);
  }
  if (erase) w->erase = true;
}

void remove_update(window* w, const area& a) {
  // Validating everything also cancels a pending frame and internal paint; validating a part
  // leaves both alone.
  if (!a.rgn.r) {
    w->update = region_ptr();
    w->erase = false;
    w->internal_paint = false;
    w->frame_update = false;
    return;
  }
  if (w->update.r) cairo_region_subtract(w->update.r, a.rgn.r);
  // While some of the region remains, its background still needs erasing, so the flag goes only
  // with the last piece.
  if (w->update.empty()) w->erase = false;
}

// Applies an invalidation or validation to a window and, as the flags say, to its children.
void redraw_tree(window* w, const area& a, UINT flags, bool top) {
  if (flags & RDW_INVALIDATE) {
    add_update(w, a, flags & RDW_ERASE);
    // The window named in the call gets its frame flagged for any area, its children only when the
    // whole window was named.
    if ((flags & RDW_FRAME) && (top || !a.rgn.r)) w->frame_update = true;
  }
  if (flags & RDW_VALIDATE) {
    remove_update(w, a);
    if (flags & RDW_NOFRAME) w->frame_update = false;
  }
  if (flags & RDW_NOERASE) w->erase = false;
  if (flags & RDW_INTERNALPAINT) w->internal_paint = true;
  if (flags & RDW_NOINTERNALPAINT) w->internal_paint = false;
  // RDW_ALLCHILDREN wins over RDW_NOCHILDREN. With neither, WS_CLIPCHILDREN decides, and such a
  // parent keeps its children out.
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  if (!children) return;
  for (window* c : w->children) {
    // Invalidation skips a hidden child with its whole subtree, while validation alone still
    // reaches it.
    if (!(c->style & WS_VISIBLE) && (flags & RDW_INVALIDATE)) continue;
    area in_child;
    if (a.rgn.r) {
      in_child.rgn = region_ptr(cairo_region_copy(a.rgn.r));
      // The child's rect is in the parent's client coordinates, so the region is clipped before it
      // is shifted. With rect left 20 and client left 2, a piece at x 30 lands at 8 in the child.
      cairo_rectangle_int_t cr = cairo_rect(c->rect);
      cairo_region_intersect_rectangle(in_child.rgn.r, &cr);
      if (cairo_region_is_empty(in_child.rgn.r)) continue;
      cairo_region_translate(in_child.rgn.r, -(c->rect.left + c->client.left), -(c->rect.top + c->client.top));
    }
    redraw_tree(c, in_child, flags, false);
  }
}

// A window whose parent turned drawing off (WM_SETREDRAW) waits with the parent.
bool needs_paint(const window* w) {
  // Any one of the three is enough: a region, an internal paint request or a pending frame.
  if (w->update.empty() && !w->internal_paint && !w->frame_update) return false;
  for (const window* up = w; up; up = up->parent)
    if (!up->redraw) return false;
  return visible_on_screen(w);
}

void send_erase(HWND hwnd) {
  const default_painting& p = current_default_painting();
  HDC dc = p.get_dc ? p.get_dc(hwnd) : nullptr;
  send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  if (dc) p.release_dc(hwnd, dc);
}

// Parents paint before their children. The WM_PAINT handler may destroy windows, so the parent is
// looked up again and the children are walked by handle. Nothing is cleared here; take_update does
// that.
void paint_now(HWND hwnd, bool children) {
  window* w = find_window(hwnd);
  if (!w) return;
  if (needs_paint(w)) send(hwnd, WM_PAINT, 0, 0);
  if (!children || !(w = find_window(hwnd))) return;
  std::vector<HWND> kids;
  for (window* c : w->children) kids.push_back(c->handle);
  for (HWND c : kids) paint_now(c, true);
}

// Sends the pending frame and background messages now, as RDW_ERASENOW asks.
void erase_now(HWND hwnd, bool children) {
  window* w = find_window(hwnd);
  if (!w || !needs_paint(w)) return;
  if (w->frame_update) {
    // Cleared before the send, so a frame invalidated by the handler stays pending for the next
    // pass.
    w->frame_update = false;
    // A wParam of 1 asks for the entire frame.
    send(hwnd, WM_NCPAINT, 1, 0);
  }
  if ((w = find_window(hwnd)) && w->erase) {
    w->erase = false;
    send_erase(hwnd);
  }
  if (!children || !(w = find_window(hwnd))) return;
  std::vector<HWND> kids;
  for (window* c : w->children) kids.push_back(c->handle);
  for (HWND c : kids) erase_now(c, true);
}

}  // namespace

namespace pls::gui {

// Picks the lowest id among the thread's windows that need painting, so with 7, 3 and 9 waiting, 3
// goes first. A filter narrows the search to that window's tree, and an unknown one yields null.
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

bool take_frame_update(HWND hwnd) {
  window* w = find_window(hwnd);
  if (!w || !w->frame_update) return false;
  w->frame_update = false;
  return true;
}

// Hands the pending region to the caller and resets the erase and internal paint flags with it.
// The frame flag stays, since take_frame_update collects that separately. For an unknown handle
// *erase is not written.
region_ptr take_update(HWND hwnd, bool* erase) {
  window* w = find_window(hwnd);
  if (!w) return region_ptr();
  // With nothing pending, an existing window still yields a real, empty region.
  region_ptr r = w->update.r ? std::move(w->update) : region_ptr(cairo_region_create());
  *erase = w->erase;
  w->update = region_ptr();
  w->erase = false;
  w->internal_paint = false;
  return r;
}

}  // namespace pls::gui

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

// Children keep their own pending areas, unlike with InvalidateRect, which may reach them.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  return RedrawWindow(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRgn(HWND hwnd, HRGN region) { return RedrawWindow(hwnd, nullptr, region, RDW_VALIDATE | RDW_NOCHILDREN); }

// Reports the bounding box, which can cover more than the region itself. The box is taken before
// the erase message, so the answer does not reflect what that handler changes.
BOOL GetUpdateRect(HWND hwnd, RECT* out, BOOL erase) {
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  RECT box{};
  if (!w->update.empty()) {
    cairo_rectangle_int_t e;
    cairo_region_get_extents(w->update.r, &e);
    box = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  }
  if (out) *out = box;
  if (erase && w->erase && !IsRectEmpty(&box)) {
    w->erase = false;
    send_erase(hwnd);
  }
  return !IsRectEmpty(&box);
}

BOOL UpdateWindow(HWND hwnd) {
  if (!find_window(hwnd)) return FALSE;
  paint_now(hwnd, true);
  return TRUE;
}

// A region takes precedence over a rectangle, and with neither the whole window is meant. The area
// owns its region, so the caller's is copied.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  window* w = hwnd ? find_window(hwnd) : nullptr;
  if (!w) return FALSE;
  area a;
  if (region) {
    auto copy = current_default_painting().copy_region;
    cairo_region_t* r = copy ? copy(region) : nullptr;
    // A failed copy returns before any window's state has changed.
    if (!r) return FALSE;
    a.rgn = region_ptr(r);
  } else if (rect) {
    cairo_rectangle_int_t c = cairo_rect(*rect);
    a.rgn = region_ptr(cairo_region_create_rectangle(&c));
  }
  redraw_tree(w, a, flags, true);
  // RDW_UPDATENOW takes precedence over RDW_ERASENOW. Both act only after the whole tree is
  // marked, so handlers see the finished state.
  if (flags & RDW_UPDATENOW)
    paint_now(hwnd, flags & RDW_ALLCHILDREN);
  else if (flags & RDW_ERASENOW)
    erase_now(hwnd, flags & RDW_ALLCHILDREN);
  return TRUE;
}
