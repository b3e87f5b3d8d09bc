// A key held in a window of the layer and let go after the keyboard went elsewhere (Alt+Tab, Alt+F4 that
// hides the window to the tray, a workspace switch, another program taking the keyboard) is up when the
// keyboard comes back: the release went to the window manager or to the other program, and the next letter
// typed into the edit is that letter. Under icewm and openbox, each on a private Xvfb, and without a
// manager; driven by xdotool. Skipped where a manager is not installed.
#include <gtest/gtest.h>

#include <cwchar>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/window/win_shell.h"
#include "console/gui/x11/x11_desktop_fixture_testutil.h"
// Last: Xutil's macros clash with the names above.
#include <X11/Xutil.h>

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

constexpr UINT tray_callback = WM_APP + 7;
constexpr const wchar_t* tray_tip = L"held keys test";
constexpr const char* tray_tip_name = "held keys test";  // the icon window's name

// The top-level X window with the keyboard (the client under a manager's frame is found by the layer's own
// map), 0 for none.
Window x_focus(Display* d) {
  Window w = 0;
  int revert = 0;
  XSync(d, False);
  XGetInputFocus(d, &w, &revert);
  return w;
}

// A window anywhere in the tree under `from` whose name is `name`, 0 when there is none.
Window named(Display* d, Window from, const std::string& name) {
  char* text = nullptr;
  if (XFetchName(d, from, &text) && text) {
    const bool found = name == text;
    XFree(text);
    if (found) return from;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window out = 0;
  if (XQueryTree(d, from, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !out; ++i) out = named(d, children[i], name);
    if (children) XFree(children);
  }
  return out;
}

std::string num(long v) { return std::to_string(v); }

class x11_held_keys : public x11_desktop_fixture {
 public:  // the table's steps below drive the fixture
  void SetUp() override {
    x11_desktop_fixture::SetUp();
    if (!set_up()) return;
    register_common_controls();
    top = create_test_window(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 500, 300);
    edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 40, 300, 24, top, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(edit, nullptr);
    // As the console's main window: a close from the desktop hides it, and its tray icon brings it back.
    set_behaviour(top, [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
      if (m == WM_CLOSE) {
        ShowWindow(top, SW_HIDE);
        return 0;
      }
      if (m == tray_callback && l == WM_LBUTTONDBLCLK) {
        restore();
        return 0;
      }
      return std::nullopt;
    });
    // icewm's task bar holds a tray, which it may open a moment after it took the screen.
    Display* d = server.client();
    const Atom tray_selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    if (std::string(GetParam()) == "icewm") {
      ASSERT_TRUE(run_display_until([&] { return XGetSelectionOwner(d, tray_selection) != 0; })) << "no tray";
    }
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = top;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_TIP;
    icon.uCallbackMessage = tray_callback;
    wcscpy(icon.szTip, tray_tip);
    tray = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
    // Away from the edit, which a click must reach.
    foreign = open_foreign_window(d, 700, 500, 300, 200, "another program");
    run_display_for(300);
    ASSERT_NE(x11::window_of(top), 0u);
    if (manager) {
      ASSERT_TRUE(manager->shows(foreign));
      ASSERT_TRUE(manager->shows(x11::window_of(top)));
    }
  }
  void TearDown() override {
    if (top && IsWindow(top)) {
      NOTIFYICONDATAW icon{};
      icon.cbSize = sizeof icon;
      icon.hWnd = top;
      icon.uID = 1;
      Shell_NotifyIconW(NIM_DELETE, &icon);
      DestroyWindow(top);
    }
    x11_desktop_fixture::TearDown();
  }

  Window ours() const { return x11::window_of(top); }

  // The window shown again and made active, as the tray icon's double-click does for the console.
  void restore() {
    ShowWindow(top, SW_SHOW);
    SetForegroundWindow(top);
  }

  // A click into the edit; waits until it has the keyboard.
  void click_edit() {
    RECT r;
    GetWindowRect(edit, &r);
    ASSERT_TRUE(xdotool({"mousemove", num((r.left + r.right) / 2), num((r.top + r.bottom) / 2), "click", "1"}));
    const bool took = run_display_until([&] { return x_focus(server.client()) == ours() && GetFocus() == edit; });
    if (!took) server.save_root_png(std::string("held_keys_click_under_") + GetParam() + ".png", 0, 0, 1280, 1024);
    ASSERT_TRUE(took) << "the click did not give the edit the keyboard: X focus " << x_focus(server.client())
                      << ", ours " << ours() << ", the layer's focus "
                      << (GetFocus() == edit ? "the edit"
                          : GetFocus()       ? "another window"
                                             : "none");
  }

  // Waits until the X keyboard is away from the layer's windows.
  void wait_away() {
    ASSERT_TRUE(run_display_until([&] {
      const Window f = x_focus(server.client());
      return f != ours() && f != 0;
    })) << "the keyboard stayed with the window";
  }

  // Types one key into the edit and waits until the layer has handled its release, whatever the key meant.
  void type_key(const char* name, int vk) {
    message_spy spy;
    ASSERT_TRUE(xdotool({"key", name}));
    ASSERT_TRUE(run_display_until([&] {
      for (const spied_message& m : spy.only({WM_KEYUP, WM_SYSKEYUP}))
        if (static_cast<int>(m.wParam) == vk) return true;
      return false;
    })) << "the key never reached the layer";
  }

  std::wstring text() {
    wchar_t buf[64] = {};
    GetWindowTextW(edit, buf, 64);
    return buf;
  }

  HWND top = nullptr, edit = nullptr;
  Window foreign = 0;
  bool tray = false;
};

struct held_key {
  const char* name;  // as xdotool names it
  int vk;
};
constexpr held_key alt{"alt", VK_MENU}, ctrl{"ctrl", VK_CONTROL}, shift{"shift", VK_SHIFT};

// One way for the keyboard to go away while `held` is down in the edit, and back.
struct way_away {
  const char* name;
  held_key held;
  bool needs_manager;
  // Takes the keyboard away, `held` down already; the further keys it presses it lets go (a manager may
  // switch only then), `held` is let go after it.
  std::function<void(x11_held_keys&)> leave;
  // Brings the window back where that needs more than a click on it.
  std::function<void(x11_held_keys&)> back;
};

TEST_P(x11_held_keys, a_key_let_go_while_the_keyboard_was_elsewhere_is_up_when_it_comes_back) {
  // Some managers switch on the Tab, others once Alt is let go.
  const auto alt_tab = [](x11_held_keys& t, bool alt_held) {
    if (alt_held) {
      ASSERT_TRUE(t.xdotool({"key", "Tab"}));
    } else {
      ASSERT_TRUE(t.xdotool({"keydown", "alt", "key", "Tab", "keyup", "alt"}));
    }
  };
  const auto taken = [](x11_held_keys& t) {
    Display* d = t.server.client();
    if (t.manager) {
      ASSERT_TRUE(t.xdotool({"windowactivate", "--sync", num(static_cast<long>(t.foreign))}));
    } else {
      XSetInputFocus(d, t.foreign, RevertToParent, CurrentTime);
      XSync(d, False);
    }
  };
  const auto hidden = [](x11_held_keys& t) {
    ASSERT_TRUE(t.xdotool({"key", "F4"}));
    ASSERT_TRUE(run_display_until([&] { return !IsWindowVisible(t.top); })) << "Alt+F4 did not close the window";
  };
  const auto from_tray = [](x11_held_keys& t) {
    if (t.tray) {
      Display* d = t.server.client();
      const Window icon = named(d, DefaultRootWindow(d), tray_tip_name);
      ASSERT_NE(icon, 0u) << "the tray icon is not on the screen";
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(d, icon, DefaultRootWindow(d), 4, 4, &x, &y, &child);
      ASSERT_TRUE(t.xdotool({"mousemove", num(x), num(y), "click", "--repeat", "2", "--delay", "80", "1"}));
      ASSERT_TRUE(run_display_until([&] { return IsWindowVisible(t.top) != FALSE; })) << "the tray did not restore it";
    } else {
      t.restore();  // a desktop without a tray: the program brings it back itself
    }
    ASSERT_TRUE(t.manager->shows(t.ours())) << "the window is not back on the screen";
  };
  const auto workspace_back = [](x11_held_keys& t) {
    ASSERT_TRUE(t.xdotool({"set_desktop", "0"}));
    ASSERT_TRUE(t.manager->shows(t.ours())) << "the window is not back on the screen";
  };
  const std::vector<way_away> ways = {
      {"Alt+Tab", alt, true, [&](x11_held_keys& t) { alt_tab(t, true); }, nullptr},
      {"Shift+Alt+Tab", shift, true, [&](x11_held_keys& t) { alt_tab(t, false); }, nullptr},
      {"Alt+F4 to the tray and back", alt, true, hidden, from_tray},
      {"Ctrl+Alt+Right to the next workspace", ctrl, true,
       [&](x11_held_keys& t) {
         ASSERT_TRUE(t.xdotool({"keydown", "alt", "key", "Right", "keyup", "alt"}));
       },
       workspace_back},
      {"a pager's switch to another workspace", shift, true,
       [&](x11_held_keys& t) {
         ASSERT_TRUE(t.xdotool({"set_desktop", "1"}));
       },
       workspace_back},
      {"another program takes the keyboard", alt, false, taken, nullptr},
      {"another program takes the keyboard", ctrl, false, taken, nullptr},
      {"another program takes the keyboard", shift, false, taken, nullptr},
  };
  if (std::string(GetParam()) == "icewm") {
    EXPECT_TRUE(tray) << "icewm's tray took no icon: the restore is the program's";
  }
  int tried = 0;
  for (const way_away& way : ways) {
    if (way.needs_manager && !manager) continue;
    SCOPED_TRACE(std::string(way.name) + ", " + way.held.name + " held");
    ++tried;
    SetWindowTextW(edit, L"");
    ASSERT_NO_FATAL_FAILURE(click_edit());
    // Each modifier pressed and let go in the window: whatever an earlier row left down is up.
    ASSERT_TRUE(xdotool({"key", "alt", "key", "ctrl", "key", "shift"}));
    ASSERT_TRUE(xdotool({"keydown", way.held.name}));
    ASSERT_TRUE(run_display_until([&] { return GetKeyState(way.held.vk) < 0; })) << "the layer never saw the key";
    ASSERT_NO_FATAL_FAILURE(way.leave(*this));
    ASSERT_TRUE(xdotool({"keyup", way.held.name}));  // let go where the keyboard is now
    ASSERT_NO_FATAL_FAILURE(wait_away());
    if (way.back) {
      ASSERT_NO_FATAL_FAILURE(way.back(*this));
    }
    ASSERT_NO_FATAL_FAILURE(click_edit());
    ASSERT_NO_FATAL_FAILURE(type_key("a", 'A'));
    EXPECT_EQ(text(), L"a");
    EXPECT_GE(GetKeyState(way.held.vk), 0) << "still down for the layer";
    EXPECT_GE(GetKeyState(VK_MENU), 0) << "Alt still down for the layer";
  }
  EXPECT_GT(tried, 0);
}

INSTANTIATE_TEST_SUITE_P(managers, x11_held_keys, ::testing::Values("icewm", "openbox", "none"), desktop_name);

}  // namespace
