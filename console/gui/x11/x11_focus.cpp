// The activation: raising a window and giving it the X keyboard when the layer activates it, and the layer following
// the X keyboard.
#include "console/gui/x11/x11_presenter_class.h"

#include <vector>

namespace pls::gui::x11 {

void presenter::raise(HWND h) {
  push_windows();
  auto it = shown_.find(h);
  if (it == shown_.end() || !it->second.mapped) return;
  XRaiseWindow(dpy_, it->second.xid);
  if (window_manager_running()) {
    show_workspace_of(it->second.xid);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = it->second.xid;
    e.xclient.message_type = net_active_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // from an application
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }
  if (!it->second.override_redirect) XSetInputFocus(dpy_, it->second.xid, RevertToParent, CurrentTime);
  focused_ = h;
  XFlush(dpy_);
}

// A window on a workspace not shown comes to the front where it is: the manager is asked to show its
// workspace, as some do by themselves for an activation and others refuse an application's activation
// of a window there.
void presenter::show_workspace_of(Window w) {
  if (on_current_workspace(w)) return;
  std::vector<long> at = window_longs(w, net_wm_desktop_, XA_CARDINAL, 1);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = root_;
  e.xclient.message_type = net_current_desktop_;
  e.xclient.format = 32;
  e.xclient.data.l[0] = at[0];
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

// Whether the X keyboard is on the window: asked of the server, as another program may have taken it since the
// last focus event was read.
bool presenter::has_keyboard(HWND h) {
  auto it = shown_.find(h);
  if (it == shown_.end() || !it->second.mapped) return false;
  Window w = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &w, &revert);
  return w == it->second.xid;
}

// Gives the X keyboard to the layer's active window when the layer activated another one.
void presenter::push_focus() {
  HWND active = GetActiveWindow();
  if (active == focused_) return;
  push_windows();
  auto it = shown_.find(active);
  if (it == shown_.end() || !it->second.mapped || it->second.override_redirect) return;
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy_, it->second.xid, &a) || a.map_state != IsViewable) return;  // again later
  XSetInputFocus(dpy_, it->second.xid, RevertToParent, CurrentTime);
  focused_ = active;
}

// After focus events: the layer's activation follows where the X keyboard is now.
void presenter::follow_focus() {
  Window w = 0;
  int revert;
  XGetInputFocus(dpy_, &w, &revert);
  auto it = xids_.find(w);
  HWND h = it == xids_.end() ? nullptr : it->second;
  if (h && GetWindow(h, GW_OWNER) && shown_[h].override_redirect) return;
  // The keyboard on a window the layer does not show (mapped by another program) is no window of ours.
  if (h && !IsWindowVisible(h)) h = nullptr;
  if (GetActiveWindow() != h) input_focus_changed(h);
  // Where the X keyboard is. A window waiting on a box passed the activation on to the box: the next
  // pass gives the X keyboard to the box too, so the manager shows the box active, not its owner.
  focused_ = h;
}

}  // namespace pls::gui::x11
