// The X11 backend on a private Xvfb without a window manager: what the root window shows, and X
// input (through xdotool) as the layer's messages.
#include "console/gui/x11/x11_presenter.h"

#include <X11/Xatom.h>
#include <gtest/gtest.h>
// After the test framework: its names clash with Xutil's macros.
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/win_draw.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/x11/x11_testutil.h"

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

// A window whose background is one colour.
HWND coloured(DWORD style, RECT r, COLORREF colour, HWND owner = nullptr, DWORD ex_style = 0) {
  HWND h = solid_window(r, colour, style, owner, ex_style);
  InvalidateRect(h, nullptr, TRUE);
  return h;
}

uint32_t composed_pixel(int x, int y) { return bitmap_of(compose_screen())->at(x, y) & 0xFFFFFF; }

class x11_desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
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
  // The window takes the focus; keys typed before it has the X focus go elsewhere, so that is waited for.
  ::testing::AssertionResult focus_and_wait(HWND h);

  xvfb server;
  std::vector<HWND> windows;
};

TEST_F(x11_desktop, overlapping_windows_and_a_foreign_window_show_the_layers_compose_without_input) {
  HWND below = keep(coloured(WS_POPUP | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(200, 0, 0)));
  HWND above = keep(coloured(WS_POPUP | WS_VISIBLE, RECT{250, 200, 550, 400}, RGB(0, 0, 200)));
  run_display_for(300);
  for (POINT p : {POINT{300, 250}, POINT{150, 150}, POINT{500, 350}})
    EXPECT_EQ(server.root_pixel(p.x, p.y), composed_pixel(p.x, p.y)) << p.x << "," << p.y;
  EXPECT_EQ(server.root_pixel(300, 250), 0x0000C8u);

  // Restacking uncovers the lower window's part of the overlap.
  SetWindowPos(below, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  run_display_for(300);
  EXPECT_EQ(server.root_pixel(300, 250), 0xC80000u);
  EXPECT_EQ(server.root_pixel(300, 250), composed_pixel(300, 250));

  // Another program's window comes and goes over both.
  Display* other = server.client();
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x00FF00;
  Window foreign = XCreateWindow(other, DefaultRootWindow(other), 200, 180, 200, 100, 0, 24, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(other, foreign);
  XSync(other, False);
  EXPECT_EQ(server.root_pixel(300, 250), 0x00FF00u);
  XUnmapWindow(other, foreign);
  XDestroyWindow(other, foreign);
  XSync(other, False);
  run_display_for(300);
  for (POINT p : {POINT{300, 250}, POINT{210, 190}, POINT{390, 270}})
    EXPECT_EQ(server.root_pixel(p.x, p.y), composed_pixel(p.x, p.y)) << p.x << "," << p.y;
  (void)above;
}

struct layered_case {
  BYTE alpha;
  COLORREF over, under;
  uint32_t expected;
};

// Once a window was pushed whole, a change goes to the server as the rectangle that was drawn, not as
// the whole window again, and shows where it belongs.
TEST_F(x11_desktop, a_small_change_pushes_only_what_was_drawn) {
  HWND top = keep(coloured(WS_POPUP | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(200, 0, 0)));
  run_display_for(300);
  ASSERT_EQ(server.root_pixel(120, 125), 0xC80000u);
  const unsigned long long before = x11::pixels_pushed();
  HWND child = solid_window(RECT{10, 20, 30, 30}, RGB(0, 0, 200), WS_CHILD, top);
  ShowWindow(child, SW_SHOW);
  InvalidateRect(child, nullptr, TRUE);
  run_display_for(300);
  EXPECT_EQ(server.root_pixel(120, 125), 0x0000C8u) << "the child shows";
  EXPECT_EQ(server.root_pixel(150, 150), 0xC80000u) << "the rest stays";
  const unsigned long long pushed = x11::pixels_pushed() - before;
  EXPECT_GE(pushed, 20u * 10u);
  EXPECT_LT(pushed, 300u * 200u / 4) << "the change, not the window";
}

TEST_F(x11_desktop, an_owned_translucent_overlay_dims_its_owner_on_the_root_as_in_the_compose) {
  const layered_case cases[] = {
      {0, RGB(0, 0, 0), RGB(255, 255, 255), 0xFFFFFF},   {50, RGB(0, 0, 0), RGB(255, 255, 255), 0xCDCDCD},
      {196, RGB(0, 0, 0), RGB(255, 255, 255), 0x3B3B3B}, {255, RGB(0, 0, 0), RGB(255, 255, 255), 0x000000},
      {0, RGB(255, 255, 255), RGB(0, 0, 0), 0x000000},   {50, RGB(255, 255, 255), RGB(0, 0, 0), 0x323232},
      {196, RGB(255, 255, 255), RGB(0, 0, 0), 0xC4C4C4}, {255, RGB(255, 255, 255), RGB(0, 0, 0), 0xFFFFFF},
  };
  for (const auto& c : cases) {
    HWND owner = keep(coloured(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}, c.under));
    HWND overlay = keep(coloured(WS_POPUP, RECT{150, 150, 250, 250}, c.over, owner, WS_EX_LAYERED));
    SetLayeredWindowAttributes(overlay, 0, c.alpha, LWA_ALPHA);
    ShowWindow(overlay, SW_SHOWNOACTIVATE);
    run_display_for(150);
    EXPECT_EQ(composed_pixel(200, 200), c.expected) << int(c.alpha);
    EXPECT_EQ(server.root_pixel(200, 200), c.expected) << int(c.alpha);
    EXPECT_EQ(server.root_pixel(120, 120), c.under & 0xFFFFFF ? 0xFFFFFFu : 0u);
    DestroyWindow(overlay);
    DestroyWindow(owner);
  }
}

TEST_F(x11_desktop, pointer_leaving_for_the_bare_root_gives_the_tracking_window_mouse_leave) {
  HWND h = keep(coloured(WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 300}, RGB(255, 255, 255)));
  run_display_for(100);
  ASSERT_TRUE(server.xdotool({"mousemove", "150", "150"}));
  run_display_for(100);
  message_spy spy;
  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
  ASSERT_TRUE(TrackMouseEvent(&t));
  run_display_for(50);
  EXPECT_TRUE(spy.messages_of(h, {WM_MOUSELEAVE}).empty());
  ASSERT_TRUE(server.xdotool({"mousemove", "900", "800"}));
  run_display_for(200);
  EXPECT_EQ(spy.messages_of(h, {WM_MOUSELEAVE}).size(), 1u);
}

