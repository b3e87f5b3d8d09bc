// The notification area under X11, against a tiny XEmbed tray manager run by the test on its own Xvfb.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/gui/draw/win_draw.h"
#include "console/gui/window/win_shell.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/gui/x11/x11_testutil.h"

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

constexpr UINT callback = WM_APP + 1;

// Owns the tray selection, announces itself and docks what asks to be docked.
class tray_manager {
 public:
  explicit tray_manager(Display* d) : dpy_(d) {
    opcode_ = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_OPCODE", False);
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 1000, 0, 200, 40, 0, 0, 0x808080);
    XMapWindow(dpy_, window_);
    announce_tray(dpy_, window_);
  }
  // Docks pending requests at (10, 10) in the manager's window; how many it docked.
  int serve() {
    int docked = 0;
    XSync(dpy_, False);
    while (XPending(dpy_)) {
      XEvent e;
      XNextEvent(dpy_, &e);
      if (e.type != ClientMessage || e.xclient.message_type != opcode_ || e.xclient.data.l[1] != 0) continue;
      auto icon = static_cast<Window>(e.xclient.data.l[2]);
      XReparentWindow(dpy_, icon, window_, 10, 10);
      XMapWindow(dpy_, icon);
      ++docked;
    }
    XSync(dpy_, False);
    return docked;
  }
  // The manager ends: its window goes, and the selection with it.
  void quit() {
    XDestroyWindow(dpy_, window_);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
  Atom opcode_;
  Window window_;
};

NOTIFYICONDATAW icon_data(HWND h) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = h;
  d.uID = 3;
  d.uFlags = NIF_MESSAGE | NIF_TIP;
  d.uCallbackMessage = callback;
  wcscpy(d.szTip, L"Сервер");
  return d;
}

TEST(x11_tray, no_manager_refuses_the_icon_a_new_manager_is_announced_and_docks_it_and_clicks_come_back) {
  xvfb server;
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(x11::start(server.display()));
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW, 100, 100, 200, 200);
  auto d = icon_data(h);
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));

  message_spy spy;
  tray_manager manager(server.client());
  run_display_for(200);
  UINT created = RegisterWindowMessageW(L"TaskbarCreated");
  EXPECT_EQ(spy.messages_of(h, {created}).size(), 1u);

  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
  run_display_for(100);
  EXPECT_EQ(manager.serve(), 1);
  run_display_for(200);

  spy.clear();
  ASSERT_TRUE(server.xdotool({"mousemove", "1020", "20", "click", "3"}));
  run_display_for(200);
  auto seen = spy.only({callback});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].wParam, 3u);
  EXPECT_EQ(seen[0].lParam, static_cast<LPARAM>(WM_RBUTTONDOWN));
  EXPECT_EQ(seen[1].lParam, static_cast<LPARAM>(WM_RBUTTONUP));

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  DestroyWindow(h);
  x11::stop();
}

