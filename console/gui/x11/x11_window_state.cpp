// The window state on the screen: mapping, minimising and withdrawing each window as the layer has it, its place and
// stacking, frame drags handed to the manager, and the layer following what the desktop changed.
#include "console/gui/x11/x11_presenter_class.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <vector>

namespace pls::gui::x11 {

namespace {

// The direction codes of _NET_WM_MOVERESIZE for a frame hit code.
long move_resize_direction(LRESULT hit) {
  switch (hit) {
    case HTTOPLEFT: return 0;
    case HTTOP: return 1;
    case HTTOPRIGHT: return 2;
    case HTRIGHT: return 3;
    case HTBOTTOMRIGHT: return 4;
    case HTBOTTOM: return 5;
    case HTBOTTOMLEFT: return 6;
    case HTLEFT: return 7;
  }
  return 8;  // move
}

}  // namespace

// True when something was put on the screen.
bool presenter::push_windows() {
  std::vector<HWND> order;  // top of the z-order first
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&order));
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (IsWindow(it->first)) {
      ++it;
      continue;
    }
    xids_.erase(it->second.xid);
    if (it->second.ic) XDestroyIC(it->second.ic);
    XDestroyWindow(dpy_, it->second.xid);
    it = shown_.erase(it);
  }
  // Whether a compositor runs is asked of the server only when a translucent owned window would be
  // composed into its owner: the answer changes nothing else, and the question is a round trip that
  // would come before every push, the first map's too.
  bool composing =
      std::any_of(order.begin(), order.end(), [](HWND h) { return IsWindowVisible(h) && composed_into_owner(h); }) &&
      !compositor_running();
  bool pushed = false;
  std::vector<Window> stack;
  ULONG_PTR cursor = system_cursor_of(GetCursor());
  for (HWND h : order) {
    bool visible = IsWindowVisible(h);
    auto found = shown_.find(h);
    bool away = visible && composing && composed_into_owner(h);
    if (!visible || away) {
      if (found != shown_.end()) {
        found->second.composed_away = away;
        if (found->second.mapped) withdraw(found->second);
      }
      continue;
    }
    RECT r = rect_of(h);
    if (r.right <= r.left || r.bottom <= r.top) continue;
    shown& s = found != shown_.end() ? found->second : create(h, r);
    s.composed_away = false;
    if (!EqualRect(&s.rect, &r)) {
      XMoveResizeWindow(dpy_, s.xid, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                        static_cast<unsigned>(r.bottom - r.top));
      s.rect = r;
      s.generation = 0;
    }
    update_properties(h, s);
    bool minimized = IsIconic(h);
    if (!s.mapped) {
      tell_user_time(h);
      XMapWindow(dpy_, s.xid);
      s.mapped = true;
      s.generation = 0;
      s.awaiting = shown::asked::normal;
    }
    if (minimized != s.iconic && !s.override_redirect) {
      if (minimized)
        XIconifyWindow(dpy_, s.xid, screen_);
      else
        XMapRaised(dpy_, s.xid);
      s.iconic = minimized;
      s.awaiting = minimized ? shown::asked::iconic : shown::asked::normal;
    }
    pushed |= push_surface(h, s, composing ? overlays_of(h, order) : std::vector<HWND>{});
    // After the map and the pixels: the first cursor loads its theme with several round trips, and these
    // then send the window on its way instead of holding it back.
    if (s.cursor != cursor) {
      XDefineCursor(dpy_, s.xid, x_cursor(cursor));
      s.cursor = cursor;
    }
    stack.push_back(s.xid);
  }
  if (stack != stacked_ && !stack.empty()) {
    XRestackWindows(dpy_, stack.data(), static_cast<int>(stack.size()));
    stacked_ = stack;
    pushed = true;
  }
  return pushed;
}

// A drag from a press stays the layer's: the press's own pointer grab brings it every motion and the
// release, so the window stops where the button came up. Handed to the manager, a release that comes
// before the manager takes the pointer leaves some managers moving the window with no button held,
// deaf to a cancel. Without a press (the window menu's Move) the manager follows the pointer until a
// click.
bool presenter::begin_move_size(HWND h, LRESULT hit, POINT p) {
  if (button_held_) return false;
  auto it = shown_.find(h);
  if (it == shown_.end() || it->second.override_redirect || !wm_supports(net_moveresize_)) return false;
  send_move_resize(it->second.xid, p, move_resize_direction(hit));
  return true;
}

