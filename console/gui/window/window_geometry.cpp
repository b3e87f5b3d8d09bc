// Positions, sizes, z-order and visibility.
#include <algorithm>
#include <vector>

#include "console/gui/base/handle_ids.h"

#include "console/gui/window/gui_layer.h"
#include "console/gui/window/window_store.h"

using namespace pls::gui;

namespace pls::gui {

// Gives the width of the frame on each side. The sizing, dialog and plain borders exclude one
// another, and the first match in that order wins; the client and static edges are added on top of
// it. The caption adds to the top side only. With the metrics the tests expect,
// WS_OVERLAPPEDWINDOW gives 4 on three sides and 4 + 19 = 23 at the top.
RECT frame_insets(DWORD style, DWORD ex_style) {
  int edge = 0;
  if (style & WS_THICKFRAME)
    edge = GetSystemMetrics(SM_CXSIZEFRAME);
  else if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME))
    edge = GetSystemMetrics(SM_CXFIXEDFRAME);
  else if (style & WS_BORDER)
    edge = GetSystemMetrics(SM_CXBORDER);
  if (ex_style & WS_EX_CLIENTEDGE) edge += GetSystemMetrics(SM_CXEDGE);
  if (ex_style & WS_EX_STATICEDGE) edge += GetSystemMetrics(SM_CXBORDER);
  RECT r{edge, edge, edge, edge};
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the comparison needs both; a
  // plain bit test would give a merely bordered window a title bar.
  if ((style & WS_CAPTION) == WS_CAPTION)
    r.top += GetSystemMetrics((ex_style & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  return r;
}

// Picks the window that takes over when the given one is hidden, and returns null when none
// qualifies. A candidate must be a visible, enabled top-level window of the same thread that is
// neither message-only nor being destroyed.
HWND next_to_activate(window* leaving) {
  auto can_take = [leaving](const window* t) {
    return t && t != leaving && !t->parent && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED) && !t->destroying &&
           !t->message_only && t->thread == leaving->thread;
  };
  // As the system does: the owner first (a box closing gives the keyboard back to its window), else the
  // next window down the z-order; a window above it (a tooltip showing over the box) never takes it.
  if (window* owner = leaving->owner ? find_window(leaving->owner) : nullptr) {
    while (owner && owner->parent) owner = owner->parent;
    // The owner may be a child control, so the walk above climbs to its top-level window first. If
    // that one is disabled or hidden, the search goes on by z-order.
    if (can_take(owner)) return owner->handle;
  }
  const auto& order = store().top_level;
  auto at = std::find(order.begin(), order.end(), leaving);
  // A window that is not in the list has no place to start from, so the search begins at the top.
  // Starting at the window itself does no harm, as can_take turns it down.
  if (at == order.end()) at = order.begin();
  for (auto it = at; it != order.end(); ++it)
    if (can_take(*it)) return (*it)->handle;
  return nullptr;
}

// Finds the uppermost visible, enabled window whose chain of owners leads to this one. When a
// window owns a box, that box owns a second one, and the first box is disabled, the first is
// passed over and the second is returned, because the chain is followed through all its links.
HWND box_waited_on(window* owner) {
  // Top of the z-order first: the box asked last lies over the ones before it.
  for (window* t : store().top_level) {
    if (t == owner || t->parent || !(t->style & WS_VISIBLE) || (t->style & WS_DISABLED) || t->destroying) continue;
    for (window* up = t->owner ? find_window(t->owner) : nullptr; up; up = up->owner ? find_window(up->owner) : nullptr)
      if (root_of(up) == owner) return t->handle;
  }
  return nullptr;
}

// Answers only for a disabled window, since an enabled one can take input itself and waits on
// nothing. A null or unknown handle gives null.
HWND box_waited_on(HWND owner) {
  window* w = owner ? find_window(owner) : nullptr;
  if (!w || !(w->style & WS_DISABLED)) return nullptr;
  return box_waited_on(w);
}

