/*
 * Shows notification icons in the X11 system tray by giving each icon a small window of its own,
 * which the owner of the tray selection is asked to embed. Icon records live in a map keyed by
 * window and id, and adding, changing, removing and event handling all work on it. Exposure,
 * resizing and changes only mark a record dirty; the poll step then paints it. Clicks travel the
 * other way, from X button events to the icon's window as Windows mouse messages. When the tray
 * ends, all the records are dropped and the layer is told.
 */
#include "console/gui/x11/x11_tray.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/win_draw.h"
#include "console/gui/window/gui_layer.h"

#undef None

namespace pls::gui::x11 {
namespace {

constexpr long dock_request = 0;  // SYSTEM_TRAY_REQUEST_DOCK
constexpr unsigned icon_size = 22;

}  // namespace

tray::tray(Display* dpy) : dpy_(dpy), root_(DefaultRootWindow(dpy)) {
  selection_ = XInternAtom(dpy_, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(dpy_))).c_str(), False);
  opcode_ = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_OPCODE", False);
  manager_ = XInternAtom(dpy_, "MANAGER", False);
  xembed_info_ = XInternAtom(dpy_, "_XEMBED_INFO", False);
  net_wm_name_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
  utf8_string_ = XInternAtom(dpy_, "UTF8_STRING", False);
  // Registered last, once the atoms that adding and docking use are set.
  set_notify_area(this);
}

tray::~tray() {
  set_notify_area(nullptr);
  for (auto& [key, d] : icons_) XDestroyWindow(dpy_, d.xid);
}

// Asks the server each time, so a tray started or replaced later is found; 0 means that no tray
// runs.
Window tray::manager() const { return XGetSelectionOwner(dpy_, selection_); }

bool tray::add(const notify_icon& icon) {
  Window to = manager();
  if (!to) return false;
  if (to != docked_to_) {
    // Without this mask the manager's DestroyNotify, by which handle() learns that the tray ended,
    // would not arrive.
    XSelectInput(dpy_, to, StructureNotifyMask);
    docked_to_ = to;
  }
  XSetWindowAttributes a{};
  // The tray's own background shows through where the icon is transparent.
  a.background_pixmap = ParentRelative;
  // StructureNotifyMask brings the reparent, resize and destroy events of the icon's own window.
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
  Window xid = XCreateWindow(dpy_, root_, 0, 0, icon_size, icon_size, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWBackPixmap | CWEventMask, &a);
  // The size the icon asks for: a tray of the common kind sizes its icons by their hints, and docks one
  // without any one pixel wide.
  XSizeHints size{};
  size.flags = PSize | PMinSize | PBaseSize;
  size.width = size.min_width = size.base_width = static_cast<int>(icon_size);
  size.height = size.min_height = size.base_height = static_cast<int>(icon_size);
  XSetWMNormalHints(dpy_, xid, &size);
  // Xlib takes 32-bit property items as an array of long, even where long has 64 bits.
  long info[2] = {0, 1};  // XEmbed version 0, mapped
  XChangeProperty(dpy_, xid, xembed_info_, xembed_info_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(info),
                  2);
  docked& d = icons_[{icon.hwnd, icon.id}];
  d.xid = xid;
  d.icon = icon;
  d.size = static_cast<int>(icon_size);
  // The name is set before docking, so the tray can read it as soon as it gets the window.
  set_tip(d);
  dock(xid, to);
  return true;
}

bool tray::modify(const notify_icon& icon) {
  auto it = icons_.find({icon.hwnd, icon.id});
  if (it == icons_.end()) return false;
  it->second.icon = icon;
  it->second.dirty = true;
  set_tip(it->second);
  return true;
}

void tray::remove(HWND hwnd, UINT id) {
  auto it = icons_.find({hwnd, id});
  if (it == icons_.end()) return;
  XDestroyWindow(dpy_, it->second.xid);
  icons_.erase(it);
  XFlush(dpy_);
}

void tray::dock(Window xid, Window to) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = to;
  e.xclient.message_type = opcode_;
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = dock_request;
  e.xclient.data.l[2] = static_cast<long>(xid);
  XSendEvent(dpy_, to, False, NoEventMask, &e);
  XFlush(dpy_);
}

