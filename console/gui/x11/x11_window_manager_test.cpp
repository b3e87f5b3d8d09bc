// The X11 backend under a real window manager (icewm on a private Xvfb): what the manager is told of each
// kind of window, and that a question box stays above the window it was asked over. Skipped where icewm
// is not installed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/gui/dialogs/message_box.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/gui/x11/x11_testutil.h"
// Last: Xutil's macros clash with the names above.
#include <X11/Xutil.h>

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

class x11_window_manager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = icewm::missing(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(manager.ready()) << "icewm did not take the screen";
    ASSERT_TRUE(x11::start(server.display()));
  }
  void TearDown() override {
    for (HWND h : windows)
      if (IsWindow(h)) DestroyWindow(h);
    x11::stop();
  }
  HWND keep(HWND h) {
    windows.push_back(h);
    return h;
  }
  std::string type_of(Window w) {
    std::vector<unsigned long> types = window_property(server.client(), w, "_NET_WM_WINDOW_TYPE");
    return types.size() == 1 ? atom_name(server.client(), types[0]) : "(" + std::to_string(types.size()) + " types)";
  }
  std::string class_of(Window w) {
    XClassHint hint{};
    if (!XGetClassHint(server.client(), w, &hint)) return "(none)";
    std::string out = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
  }
  Window transient_of(Window w) {
    Window to = 0;
    return XGetTransientForHint(server.client(), w, &to) ? to : 0;
  }
  // Where the window is in the manager's stacking order, bottom first; -1 when it is not listed.
  int stacked_at(Window w) {
    std::vector<Window> order = manager.stacking();
    auto it = std::find(order.begin(), order.end(), w);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
  }

  xvfb server;
  icewm manager{server};
  std::vector<HWND> windows;
};

TEST_F(x11_window_manager, each_kind_of_window_tells_the_manager_its_type_program_and_owner) {
  HWND main = keep(solid_window(RECT{100, 100, 700, 500}, RGB(200, 0, 0), WS_POPUP | WS_CAPTION | WS_VISIBLE));
  HWND dialog = keep(solid_window(RECT{200, 200, 500, 350}, RGB(0, 200, 0), WS_POPUP | WS_CAPTION | WS_VISIBLE, main));
  HWND tip = keep(solid_window(RECT{150, 520, 300, 540}, RGB(255, 255, 200), WS_POPUP | WS_VISIBLE, main,
                               WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
  HWND notice = keep(solid_window(RECT{900, 800, 1050, 900}, RGB(0, 0, 200), WS_POPUP | WS_VISIBLE, nullptr,
                                  WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
  run_display_for(500);
  struct kind {
    HWND h;
    const char* type;
    HWND owner;
  } const kinds[] = {{main, "_NET_WM_WINDOW_TYPE_NORMAL", nullptr},
                     {dialog, "_NET_WM_WINDOW_TYPE_DIALOG", main},
                     {tip, "_NET_WM_WINDOW_TYPE_TOOLTIP", nullptr},
                     {notice, "_NET_WM_WINDOW_TYPE_NOTIFICATION", nullptr}};
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.type);
    Window w = x11::window_of(k.h);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(type_of(w), k.type);
    EXPECT_EQ(class_of(w), "Pelorin-console") << "one class for every window of the program";
    EXPECT_EQ(window_property(server.client(), w, "_NET_WM_PID"),
              std::vector<unsigned long>{static_cast<unsigned long>(getpid())});
    EXPECT_EQ(transient_of(w), k.owner ? x11::window_of(k.owner) : 0u);
  }
}

TEST_F(x11_window_manager, a_question_box_stays_above_its_owner_when_the_owner_is_clicked) {
  HWND main = keep(solid_window(RECT{100, 100, 900, 700}, RGB(200, 0, 0), WS_POPUP | WS_CAPTION | WS_VISIBLE));
  run_display_for(300);
  std::function<void()> inside = [&] {
    run_display_for(500);
    HWND box = GetActiveWindow();
    ASSERT_TRUE(box && box != main);
    Window box_x = x11::window_of(box), main_x = x11::window_of(main);
    ASSERT_NE(box_x, 0u);
    EXPECT_EQ(transient_of(box_x), main_x);
    EXPECT_EQ(type_of(box_x), "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_GT(stacked_at(box_x), stacked_at(main_x));
    // A click on the owner, away from the box: the manager raises the owner, and the box with it.
    RECT b;
    GetWindowRect(box, &b);
    ASSERT_TRUE(server.xdotool({"mousemove", "130", "650", "click", "1"}));
    run_display_for(500);
    server.save_root_png("question_box_under_icewm.png", 0, 0, 1024, 768);
    EXPECT_GT(stacked_at(box_x), stacked_at(main_x)) << "the box went below the window that waits on it";
    EXPECT_GE(stacked_at(main_x), 0);
    // And the box is what the screen shows at its middle.
    POINT client{0, 0};
    ClientToScreen(box, &client);
    EXPECT_NE(server.root_pixel((b.left + b.right) / 2, client.y + 4), 0xC80000u);
    PostMessageW(box, WM_COMMAND, IDNO, 0);
  };
  HWND helper = keep(create_test_window(WS_POPUP, 0, 0, 1, 1));
  set_behaviour(helper, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_USER) return std::nullopt;
    inside();
    return 0;
  });
  PostMessageW(helper, WM_USER, 0, 0);
  set_message_box_window(&run_message_box);
  EXPECT_EQ(MessageBoxW(main, L"Sign out of the room \"Lobby\"?", L"Question", MB_YESNO), IDNO);
  set_message_box_window(nullptr);
}

// Where a caption box of the window is on the screen (its hit code's first point along the caption).
POINT caption_box_point(HWND h, LRESULT box) {
  RECT r;
  GetWindowRect(h, &r);
  for (int y = r.top; y < r.top + 40; ++y)
    for (int x = r.right - 1; x > r.left; --x)
      if (SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == box) return POINT{x - 3, y + 3};
  return POINT{-1, -1};
}

TEST_F(x11_window_manager, the_close_box_takes_the_first_click_after_a_restore_through_the_manager) {
  HWND main =
      keep(create_test_window(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 100, 100, 500, 300));
  int closes = 0;
  set_behaviour(main, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_CLOSE) return std::nullopt;
    ++closes;
    return 0;  // the program's close: it decides; the window stays
  });
  run_display_for(500);
  const Window x = x11::window_of(main);
  ASSERT_NE(x, 0u);
  const auto click = [&](POINT p) {
    ASSERT_TRUE(server.xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}));
    run_display_for(300);
  };
  // Minimised with its own box, then brought back by the manager, as a task bar entry does.
  const POINT minimise = caption_box_point(main, HTMINBUTTON);
  ASSERT_GE(minimise.x, 0);
  click(minimise);
  ASSERT_TRUE(IsIconic(main));
  ASSERT_TRUE(server.xdotool({"windowactivate", "--sync", std::to_string(x)}));
  run_display_for(500);
  EXPECT_FALSE(IsIconic(main)) << "the manager restored the window; the layer still has it minimised";
  server.save_root_png("restored_under_icewm.png", 0, 0, 1024, 768);

  const POINT close = caption_box_point(main, HTCLOSE);
  ASSERT_GE(close.x, 0);
  click(close);
  EXPECT_EQ(closes, 1) << "the first click on the close box after the restore was lost";
}

}  // namespace
