/*
 * Mirrors the GUI layer's top-level windows as X11 windows and feeds X input back to the layer.
 * start opens the display and registers one presenter as the event source; its idle step pushes
 * window changes and then reads events, and wait sleeps until X or wake has something. Two maps
 * link HWND and X id in both directions and must change together. A generation number per window
 * tells whether its pixels have to be sent again.
 */
#include "console/platform/x11/x11_presenter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "console/platform/draw/gdi_store.h"
#include "console/platform/draw/window_dc.h"
#include "console/platform/window/gui_layer.h"

// Xlib's macros clash with names used below.
#undef None
// Takes the place of Xlib's None, whose macro was removed just above.
constexpr unsigned long x_none = 0L;

namespace pls::gui::x11 {
namespace {

// What the X server was last told about a window; comparing it with the present state shows what
// to send. Generation 0 means the pixels must be sent again.
struct shown {
  Window xid = 0;
  uint64_t generation = 0;
  RECT rect{};
  bool mapped = false;
  bool override_redirect = false;
};

// Letters of both cases give the same code: XK_b is 'A' + 1, thus 'B', as is XK_B. The result 0
// marks a key without a code here, which handle may pass on as a character.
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

class presenter final : public event_source {
 public:
  // The eventfd is nonblocking so that the drain loop in wait ends with a failed read instead of
  // hanging.
  presenter(Display* d) : dpy_(d), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    delete_atom_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
  }
  ~presenter() override {
    // The windows need an open connection to be destroyed, so this precedes XCloseDisplay.
    for (auto& [h, s] : shown_) XDestroyWindow(dpy_, s.xid);
    XCloseDisplay(dpy_);
    close(wake_fd_);
  }

  void idle() override {
    push_windows();
    read_events();
  }

  void wait(int timeout_ms) override {
    XFlush(dpy_);
    // Events that Xlib has already read into its own queue no longer show on the socket, so poll
    // could sleep although there is work.
    if (XPending(dpy_)) return;
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    poll(fds, 2, timeout_ms);
    uint64_t drained;
    // The first read takes the whole count and resets it, the next one fails. A count left behind
    // would make the next poll return at once.
    while (read(wake_fd_, &drained, sizeof drained) > 0) {
    }
  }

  void wake() override {
    // Adds to the eventfd's counter, so several wakes before one wait merge into a single return.
    // No Xlib call is made here.
    uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
  }

