// What each X window tells the window manager: the program and kind of window, its owner and modality, its size limits,
// title, icon and opacity.
#include "console/gui/x11/x11_presenter_class.h"

#include <X11/Xutil.h>
#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/window_dc.h"

namespace pls::gui::x11 {

shown& presenter::create(HWND h, const RECT& r) {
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
void presenter::identify(HWND h, Window w, bool override_redirect) {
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

const char* presenter::window_type_of(HWND h, bool override_redirect) {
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
void presenter::update_transient(HWND h, shown& s) {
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
// it above the owner and, when the owner is clicked, gives the focus to it rather than to the owner. A
// window kept above its owner has no task bar entry of its own, as the system gives an owned window none:
// the entry's click would iconify the box alone, leaving the window it was asked over shown but deaf.
void presenter::update_states(HWND h, shown& s) {
  if (s.override_redirect) return;
  HWND owner = GetWindow(h, GW_OWNER);
  if (owner) owner = GetAncestor(owner, GA_ROOT);
  const bool modal = owner && owner != h && !IsWindowEnabled(owner) && IsWindowEnabled(h);
  const bool skip_taskbar =
      s.transient_for != 0 && !(static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)) & WS_EX_APPWINDOW);
  if (s.states_told && modal == s.modal && skip_taskbar == s.skip_taskbar) return;
  s.states_told = true;
  if (!s.mapped || !window_manager_running()) {
    // Not on the screen yet (the manager reads the state when the window is mapped), or no manager to
    // ask: the property is the window's own to write.
    s.modal = modal;
    s.skip_taskbar = skip_taskbar;
    std::vector<Atom> states;
    if (modal) states.push_back(net_state_modal_);
    if (skip_taskbar) states.push_back(net_state_skip_taskbar_);
    if (states.empty())
      XDeleteProperty(dpy_, s.xid, net_state_);
    else
      XChangeProperty(dpy_, s.xid, net_state_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
    return;
  }
  const auto ask = [&](bool on, Atom state) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = s.xid;
    e.xclient.message_type = net_state_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = on ? 1 : 0;  // add or remove
    e.xclient.data.l[1] = static_cast<long>(state);
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  };
  if (modal != s.modal) ask(modal, net_state_modal_);
  if (skip_taskbar != s.skip_taskbar) ask(skip_taskbar, net_state_skip_taskbar_);
  s.modal = modal;
  s.skip_taskbar = skip_taskbar;
}

// Placed where the layer says, not where the manager would choose; a window whose limits fix its size
// says so, so that the manager offers no maximising or sizing.
void presenter::update_size_hints(HWND h, shown& s) {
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

// The layer draws the frame itself: the manager adds no decorations. What the manager offers of its own
// (its window menu, a task bar's menu, a double click or key of its own) is what the window's style and
// limits allow: no maximising without the maximise box, and neither maximising nor sizing at a fixed size,
// which the layer would refuse anyway, leaving the manager's offer doing nothing.
void presenter::update_functions(HWND h, shown& s) {
  if (s.override_redirect) return;
  enum : long {
    functions_given = 1,
    decorations_given = 2,
    function_resize = 2,
    function_move = 4,
    function_minimize = 8,
    function_maximize = 16,
    function_close = 32
  };
  const auto style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  const bool fixed = s.fixed.cx > 0 && s.fixed.cy > 0;  // as the size hints just told it
  long functions = function_move | function_minimize | function_close;
  if ((style & WS_THICKFRAME) && !fixed) functions |= function_resize;
  if ((style & WS_MAXIMIZEBOX) && !fixed) functions |= function_maximize;
  if (functions == s.functions) return;
  long hints[5] = {functions_given | decorations_given, functions, 0, 0, 0};  // decorations: none
  XChangeProperty(dpy_, s.xid, motif_hints_, motif_hints_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints),
                  5);
  s.functions = functions;
}

void presenter::update_properties(HWND h, shown& s) {
  update_size_hints(h, s);
  update_functions(h, s);
  update_transient(h, s);
  update_states(h, s);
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
      XChangeProperty(dpy_, s.xid, net_opacity_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&v),
                      1);
    }
    s.opacity = alpha;
  }
}

void presenter::set_icon(Window w, HICON icon) {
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

}  // namespace pls::gui::x11