// Gives each character its own key code, as a keyboard layout holding them does. A typing tool that finds
// a character missing binds a spare key code to it for one key press and unbinds it at once; a program that
// reads the press after the unbinding (any program, on a loaded machine) gets no character, so the test
// does not leave that race to the tool. False when the keyboard has too few spare key codes.
bool bind_characters(Display* d, const std::wstring& text) {
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(d, &low, &high);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &per);
  if (!map) return false;
  std::vector<int> spare;
  for (int code = low; code <= high; ++code) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
    if (empty) spare.push_back(code);
  }
  XFree(map);
  std::vector<wchar_t> wanted;
  for (wchar_t c : text)
    if (c > 0x7E && std::find(wanted.begin(), wanted.end(), c) == wanted.end()) wanted.push_back(c);
  if (wanted.size() > spare.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    KeySym both[2] = {0x1000000 + static_cast<KeySym>(wanted[i]), 0x1000000 + static_cast<KeySym>(wanted[i])};
    XChangeKeyboardMapping(d, spare[i], 2, both, 1);
  }
  XSync(d, False);
  return true;
}

// The X window that has the keyboard focus.
Window x_focus(Display* d) {
  Window w = 0;
  int revert = 0;
  XGetInputFocus(d, &w, &revert);
  return w;
}

::testing::AssertionResult x11_desktop::focus_and_wait(HWND h) {
  SetForegroundWindow(h);
  SetFocus(h);
  const Window own = x11::window_of(h);
  if (own == 0) return ::testing::AssertionFailure() << "the window has no X window";
  for (int waited = 0; waited < 10000 && x_focus(server.client()) != own; waited += 20) run_display_for(20);
  if (x_focus(server.client()) != own)
    return ::testing::AssertionFailure() << "the window never got the keyboard focus";
  return ::testing::AssertionSuccess();
}