  void push_windows() {
    std::vector<HWND> order;  // top of the z-order first
    EnumWindows(
        [](HWND h, LPARAM p) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&order));
    // Drops windows that no longer exist, from both maps, before the remaining ones are compared.
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (IsWindow(it->first)) {
        ++it;
        continue;
      }
      xids_.erase(it->second.xid);
      XDestroyWindow(dpy_, it->second.xid);
      it = shown_.erase(it);
    }
    std::vector<Window> stack;
    for (HWND h : order) {
      bool visible = IsWindowVisible(h);
      auto found = shown_.find(h);
      if (!visible) {
        if (found != shown_.end() && found->second.mapped) {
          XUnmapWindow(dpy_, found->second.xid);
          found->second.mapped = false;
        }
        continue;
      }
      RECT r;
      GetWindowRect(h, &r);
      // X refuses a window of zero width or height, so an empty one is passed over.
      if (r.right <= r.left || r.bottom <= r.top) continue;
      shown& s = found != shown_.end() ? found->second : create(h, r);
      if (!EqualRect(&s.rect, &r)) {
        XMoveResizeWindow(dpy_, s.xid, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                          static_cast<unsigned>(r.bottom - r.top));
        s.rect = r;
        // A resize can discard the contents, so the surface is sent again even if its own
        // generation has not changed.
        s.generation = 0;
      }
      if (!s.mapped) {
        XMapWindow(dpy_, s.xid);
        s.mapped = true;
        // The server need not keep the picture of an unmapped window, so mapping calls for fresh
        // pixels.
        s.generation = 0;
      }
      push_surface(h, s);
      stack.push_back(s.xid);
    }
    // Expects the topmost window first, the order in which the ids were gathered.
    if (!stack.empty()) XRestackWindows(dpy_, stack.data(), static_cast<int>(stack.size()));
    XSync(dpy_, False);  // the server has drawn everything before anyone looks
  }

  void read_events() {
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      handle(e);
    }
  }

 private:
  shown& create(HWND h, const RECT& r) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
    XSetWindowAttributes a{};
    // WS_CAPTION is made of two bits, so the whole mask is compared: a popup with just WS_BORDER
    // bypasses the window manager, and one with a full caption is managed like a normal window.
    a.override_redirect = (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION;
    a.background_pixel = 0;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | StructureNotifyMask;
    Window w = XCreateWindow(dpy_, DefaultRootWindow(dpy_), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                             static_cast<unsigned>(r.bottom - r.top), 0, 24, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    // Asks the window manager to send a message for the close button; without this it may cut the
    // connection instead.
    XSetWMProtocols(dpy_, w, &delete_atom_, 1);
    wchar_t title[256];
    int n = GetWindowTextW(h, title, 256);
    std::string utf8;
    // Keeps ASCII characters and turns each other wide character into '?'.
    for (int i = 0; i < n; ++i) utf8 += title[i] < 0x80 ? static_cast<char>(title[i]) : '?';
    XStoreName(dpy_, w, utf8.c_str());
    // References into a std::map survive later insertions, so the caller can keep using this one.
    // mapped is still false, which makes push_windows map the window next.
    shown& s = shown_[h];
    s.xid = w;
    s.rect = r;
    s.override_redirect = a.override_redirect;
    xids_[w] = h;
    return s;
  }

  void push_surface(HWND h, shown& s) {
    HBITMAP surface = surface_of(h);
    uint64_t gen = surface_generation(h);
    // Equal generations mean the server has these pixels. A generation of 0 never counts as equal,
    // so such a surface is sent on every pass.
    if (!surface || (s.generation == gen && gen != 0)) return;
    auto bmp = bitmap_of(surface);
    if (!bmp) return;
    // The surface's bytes are B, G, R, X: the 24-bit TrueColor layout of a little-endian server.
    XImage* img =
        XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), 24, ZPixmap, 0, reinterpret_cast<char*>(bmp->px),
                     static_cast<unsigned>(bmp->width), static_cast<unsigned>(bmp->height), 32, bmp->width * 4);
    if (!img) return;
    XPutImage(dpy_, s.xid, DefaultGC(dpy_, DefaultScreen(dpy_)), img, 0, 0, 0, 0, static_cast<unsigned>(bmp->width),
              static_cast<unsigned>(bmp->height));
    img->data = nullptr;  // the layer owns the pixels
    XDestroyImage(img);
    // Stores a nonzero value, since 0 is kept for "send again".
    s.generation = gen ? gen : 1;
  }

  void handle(const XEvent& e) {
    auto found = xids_.find(e.xany.window);
    // May be null for a window no longer in the map. Mouse and key input goes on regardless,
    // because the layer finds its own target.
    HWND h = found == xids_.end() ? nullptr : found->second;
    switch (e.type) {
      case Expose:
        // Just marks the window; the pixels go out with the next push_windows.
        if (h && shown_.count(h)) shown_[h].generation = 0;
        break;
      // Root coordinates serve as screen coordinates because the X windows are created at the
      // layer's own screen positions.
      case MotionNotify: input_mouse_move(POINT{e.xmotion.x_root, e.xmotion.y_root}); break;
      case ButtonPress:
      case ButtonRelease: {
        POINT p{e.xbutton.x_root, e.xbutton.y_root};
        bool down = e.type == ButtonPress;
        switch (e.xbutton.button) {
          case Button1: input_mouse_button(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, p); break;
          case Button2: input_mouse_button(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, p); break;
          case Button3: input_mouse_button(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, p); break;
          // X reports a wheel notch as a press and release of button 4 or 5. Counting the press
          // alone gives one WHEEL_DELTA per notch.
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
      case KeyRelease: {
        // XLookupString takes a pointer to a non-const event, hence the copy.
        XKeyEvent k = e.xkey;
        char buf[8];
        KeySym sym = 0;
        int n = XLookupString(&k, buf, sizeof buf, &sym, nullptr);
        int vk = vk_of(sym);
        // Keys with a code are reported on press and release. Others, such as a full stop, become
        // one character on the press, and values below 0x20 are left out as control characters.
        if (vk)
          input_key(vk, e.type == KeyPress);
        else if (e.type == KeyPress && n == 1 && static_cast<unsigned char>(buf[0]) >= 0x20)
          input_char(static_cast<wchar_t>(static_cast<unsigned char>(buf[0])));
        break;
      }
      case ClientMessage:
        // Posts WM_CLOSE rather than destroying the X window, so the window procedure decides; if
        // the window goes, push_windows removes its X counterpart.
        if (h && static_cast<Atom>(e.xclient.data.l[0]) == delete_atom_) PostMessageW(h, WM_CLOSE, 0, 0);
        break;
    }
  }

  Display* dpy_;
  int wake_fd_;
  Atom delete_atom_ = x_none;
  std::map<HWND, shown> shown_;
  std::map<Window, HWND> xids_;
};

std::unique_ptr<presenter>& current() {
  static std::unique_ptr<presenter> p;
  return p;
}

}  // namespace

// A second call returns true and ignores its argument, as the running presenter stays. An empty
// name is passed as null, for which Xlib uses the DISPLAY variable.
bool start(const std::string& display) {
  if (current()) return true;
  Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!d) return false;
  current() = std::make_unique<presenter>(d);
  set_event_source(current().get());
  return true;
}

// False covers both an environment that does not ask for "x11" and a display that could not be
// opened.
bool start_from_environment() {
  const char* v = std::getenv(backend_variable);
  return v && std::string(v) == "x11" && start();
}

void stop() {
  if (!current()) return;
  // The layer must let go of the raw pointer before the presenter it points to is destroyed.
  set_event_source(nullptr);
  current().reset();
}

// Runs one push and read pass at once, without waiting for the message loop; does nothing when no
// presenter is running.
void sync() {
  if (current()) current()->idle();
}

}  // namespace pls::gui::x11