void presenter::send_move_resize(Window w, POINT at, long direction) {
  XUngrabPointer(dpy_, CurrentTime);  // the manager takes the pointer from the press it saw us get
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = net_moveresize_;
  e.xclient.format = 32;
  e.xclient.data.l[0] = at.x;
  e.xclient.data.l[1] = at.y;
  e.xclient.data.l[2] = direction;
  e.xclient.data.l[3] = Button1;
  e.xclient.data.l[4] = 1;  // from an application
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(dpy_);
}

presenter::desktop_view presenter::read_view(Window w) {
  desktop_view v;
  std::vector<long> state = window_longs(w, wm_state_, wm_state_, 2);
  if (!state.empty()) v.state = state[0];
  XWindowAttributes a;
  v.viewable = XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
  // Without a manager nobody keeps the states: what one left behind at its end is stale, and nothing
  // minimises a window. A manager that keeps _NET_WM_STATE_HIDDEN marks the minimised with it: its iconic
  // state also stands for a window on another workspace, which is not minimised.
  if (!window_manager_running()) return v;
  if (listed_as_supported(net_state_hidden_)) {
    v.minimised = holds_atom(window_longs(w, net_state_, XA_ATOM, 64), net_state_hidden_);
  } else {
    v.minimised = v.state == IconicState;
  }
  // Some managers show the desktop by taking the windows off the screen in their normal state. One on
  // another workspace is off the screen for that; some managers leave the desktop marked shown after
  // its windows came back one by one.
  if (!v.minimised && !v.viewable && v.state == NormalState) {
    std::vector<long> showing = window_longs(root_, net_showing_desktop_, XA_CARDINAL, 1);
    v.minimised = !showing.empty() && showing[0] != 0 && on_current_workspace(w);
  }
  return v;
}

