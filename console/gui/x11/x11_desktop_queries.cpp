// What the display is asked about the screen and the layer's windows: the work area, whether a manager runs,
// workspaces, and whether another program's window covers one of ours.
#include "console/gui/x11/x11_presenter_class.h"

#include <algorithm>
#include <vector>

namespace pls::gui::x11 {

// Whether the display keeps part of a window the layer shows from the user: off the screen (on a
// workspace not shown) or under another program's window. Read from the server each time: only the
// tray's toggle asks.
bool presenter::kept_from_view(HWND h) {
  auto it = shown_.find(h);
  if (it == shown_.end() || !it->second.mapped || it->second.override_redirect) return false;
  const Window w = it->second.xid;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy_, w, &a)) return false;
  if (a.map_state != IsViewable) return true;
  if (window_manager_running() && !on_current_workspace(w)) return true;
  return covered_by_another_program(frame_of(w));
}

void presenter::read_screen() {
  SIZE size{DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
  RECT work{0, 0, size.cx, size.cy};
  const std::vector<long> l = window_longs(root_, net_workarea_, XA_CARDINAL, 4);
  if (l.size() >= 4) {
    RECT w{static_cast<LONG>(l[0]), static_cast<LONG>(l[1]), static_cast<LONG>(l[0] + l[2]),
           static_cast<LONG>(l[1] + l[3])};
    if (!IsRectEmpty(&w)) work = w;
  }
  set_screen_metrics(size, work);
}

// A manager names a window of its own on the root window. One that ended may leave the name behind, of a
// window that is gone with it.
bool presenter::window_manager_running() {
  std::vector<long> check = window_longs(root_, net_check_, XA_WINDOW, 1);
  XWindowAttributes a;
  return !check.empty() && XGetWindowAttributes(dpy_, static_cast<Window>(check[0]), &a);
}

// Whether a property's list of atoms names `what`.
bool presenter::holds_atom(const std::vector<long>& atoms, Atom what) {
  return std::find(atoms.begin(), atoms.end(), static_cast<long>(what)) != atoms.end();
}

// True unless the manager puts the window on a workspace other than the one shown.
bool presenter::on_current_workspace(Window w) {
  constexpr uint32_t every_workspace = 0xFFFFFFFF;
  std::vector<long> at = window_longs(w, net_wm_desktop_, XA_CARDINAL, 1);
  std::vector<long> current = window_longs(root_, net_current_desktop_, XA_CARDINAL, 1);
  // Compared as the 32 bits the property holds, however Xlib widened them.
  if (at.empty() || current.empty() || static_cast<uint32_t>(at[0]) == every_workspace) return true;
  return static_cast<uint32_t>(at[0]) == static_cast<uint32_t>(current[0]);
}

// The root's child that holds a window: the manager's frame around it, or the window itself.
Window presenter::frame_of(Window w) {
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return w;
    if (children) XFree(children);
    if (parent == root || parent == 0) return w;
    w = parent;
  }
}

// Whether a viewable window of another program stands above the frame and over a part of it. With a
// manager, only the windows it manages count, and of those not the ones it keeps above every other (a
// panel, a window set to stay on top): a raise cannot uncover what they cover, and counting them would
// leave the tray's toggle unable ever to hide a window under them.
bool presenter::covered_by_another_program(Window frame) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy_, root_, &root, &parent, &children, &n)) return false;
  std::vector<Window> stack(children, children + n);  // bottom to top
  if (children) XFree(children);
  auto at = std::find(stack.begin(), stack.end(), frame);
  XWindowAttributes ours;
  if (at == stack.end() || !XGetWindowAttributes(dpy_, frame, &ours)) return false;
  const RECT our_rect = outer_rect(ours);
  std::vector<Window> own;
  for (const auto& [h, s] : shown_)
    if (s.mapped) own.push_back(frame_of(s.xid));
  const bool managed = window_manager_running();
  for (auto above = at + 1; above != stack.end(); ++above) {
    XWindowAttributes a;
    if (std::find(own.begin(), own.end(), *above) != own.end() || !XGetWindowAttributes(dpy_, *above, &a) ||
        a.map_state != IsViewable || a.c_class == InputOnly)
      continue;
    RECT theirs = outer_rect(a), common;
    if (!IntersectRect(&common, &our_rect, &theirs)) continue;
    if (!managed) return true;
    const Window client = client_in(*above, 3);
    if (client && !kept_above_others(client)) return true;
  }
  return false;
}

RECT presenter::outer_rect(const XWindowAttributes& a) {
  return RECT{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
}

// The program's window inside a manager's frame (the one carrying WM_STATE), searched `depth` levels down;
// 0 when the frame holds none (the manager's own windows).
Window presenter::client_in(Window w, int depth) {
  if (!window_longs(w, wm_state_, wm_state_, 1).empty()) return w;
  if (depth == 0) return 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy_, w, &root, &parent, &children, &n)) return 0;
  std::vector<Window> kids(children, children + n);
  if (children) XFree(children);
  for (Window c : kids)
    if (Window found = client_in(c, depth - 1)) return found;
  return 0;
}

// A panel or a window set to stay on top of the others.
bool presenter::kept_above_others(Window client) {
  return holds_atom(window_longs(client, net_type_, XA_ATOM, 16), net_type_dock_) ||
         holds_atom(window_longs(client, net_state_, XA_ATOM, 64), net_state_above_);
}

// Up to `count` 32-bit items of a window property of the type; empty when unset.
std::vector<long> presenter::window_longs(Window w, Atom property, Atom type, long count) {
  Atom actual;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy_, w, property, 0, count, False, type, &actual, &format, &n, &after, &data) == Success &&
      data && format == 32)
    out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
  if (data) XFree(data);
  return out;
}

}  // namespace pls::gui::x11
