// The presenter's event loop: reading what the X server reports, handing it to the layer and pushing what changed; and
// the backend's entry points.
#include "console/gui/x11/x11_presenter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/gui/x11/x11_presenter_class.h"

namespace pls::gui::x11 {

namespace {

// How often one idle pass reads and pushes again while pushing makes the server report more to redo.
constexpr int max_push_rounds = 8;

std::unique_ptr<presenter>& current() {
  static std::unique_ptr<presenter> p;
  return p;
}

}  // namespace

presenter::presenter(Display* d) : dpy_(d), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  root_ = DefaultRootWindow(dpy_);
  screen_ = DefaultScreen(dpy_);
  intern_start_up_atoms();
  auto atom = [&](const char* name) { return XInternAtom(dpy_, name, False); };
  delete_atom_ = atom("WM_DELETE_WINDOW");
  protocols_atom_ = atom("WM_PROTOCOLS");
  motif_hints_ = atom("_MOTIF_WM_HINTS");
  net_wm_name_ = atom("_NET_WM_NAME");
  utf8_string_ = atom("UTF8_STRING");
  net_wm_icon_ = atom("_NET_WM_ICON");
  net_moveresize_ = atom("_NET_WM_MOVERESIZE");
  net_supported_ = atom("_NET_SUPPORTED");
  net_workarea_ = atom("_NET_WORKAREA");
  net_active_ = atom("_NET_ACTIVE_WINDOW");
  net_opacity_ = atom("_NET_WM_WINDOW_OPACITY");
  net_check_ = atom("_NET_SUPPORTING_WM_CHECK");
  net_pid_ = atom("_NET_WM_PID");
  wm_state_ = atom("WM_STATE");
  net_type_ = atom("_NET_WM_WINDOW_TYPE");
  net_state_ = atom("_NET_WM_STATE");
  net_state_modal_ = atom("_NET_WM_STATE_MODAL");
  net_state_hidden_ = atom("_NET_WM_STATE_HIDDEN");
  net_showing_desktop_ = atom("_NET_SHOWING_DESKTOP");
  net_wm_desktop_ = atom("_NET_WM_DESKTOP");
  net_current_desktop_ = atom("_NET_CURRENT_DESKTOP");
  net_type_dock_ = atom("_NET_WM_WINDOW_TYPE_DOCK");
  net_state_above_ = atom("_NET_WM_STATE_ABOVE");
  net_state_skip_taskbar_ = atom("_NET_WM_STATE_SKIP_TASKBAR");
  net_wm_user_time_ = atom("_NET_WM_USER_TIME");
  net_state_fullscreen_ = atom("_NET_WM_STATE_FULLSCREEN");
  net_state_maximized_vert_ = atom("_NET_WM_STATE_MAXIMIZED_VERT");
  net_state_maximized_horz_ = atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  compositor_ = atom(("_NET_WM_CM_S" + std::to_string(screen_)).c_str());
  XSelectInput(dpy_, root_, PropertyChangeMask | StructureNotifyMask);
  read_screen();
  // The input method is opened once the first window is on its way to the screen (see idle): reading
  // the locale's compose table is a large part of a start's work before the first map, and no window
  // takes keys before it is mapped.
  self_ = this;
  desktop_hooks hooks;
  hooks.begin_move_size = [](HWND h, LRESULT hit, POINT p) { return self_->begin_move_size(h, hit, p); };
  hooks.raise = [](HWND h) { self_->raise(h); };
  hooks.kept_from_view = [](HWND h) { return self_->kept_from_view(h); };
  hooks.has_keyboard = [](HWND h) { return self_->has_keyboard(h); };
  set_desktop_hooks(hooks);
  tray_ = std::make_unique<tray>(dpy_);
  open_selections();
}

