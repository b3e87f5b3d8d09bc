// The notification area under X11, against a tiny XEmbed tray manager run by the test on its own Xvfb.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <memory>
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

// The icon docked in a real notification area: a GTK-style one of its own (trayer) and icewm's task bar.
// Each sizes the icon's slot from what the icon window asks: the icon shows at least 16 px wide, and a
// double click on its middle reaches the icon's owner.
class x11_real_tray : public ::testing::TestWithParam<const char*> {
 protected:
  // The layer lets go of the display before the tray and the server end, whatever the test did.
  void TearDown() override { x11::stop(); }

  xvfb server;
  std::unique_ptr<window_manager> manager;
  std::unique_ptr<desktop_program> program;
};

// The docked icon's window: the one below `under` that has _XEMBED_INFO (the trays' own windows have none).
Window embedded_icon(Display* d, Window under) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    if (!window_property(d, children[i], "_XEMBED_INFO").empty())
      found = children[i];
    else
      found = embedded_icon(d, children[i]);
  }
  if (children) XFree(children);
  return found;
}

TEST_P(x11_real_tray, the_docked_icon_is_wide_enough_to_find_and_a_double_click_on_it_reaches_its_owner) {
  const std::string tray = GetParam();
  if (std::string why = window_manager::missing(tray); !why.empty()) GTEST_SKIP() << why;
  ASSERT_FALSE(server.display().empty());
  ASSERT_TRUE(x11::start(server.display()));
  if (tray == "icewm") {
    manager = std::make_unique<window_manager>(server, tray);
    ASSERT_TRUE(manager->ready());
  } else {
    program = std::make_unique<desktop_program>(
        server, std::vector<std::string>{tray, "--edge", "top", "--align", "right", "--widthtype", "request",
                                         "--height", "24", "--SetDockType", "true"});
    ASSERT_TRUE(program->started());
  }
  Display* d = server.client();
  const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
  ASSERT_TRUE(run_display_until([&] { return XGetSelectionOwner(d, selection) != 0; })) << tray << " has no tray";
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW, 100, 100, 200, 200);
  HICON icon = red_dot_icon();
  auto data = icon_data(h);
  data.uFlags |= NIF_ICON;
  data.hIcon = icon;
  // The layer may hear of the tray after the test does.
  ASSERT_TRUE(run_display_until([&] { return Shell_NotifyIconW(NIM_ADD, &data) != FALSE; }));
  Window icon_x = 0;
  XWindowAttributes a{};
  const bool docked = run_display_until(
      [&] {
        icon_x = embedded_icon(d, DefaultRootWindow(d));
        return icon_x && XGetWindowAttributes(d, icon_x, &a) && a.map_state == IsViewable && a.width >= 16;
      },
      10000);
  server.save_root_png(std::string("tray_under_") + tray + ".png", 0, 0, 1280, 1024);
  ASSERT_TRUE(docked) << "the icon is " << a.width << "x" << a.height << " px";
  EXPECT_GE(a.height, 16);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, icon_x, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
  message_spy spy;
  ASSERT_TRUE(server.xdotool(
      {"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "--delay", "80", "1"}));
  EXPECT_TRUE(run_display_until(
      [&] {
        for (const auto& m : spy.only({callback}))
          if (m.lParam == WM_LBUTTONDBLCLK) return true;
        return false;
      },
      5000))
      << "no double click at " << x << "," << y;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  DestroyIcon(icon);
  DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(trays, x11_real_tray, ::testing::Values("trayer", "icewm"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