// A 16x16 icon, transparent but for an opaque red 4x4 square in its middle.
HICON red_dot_icon() {
  std::vector<uint32_t> px(16 * 16, 0);
  for (int y = 6; y < 10; ++y)
    for (int x = 6; x < 10; ++x) px[static_cast<size_t>(y) * 16 + x] = 0xFFFF0000u;
  HBITMAP colour = CreateBitmap(16, 16, 1, 32, px.data());
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

TEST(x11_tray, the_icon_is_drawn_over_the_trays_background_and_clicks_give_the_pointer_and_double_clicks) {
  xvfb server;
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(x11::start(server.display()));
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW, 100, 100, 200, 200);
  tray_manager manager(server.client());
  run_display_for(100);
  HICON icon = red_dot_icon();
  auto d = icon_data(h);
  d.uFlags |= NIF_ICON;
  d.hIcon = icon;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
  run_display_for(100);
  ASSERT_EQ(manager.serve(), 1);
  run_display_for(300);
  // The icon window is at (1010, 10) and 22 pixels wide; the manager's background is grey.
  EXPECT_EQ(server.root_pixel(1011, 11), 0x808080u);
  EXPECT_EQ(server.root_pixel(1013 + 3, 13 + 3), 0x808080u);  // a transparent pixel of the icon
  EXPECT_EQ(server.root_pixel(1013 + 7, 13 + 7), 0xFF0000u);  // an opaque one

  // The pointer's place on the icon is where menus open, though the icon is no window of the layer.
  input_mouse_move(POINT{150, 150});
  message_spy spy;
  ASSERT_TRUE(server.xdotool({"mousemove", "1025", "22", "click", "3"}));
  run_display_for(200);
  POINT at{};
  GetCursorPos(&at);
  EXPECT_EQ(at.x, 1025);
  EXPECT_EQ(at.y, 22);

  // Two quick left clicks: the second press is a double-click, as the shell reports one.
  spy.clear();
  ASSERT_TRUE(server.xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
  run_display_for(200);
  std::vector<LPARAM> got;
  for (const auto& m : spy.only({callback})) got.push_back(m.lParam);
  EXPECT_EQ(got, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
  // Two clicks far apart in time are two single clicks.
  spy.clear();
  ASSERT_TRUE(server.xdotool({"click", "--repeat", "2", "--delay", "900", "1"}));
  run_display_for(200);
  got.clear();
  for (const auto& m : spy.only({callback})) got.push_back(m.lParam);
  EXPECT_EQ(got, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));

  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  DestroyIcon(icon);
  DestroyWindow(h);
  x11::stop();
}

TEST(x11_tray, a_manager_that_goes_away_takes_the_icons_and_their_owners_hear_it) {
  xvfb server;
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(x11::start(server.display()));
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW, 100, 100, 200, 200);
  auto d = icon_data(h);
  {
    tray_manager manager(server.client());
    run_display_for(100);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
    run_display_for(100);
    ASSERT_EQ(manager.serve(), 1);
    run_display_for(100);
    message_spy spy;
    manager.quit();
    run_display_for(200);
    auto seen = spy.only({callback});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].wParam, 3u);
    EXPECT_EQ(seen[0].lParam, static_cast<LPARAM>(notify_icon_gone));
    EXPECT_TRUE(notify_icons().empty());
    // No manager now: the icon cannot come back.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &d));
  }
  // A new manager takes it again.
  tray_manager again(server.client());
  run_display_for(100);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
  EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  DestroyWindow(h);
  x11::stop();
}

// The viewable window under `w` that asks to be embedded (_XEMBED_INFO), as a tray docked it; 0 for none.
Window embedded_under(Display* d, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    found = !window_property(d, children[i], "_XEMBED_INFO").empty() ? children[i] : embedded_under(d, children[i]);
  }
  if (children) XFree(children);
  return found;
}

// A tray of the common kind sizes an icon by the icon window's size hints: the icon docks at the size it
// asks for, not one pixel wide, and a double click on its middle reaches the icon's owner.
TEST(x11_tray, a_common_tray_docks_the_icon_at_its_size_and_a_double_click_on_its_middle_reaches_the_owner) {
  if (std::string why = window_manager::missing("trayer"); !why.empty()) GTEST_SKIP() << why;
  xvfb server;
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(x11::start(server.display()));
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW, 100, 100, 200, 200);
  Display* other = server.client();
  window_manager trayer(server, "trayer");
  const Atom selection = XInternAtom(other, "_NET_SYSTEM_TRAY_S0", False);
  ASSERT_TRUE(run_display_until([&] { return XGetSelectionOwner(other, selection) != 0; }, 10000))
      << "the tray did not start";
  HICON icon = red_dot_icon();
  auto d = icon_data(h);
  d.uFlags |= NIF_ICON;
  d.hIcon = icon;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &d));
  Window docked = 0;
  XWindowAttributes a{};
  const auto at_size = [&] {
    docked = embedded_under(other, DefaultRootWindow(other));
    return docked && XGetWindowAttributes(other, docked, &a) && a.width >= 16 && a.height >= 16;
  };
  EXPECT_TRUE(run_display_until(at_size, 10000))
      << "the icon docked " << (docked ? std::to_string(a.width) + "x" + std::to_string(a.height) : "nowhere");
  if (docked && a.width > 0) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(other, docked, DefaultRootWindow(other), a.width / 2, a.height / 2, &x, &y, &child);
    message_spy spy;
    ASSERT_TRUE(server.xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
    ASSERT_TRUE(server.xdotool({"click", "--repeat", "2", "--delay", "80", "1"}));
    run_display_for(200);
    std::vector<LPARAM> got;
    for (const auto& m : spy.only({callback})) got.push_back(m.lParam);
    EXPECT_EQ(got, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
  }
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &d));
  DestroyIcon(icon);
  DestroyWindow(h);
  x11::stop();
}

}  // namespace