presenter::~presenter() {
  set_clipboard_hooks(clipboard_hooks{});
  XDestroyWindow(dpy_, selection_window_);
  tray_.reset();
  self_ = nullptr;
  set_desktop_hooks(desktop_hooks{});
  set_screen_metrics(SIZE{0, 0}, RECT{});
  for (auto& [h, s] : shown_) {
    if (s.ic) XDestroyIC(s.ic);
    XDestroyWindow(dpy_, s.xid);
  }
  for (auto& [id, c] : cursors_) XFreeCursor(dpy_, c);
  if (im_) XCloseIM(im_);
  XCloseDisplay(dpy_);
  close(wake_fd_);
}

void presenter::idle() {
  push_focus();
  for (int round = 0; round < max_push_rounds; ++round) {
    bool input = read_events();
    bool pushed = push_windows();
    if (input) break;    // the layer dispatches first; the rest is read at the next pass
    XSync(dpy_, False);  // the server has drawn everything, and reported what it uncovered
    if (!pushed && !XPending(dpy_)) break;
  }
  tray_->poll();
}

void presenter::wait(int timeout_ms) {
  XFlush(dpy_);
  if (XPending(dpy_)) return;
  // Reading the input method's tables takes tens of ms: done once a window is mapped and the thread
  // first runs out of work, so the rest of a program's start (a server's checks and launch) does not
  // wait for it.
  if (!im_tried_ && std::any_of(shown_.begin(), shown_.end(), [](const auto& e) { return e.second.mapped; })) {
    attach_input_method();
    XFlush(dpy_);
    if (XPending(dpy_)) return;
  }
  pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  poll(fds, 2, timeout_ms);
  uint64_t drained;
  while (read(wake_fd_, &drained, sizeof drained) > 0) {
  }
}

void presenter::wake() {
  uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
}

Window presenter::xid_of(HWND h) const {
  auto it = shown_.find(h);
  return it == shown_.end() ? 0 : it->second.xid;
}

// Reads what is pending; stops after a button or key, so the layer dispatches what that gave (a drag
// starting, a menu opening) before the input that follows it is read. True when it stopped so.
bool presenter::read_events() {
  bool focus_moved = false, stopped = false;
  while (!stopped && XPending(dpy_)) {
    XEvent e;
    XNextEvent(dpy_, &e);
    if (e.type == KeyPress || e.type == ButtonPress) note_user_input(e);
    if (XFilterEvent(&e, x_none)) continue;
    if (tray_->handle(e)) continue;
    if (e.type == FocusIn || e.type == FocusOut) focus_moved = true;
    stopped = e.type == ButtonPress || e.type == ButtonRelease || e.type == KeyPress || e.type == KeyRelease;
    handle(e);
  }
  if (focus_moved) follow_focus();
  return stopped;
}

// The atoms the start-up and the first windows look up one by one, asked for in one round trip
// instead of one each: Xlib keeps what the server answered, and the single look-ups are then answered
// from there. A name missing here only costs its own round trip.
void presenter::intern_start_up_atoms() {
  const std::string compositor = "_NET_WM_CM_S" + std::to_string(screen_);
  const std::string tray_selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
  const char* names[] = {"WM_DELETE_WINDOW",
                         "WM_PROTOCOLS",
                         "_MOTIF_WM_HINTS",
                         "_NET_WM_NAME",
                         "UTF8_STRING",
                         "_NET_WM_ICON",
                         "_NET_WM_MOVERESIZE",
                         "_NET_SUPPORTED",
                         "_NET_WORKAREA",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_WM_WINDOW_OPACITY",
                         "_NET_SUPPORTING_WM_CHECK",
                         "_NET_WM_PID",
                         "WM_STATE",
                         "_NET_WM_WINDOW_TYPE",
                         compositor.c_str(),
                         "CLIPBOARD",
                         "TARGETS",
                         "TEXT",
                         "PLS_PASTE",
                         "INCR",
                         tray_selection.c_str(),
                         "_NET_SYSTEM_TRAY_OPCODE",
                         "MANAGER",
                         "_XEMBED_INFO",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_MODAL",
                         "_NET_WM_STATE_HIDDEN",
                         "_NET_WM_STATE_SKIP_TASKBAR",
                         "_NET_WM_USER_TIME",
                         "_NET_WM_STATE_FULLSCREEN",
                         "_NET_WM_STATE_MAXIMIZED_VERT",
                         "_NET_WM_STATE_MAXIMIZED_HORZ",
                         "_NET_SHOWING_DESKTOP",
                         "_NET_WM_DESKTOP",
                         "_NET_CURRENT_DESKTOP"};
  constexpr int count = sizeof names / sizeof names[0];
  Atom atoms[count];
  XInternAtoms(dpy_, const_cast<char**>(names), count, False, atoms);
}

