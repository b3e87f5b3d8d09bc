// Frames headless: caption and border drags, the caption boxes and WM_SYSCOMMAND, as the default
// procedure runs them from pointer input.
#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

// Takes a screen point, unlike gui_driver::press, so it can reach the caption and borders outside
// the client area. The move is pumped first, so the window has handled the pointer's arrival
// before the button goes down.
void press_at(gui_driver& gui, POINT p) {
  input_mouse_move(p);
  gui.pump();
  input_mouse_button(WM_LBUTTONDOWN, p);
  gui.pump();
}

// No move comes first: frame_drag_mouse follows the point of WM_LBUTTONUP itself before it ends
// the drag.
void release_at(gui_driver& gui, POINT p) {
  input_mouse_button(WM_LBUTTONUP, p);
  gui.pump();
}

// The stop halfway checks that steps don't add up: follow measures each point from the drag's
// start, so only `to` decides the final rectangle.
void drag(gui_driver& gui, POINT from, POINT to) {
  press_at(gui, from);
  input_mouse_move(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
  gui.pump();
  input_mouse_move(to);
  gui.pump();
  release_at(gui, to);
}

RECT rect_of(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}

// The first point on the window's top rows whose hit test gives `code`, scanning from the right.
POINT find_hit(HWND h, LRESULT code) {
  // Screen coordinates, as WM_NCHITTEST expects. The hit test is asked directly, without moving
  // the pointer or queuing input.
  RECT r = rect_of(h);
  for (int y = r.top; y < r.top + 30; ++y)
    for (int x = r.right - 1; x >= r.left; --x)
      if (SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == code) return POINT{x, y};
  // Callers read a negative x as "no such box", which works because the test windows lie at
  // positive coordinates.
  return POINT{-1, -1};
}

// The window covers (100, 100)-(400, 300). Its limits are set after creation, so messages sent
// while it is being created don't see them.
HWND limited_window(DWORD style) {
  HWND h = create_test_window(style | WS_VISIBLE, 100, 100, 300, 200);
  set_behaviour(h, [](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    // An empty answer passes the message to DefWindowProcW, which the frame tests need for hit
    // testing and drags.
    if (msg != WM_GETMINMAXINFO) return std::nullopt;
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    mmi->ptMinTrackSize = {200, 150};
    mmi->ptMaxTrackSize = {500, 400};
    return 0;
  });
  return h;
}

TEST(frames, a_caption_drag_moves_by_the_delta_between_enter_and_exit_size_move) {
  gui_driver gui;
  HWND h = limited_window(WS_OVERLAPPEDWINDOW);
  // Created after the window, so the messages of its creation are not in the record.
  message_spy spy;
  // The delta is (60, -15), so the corner goes from (100, 100) to (160, 85) and the size stays
  // 300x200.
  drag(gui, POINT{200, 110}, POINT{260, 95});
  RECT r = rect_of(h);
  EXPECT_EQ(r.left, 160);
  EXPECT_EQ(r.top, 85);
  EXPECT_EQ(r.right - r.left, 300);
  auto seen = spy.messages_of(h, {WM_SYSCOMMAND, WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE});
  EXPECT_EQ(seen, (std::vector<UINT>{WM_SYSCOMMAND, WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
  // The low four bits of a WM_SYSCOMMAND wParam belong to the system, so they are masked off
  // before comparing.
  EXPECT_EQ(spy.only({WM_SYSCOMMAND})[0].wParam & 0xFFF0, SC_MOVE);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(frame_drag_active());
  // Afterwards the pointer is the window's own again.
  spy.clear();
  // A client point this time. With no drag running, frame_drag_mouse returns false and leaves the
  // message alone.
  gui.move(h, 10, 10);
  EXPECT_EQ(spy.messages_of(h, {WM_MOUSEMOVE}).size(), 1u);
  DestroyWindow(h);
}

// `expected` is left, top, right, bottom in screen coordinates; `what` names the case when a check
// fails.
struct size_case {
  const char* what;
  POINT from, to;
  RECT expected;
};

// In "right far out" the delta is 502, so the width would be 802; it is clamped to 500 and right
// becomes 100 + 500 = 600. In "left far in" the width would shrink to 11; it is held at 200, and
// left becomes 400 - 200 because the right edge is the fixed one.
TEST(frames, border_drags_resize_within_the_min_max_keeping_the_opposite_edges) {
  // The window starts at (100, 100)-(400, 300); limits 200x150 to 500x400.
  const size_case cases[] = {
      {"right out", {398, 200}, {448, 200}, {100, 100, 450, 300}},
      {"right far out", {398, 200}, {900, 200}, {100, 100, 600, 300}},
      {"left far in", {101, 200}, {390, 200}, {200, 100, 400, 300}},
      {"top out", {250, 101}, {250, 1}, {100, 0, 400, 300}},
      {"bottom-left corner far out", {101, 298}, {1, 700}, {0, 100, 400, 500}},
      {"top-right corner in", {398, 101}, {300, 151}, {100, 150, 302, 300}},
  };
  for (const auto& c : cases) {
    // A new driver and window for each case, so that every drag starts from the same rectangle.
    gui_driver gui;
    HWND h = limited_window(WS_OVERLAPPEDWINDOW);
    drag(gui, c.from, c.to);
    RECT r = rect_of(h);
    EXPECT_EQ(r.left, c.expected.left) << c.what;
    EXPECT_EQ(r.top, c.expected.top) << c.what;
    EXPECT_EQ(r.right, c.expected.right) << c.what;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
    DestroyWindow(h);
  }
}

TEST(frames, a_fixed_frame_does_not_size) {
  gui_driver gui;
  // Without WS_THICKFRAME the border must give no sizing hit. With one, this drag of -51 would
  // take the left edge to 49.
  HWND h = create_test_window(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 300, 200);
  drag(gui, POINT{101, 200}, POINT{50, 200});
  RECT r = rect_of(h);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 400);
  DestroyWindow(h);
}

TEST(frames, the_close_box_runs_sc_close_then_wm_close_only_when_released_over_it) {
  gui_driver gui;
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  POINT box = find_hit(h, HTCLOSE);
  // Stops here if the box was not found, since (-1, -1) would be pressed as a real point.
  ASSERT_GE(box.x, 0);
  message_spy spy;
  // Pressed on the box, released elsewhere: nothing.
  press_at(gui, box);
  release_at(gui, POINT{200, 200});
  EXPECT_TRUE(spy.messages_of(h, {WM_SYSCOMMAND, WM_CLOSE}).empty());
  press_at(gui, box);
  release_at(gui, box);
  // Uses only() rather than messages_of() because the wParam is needed below.
  auto seen = spy.only({WM_SYSCOMMAND, WM_CLOSE});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].wParam & 0xFFF0, SC_CLOSE);
  EXPECT_EQ(seen[1].message, WM_CLOSE);
  // The default answer to WM_CLOSE destroys the window, so the test has none left to destroy.
  EXPECT_FALSE(IsWindow(h));
}

TEST(frames, minimise_and_maximise_boxes_follow_the_style_and_toggle_the_state) {
  gui_driver gui;
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  POINT max = find_hit(h, HTMAXBUTTON), min = find_hit(h, HTMINBUTTON), close = find_hit(h, HTCLOSE);
  ASSERT_GE(max.x, 0);
  ASSERT_GE(min.x, 0);
  // caption_box lays the boxes out from the right: close, then maximise, then minimise.
  EXPECT_LT(min.x, max.x);
  EXPECT_LT(max.x, close.x);
  press_at(gui, max);
  release_at(gui, max);
  EXPECT_TRUE(IsZoomed(h));
  // The box moved with the frame when the window was maximised, so its point has to be found
  // again.
  POINT restore = find_hit(h, HTMAXBUTTON);
  press_at(gui, restore);
  release_at(gui, restore);
  EXPECT_FALSE(IsZoomed(h));
  EXPECT_EQ(rect_of(h).left, 100);
  // The point found at the start is good again, because restoring put the window back where it
  // was.
  press_at(gui, min);
  release_at(gui, min);
  EXPECT_TRUE(IsIconic(h));
  SendMessageW(h, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(h));
  DestroyWindow(h);

  // Without the box styles there are no boxes, only the close box.
  HWND plain = create_test_window(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 100, 300, 200);
  // caption_box gives an empty rectangle for both boxes when the style has neither WS_MINIMIZEBOX
  // nor WS_MAXIMIZEBOX.
  EXPECT_LT(find_hit(plain, HTMAXBUTTON).x, 0);
  EXPECT_LT(find_hit(plain, HTMINBUTTON).x, 0);
  EXPECT_GE(find_hit(plain, HTCLOSE).x, 0);
  DestroyWindow(plain);
}

// Limits that fix the size (300x200), or let it grow to 500x400.
HWND window_with_limits(DWORD style, SIZE max) {
  HWND h = create_test_window(style | WS_VISIBLE, 100, 100, 300, 200);
  // Shared by every window this helper makes: a second call changes the limits of the first window
  // too. The test below destroys each window before it makes the next.
  static SIZE limit;
  limit = max;
  set_behaviour(h, [](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg != WM_GETMINMAXINFO) return std::nullopt;
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    mmi->ptMinTrackSize = {300, 200};
    mmi->ptMaxTrackSize = {limit.cx, limit.cy};
    return 0;
  });
  return h;
}

