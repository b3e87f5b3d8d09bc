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

// A key or a button pressed on one of the program's windows, the tray icon's too: the manager hears when the
// user last used the program, and a window mapped after it (a box a menu's item opened) carries that time.
// A manager that keeps the keyboard from windows the user did not ask for reads it: without it, a window
// opened from a menu or the tray, which the manager does not manage, looks unasked for while another
// program is active, and stays without the keyboard.
void presenter::note_user_input(const XEvent& e) {
  const Time at = e.type == KeyPress ? e.xkey.time : e.xbutton.time;
  if (at == CurrentTime) return;
  user_time_ = at;
  auto found = xids_.find(e.xany.window);
  HWND h = found == xids_.end() ? nullptr : found->second;
  // Input on a window the manager does not manage (a menu, the tray icon) is the active window's use.
  auto it = h ? shown_.find(h) : shown_.end();
  tell_user_time(it != shown_.end() && !it->second.override_redirect ? h : GetActiveWindow());
}

void presenter::tell_user_time(HWND h) {
  auto it = h ? shown_.find(h) : shown_.end();
  if (it == shown_.end() || it->second.override_redirect || user_time_ == 0 || it->second.user_time == user_time_)
    return;
  unsigned long at = user_time_;
  XChangeProperty(dpy_, it->second.xid, net_wm_user_time_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&at), 1);
  it->second.user_time = at;
}

}  // namespace pls::gui::x11