TEST_F(x11_desktop, typed_cyrillic_and_cjk_text_arrives_as_the_same_code_points) {
  HWND h = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(255, 255, 255)));
  const std::wstring text = L"Привет 漢字かな";
  ASSERT_TRUE(bind_characters(server.client(), text)) << "too few spare key codes";
  ASSERT_TRUE(focus_and_wait(h));
  message_spy spy;
  auto typed = [&] {
    std::wstring got;
    for (const auto& m : spy.only({WM_CHAR}))
      if (m.hwnd == h) got += static_cast<wchar_t>(m.wParam);
    return got;
  };
  // One character at a time, each awaited, so a slow machine only makes the test slower.
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string one = pls::utf8_from_wide(text.substr(i, 1));
    ASSERT_TRUE(server.xdotool({"type", one}));
    for (int waited = 0; waited < 10000 && typed().size() <= i; waited += 20) run_display_for(20);
    ASSERT_EQ(typed(), text.substr(0, i + 1));
  }
}

// The input method's tables are read only once a window is mapped and the thread has nothing else to do,
// not before the first map nor while the work after it runs; the window made before that still types
// through the input method (a character no Latin-1 lookup gives).
TEST_F(x11_desktop, the_input_method_opens_after_the_first_map_and_serves_the_window_made_before) {
  EXPECT_FALSE(x11::input_method_tried());
  HWND h = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(255, 255, 255)));
  x11::sync();
  EXPECT_FALSE(x11::input_method_tried());
  // Opened once the thread runs out of work, which a busy machine may hold off past any one slice.
  for (int waited = 0; waited < 10000 && !x11::input_method_tried(); waited += 20) run_display_for(20);
  EXPECT_TRUE(x11::input_method_tried());
  const std::wstring text = L"Ж";
  ASSERT_TRUE(bind_characters(server.client(), text)) << "too few spare key codes";
  ASSERT_TRUE(focus_and_wait(h));
  message_spy spy;
  ASSERT_TRUE(server.xdotool({"type", pls::utf8_from_wide(text)}));
  std::wstring got;
  for (int waited = 0; waited < 10000 && got.empty(); waited += 20) {
    run_display_for(20);
    got.clear();
    for (const auto& m : spy.only({WM_CHAR}))
      if (m.hwnd == h) got += static_cast<wchar_t>(m.wParam);
  }
  EXPECT_EQ(got, text);
}

// The first point of a window's top row (inside its frame) whose hit test gives `code`.
POINT find_hit(HWND h, LRESULT code) {
  RECT r;
  GetWindowRect(h, &r);
  for (int y = r.top; y < r.top + 30; ++y)
    for (int x = r.right - 1; x >= r.left; --x)
      if (SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == code) return POINT{x, y};
  return POINT{-1, -1};
}

std::vector<std::string> drag(POINT from, POINT to) {
  return {"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "1",
          "mousemove", std::to_string(to.x),   std::to_string(to.y),   "mouseup",   "1"};
}

TEST_F(x11_desktop, a_caption_drag_moves_the_window_by_the_drags_delta) {
  HWND h = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(255, 255, 255)));
  run_display_for(100);
  POINT grip{200, 110};
  ASSERT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(grip.x, grip.y)), HTCAPTION);
  ASSERT_TRUE(server.xdotool(drag(grip, POINT{grip.x + 130, grip.y + 70})));
  run_display_for(300);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 230);
  EXPECT_EQ(r.top, 170);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(GetCapture(), nullptr);
  // The X window went with it.
  EXPECT_EQ(server.root_pixel(250, 240), composed_pixel(250, 240));
  EXPECT_EQ(server.root_pixel(250, 240), 0xFFFFFFu);
}