void tray::set_tip(docked& d) {
  std::string utf8 = utf8_from_wide(d.icon.tip);
  XChangeProperty(dpy_, d.xid, net_wm_name_, utf8_string_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  XStoreName(dpy_, d.xid, cp1252_from_wide(d.icon.tip).c_str());
}

void tray::draw(docked& d) {
  d.dirty = false;
  // What the tray shows behind the icon, read back after clearing to the parent's background; the
  // icon is blended over it by its alpha.
  XClearWindow(dpy_, d.xid);
  XImage* back =
      XGetImage(dpy_, d.xid, 0, 0, static_cast<unsigned>(d.size), static_cast<unsigned>(d.size), AllPlanes, ZPixmap);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // COLORREF keeps red in the low byte while the pixels are 0xRRGGBB: red 0x12, green 0x34, blue
  // 0x56 gives 0x123456.
  const uint32_t fallback = (uint32_t{GetRValue(face)} << 16) | (uint32_t{GetGValue(face)} << 8) | GetBValue(face);
  HBITMAP canvas = CreateBitmap(d.size, d.size, 1, 32, nullptr);
  auto bmp = bitmap_of(canvas);
  if (bmp)
    for (int y = 0; y < d.size; ++y)
      for (int x = 0; x < d.size; ++x)
        bmp->at(x, y) = back ? static_cast<uint32_t>(XGetPixel(back, x, y)) & 0xFFFFFF : fallback;
  if (back) XDestroyImage(back);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, canvas);
  if (d.icon.icon) {
    int side = GetSystemMetrics(SM_CXSMICON);
    // Centres the icon: a side of 16 in a window of 22 starts at (22 - 16) / 2 = 3.
    DrawIconEx(dc, (d.size - side) / 2, (d.size - side) / 2, d.icon.icon, side, side, 0, nullptr, DI_NORMAL);
  }
  // The bitmap must leave the DC before it can be deleted; its pixels are still read for the
  // upload below.
  SelectObject(dc, old);
  DeleteDC(dc);
  if (bmp) {
    XImage* img =
        XCreateImage(dpy_, DefaultVisual(dpy_, DefaultScreen(dpy_)), 24, ZPixmap, 0, reinterpret_cast<char*>(bmp->px),
                     static_cast<unsigned>(bmp->width), static_cast<unsigned>(bmp->height), 32, bmp->width * 4);
    if (img) {
      XPutImage(dpy_, d.xid, DefaultGC(dpy_, DefaultScreen(dpy_)), img, 0, 0, 0, 0, static_cast<unsigned>(bmp->width),
                static_cast<unsigned>(bmp->height));
      // XDestroyImage would otherwise free the pixels, which belong to the canvas bitmap.
      img->data = nullptr;
      XDestroyImage(img);
    }
  }
  DeleteObject(canvas);
}

// Tells a double click from a single one by time and distance. With a limit of 500 ms, presses on
// one spot at 1000, 1200 and 1300 give down, double click, down.
UINT tray::left_press(docked& d, const XButtonEvent& b) {
  POINT at{b.x_root, b.y_root};
  bool close_by = std::abs(at.x - d.last_press_at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                  std::abs(at.y - d.last_press_at.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  bool soon = d.last_press && b.time - d.last_press <= GetDoubleClickTime();
  if (soon && close_by) {
    d.last_press = 0;  // a third press starts again
    return WM_LBUTTONDBLCLK;
  }
  // Zero stands for no earlier press, so a press with time 0 is stored as 1.
  d.last_press = b.time ? b.time : 1;
  d.last_press_at = at;
  return WM_LBUTTONDOWN;
}

void tray::poll() {
  for (auto& [key, d] : icons_)
    if (d.dirty) draw(d);
}

void tray::gone() {
  for (auto& [key, d] : icons_) XDestroyWindow(dpy_, d.xid);
  icons_.clear();
  docked_to_ = 0;
  XFlush(dpy_);
  // Called last, when the map is empty and no manager is recorded.
  notify_area_gone();
}

bool tray::handle(const XEvent& e) {
  if (e.type == DestroyNotify && docked_to_ && e.xdestroywindow.window == docked_to_) {
    gone();
    return true;
  }
  // A new tray announces itself on the root window; the selection is compared so that managers of
  // other selections are ignored.
  if (e.type == ClientMessage && e.xclient.window == root_ && e.xclient.message_type == manager_ &&
      static_cast<Atom>(e.xclient.data.l[1]) == selection_) {
    broadcast_taskbar_created();
    return true;
  }
  for (auto& [key, d] : icons_) {
    if (d.xid != e.xany.window) continue;
    switch (e.type) {
      case Expose: d.dirty = true; break;
      // A manager that ends hands its icons back to the root window, or takes them with it.
      case ReparentNotify:
        // Docking also causes a ReparentNotify, but with the tray's window as parent, so only a
        // return to the root counts. gone() empties the map being looped over, hence the return
        // straight after it.
        if (e.xreparent.parent == root_) gone();
        return true;
      // An icon taken out by remove() does not get here, as its record is erased before the event
      // is read.
      case DestroyNotify: gone(); return true;
      case ConfigureNotify:
        if (e.xconfigure.width > 0 && e.xconfigure.width != d.size) {
          // The icon stays square: a cell of 30 by 24 gives 24.
          d.size = std::min(e.xconfigure.width, e.xconfigure.height);
          d.dirty = true;
        }
        break;
      case MotionNotify: input_pointer_outside(POINT{e.xmotion.x_root, e.xmotion.y_root}); break;
      case ButtonPress:
      case ButtonRelease: {
        bool down = e.type == ButtonPress;
        input_pointer_outside(POINT{e.xbutton.x_root, e.xbutton.y_root});
        UINT m = 0;
        if (e.xbutton.button == Button1) m = down ? left_press(d, e.xbutton) : WM_LBUTTONUP;
        if (e.xbutton.button == Button2) m = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
        if (e.xbutton.button == Button3) m = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        // The callback may delete the icon: copy what it needs first.
        HWND h = d.icon.hwnd;
        UINT id = d.icon.id;
        // Other buttons, such as the wheel's, leave m at 0 and are consumed without a message.
        if (m) notify_icon_event(h, id, m);
        return true;
      }
    }
    return true;
  }
  return false;
}

}  // namespace pls::gui::x11