// Changes the order without activating; a child is left where it is among its siblings.
void move_to_top(window* w) {
  if (w->parent) return;
  SetWindowPos(w->handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace pls::gui

namespace {

// These values name a place in the order instead of a window, so they must not be looked up.
// HWND_TOP is the null handle, so a null insert_after means the top.
bool is_marker(HWND after) {
  return after == HWND_TOP || after == HWND_BOTTOM || after == HWND_TOPMOST || after == HWND_NOTOPMOST;
}

// As the system does: a window minimised takes the windows it owns (its boxes, itself or through others) off the
// screen with it, and its restore brings back those it took, so that a box never stays on the screen without
// the window it was asked over, and comes back with it.
void show_owned_windows(window* owner, bool show) {
  // The handles are gathered before anything is sent, because the procedures that run below can
  // destroy windows or reorder the list while it is being walked.
  std::vector<HWND> owned;
  for (window* t : store().top_level) {
    // Hiding takes the windows now visible; showing takes just those marked by an earlier hide, so
    // a box that was already hidden stays so.
    if (t == owner || t->parent || t->destroying || (show ? !t->hidden_with_owner : !(t->style & WS_VISIBLE))) continue;
    for (window* up = t->owner ? find_window(t->owner) : nullptr; up; up = up->owner ? find_window(up->owner) : nullptr)
      if (root_of(up) == owner) {
        owned.push_back(t->handle);
        break;
      }
  }
  for (HWND h : owned) {
    window* t = find_window(h);
    if (!t) continue;
    // Set before the messages go out, as t may be gone once a procedure has run; from here on only
    // the handle is used. ShowWindow with SW_HIDE clears this mark, which is how a box the program
    // hides itself drops out of the later restore.
    t->hidden_with_owner = !show;
    send(h, WM_SHOWWINDOW, show ? TRUE : FALSE, show ? SW_PARENTOPENING : SW_PARENTCLOSING);
    SetWindowPos(h, nullptr, 0, 0, 0, 0,
                 (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Keeps owned windows right above their owner, in their present order.
void raise_owned(std::vector<window*>& list, window* owner) {
  // Collected first, since the loop below changes the list. Inserting each one directly before the
  // owner keeps their order: with A and B owned, [A, other, B, owner] becomes [other, A, B,
  // owner]. The recursion then does the same for the windows those own, so it must run after they
  // have their places.
  std::vector<window*> owned;
  for (window* o : list)
    if (o->owner == owner->handle) owned.push_back(o);
  for (window* o : owned) {
    std::erase(list, o);
    if ((owner->ex_style & WS_EX_TOPMOST)) o->ex_style |= WS_EX_TOPMOST;
    list.insert(std::find(list.begin(), list.end(), owner), o);
  }
  for (window* o : owned) raise_owned(list, o);
}

// Moves a window within its list, where the first entry is the uppermost: its siblings for a
// child, the top-level windows otherwise. Topmost windows must stay together at the front of the
// top-level list, so each branch sets the position and the WS_EX_TOPMOST bit to match. The store's
// lock is held throughout.
void place_in_z_order(window* w, HWND after, bool with_owned) {
  auto& s = store();
  std::lock_guard g(s.lock);
  auto& list = w->parent ? w->parent->children : s.top_level;
  window* target = nullptr;
  if (!is_marker(after)) {
    auto it = s.windows.find(pls::gui::id_from_handle(after));
    // An unknown target, or the window itself, leaves the order as it was. These returns,
    // including the one for a target from another list, have to come before the erase, or the
    // window would drop out of its list.
    if (it == s.windows.end() || it->second.get() == w) return;
    target = it->second.get();
    if (std::find(list.begin(), list.end(), target) == list.end()) return;
  }
  std::erase(list, w);
  // The first position of a band: the front for topmost windows, and just past the last topmost
  // one for the others. It is worked out after the erase, so the window being moved does not
  // count.
  auto band_start = [&](bool topmost) {
    auto it = list.begin();
    if (!topmost)
      while (it != list.end() && ((*it)->ex_style & WS_EX_TOPMOST)) ++it;
    return it;
  };
  // Siblings have no topmost band, so every marker but HWND_BOTTOM puts a child in front.
  if (w->parent) {
    if (target)
      list.insert(std::find(list.begin(), list.end(), target) + 1, w);
    else if (after == HWND_BOTTOM)
      list.push_back(w);
    else
      list.insert(list.begin(), w);
    return;
  }
  // The window goes right beneath the target and joins its band; keeping its own bit could leave a
  // topmost window among ordinary ones.
  if (target) {
    if (target->ex_style & WS_EX_TOPMOST)
      w->ex_style |= WS_EX_TOPMOST;
    else
      w->ex_style &= ~WS_EX_TOPMOST;
    list.insert(std::find(list.begin(), list.end(), target) + 1, w);
  } else if (after == HWND_TOPMOST) {
    w->ex_style |= WS_EX_TOPMOST;
    list.insert(list.begin(), w);
  } else if (after == HWND_NOTOPMOST) {
    // The window lands at the top of the ordinary band, not at its old depth. From [a, d, c, b]
    // with a topmost, the result is the same order, but a is now an ordinary window.
    w->ex_style &= ~WS_EX_TOPMOST;
    list.insert(band_start(false), w);
  } else if (after == HWND_BOTTOM) {
    w->ex_style &= ~WS_EX_TOPMOST;
    list.push_back(w);
  } else {
    // HWND_TOP keeps the window in its band. From [a, c, b] with a topmost, raising b gives [a, b,
    // c].
    list.insert(band_start(w->ex_style & WS_EX_TOPMOST), w);
  }
  // Done last, because the owned windows are placed relative to the window's new position.
  if (with_owned) raise_owned(list, w);
}

// What a window leaves or covers is painted again under it: for a child, in its parent; for a top-level
// window, in the top-level windows below it, which skip painting what a window above covers and would
// otherwise keep old pixels where it was.
void invalidate_in_parent(window* w, const RECT& r) {
  // A child's rectangle is held in its parent's client coordinates, so it can be passed on as it
  // is, while a top-level one is in screen coordinates and is converted for each window below.
  if (w->parent) {
    RECT in_client = r;
    RedrawWindow(w->parent->handle, &in_client, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    return;
  }
  const auto& order = store().top_level;
  auto it = std::find(order.begin(), order.end(), w);
  if (it == order.end()) return;
  // A copy, so that the loop does not depend on the store's list staying unchanged while windows
  // are invalidated.
  const std::vector<window*> below(it + 1, order.end());
  for (window* other : below) {
    // Another thread's windows keep their own paint state.
    if (!(other->style & WS_VISIBLE) || other->message_only || other->thread != w->thread) continue;
    RECT part{};
    if (!IntersectRect(&part, &r, &other->rect)) continue;
    // From screen to client coordinates. For a frameless window at (100, 100), the uncovered part
    // (150, 120, 210, 140) becomes (50, 20, 110, 40).
    OffsetRect(&part, -(other->rect.left + other->client.left), -(other->rect.top + other->client.top));
    RedrawWindow(other->handle, &part, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}

}  // namespace

// The path that moving, sizing, showing, hiding and reordering all take. It asks the procedure
// through WM_WINDOWPOSCHANGING, stores the new state, repaints, hands on activation and focus, and
// reports with WM_WINDOWPOSCHANGED. Any message can destroy the window, so the pointer is looked
// up again after a send before it is used. The result is FALSE if the window goes before the new
// position is stored, and TRUE if it goes later.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  WINDOWPOS wp{hwnd, insert_after, x, y, cx, cy, flags};
  // Fills in the present values for what the flags leave alone, so that the procedure sees a full
  // rectangle. From the send on, wp and wp.flags count instead of the arguments, as the procedure
  // may have changed them.
  if (flags & SWP_NOMOVE) wp.x = w->rect.left, wp.y = w->rect.top;
  if (flags & SWP_NOSIZE) wp.cx = w->rect.right - w->rect.left, wp.cy = w->rect.bottom - w->rect.top;
  wp.cx = std::max(wp.cx, 0);
  wp.cy = std::max(wp.cy, 0);
  if (!(flags & SWP_NOSENDCHANGING)) {
    send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!(w = find_window(hwnd))) return FALSE;
  }
  RECT old_rect = w->rect;
  RECT new_rect{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  bool moved = new_rect.left != old_rect.left || new_rect.top != old_rect.top;
  bool sized = (new_rect.right - new_rect.left) != (old_rect.right - old_rect.left) ||
               (new_rect.bottom - new_rect.top) != (old_rect.bottom - old_rect.top);
  // The client rectangle is stored relative to the window's own corner, so a plain move leaves it
  // valid and needs no recalculation.
  if (sized || (wp.flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS p{};
    // The procedure gets the new window rectangle, the old one and the old client area, all in the
    // coordinates of the window's position, and replaces the first with the new client area. A
    // window at (100, 100, 300, 200) with a one-pixel border gets (101, 101, 299, 199), stored as
    // (1, 1, 199, 99).
    p.rgrc[0] = new_rect;
    p.rgrc[1] = old_rect;
    p.rgrc[2] = w->client;
    OffsetRect(&p.rgrc[2], old_rect.left, old_rect.top);
    p.lppos = &wp;
    send(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    if (!(w = find_window(hwnd))) return FALSE;
    w->client = p.rgrc[0];
    OffsetRect(&w->client, -new_rect.left, -new_rect.top);
  }
  w->rect = new_rect;
  if (!(wp.flags & SWP_NOZORDER)) place_in_z_order(w, wp.hwndInsertAfter, !(wp.flags & SWP_NOOWNERZORDER));

  bool was_visible = w->style & WS_VISIBLE;
  if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  bool visible = w->style & WS_VISIBLE;
  // Comes after the reordering, because invalidate_in_parent reads the z-order to find what lies
  // below. The old place is always repainted here, the new one only if the window ends up visible.
  if (!(wp.flags & SWP_NOREDRAW) && (was_visible || visible) && (moved || sized || was_visible != visible)) {
    invalidate_in_parent(w, old_rect);
    if (visible) {
      invalidate_in_parent(w, new_rect);
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
  }
  if (was_visible && !visible) {
    auto& in = store().input;
    // A top-level window hands the activation on while the focus is still in it, as its WM_ACTIVATE keeps
    // the control the user was in for when the window comes back (closed to the tray and restored).
    if (!w->parent && in.active == hwnd && !w->destroying) {
      // The style already lacks WS_VISIBLE here, but the focus has not been touched yet, and
      // activation has to move first. If the window is destroyed on the way, its new position was
      // already applied, hence TRUE.
      activate(next_to_activate(w), WA_ACTIVE);
      if (!(w = find_window(hwnd))) return TRUE;
    }
    window* focus = in.focus ? find_window(in.focus) : nullptr;
    if (focus && is_descendant(w, focus)) {
      // A hidden control's page goes on with its next control, so keys keep working.
      move_focus_off(w);
      if (!(w = find_window(hwnd))) return TRUE;
      focus = in.focus ? find_window(in.focus) : nullptr;
      // The fallback when the focus is still inside the hidden window: its parent gets it, or
      // nobody for a top-level window.
      if (focus && is_descendant(w, focus)) SetFocus(w->parent ? w->parent->handle : nullptr);
      if (!(w = find_window(hwnd))) return TRUE;
    }
  }
  // This applies to a window that was visible before as well, so a caller that only wants to move
  // or reorder must pass SWP_NOACTIVATE.
  if (!w->parent && visible && !w->message_only && !(wp.flags & SWP_NOACTIVATE)) activate(hwnd, WA_ACTIVE);

  // Tells the receiver what really changed. A call that names the present position or size is
  // reported as if it had left it alone.
  if (!moved) wp.flags |= SWP_NOMOVE;
  if (!sized) wp.flags |= SWP_NOSIZE;
  send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Without SWP_NOACTIVATE, so a visible top-level window is activated as well as raised.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL GetWindowRect(HWND hwnd, RECT* out) {
  if (!out) return FALSE;
  if (hwnd == GetDesktopWindow()) {
    *out = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
  }
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  *out = window_rect_on_screen(w);
  return TRUE;
}

// The result starts at (0, 0), so only its size carries information. A frame larger than the
// window can leave the stored right edge left of the left edge; that is reported as size 0, not as
// a negative one.
BOOL GetClientRect(HWND hwnd, RECT* out) {
  if (!out) return FALSE;
  if (hwnd == GetDesktopWindow()) return GetWindowRect(hwnd, out);
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  *out = RECT{0, 0, std::max(0, static_cast<int>(w->client.right - w->client.left)),
              std::max(0, static_cast<int>(w->client.bottom - w->client.top))};
  return TRUE;
}

namespace {
// Gives the screen position of a window's client corner. Null and the desktop both stand for the
// screen itself, so the mapping functions accept either; an unknown window returns false and
// leaves the origin unset.
bool origin_of(HWND hwnd, POINT* origin) {
  if (!hwnd || hwnd == GetDesktopWindow()) {
    *origin = POINT{0, 0};
    return true;
  }
  window* w = find_window(hwnd);
  if (!w) return false;
  *origin = client_origin_on_screen(w);
  return true;
}
}  // namespace

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  POINT o;
  if (!pt || !origin_of(hwnd, &o)) return FALSE;
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  POINT o;
  if (!pt || !origin_of(hwnd, &o)) return FALSE;
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT a, b;
  if (!origin_of(from, &a) || !origin_of(to, &b)) return 0;
  // Both origins are known before any point changes, so a failure leaves the points as they were.
  // With client corners at (111, 121) and (101, 101) the shift is (10, 20), and the point (5, 5)
  // becomes (15, 25).
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) points[i].x += dx, points[i].y += dy;
  SetLastError(0);
  // The horizontal shift goes in the low word and the vertical one in the high word, each cut to
  // 16 bits, so -5 is stored as 0xFFFB. Two windows with the same origin also give 0, which is why
  // the last error is cleared on success.
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

// Works backwards from a wanted client area to the window rectangle, with the same insets as the
// frame. For WS_OVERLAPPEDWINDOW, (104, 123, 296, 196) grows to (100, 100, 300, 200). A menu adds
// height at the top only.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD ex_style) {
  if (!rect) return FALSE;
  RECT in = frame_insets(style, ex_style);
  rect->left -= in.left;
  rect->top -= in.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

// Returns whether the window was visible before, not whether the call succeeded. Hiding,
// minimising and maximising finish in their own cases; the other commands go on to the common
// showing step at the end.
BOOL ShowWindow(HWND hwnd, int cmd) {
  window* w = find_window(hwnd);
  if (!w) return FALSE;
  BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  bool child = w->parent != nullptr;
  UINT keep = SWP_NOSIZE | SWP_NOMOVE;
  switch (cmd) {
    case SW_HIDE:
      // Cleared even when the window is already hidden: a box that went away with its owner and is
      // then hidden by the program must not come back with the owner.
      w->hidden_with_owner = false;
      if (!was_visible) return FALSE;
      send(hwnd, WM_SHOWWINDOW, FALSE, 0);
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | keep | SWP_NOZORDER | SWP_NOACTIVATE);
      return was_visible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      // Only the first minimise hides the owned windows; a repeated one finds the flag set and
      // sends them nothing.
      if (!child && !w->minimized) {
        show_owned_windows(w, false);
        if (!(w = find_window(hwnd))) return was_visible;
      }
      w->minimized = true;
      w->maximized = false;
      if (!was_visible) send(hwnd, WM_SHOWWINDOW, TRUE, 0);
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | keep | SWP_NOZORDER | SWP_NOACTIVATE);
      // Sent by hand, because the rectangle stays the same and SetWindowPos therefore sees no
      // change of size.
      if ((w = find_window(hwnd))) send(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
      return was_visible;
    case SW_MAXIMIZE: {
      // A window whose limits fix its size is only shown: filling the screen would break its layout.
      if (!child && fixed_track_size(hwnd, nullptr)) {
        cmd = SW_SHOW;
        break;
      }
      // Kept only when not yet maximised; a second maximise would otherwise save the enlarged
      // rectangle and leave restore nothing to go back to.
      if (!w->maximized) w->normal_rect = w->rect;
      if (!child && w->minimized) {
        w->minimized = false;
        show_owned_windows(w, true);
        if (!(w = find_window(hwnd))) return was_visible;
      }
      w->minimized = false;
      w->maximized = true;
      if (!was_visible) send(hwnd, WM_SHOWWINDOW, TRUE, 0);
      RECT work;
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      LONG cx = work.right - work.left, cy = work.bottom - work.top;
      MINMAXINFO mmi;
      // The size is the work area cut to the window's largest tracking size: with a work area 1920
      // wide and a limit of 800, the window is 800 wide at the area's left edge.
      if ((w = find_window(hwnd)) && track_limits(w, &mmi)) {
        cx = std::min(cx, mmi.ptMaxTrackSize.x);
        cy = std::min(cy, mmi.ptMaxTrackSize.y);
      }
      SetWindowPos(hwnd, nullptr, work.left, work.top, cx, cy,
                   SWP_SHOWWINDOW | SWP_NOZORDER | (child ? SWP_NOACTIVATE : 0));
      return was_visible;
    }
    case SW_RESTORE:
      if (!child && w->minimized) {
        // The owned windows first: the activation below then goes to the box the window waits on.
        w->minimized = false;
        show_owned_windows(w, true);
        if (!(w = find_window(hwnd))) return was_visible;
      }
      if (w->maximized) {
        w->maximized = false;
        RECT n = w->normal_rect;
        SetWindowPos(hwnd, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (!(w = find_window(hwnd))) return was_visible;
      }
      w->minimized = false;
      break;
  }
  // Children are never activated, and two commands ask for a window to be shown without it. A
  // window that is already visible gets no second WM_SHOWWINDOW and is at most activated.
  bool activate_it = !child && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE;
  if (!was_visible) {
    send(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!find_window(hwnd)) return FALSE;
    // The null insert_after means HWND_TOP, so a window shown with activation also rises to the
    // top of its band; the others keep their place.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | keep | (child || !activate_it ? SWP_NOZORDER | SWP_NOACTIVATE : 0));
  } else if (activate_it) {
    activate(hwnd, WA_ACTIVE);
  }
  return was_visible;
}

BOOL IsWindowVisible(HWND hwnd) {
  window* w = find_window(hwnd);
  return w && visible_on_screen(w);
}

BOOL IsIconic(HWND hwnd) {
  window* w = find_window(hwnd);
  return w && w->minimized;
}

BOOL IsZoomed(HWND hwnd) {
  window* w = find_window(hwnd);
  return w && w->maximized;
}

// The point is in the parent's client coordinates, as are the children's rectangles. The list runs
// from the top down, so the first hit is the uppermost child; hidden and disabled children count
// too. A point outside the client area gives null, one over no child gives the parent.
HWND ChildWindowFromPoint(HWND parent, POINT client) {
  window* w = find_window(parent);
  if (!w) return nullptr;
  RECT area{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  if (!PtInRect(&area, client)) return nullptr;
  for (window* c : w->children)
    if (PtInRect(&c->rect, client)) return c->handle;
  return parent;
}

// Stores the values on the window and does nothing else; WS_EX_LAYERED has to be set beforehand,
// or the call fails with ERROR_INVALID_PARAMETER.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  window* w = find_window(hwnd);
  if (!w || !(w->ex_style & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  w->layered_key = key;
  w->layered_alpha = alpha;
  w->layered_flags = flags;
  return TRUE;
}