TEST_F(x11_desktop, a_border_drag_resizes_within_the_windows_limits) {
  HWND h = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(255, 255, 255)));
  set_behaviour(h, [](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg != WM_GETMINMAXINFO) return std::nullopt;
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    mmi->ptMinTrackSize = {200, 150};
    mmi->ptMaxTrackSize = {500, 400};
    return 0;
  });
  run_display_for(100);
  // The right edge, outwards by 100: within the limits.
  ASSERT_TRUE(server.xdotool(drag(POINT{398, 200}, POINT{498, 200})));
  run_display_for(300);
  RECT r;
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.left, 100);
  // The bottom-left corner, far out: the limits hold and the top-right corner stays.
  ASSERT_TRUE(server.xdotool(drag(POINT{101, 298}, POINT{1, 598})));
  run_display_for(300);
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 400);
  EXPECT_EQ(r.right, 500);
  EXPECT_EQ(r.top, 100);
  // The top edge, far in: no smaller than the minimum.
  ASSERT_TRUE(server.xdotool(drag(POINT{300, 101}, POINT{300, 451})));
  run_display_for(300);
  GetWindowRect(h, &r);
  EXPECT_EQ(r.bottom - r.top, 150);
  EXPECT_EQ(r.bottom, 500);
}

TEST_F(x11_desktop, a_click_on_the_close_box_sends_sc_close_then_wm_close) {
  HWND h = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(255, 255, 255)));
  run_display_for(100);
  POINT box = find_hit(h, HTCLOSE);
  ASSERT_GE(box.x, 0);
  message_spy spy;
  ASSERT_TRUE(server.xdotool({"mousemove", std::to_string(box.x), std::to_string(box.y), "click", "1"}));
  run_display_for(300);
  auto seen = spy.only({WM_SYSCOMMAND, WM_CLOSE});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, WM_SYSCOMMAND);
  EXPECT_EQ(seen[0].wParam & 0xFFF0, SC_CLOSE);
  EXPECT_EQ(seen[1].message, WM_CLOSE);
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(x11_desktop, focus_moving_to_another_program_deactivates_the_application) {
  HWND h = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(255, 255, 255)));
  SetForegroundWindow(h);
  SetFocus(h);
  run_display_for(100);
  message_spy spy;
  Display* other = server.client();
  Window foreign = XCreateSimpleWindow(other, DefaultRootWindow(other), 600, 600, 50, 50, 0, 0, 0);
  XMapWindow(other, foreign);
  XSync(other, False);
  run_display_for(50);
  XSetInputFocus(other, foreign, RevertToParent, CurrentTime);
  XSync(other, False);
  run_display_for(200);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(spy.messages_of(h, {WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}),
            (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
  // And back: the layer's window is active again.
  XSetInputFocus(other, x11::window_of(h), RevertToParent, CurrentTime);
  XSync(other, False);
  run_display_for(200);
  EXPECT_EQ(GetActiveWindow(), h);
  XDestroyWindow(other, foreign);
}

// A box its owner waits on: the box is marked modal for a manager, and when the X keyboard goes to the
// owner (a manager focusing what was clicked) the box stays the active window and gets the keyboard back;
// keys typed then reach the box. A click on the owner, with no manager, leaves the box active too.
TEST_F(x11_desktop, the_keyboard_given_to_the_owner_of_a_box_goes_back_to_the_box) {
  HWND owner = keep(coloured(WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{100, 100, 700, 500}, RGB(200, 0, 0)));
  SetForegroundWindow(owner);
  run_display_for(100);
  EnableWindow(owner, FALSE);
  HWND box = keep(coloured(WS_POPUP | WS_CAPTION | WS_VISIBLE, RECT{250, 200, 550, 350}, RGB(0, 200, 0), owner));
  HWND field = keep(create_test_window(WS_CHILD | WS_VISIBLE, 10, 40, 200, 20, box));
  std::wstring typed;
  set_behaviour(field, [&](HWND, UINT m, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CHAR) typed += static_cast<wchar_t>(wParam);
    return std::nullopt;
  });
  SetForegroundWindow(box);
  SetFocus(field);
  run_display_for(100);
  Display* other = server.client();
  const Window box_x = x11::window_of(box), owner_x = x11::window_of(owner);
  ASSERT_NE(box_x, 0u);
  const Atom modal = XInternAtom(other, "_NET_WM_STATE_MODAL", False);
  // Kept above its owner, the box has no task bar entry of its own, waiting or not.
  const Atom skip = XInternAtom(other, "_NET_WM_STATE_SKIP_TASKBAR", False);
  const auto state_of = [&](Window w) { return window_property(other, w, "_NET_WM_STATE"); };
  EXPECT_TRUE(run_display_until([&] {
    return state_of(box_x) == std::vector<unsigned long>{modal, skip};
  })) << "the box is not marked modal";
  EXPECT_TRUE(state_of(owner_x).empty());

  message_spy spy;
  XSetInputFocus(other, owner_x, RevertToParent, CurrentTime);
  XSync(other, False);
  EXPECT_TRUE(run_display_until([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(other, &focus, &revert);
    return focus == box_x;
  })) << "the X keyboard stayed with the owner";
  EXPECT_EQ(GetActiveWindow(), box);
  EXPECT_TRUE(spy.messages_of(owner, {WM_NCACTIVATE, WM_ACTIVATE}).empty()) << "the owner was made to look active";
  ASSERT_TRUE(server.xdotool({"type", "ok"}));
  EXPECT_TRUE(run_display_until([&] { return typed == L"ok"; }))
      << "typed: " << std::string(typed.begin(), typed.end());

  // A click on the owner, away from the box.
  ASSERT_TRUE(server.xdotool({"mousemove", "130", "450", "click", "1"}));
  run_display_for(200);
  EXPECT_EQ(GetActiveWindow(), box);
  EXPECT_TRUE(spy.messages_of(owner, {WM_NCACTIVATE, WM_ACTIVATE}).empty()) << "the owner was made to look active";

  // The owner no longer waits: the mark goes.
  EnableWindow(owner, TRUE);
  EXPECT_TRUE(run_display_until([&] { return state_of(box_x) == std::vector<unsigned long>{skip}; }));
}

