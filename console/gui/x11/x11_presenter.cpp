#include "console/gui/x11/x11_presenter.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <errno.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/clipboard.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/x11/x11_tray.h"

// Xlib's macros clash with names used below.
#undef None
constexpr unsigned long x_none = 0L;

namespace pls::gui::x11 {
namespace {

// How often one idle pass reads and pushes again while pushing makes the server report more to redo.
constexpr int max_push_rounds = 8;

struct shown {
  Window xid = 0;
  XIC ic = nullptr;
  long event_mask = 0;  // what the window was made to report, before the input context's own events
  uint64_t generation = 0;
  std::vector<uint64_t> overlays;  // what of owned overlays was composed into the last push
  SIZE pushed{0, 0};               // the surface's size at the last push
  RECT rect{};
  bool mapped = false;
  bool override_redirect = false;
  Window transient_for = 0;  // the owner's X window the manager keeps this one above
  bool modal = false;        // the owner waits on this window (_NET_WM_STATE_MODAL)
  bool iconic = false;       // minimised, as the layer last told the desktop or the desktop last told the layer
  // What the layer asked of the manager and has not yet seen it show: until then, what the desktop reports
  // is from before the request.
  enum class asked { nothing, iconic, normal } awaiting = asked::nothing;
  bool iconic_in_desktop = false;  // the manager held the window iconic, as last read: a map then is a restore
  unsigned long withdrawn_at = 0;  // the request that last took the window off the screen
  bool composed_away = false;      // shown inside its owner's image instead of as a window of its own
  std::wstring title;
  bool titled = false;
  HICON icon = nullptr;
  SIZE fixed{-1, -1};  // the size hints' fixed size; 0x0 when the window may be sized
  BYTE opacity = 255;
  ULONG_PTR cursor = ~ULONG_PTR{0};
};

int vk_of(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<int>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<int>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<int>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return VK_F1 + static_cast<int>(k - XK_F1);
  switch (k) {
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Escape: return VK_ESCAPE;
    case XK_BackSpace: return VK_BACK;
    case XK_space: return VK_SPACE;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Delete: return VK_DELETE;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R: return VK_MENU;
  }
  return 0;
}

// The text of a keysym that stands for one character (Latin-1 or a Unicode keysym), for keys the input
// method gave no text for; its length in bytes.
int utf8_of_keysym(KeySym sym, char* out) {
  uint32_t cp = 0;
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) cp = static_cast<uint32_t>(sym);
  if (sym >= 0x01000100 && sym <= 0x0110FFFF) cp = static_cast<uint32_t>(sym - 0x01000000);
  if (!cp) return 0;
  std::string s = pls::utf8_from_wide(std::wstring(1, static_cast<wchar_t>(cp)));
  std::memcpy(out, s.data(), s.size());
  return static_cast<int>(s.size());
}

unsigned cursor_shape(ULONG_PTR id) {
  switch (id) {
    case 32513: return XC_xterm;
    case 32514: return XC_watch;
    case 32515: return XC_crosshair;
    case 32642: return XC_bottom_right_corner;
    case 32643: return XC_bottom_left_corner;
    case 32644: return XC_sb_h_double_arrow;
    case 32645: return XC_sb_v_double_arrow;
    case 32646: return XC_fleur;
    case 32648: return XC_X_cursor;
    case 32649: return XC_hand2;
  }
  return XC_left_ptr;
}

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

RECT rect_of(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

class presenter final : public event_source {
 public:
  presenter(Display* d) : dpy_(d), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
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
    set_desktop_hooks(hooks);
    tray_ = std::make_unique<tray>(dpy_);
    open_selections();
  }
  ~presenter() override {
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

  void idle() override {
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

  bool input_method_tried() const { return im_tried_; }

  void wait(int timeout_ms) override {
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

  void wake() override {
    uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  }

  Display* display() const { return dpy_; }
  Window xid_of(HWND h) const {
    auto it = shown_.find(h);
    return it == shown_.end() ? 0 : it->second.xid;
  }

  // True when something was put on the screen.
  bool push_windows() {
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

  // Reads what is pending; stops after a button or key, so the layer dispatches what that gave (a drag
  // starting, a menu opening) before the input that follows it is read. True when it stopped so.
  bool read_events() {
    bool focus_moved = false, stopped = false;
    while (!stopped && XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (XFilterEvent(&e, x_none)) continue;
      if (tray_->handle(e)) continue;
      if (e.type == FocusIn || e.type == FocusOut) focus_moved = true;
      stopped = e.type == ButtonPress || e.type == ButtonRelease || e.type == KeyPress || e.type == KeyRelease;
      handle(e);
    }
    if (focus_moved) follow_focus();
    return stopped;
  }

  // A drag from a press stays the layer's: the press's own pointer grab brings it every motion and the
  // release, so the window stops where the button came up. Handed to the manager, a release that comes
  // before the manager takes the pointer leaves some managers moving the window with no button held,
  // deaf to a cancel. Without a press (the window menu's Move) the manager follows the pointer until a
  // click.
  bool begin_move_size(HWND h, LRESULT hit, POINT p) {
    if (button_held_) return false;
    auto it = shown_.find(h);
    if (it == shown_.end() || it->second.override_redirect || !wm_supports(net_moveresize_)) return false;
    send_move_resize(it->second.xid, p, move_resize_direction(hit));
    return true;
  }

  void raise(HWND h) {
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

  // Whether the display keeps part of a window the layer shows from the user: off the screen (on a
  // workspace not shown) or under another program's window. Read from the server each time: only the
  // tray's toggle asks.
  bool kept_from_view(HWND h) {
    auto it = shown_.find(h);
    if (it == shown_.end() || !it->second.mapped || it->second.override_redirect) return false;
    const Window w = it->second.xid;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return false;
    if (a.map_state != IsViewable) return true;
    if (window_manager_running() && !on_current_workspace(w)) return true;
    return covered_by_another_program(frame_of(w));
  }

  // A window on a workspace not shown comes to the front where it is: the manager is asked to show its
  // workspace, as some do by themselves for an activation and others refuse an application's activation
  // of a window there.
  void show_workspace_of(Window w) {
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

  unsigned long long pixels_pushed() const { return pushed_pixels_; }

 private:
  static inline presenter* self_ = nullptr;
  unsigned long long pushed_pixels_ = 0;

  // The atoms the start-up and the first windows look up one by one, asked for in one round trip
  // instead of one each: Xlib keeps what the server answered, and the single look-ups are then answered
  // from there. A name missing here only costs its own round trip.
  void intern_start_up_atoms() {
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
                           "_NET_SHOWING_DESKTOP",
                           "_NET_WM_DESKTOP",
                           "_NET_CURRENT_DESKTOP"};
    constexpr int count = sizeof names / sizeof names[0];
    Atom atoms[count];
    XInternAtoms(dpy_, const_cast<char**>(names), count, False, atoms);
  }

  void read_screen() {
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

  // Opens the input method and gives every window shown so far its input context; the windows made after
  // it get theirs as they are made.
  void attach_input_method() {
    im_tried_ = true;
    open_input_method();
    if (!im_) return;
    for (auto& [h, s] : shown_)
      if (!s.ic) add_input_context(s);
  }

  void add_input_context(shown& s) {
    s.ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, s.xid, XNFocusWindow,
                     s.xid, nullptr);
    if (!s.ic) return;
    long mask = 0;
    XGetICValues(s.ic, XNFilterEvents, &mask, nullptr);
    XSelectInput(dpy_, s.xid, s.event_mask | mask);
  }

  void open_input_method() {
    // The input method follows the character type of a UTF-8 locale; the program's own locale is left
    // as it was.
    std::string saved = setlocale(LC_CTYPE, nullptr) ? setlocale(LC_CTYPE, nullptr) : "C";
    if (!setlocale(LC_CTYPE, "") || !XSupportsLocale() || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
      setlocale(LC_CTYPE, "C.UTF-8");
    if (XSupportsLocale()) {
      XSetLocaleModifiers("");
      im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
      if (!im_) {
        XSetLocaleModifiers("@im=none");
        im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
      }
    }
    setlocale(LC_CTYPE, saved.c_str());
  }

  // A manager names a window of its own on the root window. One that ended may leave the name behind, of a
  // window that is gone with it.
  bool window_manager_running() {
    std::vector<long> check = window_longs(root_, net_check_, XA_WINDOW, 1);
    XWindowAttributes a;
    return !check.empty() && XGetWindowAttributes(dpy_, static_cast<Window>(check[0]), &a);
  }

  bool wm_supports(Atom what) { return window_manager_running() && listed_as_supported(what); }

  // Whether the root window's list of what the manager supports names `what`.
  bool listed_as_supported(Atom what) { return holds_atom(window_longs(root_, net_supported_, XA_ATOM, 4096), what); }

  // Whether a property's list of atoms names `what`.
  static bool holds_atom(const std::vector<long>& atoms, Atom what) {
    return std::find(atoms.begin(), atoms.end(), static_cast<long>(what)) != atoms.end();
  }

  bool compositor_running() { return XGetSelectionOwner(dpy_, compositor_) != x_none; }

  // A layered, translucent window owned by a shown window: without a compositor its pixels go into
  // its owner's image, so it dims the owner instead of covering it with opaque pixels.
  static bool composed_into_owner(HWND h) {
    if (layered_alpha(h) == 255) return false;
    HWND owner = GetWindow(h, GW_OWNER);
    return owner && IsWindowVisible(owner);
  }

  // The owned overlays composed into the owner's image, bottom of the z-order first.
  std::vector<HWND> overlays_of(HWND owner, const std::vector<HWND>& order) {
    std::vector<HWND> out;
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (IsWindowVisible(*it) && composed_into_owner(*it) && GetWindow(*it, GW_OWNER) == owner) out.push_back(*it);
    return out;
  }

  Cursor x_cursor(ULONG_PTR id) {
    unsigned shape = cursor_shape(id);
    auto it = cursors_.find(shape);
    if (it != cursors_.end()) return it->second;
    return cursors_[shape] = XCreateFontCursor(dpy_, shape);
  }

  shown& create(HWND h, const RECT& r) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    XSetWindowAttributes a{};
    a.override_redirect = (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION;
    a.background_pixel = 0;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | StructureNotifyMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask |
                   PropertyChangeMask | KeymapStateMask;
    Window w = XCreateWindow(dpy_, root_, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                             static_cast<unsigned>(r.bottom - r.top), 0, 24, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XSetWMProtocols(dpy_, w, &delete_atom_, 1);
    identify(h, w, a.override_redirect);
    if (!a.override_redirect) {
      // The layer draws the frame itself: the manager adds no decorations.
      long hints[5] = {2, 0, 0, 0, 0};  // flags: decorations; decorations: none
      XChangeProperty(dpy_, w, motif_hints_, motif_hints_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints),
                      5);
    }
    shown& s = shown_[h];
    s.xid = w;
    s.rect = r;
    s.override_redirect = a.override_redirect;
    s.event_mask = a.event_mask;
    if (im_) add_input_context(s);
    xids_[w] = h;
    return s;
  }

  // What a desktop needs to know of every window: the program it belongs to (one class, so a task bar
  // groups its windows; the process and machine), and what kind of window it is.
  void identify(HWND h, Window w, bool override_redirect) {
    std::string name = program_invocation_short_name;
    std::string klass = "Pelorin-console";
    XClassHint hint{name.data(), klass.data()};
    XSetClassHint(dpy_, w, &hint);
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(dpy_, w, net_pid_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
      char* hosts[] = {host};
      XTextProperty machine{};
      if (XStringListToTextProperty(hosts, 1, &machine)) {
        XSetWMClientMachine(dpy_, w, &machine);
        XFree(machine.value);
      }
    }
    Atom type = XInternAtom(dpy_, window_type_of(h, override_redirect), False);
    XChangeProperty(dpy_, w, net_type_, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
  }

  static const char* window_type_of(HWND h, bool override_redirect) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    const std::wstring_view cls = name;
    const auto ex = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
    const bool owned = GetWindow(h, GW_OWNER) != nullptr;
    if (cls == L"#32768") return "_NET_WM_WINDOW_TYPE_POPUP_MENU";
    if (cls == L"LISTBOX" || cls == L"ComboLBox") return "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU";
    if (cls == L"tooltips_class32" || (override_redirect && owned && (ex & WS_EX_TOOLWINDOW)))
      return "_NET_WM_WINDOW_TYPE_TOOLTIP";
    if (override_redirect && !owned && (ex & WS_EX_TOPMOST)) return "_NET_WM_WINDOW_TYPE_NOTIFICATION";
    if (owned) return "_NET_WM_WINDOW_TYPE_DIALOG";
    return "_NET_WM_WINDOW_TYPE_NORMAL";
  }

  // An owned window stays above its owner under a manager, which otherwise raises the owner over a
  // question box it waits on when the owner is clicked.
  void update_transient(HWND h, shown& s) {
    if (s.override_redirect) return;
    HWND owner = GetWindow(h, GW_OWNER);
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    Window to = 0;
    RECT owner_rect = owner ? rect_of(owner) : RECT{};
    if (owner && owner != h && IsWindowVisible(owner) && !IsRectEmpty(&owner_rect)) {
      auto it = shown_.find(owner);
      // The owner comes later in a pass that goes from the top down: its X window is made now.
      to = it != shown_.end() ? it->second.xid : create(owner, owner_rect).xid;
    }
    if (to == s.transient_for) return;
    if (to)
      XSetTransientForHint(dpy_, s.xid, to);
    else
      XDeleteProperty(dpy_, s.xid, XA_WM_TRANSIENT_FOR);
    s.transient_for = to;
  }

  // A window its owner waits on (the owner is disabled while it shows) is modal: the manager then keeps
  // it above the owner and, when the owner is clicked, gives the focus to it rather than to the owner.
  void update_modal(HWND h, shown& s) {
    if (s.override_redirect) return;
    HWND owner = GetWindow(h, GW_OWNER);
    if (owner) owner = GetAncestor(owner, GA_ROOT);
    const bool modal = owner && owner != h && !IsWindowEnabled(owner) && IsWindowEnabled(h);
    if (modal == s.modal) return;
    s.modal = modal;
    if (!s.mapped || !window_manager_running()) {
      // Not on the screen yet (the manager reads the state when the window is mapped), or no manager to
      // ask: the property is the window's own to write.
      if (modal)
        XChangeProperty(dpy_, s.xid, net_state_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&net_state_modal_), 1);
      else
        XDeleteProperty(dpy_, s.xid, net_state_);
      return;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = s.xid;
    e.xclient.message_type = net_state_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = modal ? 1 : 0;  // add or remove
    e.xclient.data.l[1] = static_cast<long>(net_state_modal_);
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  }

  // Placed where the layer says, not where the manager would choose; a window whose limits fix its size
  // says so, so that the manager offers no maximising or sizing.
  void update_size_hints(HWND h, shown& s) {
    if (s.override_redirect) return;
    SIZE fixed{0, 0};
    fixed_track_size(h, &fixed);
    if (fixed.cx == s.fixed.cx && fixed.cy == s.fixed.cy) return;
    XSizeHints size{};
    size.flags = USPosition | PPosition;
    size.x = s.rect.left;
    size.y = s.rect.top;
    if (fixed.cx > 0 && fixed.cy > 0) {
      size.flags |= PMinSize | PMaxSize;
      size.min_width = size.max_width = fixed.cx;
      size.min_height = size.max_height = fixed.cy;
    }
    XSetWMNormalHints(dpy_, s.xid, &size);
    s.fixed = fixed;
  }

  void update_properties(HWND h, shown& s) {
    update_size_hints(h, s);
    update_transient(h, s);
    update_modal(h, s);
    wchar_t title[512];
    int n = GetWindowTextW(h, title, 512);
    std::wstring text(title, static_cast<size_t>(std::max(n, 0)));
    if (!s.titled || text != s.title) {
      std::string utf8 = pls::utf8_from_wide(text);
      XChangeProperty(dpy_, s.xid, net_wm_name_, utf8_string_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
      std::string latin = pls::cp1252_from_wide(text);
      XStoreName(dpy_, s.xid, latin.c_str());
      s.title = text;
      s.titled = true;
    }
    auto icon = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_BIG, 0));
    if (!icon) icon = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_SMALL, 0));
    if (icon != s.icon) {
      set_icon(s.xid, icon);
      s.icon = icon;
    }
    BYTE alpha = layered_alpha(h);
    if (alpha != s.opacity) {
      if (alpha == 255) {
        XDeleteProperty(dpy_, s.xid, net_opacity_);
      } else {
        unsigned long v = static_cast<unsigned long>(alpha) * 0x01010101UL;
        XChangeProperty(dpy_, s.xid, net_opacity_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&v), 1);
      }
      s.opacity = alpha;
    }
  }

  void set_icon(Window w, HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info) || !info.hbmColor) {
      XDeleteProperty(dpy_, w, net_wm_icon_);
      return;
    }
    auto bmp = bitmap_of(info.hbmColor);
    if (bmp) {
      std::vector<unsigned long> data{static_cast<unsigned long>(bmp->width), static_cast<unsigned long>(bmp->height)};
      for (int y = 0; y < bmp->height; ++y)
        for (int x = 0; x < bmp->width; ++x) data.push_back(bmp->at(x, y));
      XChangeProperty(dpy_, w, net_wm_icon_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
    }
    DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }

  // True when the window's pixels went to the server.
  bool push_surface(HWND h, shown& s, const std::vector<HWND>& overlays) {
    HBITMAP surface = surface_of(h);
    uint64_t gen = surface_generation(h);
    std::vector<uint64_t> overlay_key;
    for (HWND o : overlays) {
      RECT r = rect_of(o);
      surface_of(o);
      overlay_key.insert(overlay_key.end(), {reinterpret_cast<uint64_t>(o), surface_generation(o), layered_alpha(o),
                                             static_cast<uint64_t>(r.left), static_cast<uint64_t>(r.top),
                                             static_cast<uint64_t>(r.right), static_cast<uint64_t>(r.bottom)});
    }
    if (!surface || (s.generation == gen && gen != 0 && overlay_key == s.overlays)) return false;
    auto bmp = bitmap_of(surface);
    if (!bmp) return false;
    // After a push of the whole window, only what was drawn since goes again: a changed text or row is a
    // small part of the window's bytes. A window never pushed, moved, resized or mapped again, or one with
    // overlays composed in, goes whole.
    const RECT dirty = take_surface_dirty(h);
    RECT part{0, 0, bmp->width, bmp->height};
    const bool same_picture = s.generation != 0 && overlays.empty() && s.overlays.empty() &&
                              s.pushed.cx == bmp->width && s.pushed.cy == bmp->height;
    if (same_picture && !IntersectRect(&part, &part, &dirty)) {
      s.generation = gen;
      return false;
    }
    std::vector<uint32_t> mixed;
    uint32_t* pixels = bmp->px;
    if (!overlays.empty()) {
      mixed.assign(bmp->px, bmp->px + static_cast<size_t>(bmp->width) * bmp->height);
      RECT base = rect_of(h);
      for (HWND o : overlays) {
        auto top = bitmap_of(surface_of(o));
        if (!top) continue;
        RECT r = rect_of(o);
        BYTE alpha = layered_alpha(o);
        for (int y = 0; y < top->height; ++y) {
          int by = r.top + y - base.top;
          if (by < 0 || by >= bmp->height) continue;
          for (int x = 0; x < top->width; ++x) {
            int bx = r.left + x - base.left;
            if (bx < 0 || bx >= bmp->width) continue;
            uint32_t& to = mixed[static_cast<size_t>(by) * bmp->width + bx];
            to = blend_pixel(top->at(x, y), to, alpha);
          }
        }
      }
      pixels = mixed.data();
    }
    // The surface's bytes are B, G, R, X: the 24-bit TrueColor layout of a little-endian server.
    XImage* img =
        XCreateImage(dpy_, DefaultVisual(dpy_, screen_), 24, ZPixmap, 0, reinterpret_cast<char*>(pixels),
                     static_cast<unsigned>(bmp->width), static_cast<unsigned>(bmp->height), 32, bmp->width * 4);
    if (!img) return false;
    XPutImage(dpy_, s.xid, DefaultGC(dpy_, screen_), img, part.left, part.top, part.left, part.top,
              static_cast<unsigned>(part.right - part.left), static_cast<unsigned>(part.bottom - part.top));
    img->data = nullptr;  // the layer or `mixed` owns the pixels
    XDestroyImage(img);
    s.generation = gen ? gen : 1;
    s.overlays = overlay_key;
    s.pushed = SIZE{bmp->width, bmp->height};
    pushed_pixels_ += static_cast<unsigned long long>(part.right - part.left) * (part.bottom - part.top);
    return true;
  }

  void send_move_resize(Window w, POINT at, long direction) {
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

  // Gives the X keyboard to the layer's active window when the layer activated another one.
  void push_focus() {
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
  void follow_focus() {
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

  void key(const XEvent& e, HWND h) {
    XKeyEvent k = e.xkey;
    char buf[64];
    KeySym sym = 0;
    int n = 0;
    auto it = shown_.find(h);
    XIC ic = it == shown_.end() ? nullptr : it->second.ic;
    if (e.type == KeyPress && ic) {
      Status status = 0;
      n = Xutf8LookupString(ic, &k, buf, sizeof buf - 1, &sym, &status);
      if (status != XLookupChars && status != XLookupBoth) n = 0;
      if (status != XLookupKeySym && status != XLookupBoth) sym = 0;
    } else {
      n = XLookupString(&k, buf, sizeof buf - 1, &sym, nullptr);
      if (n == 1 && static_cast<unsigned char>(buf[0]) >= 0x80) n = 0;  // Latin-1, not UTF-8
    }
    if (n <= 0 && e.type == KeyPress) n = utf8_of_keysym(sym, buf);
    input_modifiers_held(modifiers_of(k.state));
    // Typed into a window the layer does not show: nobody sees what the keys would do. A release still
    // counts, so that no key stays down for the layer.
    if (e.type == KeyPress && h && !IsWindowVisible(h)) return;
    int vk = vk_of(sym);
    if (vk) {
      input_key(vk, e.type == KeyPress);
      return;
    }
    if (e.type != KeyPress || n <= 0) return;
    for (wchar_t c : pls::wide_from_utf8(std::string_view(buf, static_cast<size_t>(n))))
      if (c >= 0x20 && c != 0x7F) input_char(c);
  }

  // The keys down on the X keyboard as a key or button event's state has them. Alt is the modifier the
  // keyboard's map puts it on, the first one by custom.
  held_modifiers modifiers_of(unsigned state) {
    if (!alt_mask_) alt_mask_ = read_alt_mask();
    return held_modifiers{(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & alt_mask_) != 0};
  }

  unsigned read_alt_mask() {
    unsigned mask = Mod1Mask;
    XModifierKeymap* map = XGetModifierMapping(dpy_);
    if (!map) return mask;
    const KeyCode alt[] = {XKeysymToKeycode(dpy_, XK_Alt_L), XKeysymToKeycode(dpy_, XK_Alt_R)};
    for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod)
      for (int i = 0; i < map->max_keypermod; ++i) {
        const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
        if (code && (code == alt[0] || code == alt[1])) {
          XFreeModifiermap(map);
          return 1u << mod;
        }
      }
    XFreeModifiermap(map);
    return mask;
  }

  // The X keyboard's keys as they are when a window of ours gets the keyboard or the pointer: what was let
  // go while another program or the window manager had the keyboard is up again for the layer.
  void keymap(const XKeymapEvent& k) {
    std::vector<int> held;
    for (int code = 8; code < 256; ++code) {
      if (!(k.key_vector[code / 8] & (1 << (code % 8)))) continue;
      if (int vk = vk_of(XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(code), 0, 0))) held.push_back(vk);
    }
    input_keys_held(held);
  }

  // --- the CLIPBOARD and PRIMARY selections, held by an unmapped window of our own ---

  void open_selections() {
    auto atom = [&](const char* name) { return XInternAtom(dpy_, name, False); };
    clipboard_atom_ = atom("CLIPBOARD");
    targets_atom_ = atom("TARGETS");
    text_atom_ = atom("TEXT");
    paste_property_ = atom("PLS_PASTE");
    incr_atom_ = atom("INCR");
    selection_window_ = XCreateSimpleWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(dpy_, selection_window_, PropertyChangeMask);
    clipboard_hooks hooks;
    hooks.offer = [](selection_kind k, const std::wstring& t) { self_->offer(k, t); };
    hooks.fetch = [](selection_kind k) { return self_->fetch(k); };
    set_clipboard_hooks(hooks);
  }

  Atom selection_atom(selection_kind k) const { return k == selection_kind::clipboard ? clipboard_atom_ : XA_PRIMARY; }
  std::wstring& owned(selection_kind k) { return k == selection_kind::clipboard ? owned_clipboard_ : owned_primary_; }

  void offer(selection_kind k, const std::wstring& text) {
    owned(k) = text;
    XSetSelectionOwner(dpy_, selection_atom(k), selection_window_, CurrentTime);
    XFlush(dpy_);
  }

  std::optional<std::wstring> fetch(selection_kind k) {
    Atom selection = selection_atom(k);
    Window owner = XGetSelectionOwner(dpy_, selection);
    if (owner == selection_window_) return owned(k);
    if (owner == x_none) return std::wstring();
    // UTF-8 first; older programs answer TEXT or Latin-1 STRING only.
    for (Atom target : {utf8_string_, text_atom_, static_cast<Atom>(XA_STRING)})
      if (std::optional<std::wstring> t = convert(selection, target)) return t;
    return std::wstring();
  }

  // Asks the owner for the selection as `target` and waits a short while for its answer; nothing when it
  // refused, answered in another form or not at all.
  std::optional<std::wstring> convert(Atom selection, Atom target) {
    XDeleteProperty(dpy_, selection_window_, paste_property_);
    XConvertSelection(dpy_, selection, target, paste_property_, selection_window_, CurrentTime);
    XFlush(dpy_);
    XEvent e;
    bool answered = false;
    for (int waited = 0; waited < paste_wait_ms && !answered; waited += paste_poll_ms) {
      if (XCheckTypedWindowEvent(dpy_, selection_window_, SelectionNotify, &e)) {
        answered = true;
        break;
      }
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, paste_poll_ms);
    }
    if (!answered || e.xselection.property == x_none) return std::nullopt;
    // Events of the property from before the answer (our own clearing, the owner's writing) are done with.
    while (XCheckTypedWindowEvent(dpy_, selection_window_, PropertyNotify, &e)) {
    }
    std::string bytes;
    Atom type = x_none;
    if (!take_paste_property(bytes, type)) return std::nullopt;
    if (type == incr_atom_) {
      // A large answer comes in pieces: each new value of the property is the next piece, deleting it
      // asks for the one after, and an empty piece ends it.
      bytes.clear();
      type = x_none;
      for (;;) {
        if (!wait_for_piece()) return std::nullopt;
        std::string piece;
        Atom piece_type = x_none;
        if (!take_paste_property(piece, piece_type)) return std::nullopt;
        if (piece.empty()) break;
        type = piece_type;
        // Past the bound the rest is still taken from the owner, so it finishes, but dropped.
        if (bytes.size() < static_cast<size_t>(paste_max_bytes))
          bytes.append(piece, 0, std::min(piece.size(), static_cast<size_t>(paste_max_bytes) - bytes.size()));
      }
    }
    if (type == utf8_string_) return pls::wide_from_utf8(bytes);
    if (type == XA_STRING) return std::wstring(bytes.begin(), bytes.end());  // Latin-1: the first 256 code points
    return std::nullopt;
  }

  // Reads and deletes the paste property: its bytes (8-bit data only, up to the bound) and its type.
  bool take_paste_property(std::string& bytes, Atom& type) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    type = x_none;
    if (XGetWindowProperty(dpy_, selection_window_, paste_property_, 0, paste_max_bytes / 4, True, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success)
      return false;
    bytes.clear();
    if (data && format == 8) bytes.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    XFlush(dpy_);
    return true;
  }

  // Waits for the owner's next piece of a transfer in pieces; false when it stopped sending.
  bool wait_for_piece() {
    XEvent e;
    for (int waited = 0; waited < paste_wait_ms; waited += paste_poll_ms) {
      while (XCheckTypedWindowEvent(dpy_, selection_window_, PropertyNotify, &e))
        if (e.xproperty.atom == paste_property_ && e.xproperty.state == PropertyNewValue) return true;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, paste_poll_ms);
    }
    return false;
  }

  // Another program asks for a selection we hold: in UTF-8, as TEXT (UTF-8 too) or as Latin-1 STRING.
  void answer_selection(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = r.display;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = x_none;
    Atom property = r.property == x_none ? r.target : r.property;  // obsolete clients name no property
    bool ours = r.owner == selection_window_ && (r.selection == clipboard_atom_ || r.selection == XA_PRIMARY);
    if (ours) {
      const std::wstring& text =
          owned(r.selection == clipboard_atom_ ? selection_kind::clipboard : selection_kind::primary);
      if (r.target == targets_atom_) {
        Atom list[] = {targets_atom_, utf8_string_, text_atom_, XA_STRING};
        XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 4);
        reply.property = property;
      } else if (r.target == utf8_string_ || r.target == text_atom_) {
        std::string utf8 = pls::utf8_from_wide(text);
        XChangeProperty(dpy_, r.requestor, property, utf8_string_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        reply.property = property;
      } else if (r.target == XA_STRING) {
        std::string latin1;
        for (wchar_t c : text) latin1.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        XChangeProperty(dpy_, r.requestor, property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
        reply.property = property;
      }
    }
    XSendEvent(dpy_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy_);
  }

  void handle(const XEvent& e) {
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

  // What the desktop shows of one window, read from the X server whoever changed it: the manager (show
  // desktop, its task bar, a workspace switch) or another program (an iconify asked for by a pager).
  struct desktop_view {
    long state = WithdrawnState;  // WM_STATE
    bool minimised = false;
    bool viewable = false;  // the map state
  };

  desktop_view read_view(Window w) {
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

  // True unless the manager puts the window on a workspace other than the one shown.
  bool on_current_workspace(Window w) {
    constexpr uint32_t every_workspace = 0xFFFFFFFF;
    std::vector<long> at = window_longs(w, net_wm_desktop_, XA_CARDINAL, 1);
    std::vector<long> current = window_longs(root_, net_current_desktop_, XA_CARDINAL, 1);
    // Compared as the 32 bits the property holds, however Xlib widened them.
    if (at.empty() || current.empty() || static_cast<uint32_t>(at[0]) == every_workspace) return true;
    return static_cast<uint32_t>(at[0]) == static_cast<uint32_t>(current[0]);
  }

  // The root's child that holds a window: the manager's frame around it, or the window itself.
  Window frame_of(Window w) {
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
  bool covered_by_another_program(Window frame) {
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

  static RECT outer_rect(const XWindowAttributes& a) {
    return RECT{a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
  }

  // The program's window inside a manager's frame (the one carrying WM_STATE), searched `depth` levels down;
  // 0 when the frame holds none (the manager's own windows).
  Window client_in(Window w, int depth) {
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
  bool kept_above_others(Window client) {
    return holds_atom(window_longs(client, net_type_, XA_ATOM, 16), net_type_dock_) ||
           holds_atom(window_longs(client, net_state_, XA_ATOM, 64), net_state_above_);
  }

  // Up to `count` 32-bit items of a window property of the type; empty when unset.
  std::vector<long> window_longs(Window w, Atom property, Atom type, long count) {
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

  // The desktop changed what it shows of a window (its WM_STATE, its _NET_WM_STATE, its map state): the
  // layer follows, so that what the program asks (IsIconic, IsWindowVisible) is what the screen shows. A
  // window the desktop minimised is minimised in the layer, so the tray's toggle brings it back instead of
  // hiding it; one the desktop restores is restored, so its next click is not taken for the restore. `map`
  // is the map event that brought the window on the screen, if one did.
  void follow_desktop(HWND h, const XMapEvent* map = nullptr) {
    auto it = shown_.find(h);
    if (it == shown_.end() || it->second.override_redirect) return;
    shown& s = it->second;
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
      s.iconic = true;
      if (!IsIconic(h)) SendMessageW(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (!v.minimised && v.viewable && s.iconic) {
      s.iconic = false;
      if (IsIconic(h)) SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    }
  }

  // A window the layer took off the screen is on it again. Restored by the manager from its iconic state (a
  // task bar entry clicked as the window was being hidden): shown in the layer too, and painted. Mapped by
  // anyone else, or by the manager answering a map the layer asked for before it hid the window: taken off
  // again, so that no window shows what the layer does not paint and takes keys nobody sees.
  void follow_desktop_hidden(HWND h, shown& s, const desktop_view& v, const XMapEvent* map) {
    // The state may read normal before the map that restores the window comes; withdrawn, the manager let go.
    if (v.state != NormalState) s.iconic_in_desktop = v.state == IconicState;
    if (!v.viewable || s.composed_away) return;
    if (map && map->serial < s.withdrawn_at) return;  // mapped before the withdrawal, which the manager answers next
    if (s.iconic_in_desktop) {
      s.iconic_in_desktop = false;
      s.mapped = true;
      s.generation = 0;
      SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
      return;
    }
    withdraw(s);
  }

  // Takes a window off the screen. A managed one is withdrawn, which tells the manager it is gone: unmapped
  // only, a window the manager holds iconic stays on its task bar, whose click would map it again behind the
  // layer's back.
  void withdraw(shown& s) {
    s.withdrawn_at = NextRequest(dpy_);
    if (s.override_redirect)
      XUnmapWindow(dpy_, s.xid);
    else
      XWithdrawWindow(dpy_, s.xid, screen_);
    s.mapped = false;
    s.iconic = false;
    s.awaiting = shown::asked::nothing;
  }

  // A window manager moved or sized one of the windows: the layer's geometry follows.
  void configured(const XConfigureEvent& c, HWND h) {
    if (c.window == root_) {
      read_screen();
      return;
    }
    auto it = h ? shown_.find(h) : shown_.end();
    if (it == shown_.end() || it->second.override_redirect || !window_manager_running()) return;
    int x = c.x, y = c.y;
    Window child;
    if (!c.send_event) XTranslateCoordinates(dpy_, c.window, root_, 0, 0, &x, &y, &child);
    RECT r{x, y, x + c.width, y + c.height};
    if (EqualRect(&r, &it->second.rect)) return;
    it->second.rect = r;
    SetWindowPos(h, nullptr, r.left, r.top, c.width, c.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  Display* dpy_;
  int wake_fd_;
  Window root_ = 0;
  int screen_ = 0;
  Atom delete_atom_ = x_none, protocols_atom_ = x_none, motif_hints_ = x_none, net_wm_name_ = x_none,
       utf8_string_ = x_none, net_wm_icon_ = x_none, net_moveresize_ = x_none, net_supported_ = x_none,
       net_workarea_ = x_none, net_active_ = x_none, net_opacity_ = x_none, net_check_ = x_none, compositor_ = x_none,
       net_pid_ = x_none, net_type_ = x_none, wm_state_ = x_none, net_state_ = x_none, net_state_modal_ = x_none,
       net_state_hidden_ = x_none, net_showing_desktop_ = x_none, net_wm_desktop_ = x_none,
       net_current_desktop_ = x_none, net_type_dock_ = x_none, net_state_above_ = x_none;
  XIM im_ = nullptr;
  bool im_tried_ = false;
  HWND focused_ = nullptr;
  unsigned alt_mask_ = 0;     // the state bit of Alt, read when first needed (0: not yet)
  bool button_held_ = false;  // the first button is down, as the last of its events read said
  std::map<HWND, shown> shown_;
  std::map<Window, HWND> xids_;
  std::map<unsigned, Cursor> cursors_;
  std::vector<Window> stacked_;
  std::unique_ptr<tray> tray_;
  static constexpr int paste_wait_ms = 1000;  // an owner that does not answer in time pastes nothing
  static constexpr int paste_poll_ms = 10;
  static constexpr long paste_max_bytes = 4 << 20;
  Window selection_window_ = 0;
  Atom clipboard_atom_ = x_none, targets_atom_ = x_none, text_atom_ = x_none, paste_property_ = x_none;
  Atom incr_atom_ = x_none;
  std::wstring owned_clipboard_, owned_primary_;
};

std::unique_ptr<presenter>& current() {
  static std::unique_ptr<presenter> p;
  return p;
}

}  // namespace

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
