// The X11 backend under real window managers (icewm and openbox, each on a private Xvfb): what the manager
// is told of each kind of window, that a question box stays above the window it was asked over, that a
// caption moves its window only when dragged, and that the frame looks active while the manager has the
// window active. Skipped where a manager is not installed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/gui/dialogs/message_box.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/x11/x11_desktop_fixture_testutil.h"
// Last: Xutil's macros clash with the names above.
#include <X11/Xutil.h>

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

class x11_window_manager : public x11_desktop_fixture {
 protected:
  void TearDown() override {
    for (HWND h : windows)
      if (IsWindow(h)) DestroyWindow(h);
    x11_desktop_fixture::TearDown();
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
    std::vector<Window> order = manager->stacking();
    auto it = std::find(order.begin(), order.end(), w);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
  }

  // Asks a question box over `owner` (MessageBoxW with the layer's message box), runs `inside` with the box
  // once it shows, and gives back the answer.
  int ask(HWND owner, const wchar_t* text, UINT type, const std::function<void(HWND box)>& inside) {
    HWND helper = keep(create_test_window(WS_POPUP, 0, 0, 1, 1));
    set_behaviour(helper, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_USER) return std::nullopt;
      run_display_for(500);
      inside(GetActiveWindow());
      return 0;
    });
    PostMessageW(helper, WM_USER, 0, 0);
    set_message_box_window(&run_message_box);
    const int answer = MessageBoxW(owner, text, L"Question", type);
    set_message_box_window(nullptr);
    return answer;
  }

  // A picture of the screen, named after the manager.
  void picture(const std::string& name) {
    server.save_root_png(name + "_under_" + GetParam() + ".png", 0, 0, 1024, 768);
  }

  std::vector<HWND> windows;
};