TEST(x11_screen, metrics_and_work_area_come_from_the_display_and_go_back_headless) {
  xvfb server("800x600x24");
  ASSERT_FALSE(server.display().empty());
  Display* other = server.client();
  long area[4] = {0, 24, 800, 560};
  XChangeProperty(other, DefaultRootWindow(other), XInternAtom(other, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
  XSync(other, False);
  ASSERT_TRUE(x11::start(server.display()));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(work.top, 24);
  EXPECT_EQ(work.bottom, 584);
  x11::stop();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
}

}  // namespace

namespace {

std::vector<unsigned long> cardinal_property(Display* d, Window w, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, type, &actual, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    auto* l = reinterpret_cast<unsigned long*>(data);
    out.assign(l, l + count);
  }
  if (data) XFree(data);
  return out;
}

std::string utf8_property(Display* d, Window w, const char* name) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, XInternAtom(d, "UTF8_STRING", False),
                         &actual, &format, &count, &after, &data) == Success &&
      data)
    out.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return out;
}

TEST_F(x11_desktop, titles_icons_opacity_and_decorations_reach_the_window_manager_properties) {
  HWND h = keep(
      coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(255, 255, 255), nullptr, WS_EX_LAYERED));
  SetWindowTextW(h, L"Сервер 服务器");
  HBITMAP colour = CreateBitmap(16, 16, 1, 32, nullptr);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SetLayeredWindowAttributes(h, 0, 128, LWA_ALPHA);
  run_display_for(150);
  Display* d = server.client();
  Window w = x11::window_of(h);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(utf8_property(d, w, "_NET_WM_NAME"), "Сервер 服务器");
  auto icon_data = cardinal_property(d, w, "_NET_WM_ICON", XA_CARDINAL);
  ASSERT_GE(icon_data.size(), 2u);
  EXPECT_EQ(icon_data[0], 16u);
  EXPECT_EQ(icon_data[1], 16u);
  EXPECT_EQ(icon_data.size(), 2u + 16 * 16);
  auto opacity = cardinal_property(d, w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL);
  ASSERT_EQ(opacity.size(), 1u);
  EXPECT_EQ(opacity[0] & 0xFFFFFFFFu, 128u * 0x01010101u);  // 32-bit data comes back in a long
  auto motif = cardinal_property(d, w, "_MOTIF_WM_HINTS", XInternAtom(d, "_MOTIF_WM_HINTS", False));
  ASSERT_EQ(motif.size(), 5u);
  EXPECT_TRUE(motif[0] & 2u);  // decorations given
  EXPECT_EQ(motif[2], 0u);     // none
  // Fully opaque again: the property goes.
  SetLayeredWindowAttributes(h, 0, 255, LWA_ALPHA);
  SetWindowTextW(h, L"Ready");
  run_display_for(100);
  EXPECT_TRUE(cardinal_property(d, w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL).empty());
  EXPECT_EQ(utf8_property(d, w, "_NET_WM_NAME"), "Ready");
  DestroyIcon(icon);
  DeleteObject(colour);
  DeleteObject(mask);
}

