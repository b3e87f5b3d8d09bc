#pragma once
// The notification area under X11: each icon is a small window docked into the system tray through the
// XEmbed tray protocol (the _NET_SYSTEM_TRAY_S<n> manager selection and its dock request); clicks on it
// come back as the icon's callback message (a second left press soon after the first as a double-click),
// and the pointer's place on the icon is the layer's cursor position, where menus then open. The icon is
// drawn with its transparency over the tray's own background. With no tray manager an icon cannot be added. When a
// manager appears, every top-level window gets "TaskbarCreated"; when the manager goes away, the icons
// are gone and their owners are told (notify_area_gone). Owned by the presenter, on the GUI
// thread.
#include <X11/Xlib.h>

#include <map>
#include <utility>

#include "console/gui/window/win_shell.h"

namespace pls::gui::x11 {

class tray final : public notify_area {
 public:
  explicit tray(Display* dpy);
  ~tray() override;
  tray(const tray&) = delete;
  tray& operator=(const tray&) = delete;

  bool add(const notify_icon& icon) override;
  bool modify(const notify_icon& icon) override;
  void remove(HWND hwnd, UINT id) override;

  // True when the event was for the tray (an icon window, or a manager announcing itself).
  bool handle(const XEvent& e);
  // Draws icons that need it.
  void poll();

 private:
  struct docked {
    Window xid = 0;
    notify_icon icon;
    bool dirty = true;
    int size = 0;
    Time last_press = 0;  // the server time of the last left press, for double-clicks
    POINT last_press_at{};
  };
  // The left press's message: a double-click when it follows the last one soon and close by.
  UINT left_press(docked& d, const XButtonEvent& b);
  Window manager() const;
  void dock(Window xid, Window to);
  void draw(docked& d);
  void set_tip(docked& d);
  // The manager went away: every icon is dropped and its owner told.
  void gone();

  Display* dpy_;
  Window root_;
  Atom selection_, opcode_, manager_, xembed_info_, net_wm_name_, utf8_string_;
  Window docked_to_ = 0;  // the manager the icons were docked with, watched for its end
  std::map<std::pair<HWND, UINT>, docked> icons_;
};

}  // namespace pls::gui::x11