TEST(frames, maximising_keeps_to_the_largest_tracking_size_and_a_fixed_size_refuses_it) {
  gui_driver gui;
  // Growing limits: maximised to the largest size, not the whole work area.
  HWND grows = window_with_limits(WS_OVERLAPPEDWINDOW, SIZE{500, 400});
  SendMessageW(grows, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_TRUE(IsZoomed(grows));
  EXPECT_EQ(rect_of(grows).right - rect_of(grows).left, 500);
  EXPECT_EQ(rect_of(grows).bottom - rect_of(grows).top, 400);
  SIZE fixed{};
  // The smallest size is 300x200 and the largest 500x400, so the size is not fixed.
  EXPECT_FALSE(fixed_track_size(grows, &fixed));
  DestroyWindow(grows);

  // Equal limits: neither the caption box, the window menu's command nor ShowWindow maximises it.
  HWND h = window_with_limits(WS_OVERLAPPEDWINDOW, SIZE{300, 200});
  ASSERT_TRUE(fixed_track_size(h, &fixed));
  EXPECT_EQ(fixed.cx, 300);
  EXPECT_EQ(fixed.cy, 200);
  POINT box = find_hit(h, HTMAXBUTTON);
  // The box is still there, as it depends on the style and not on the limits; the refusal has to
  // come when it is used.
  ASSERT_GE(box.x, 0);
  press_at(gui, box);
  release_at(gui, box);
  SendMessageW(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  ShowWindow(h, SW_MAXIMIZE);
  EXPECT_FALSE(IsZoomed(h));
  RECT r = rect_of(h);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 200);
  // A refused SW_MAXIMIZE must still leave the window shown.
  EXPECT_TRUE(IsWindowVisible(h));
  DestroyWindow(h);

  // Without the box the command does nothing either, whatever the limits.
  HWND boxless = window_with_limits(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, SIZE{500, 400});
  SendMessageW(boxless, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_FALSE(IsZoomed(boxless));
  DestroyWindow(boxless);
}

TEST(frames, a_window_manager_that_takes_the_drag_leaves_the_layer_out_of_it) {
  gui_driver gui;
  // Static because begin_move_size is a plain function pointer, so the lambda can't capture a
  // local.
  static int handed = 0;
  desktop_hooks hooks;
  hooks.begin_move_size = [](HWND, LRESULT hit, POINT) {
    handed = static_cast<int>(hit);
    return true;
  };
  set_desktop_hooks(hooks);
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  message_spy spy;
  press_at(gui, POINT{398, 200});
  EXPECT_EQ(handed, static_cast<int>(HTRIGHT));
  // begin_frame_drag returns as soon as the hook answers true, before it sends WM_ENTERSIZEMOVE or
  // takes the capture.
  EXPECT_FALSE(frame_drag_active());
  EXPECT_TRUE(spy.messages_of(h, {WM_ENTERSIZEMOVE}).empty());
  // The hooks outlive the test, so they are reset here for the tests that follow. Only EXPECT
  // checks come before this, so a failure doesn't skip it.
  set_desktop_hooks(desktop_hooks{});
  release_at(gui, POINT{398, 200});
  DestroyWindow(h);
}

TEST(pointer_and_focus, leaving_every_window_reports_the_leave_and_focus_elsewhere_deactivates) {
  gui_driver gui;
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  gui.move(h, 20, 20);
  // TME_LEAVE is good for one WM_MOUSELEAVE; another needs a new TrackMouseEvent call.
  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
  ASSERT_TRUE(TrackMouseEvent(&t));
  message_spy spy;
  input_pointer_left();
  gui.pump();
  EXPECT_EQ(spy.messages_of(h, {WM_MOUSELEAVE}).size(), 1u);
  input_pointer_left();  // tracking ended with the first
  gui.pump();
  EXPECT_EQ(spy.messages_of(h, {WM_MOUSELEAVE}).size(), 1u);

  SetFocus(h);
  // Drops what SetFocus caused, so that only the loss of the keyboard is checked.
  spy.clear();
  input_focus_changed(nullptr);
  // There is no pump in between: the messages must have been delivered by the time
  // input_focus_changed returns.
  EXPECT_EQ(spy.messages_of(h, {WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}),
            (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  input_focus_changed(h);
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  DestroyWindow(h);
}

TEST(pointer_and_focus, set_cursor_over_borders_chooses_the_size_cursors) {
  gui_driver gui;
  HWND h = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
  // Two pixels inside the right edge at 400; the next points are the top-left corner and the
  // caption.
  input_mouse_move(POINT{398, 200});
  gui.pump();
  EXPECT_EQ(system_cursor_of(GetCursor()), reinterpret_cast<ULONG_PTR>(IDC_SIZEWE));
  input_mouse_move(POINT{101, 101});
  gui.pump();
  EXPECT_EQ(system_cursor_of(GetCursor()), reinterpret_cast<ULONG_PTR>(IDC_SIZENWSE));
  input_mouse_move(POINT{200, 110});
  gui.pump();
  EXPECT_EQ(system_cursor_of(GetCursor()), reinterpret_cast<ULONG_PTR>(IDC_ARROW));
  EXPECT_EQ(system_cursor_of(nullptr), 0u);
  DestroyWindow(h);
}

TEST(screen, metrics_follow_what_the_display_reports_and_reset_to_the_headless_screen) {
  set_screen_metrics(SIZE{1920, 1080}, RECT{0, 30, 1920, 1080});
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  RECT work;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(work.top, 30);
  // The empty size brings back the headless screen, also for later tests. Its work area ends at
  // 1024 - 30 = 994.
  set_screen_metrics(SIZE{0, 0}, RECT{});
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(work.bottom, 994);
}

}  // namespace
}  // namespace pls::gui::testing