TEST_F(x11_desktop, a_window_of_fixed_size_tells_the_manager_its_minimum_and_maximum) {
  HWND fixed = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(255, 255, 255)));
  set_behaviour(fixed, [](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg != WM_GETMINMAXINFO) return std::nullopt;
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    mmi->ptMinTrackSize = mmi->ptMaxTrackSize = {300, 200};
    return 0;
  });
  HWND sizable = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{500, 100, 800, 300}, RGB(255, 255, 255)));
  run_display_for(150);
  Display* d = server.client();
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(d, x11::window_of(fixed), &hints, &supplied));
  ASSERT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
  EXPECT_EQ(hints.min_width, 300);
  EXPECT_EQ(hints.max_width, 300);
  EXPECT_EQ(hints.min_height, 200);
  EXPECT_EQ(hints.max_height, 200);
  EXPECT_TRUE(hints.flags & USPosition);
  hints = XSizeHints{};
  ASSERT_TRUE(XGetWMNormalHints(d, x11::window_of(sizable), &hints, &supplied));
  EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), 0);
  EXPECT_TRUE(hints.flags & USPosition);
}

// What the Motif hints let the manager offer, read back from the server: the functions given, and the
// decorations given as none (the layer draws the frame).
struct motif_functions {
  bool given = false, maximise = false, resize = false, move = false, minimise = false, close = false;
  bool no_decorations = false;
};
motif_functions motif_of(Display* d, Window w) {
  auto v = cardinal_property(d, w, "_MOTIF_WM_HINTS", XInternAtom(d, "_MOTIF_WM_HINTS", False));
  motif_functions m;
  if (v.size() != 5) return m;
  m.given = v[0] & 1;
  m.resize = v[1] & 2;
  m.move = v[1] & 4;
  m.minimise = v[1] & 8;
  m.maximise = v[1] & 16;
  m.close = v[1] & 32;
  m.no_decorations = (v[0] & 2) && v[2] == 0;
  return m;
}

TEST_F(x11_desktop, the_manager_is_offered_maximising_and_sizing_only_where_the_style_and_size_allow) {
  struct row {
    const char* name;
    DWORD style;
    bool fixed;
    bool maximise, resize;
  } rows[] = {
      {"sizable with a maximise box", WS_OVERLAPPEDWINDOW, false, true, true},
      {"sizable without a maximise box", WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX, false, false, true},
      {"a fixed frame with a maximise box", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, false, true,
       false},
      {"a dialog frame", WS_CAPTION | WS_SYSMENU, false, false, false},
      {"a maximise box but a fixed size", WS_OVERLAPPEDWINDOW, true, false, false},
  };
  Display* d = server.client();
  int x = 0;
  for (const row& r : rows) {
    HWND h = keep(coloured(r.style | WS_VISIBLE, RECT{x, 100, x + 150, 250}, RGB(255, 255, 255)));
    x += 160;
    if (r.fixed)
      set_behaviour(h, [](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (msg != WM_GETMINMAXINFO) return std::nullopt;
        auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
        mmi->ptMinTrackSize = mmi->ptMaxTrackSize = {150, 150};
        return 0;
      });
    run_display_for(150);
    const motif_functions m = motif_of(d, x11::window_of(h));
    EXPECT_TRUE(m.given) << r.name;
    EXPECT_EQ(m.maximise, r.maximise) << r.name;
    EXPECT_EQ(m.resize, r.resize) << r.name;
    EXPECT_TRUE(m.move && m.minimise && m.close) << r.name;
    EXPECT_TRUE(m.no_decorations) << r.name;
  }

  // A maximise box taken away after the window shows (as a dialog's start does) is taken from the manager too.
  HWND later = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 400, 300, 550}, RGB(255, 255, 255)));
  run_display_for(150);
  ASSERT_TRUE(motif_of(d, x11::window_of(later)).maximise);
  SetWindowLongW(later, GWL_STYLE, GetWindowLongW(later, GWL_STYLE) & ~static_cast<LONG>(WS_MAXIMIZEBOX));
  run_display_for(150);
  EXPECT_FALSE(motif_of(d, x11::window_of(later)).maximise);
}