TEST_P(x11_window_manager, each_kind_of_window_tells_the_manager_its_type_program_and_owner) {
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

TEST_P(x11_window_manager, a_question_box_stays_above_its_owner_when_the_owner_is_clicked) {
  HWND main = keep(solid_window(RECT{100, 100, 900, 700}, RGB(200, 0, 0), WS_POPUP | WS_CAPTION | WS_VISIBLE));
  run_display_for(300);
  const auto inside = [&](HWND box) {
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
    picture("question_box");
    EXPECT_GT(stacked_at(box_x), stacked_at(main_x)) << "the box went below the window that waits on it";
    EXPECT_GE(stacked_at(main_x), 0);
    // And the box is what the screen shows at its middle.
    POINT client{0, 0};
    ClientToScreen(box, &client);
    EXPECT_NE(server.root_pixel((b.left + b.right) / 2, client.y + 4), 0xC80000u);
    PostMessageW(box, WM_COMMAND, IDNO, 0);
  };
  EXPECT_EQ(ask(main, L"Sign out of the room \"Lobby\"?", MB_YESNO, inside), IDNO);
}

// What the manager itself offers for the window (its menu, its keys, a task bar's menu) follows the window's
// maximise box: a sizable window without one is offered sizing but no maximising; one with it, both.
TEST_P(x11_window_manager, the_manager_offers_maximising_only_to_a_window_with_a_maximise_box) {
  HWND boxless = keep(
      solid_window(RECT{100, 100, 500, 400}, RGB(200, 0, 0), (WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX) | WS_VISIBLE));
  HWND boxed = keep(solid_window(RECT{600, 100, 900, 400}, RGB(0, 200, 0), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  run_display_for(500);
  const auto allowed = [&](HWND h) {
    std::vector<std::string> names;
    for (unsigned long a : window_property(server.client(), x11::window_of(h), "_NET_WM_ALLOWED_ACTIONS"))
      names.push_back(atom_name(server.client(), a));
    return names;
  };
  const auto has = [](const std::vector<std::string>& names, const char* name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const std::vector<std::string> of_boxed = allowed(boxed), of_boxless = allowed(boxless);
  if (of_boxed.empty()) GTEST_SKIP() << GetParam() << " names no allowed actions";
  EXPECT_TRUE(has(of_boxed, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
  EXPECT_TRUE(has(of_boxed, "_NET_WM_ACTION_RESIZE"));
  EXPECT_TRUE(has(of_boxless, "_NET_WM_ACTION_RESIZE"));
  // Openbox lets no Motif hint take maximising away (only size hints that fix the size do): that row is
  // the manager's choice, not ours.
  if (std::string(GetParam()) != "openbox") {
    EXPECT_FALSE(has(of_boxless, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(has(of_boxless, "_NET_WM_ACTION_MAXIMIZE_VERT"));
  }
  EXPECT_TRUE(has(of_boxless, "_NET_WM_ACTION_MINIMIZE"));
  EXPECT_TRUE(has(of_boxless, "_NET_WM_ACTION_CLOSE"));
}

// The manager's own key or menu fills the screen with a window that offers no maximising (some managers
// offer that whatever the hints say): the window goes back to its own size, its layout not drawn in one
// corner of a screen-sized window.
TEST_P(x11_window_manager, a_window_without_a_maximise_box_is_not_left_filling_the_screen_by_the_manager) {
  const RECT at{100, 100, 500, 400};
  HWND boxless = keep(solid_window(at, RGB(200, 0, 0), (WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX) | WS_VISIBLE));
  run_display_for(300);
  const Window x = x11::window_of(boxless);
  ASSERT_TRUE(manager->shows(x));
  Display* d = server.client();
  const auto size_of = [&] {
    XWindowAttributes a{};
    XGetWindowAttributes(d, x, &a);
    return SIZE{a.width, a.height};
  };
  struct row {
    const char* state;
    const char* second;
  };
  for (const row& r : {row{"_NET_WM_STATE_FULLSCREEN", nullptr},
                       row{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}}) {
    SCOPED_TRACE(r.state);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = x;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, r.state, False));
    e.xclient.data.l[2] = r.second ? static_cast<long>(XInternAtom(d, r.second, False)) : 0;
    e.xclient.data.l[3] = 2;  // from a pager, as the manager's own key would do it
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
    run_display_for(300);
    const Atom state = XInternAtom(d, r.state, False);
    EXPECT_TRUE(run_display_until(
        [&] {
          const std::vector<unsigned long> states = window_property(d, x, "_NET_WM_STATE");
          const SIZE s = size_of();
          return std::find(states.begin(), states.end(), state) == states.end() && s.cx == 400 && s.cy == 300;
        },
        5000))
        << "the window is " << size_of().cx << "x" << size_of().cy;
    RECT now{};
    GetWindowRect(boxless, &now);
    EXPECT_EQ(now.right - now.left, 400);
    EXPECT_EQ(now.bottom - now.top, 300);
    EXPECT_EQ(now.left, 100) << "the window left its place";
    EXPECT_EQ(now.top, 100) << "the window left its place";
    picture("unfilled");
  }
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

TEST_P(x11_window_manager, the_close_box_takes_the_first_click_after_a_restore_through_the_manager) {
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
  ASSERT_TRUE(manager->shows(x)) << "the click would go to a window not yet on the screen";
  const auto click = [&](POINT p) {
    ASSERT_TRUE(server.xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}));
  };
  // Minimised with its own box, then brought back by the manager, as a task bar entry does.
  const POINT minimise = caption_box_point(main, HTMINBUTTON);
  ASSERT_GE(minimise.x, 0);
  click(minimise);
  // A manager that takes the click first to focus the window hands it on a moment later.
  ASSERT_TRUE(run_display_until([&] { return IsIconic(main) != FALSE; }));
  ASSERT_TRUE(server.xdotool({"windowactivate", "--sync", std::to_string(x)}));
  EXPECT_TRUE(run_display_until([&] { return !IsIconic(main); }))
      << "the manager restored the window; the layer still has it minimised";
  picture("restored");

  const POINT close = caption_box_point(main, HTCLOSE);
  ASSERT_GE(close.x, 0);
  click(close);
  run_display_until([&] { return closes != 0; });
  run_display_for(300);
  EXPECT_EQ(closes, 1) << "the first click on the close box after the restore was lost";
}

// Where the window is on the screen, as the X server has it (the manager may have moved it).
POINT x_origin(Display* d, Window w) {
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return POINT{x, y};
}

std::string at(POINT p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

TEST_P(x11_window_manager, a_click_on_the_caption_leaves_the_window_and_a_drag_moves_it_by_the_drags_delta) {
  HWND h = keep(create_test_window(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 400, 250));
  run_display_for(500);
  const Window x = x11::window_of(h);
  ASSERT_NE(x, 0u);
  const auto origin = [&] {
    RECT r;
    GetWindowRect(h, &r);
    return POINT{r.left, r.top};
  };
  const auto where = [&](POINT p) {
    return std::vector<std::string>{"mousemove", std::to_string(p.x), std::to_string(p.y)};
  };
  const auto run = [&](std::vector<std::vector<std::string>> steps) {
    std::vector<std::string> all;
    for (auto& s : steps) all.insert(all.end(), s.begin(), s.end());
    ASSERT_TRUE(server.xdotool(all));
    run_display_for(500);
  };
  const POINT start = origin();
  const POINT grip{start.x + 150, start.y + 8};
  ASSERT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(grip.x, grip.y)), HTCAPTION);

  // One click, then the pointer wanders off with no button held: the window stays.
  run({where(grip), {"click", "1"}});
  run({where(POINT{grip.x + 200, grip.y + 150}), {"sleep", "0.2"}, where(POINT{grip.x + 260, grip.y + 300})});
  picture("caption_clicked");
  EXPECT_EQ(at(origin()), at(start)) << "the window followed the pointer after a click";
  EXPECT_EQ(at(x_origin(server.client(), x)), at(start));

  // A drag as a hand makes it, with pauses: the window goes by the drag's delta and stays there after the
  // release.
  const struct {
    const char* how;
    bool pauses;
    POINT by;
  } drags[] = {{"a slow drag", true, POINT{120, 90}}, {"a quick drag", false, POINT{-60, 40}}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.how);
    const POINT from = origin();
    const POINT press{from.x + 150, from.y + 8};
    const POINT to{press.x + d.by.x, press.y + d.by.y};
    std::vector<std::vector<std::string>> steps{where(press), {"mousedown", "1"}};
    if (d.pauses) {
      steps.push_back(where(POINT{press.x + d.by.x / 4, press.y + d.by.y / 4}));
      steps.push_back({"sleep", "0.3"});
      steps.push_back(where(to));
      steps.push_back({"sleep", "0.3"});
    } else {
      steps.push_back(where(to));
    }
    steps.push_back({"mouseup", "1"});
    run(steps);
    run({where(POINT{to.x + 100, to.y + 100})});
    const POINT moved{from.x + d.by.x, from.y + d.by.y};
    EXPECT_EQ(at(origin()), at(moved));
    EXPECT_EQ(at(x_origin(server.client(), x)), at(moved));
    // The next click, inside the window away from its caption, moves nothing.
    run({where(POINT{moved.x + 200, moved.y + 150}), {"click", "1"}});
    run({where(POINT{moved.x + 300, moved.y + 250})});
    EXPECT_EQ(at(origin()), at(moved)) << "a click after the drag moved the window";
  }
  picture("caption_dragged");
}

// The caption's colour on the screen at a point of its empty middle.
uint32_t caption_pixel(const xvfb& server, HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return server.root_pixel((r.left + r.right) / 2, r.top + 10);
}

constexpr uint32_t active_caption = 0x0A246A, inactive_caption = 0x808080;

TEST_P(x11_window_manager, the_caption_looks_active_whenever_the_manager_has_the_window_active) {
  HWND main =
      keep(create_test_window(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 100, 100, 500, 300));
  run_display_for(500);
  const Window x = x11::window_of(main);
  ASSERT_NE(x, 0u);
  // Waits until the manager and the caption agree with `active`; the manager may take seconds on a busy
  // machine.
  const auto agree = [&](bool active) {
    return run_display_until([&] {
      return (manager->active() == x) == active &&
             caption_pixel(server, main) == (active ? active_caption : inactive_caption);
    });
  };
  const auto activate = [&](Window w) {
    ASSERT_TRUE(server.xdotool({"windowactivate", "--sync", std::to_string(w)}));
    run_display_for(300);
  };
  EXPECT_TRUE(agree(true)) << "shown";

  // Another program's window made active, then this one again, as a window list does.
  Display* other = server.client();
  Window foreign = XCreateSimpleWindow(other, DefaultRootWindow(other), 650, 500, 200, 150, 0, 0, 0xFFFFFF);
  XMapWindow(other, foreign);
  XSync(other, False);
  run_display_for(500);
  activate(foreign);
  EXPECT_TRUE(agree(false)) << "another program's window active";
  activate(x);
  EXPECT_TRUE(agree(true)) << "active again from the window list";
  EXPECT_EQ(GetActiveWindow(), main);

  // Minimised with its own box, restored by the manager.
  const POINT minimise = caption_box_point(main, HTMINBUTTON);
  ASSERT_GE(minimise.x, 0);
  ASSERT_TRUE(server.xdotool({"mousemove", std::to_string(minimise.x), std::to_string(minimise.y), "click", "1"}));
  ASSERT_TRUE(run_display_until([&] { return IsIconic(main) != FALSE; }));
  activate(x);
  EXPECT_TRUE(agree(true)) << "restored from the window list";
  picture("restored_active");
  XDestroyWindow(other, foreign);
  XSync(other, False);
}

// With a question box open, a click on the window that waits on it: the box keeps the active look and the
// manager's activation, the owner stays inactive, and the keys still go to the box.
TEST_P(x11_window_manager, a_click_on_the_owner_of_a_question_box_leaves_the_box_active) {
  HWND main = keep(solid_window(RECT{100, 100, 900, 700}, RGB(200, 0, 0), WS_POPUP | WS_CAPTION | WS_VISIBLE));
  run_display_for(300);
  const auto inside = [&](HWND box) {
    ASSERT_TRUE(box && box != main);
    const Window box_x = x11::window_of(box);
    ASSERT_NE(box_x, 0u);
    ASSERT_TRUE(manager->shows(box_x));
    const unsigned long modal = XInternAtom(server.client(), "_NET_WM_STATE_MODAL", False);
    const std::vector<unsigned long> state = window_property(server.client(), box_x, "_NET_WM_STATE");
    EXPECT_NE(std::find(state.begin(), state.end(), modal), state.end()) << "the manager is not told the box is modal";
    const auto box_active = [&] {
      return manager->active() == box_x && GetActiveWindow() == box && caption_pixel(server, box) == active_caption &&
             caption_pixel(server, main) == inactive_caption;
    };
    EXPECT_TRUE(run_display_until(box_active)) << "before the click";
    for (const char* where : {"130,650", "850,150"}) {
      SCOPED_TRACE(where);
      const std::string at(where);
      ASSERT_TRUE(server.xdotool({"mousemove", at.substr(0, at.find(',')), at.substr(at.find(',') + 1), "click", "1"}));
      run_display_for(500);
      EXPECT_TRUE(run_display_until(box_active, 5000))
          << "active in the manager: " << manager->active() << ", the box " << box_x << ", the layer's "
          << (GetActiveWindow() == box ? "the box" : "another") << "; captions " << std::hex
          << caption_pixel(server, box) << " over " << caption_pixel(server, main);
    }
    picture("owner_of_a_box_clicked");
    // The keys go to the box.
    message_spy spy;
    ASSERT_TRUE(server.xdotool({"key", "Escape"}));
    run_display_for(300);
    const std::vector<spied_message> keys = spy.only({WM_KEYDOWN});
    ASSERT_FALSE(keys.empty()) << "no key arrived";
    EXPECT_TRUE(keys.back().hwnd == box || IsChild(box, keys.back().hwnd)) << "the key went elsewhere";
    PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  };
  EXPECT_EQ(ask(main, L"Remove the room \"Lobby\"?", MB_OKCANCEL, inside), IDCANCEL);
}

INSTANTIATE_TEST_SUITE_P(managers, x11_window_manager, ::testing::Values("icewm", "openbox"), desktop_name);

}  // namespace