void presenter::handle(const XEvent& e) {
  if (e.type == SelectionRequest) return answer_selection(e.xselectionrequest);
  auto found = xids_.find(e.xany.window);
  HWND h = found == xids_.end() ? nullptr : found->second;
  switch (e.type) {
    case Expose:
      if (h && shown_.count(h)) shown_[h].generation = 0;
      break;
    case MotionNotify: input_mouse_move(POINT{e.xmotion.x_root, e.xmotion.y_root}); break;
    case LeaveNotify:
      if (h && e.xcrossing.mode == NotifyNormal && e.xcrossing.detail != NotifyInferior) input_pointer_left();
      break;
    case ButtonPress:
    case ButtonRelease: {
      POINT p{e.xbutton.x_root, e.xbutton.y_root};
      bool down = e.type == ButtonPress;
      input_modifiers_held(modifiers_of(e.xbutton.state));
      if (e.xbutton.button == Button1) {
        button_held_ = down;
      }
      switch (e.xbutton.button) {
        case Button1: input_mouse_button(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, p); break;
        case Button2: input_mouse_button(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, p); break;
        case Button3: input_mouse_button(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, p); break;
        case Button4:
          if (down) input_mouse_wheel(WHEEL_DELTA, p);
          break;
        case Button5:
          if (down) input_mouse_wheel(-WHEEL_DELTA, p);
          break;
      }
      break;
    }
    case KeyPress:
    case KeyRelease: key(e, h); break;
    case ConfigureNotify: configured(e.xconfigure, h); break;
    case MappingNotify: {
      // Typing tools rebind spare key codes to the characters they type.
      XMappingEvent m = e.xmapping;
      XRefreshKeyboardMapping(&m);
      if (m.request == MappingModifier) alt_mask_ = 0;  // Alt may sit on another modifier now
      break;
    }
    case KeymapNotify: keymap(e.xkeymap); break;
    case PropertyNotify:
      if (e.xproperty.window == root_ && e.xproperty.atom == net_workarea_) read_screen();
      if (h && (e.xproperty.atom == wm_state_ || e.xproperty.atom == net_state_)) follow_desktop(h);
      break;
    case MapNotify:
      if (h) follow_desktop(h, &e.xmap);
      break;
    case UnmapNotify:
      if (h) follow_desktop(h);
      break;
    case ClientMessage:
      if (h && e.xclient.message_type == protocols_atom_ && static_cast<Atom>(e.xclient.data.l[0]) == delete_atom_)
        PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
  }
}

// Requests on windows that went away or are not yet viewable fail asynchronously; such a failure is
// no reason to end the program, as Xlib's default handler would.
static int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool start(const std::string& display) {
  if (current()) return true;
  Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!d) return false;
  XSetErrorHandler(ignore_x_error);
  current() = std::make_unique<presenter>(d);
  set_event_source(current().get());
  return true;
}

bool start_from_environment() {
  const char* v = std::getenv(backend_variable);
  return v && std::string(v) == "x11" && start();
}

void stop() {
  if (!current()) return;
  set_event_source(nullptr);
  current().reset();
}

void sync() {
  if (current()) current()->idle();
}

unsigned long window_of(HWND top_level) { return current() ? current()->xid_of(top_level) : 0; }

unsigned long long pixels_pushed() { return current() ? current()->pixels_pushed() : 0; }

bool input_method_tried() { return current() && current()->input_method_tried(); }

}  // namespace pls::gui::x11