TEST_F(x11_desktop, set_foreground_window_raises_and_gives_the_keyboard) {
  HWND a = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(200, 0, 0)));
  HWND b = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{200, 150, 500, 350}, RGB(0, 0, 200)));
  run_display_for(150);
  EXPECT_EQ(server.root_pixel(300, 250), 0x0000C8u);
  ASSERT_TRUE(SetForegroundWindow(a));
  run_display_for(150);
  EXPECT_EQ(server.root_pixel(300, 250), 0xC80000u);
  Window focus = 0;
  int revert;
  XGetInputFocus(server.client(), &focus, &revert);
  EXPECT_EQ(focus, x11::window_of(a));
  EXPECT_EQ(GetActiveWindow(), a);
  (void)b;
}

// A minimal window manager run by the test: it maps and configures what asks and offers
// _NET_WM_MOVERESIZE. It reads its requests only when the test says (serve), as a busy manager reads them
// late; a move it reads it runs from then on, pointer grabbed, until the next press, whether or not a
// button is still held, and it ignores a cancel: the window follows the pointer with no button held.
class fake_manager {
 public:
  explicit fake_manager(Display* d) : d_(d), root_(DefaultRootWindow(d)) {
    XSelectInput(d_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
    check_ = XCreateSimpleWindow(d_, root_, 0, 0, 1, 1, 0, 0, 0);
    XChangeProperty(d_, root_, XInternAtom(d_, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&check_), 1);
    Atom supported[] = {XInternAtom(d_, "_NET_WM_MOVERESIZE", False), XInternAtom(d_, "_NET_ACTIVE_WINDOW", False)};
    XChangeProperty(d_, root_, XInternAtom(d_, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(supported), 2);
    XSync(d_, False);
  }
  void serve() {
    XSync(d_, False);
    while (XPending(d_)) {
      XEvent e;
      XNextEvent(d_, &e);
      if (e.type == MapRequest) XMapWindow(d_, e.xmaprequest.window);
      if (e.type == ConfigureRequest) {
        XWindowChanges c{e.xconfigurerequest.x,
                         e.xconfigurerequest.y,
                         e.xconfigurerequest.width,
                         e.xconfigurerequest.height,
                         0,
                         0,
                         0};
        XConfigureWindow(d_, e.xconfigurerequest.window,
                         static_cast<unsigned>(e.xconfigurerequest.value_mask & (CWX | CWY | CWWidth | CWHeight)), &c);
      }
      if (e.type == ClientMessage && e.xclient.message_type == XInternAtom(d_, "_NET_WM_MOVERESIZE", False)) {
        move_resize.push_back(e.xclient.data.l[2]);
        if (e.xclient.data.l[2] == 8) start_move(e.xclient.window, e.xclient.data.l[0], e.xclient.data.l[1]);
      }
      if (e.type == MotionNotify && moving_) {
        move(moving_, moving_from_.x + e.xmotion.x_root - grabbed_at_.x,
             moving_from_.y + e.xmotion.y_root - grabbed_at_.y, moving_from_.width, moving_from_.height);
      }
      if (e.type == ButtonPress && moving_) {
        XUngrabPointer(d_, CurrentTime);
        moving_ = 0;
      }
    }
    XSync(d_, False);
  }
  // Moves a window as a user's drag through the manager would, telling the client with a synthetic
  // ConfigureNotify in root coordinates.
  void move(Window w, int x, int y, int width, int height) {
    XMoveResizeWindow(d_, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = w;
    e.xconfigure.window = w;
    e.xconfigure.x = x;
    e.xconfigure.y = y;
    e.xconfigure.width = width;
    e.xconfigure.height = height;
    XSendEvent(d_, w, False, StructureNotifyMask, &e);
    XSync(d_, False);
  }
  std::vector<long> move_resize;

 private:
  void start_move(Window w, long x, long y) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d_, w, &a)) return;
    if (XGrabPointer(d_, root_, False, PointerMotionMask | ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0,
                     CurrentTime) != GrabSuccess)
      return;
    moving_ = w;
    moving_from_ = a;
    grabbed_at_ = XPoint{static_cast<short>(x), static_cast<short>(y)};
  }