// The desktop changed what it shows of a window (its WM_STATE, its _NET_WM_STATE, its map state): the
// layer follows, so that what the program asks (IsIconic, IsWindowVisible) is what the screen shows. A
// window the desktop minimised is minimised in the layer, so the tray's toggle brings it back instead of
// hiding it; one the desktop restores is restored, so its next click is not taken for the restore. `map`
// is the map event that brought the window on the screen, if one did.
void presenter::follow_desktop(HWND h, const XMapEvent* map) {
  auto it = shown_.find(h);
  if (it == shown_.end() || it->second.override_redirect) return;
  shown& s = it->second;
  if (s.mapped && window_manager_running()) refuse_unoffered_states(s);
  const desktop_view v = read_view(s.xid);
  if (!s.mapped) return follow_desktop_hidden(h, s, v, map);
  s.iconic_in_desktop = v.state == IconicState;
  // Until the manager has shown what the layer asked, its reports are from before the request.
  if (s.awaiting == shown::asked::iconic) {
    if (v.minimised) s.awaiting = shown::asked::nothing;
    return;
  }
  if (s.awaiting == shown::asked::normal) {
    if (!v.viewable || v.minimised) return;
    s.awaiting = shown::asked::nothing;
  }
  if (v.minimised && !s.iconic) {
    if (HWND top = GetAncestor(h, GA_ROOTOWNER); top != h && IsWindowVisible(top))
      return follow_owned_iconified(s, top);
    s.iconic = true;
    if (!IsIconic(h)) SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (!v.minimised && v.viewable && s.iconic) {
    s.iconic = false;
    if (IsIconic(h)) SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

// A manager's own key or menu filled the screen with a window that offers no maximising (a fixed size, a box,
// no maximise box): taken back, as the layer refuses such a maximise itself, instead of a layout drawn at its
// size in one corner of a screen-sized window. Some managers fill the screen whatever the window's hints say.
void presenter::refuse_unoffered_states(shown& s) {
  constexpr long function_maximize = 16;  // of the Motif hints, as update_functions gives them
  s.refusing_fill = false;
  if (s.functions < 0 || (s.functions & function_maximize)) return;
  const std::vector<long> states = window_longs(s.xid, net_state_, XA_ATOM, 64);
  const auto take_back = [&](Atom first, Atom second) {
    if (!holds_atom(states, first) && !(second && holds_atom(states, second))) return;
    s.refusing_fill = true;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = s.xid;
    e.xclient.message_type = net_state_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0;  // remove
    e.xclient.data.l[1] = static_cast<long>(first);
    e.xclient.data.l[2] = static_cast<long>(second);
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  };
  take_back(net_state_fullscreen_, 0);
  take_back(net_state_maximized_vert_, net_state_maximized_horz_);
}

// A window the layer took off the screen is on it again. Restored by the manager from its iconic state (a
// task bar entry clicked as the window was being hidden): shown in the layer too, and painted. Mapped by
// anyone else, or by the manager answering a map the layer asked for before it hid the window: taken off
// again, so that no window shows what the layer does not paint and takes keys nobody sees.
void presenter::follow_desktop_hidden(HWND h, shown& s, const desktop_view& v, const XMapEvent* map) {
  // The state may read normal before the map that restores the window comes; withdrawn, the manager let go.
  if (v.state != NormalState) s.iconic_in_desktop = v.state == IconicState;
  if (!v.viewable || s.composed_away) return;
  if (map && map->serial < s.withdrawn_at) return;  // mapped before the withdrawal, which the manager answers next
  if (s.iconic_in_desktop) {
    s.iconic_in_desktop = false;
    s.mapped = true;
    s.generation = 0;
    // A box comes back with the window it was asked over, whose restore shows it.
    HWND top = GetAncestor(h, GA_ROOTOWNER);
    SendMessageW(top != h && IsIconic(top) ? top : h, WM_SYSCOMMAND, SC_RESTORE, 0);
    return;
  }
  withdraw(s);
}

// The manager iconified a box by itself (its task bar entry, a key of its own, a pager): the window it was
// asked over is minimised as the layer minimises it, which takes the box off the screen with it and brings
// it back with it; a box minimised alone would leave a shown window that takes no click while keys go to
// the box nobody sees. Where the window stays (the program kept it), the box is shown again.
void presenter::follow_owned_iconified(shown& s, HWND top) {
  if (!IsIconic(top)) SendMessageW(top, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  if (IsIconic(top) || !IsWindowVisible(top)) return;  // the box went with it, withdrawn at the next push
  XMapRaised(dpy_, s.xid);
  s.awaiting = shown::asked::normal;
}

// Takes a window off the screen. A managed one is withdrawn, which tells the manager it is gone: unmapped
// only, a window the manager holds iconic stays on its task bar, whose click would map it again behind the
// layer's back.
void presenter::withdraw(shown& s) {
  s.withdrawn_at = NextRequest(dpy_);
  if (s.override_redirect)
    XUnmapWindow(dpy_, s.xid);
  else
    XWithdrawWindow(dpy_, s.xid, screen_);
  s.mapped = false;
  s.iconic = false;
  s.awaiting = shown::asked::nothing;
  s.states_told = false;
}

// A window manager moved or sized one of the windows: the layer's geometry follows.
void presenter::configured(const XConfigureEvent& c, HWND h) {
  if (c.window == root_) {
    read_screen();
    return;
  }
  auto it = h ? shown_.find(h) : shown_.end();
  if (it == shown_.end() || it->second.override_redirect || !window_manager_running()) return;
  // The screen-sized place of a fill being taken back is not the window's: following it would leave the
  // window in the screen's corner when the manager puts it back.
  refuse_unoffered_states(it->second);
  if (it->second.refusing_fill) return;
  int x = c.x, y = c.y;
  Window child;
  if (!c.send_event) XTranslateCoordinates(dpy_, c.window, root_, 0, 0, &x, &y, &child);
  RECT r{x, y, x + c.width, y + c.height};
  if (EqualRect(&r, &it->second.rect)) return;
  it->second.rect = r;
  SetWindowPos(h, nullptr, r.left, r.top, c.width, c.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace pls::gui::x11