  Display* d_;
  Window root_, check_;
  Window moving_ = 0;
  XWindowAttributes moving_from_{};
  XPoint grabbed_at_{};
};

TEST_F(x11_desktop, frame_drags_stay_the_layers_under_a_manager_and_end_where_the_button_came_up) {
  fake_manager manager(server.client());
  HWND h = keep(coloured(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300}, RGB(255, 255, 255)));
  for (int i = 0; i < 5; ++i) {
    run_display_for(30);
    manager.serve();
  }
  ASSERT_NE(x11::window_of(h), 0u);
  const auto step = [&](std::vector<std::string> input) {
    ASSERT_TRUE(server.xdotool(input));
    run_display_for(100);
  };
  const auto rect = [&] {
    RECT r;
    GetWindowRect(h, &r);
    return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
  };
  // A click on the caption that never moved moves nothing.
  step({"mousemove", "250", "110", "click", "1"});
  manager.serve();
  EXPECT_EQ(rect(), (std::vector<LONG>{100, 100, 400, 300}));
  // A caption drag whose button comes up before the manager reads anything: the window goes by the drag's
  // delta, and stays there while the pointer wanders on and the manager reads what it got.
  step({"mousemove", "200", "110", "mousedown", "1", "mousemove", "220", "120"});
  step({"mouseup", "1"});
  for (int i = 0; i < 3; ++i) {
    manager.serve();
    step({"mousemove", std::to_string(300 + 40 * i), std::to_string(300 + 30 * i)});
  }
  manager.serve();
  run_display_for(100);
  EXPECT_EQ(rect(), (std::vector<LONG>{120, 110, 420, 310}));
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(server.client(), x11::window_of(h), DefaultRootWindow(server.client()), 0, 0, &x, &y, &child);
  EXPECT_EQ(std::to_string(x) + "," + std::to_string(y), "120,110") << "where the X window is";
  // A bottom-right border drag sizes the window by its delta, the same way.
  step({"mousemove", "418", "308", "mousedown", "1", "mousemove", "440", "330"});
  step({"mouseup", "1"});
  manager.serve();
  step({"mousemove", "600", "500"});
  manager.serve();
  run_display_for(100);
  EXPECT_EQ(rect(), (std::vector<LONG>{120, 110, 442, 332}));
  EXPECT_TRUE(manager.move_resize.empty()) << "a drag from a press went to the manager";
  EXPECT_FALSE(frame_drag_active());

  // The window menu's Move, with no button held, is the manager's: it follows the pointer until a click.
  POINT at{200, 120};
  SendMessageW(h, WM_SYSCOMMAND, SC_MOVE, MAKELPARAM(at.x, at.y));
  run_display_for(100);
  manager.serve();
  EXPECT_EQ(manager.move_resize, (std::vector<long>{8}));
  step({"mousemove", "230", "160"});
  manager.serve();
  step({"click", "1"});
  manager.serve();
  run_display_for(150);
  EXPECT_EQ(rect(), (std::vector<LONG>{150, 150, 472, 372}));

  // The manager's own moves reach the layer.
  manager.move(x11::window_of(h), 150, 120, 350, 260);
  run_display_for(150);
  manager.serve();
  EXPECT_EQ(rect(), (std::vector<LONG>{150, 120, 500, 380}));
}

}  // namespace
