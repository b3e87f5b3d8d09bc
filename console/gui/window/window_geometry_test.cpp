/*
 * Drives windows through moves, reordering, framing, showing, hiding and repainting, and compares
 * positions, order and recorded messages with exact values. Each test sets up a gui_driver before
 * its first window and destroys its windows at the end. Where messages are checked, the spy is
 * created after the windows, so that their creation does not mix into the record. Expected
 * coordinates follow from the frame widths and the window positions given in the test.
 */
#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

// Walks the real z-order from the top and keeps only the windows asked about, so the comparison
// does not depend on others that may exist. The order of the argument does not matter.
std::vector<HWND> top_level_order(std::initializer_list<HWND> among) {
  std::vector<HWND> out;
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT))
    for (HWND a : among)
      if (a == h) out.push_back(h);
  return out;
}

TEST(window_geometry, topmost_band_stays_above_the_rest) {
  gui_driver gui;
  HWND a = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  HWND b = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  HWND c = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  EXPECT_EQ(top_level_order({a, b, c}), (std::vector<HWND>{c, b, a}));  // newest on top

  SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLongW(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // HWND_TOP brings b to the top of the ordinary windows only, so it stops below a, which was made
  // topmost just before.
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(top_level_order({a, b, c}), (std::vector<HWND>{a, b, c}));
  SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // activation raises too
  EXPECT_EQ(top_level_order({a, b, c}), (std::vector<HWND>{a, c, b}));
  HWND d = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  EXPECT_EQ(top_level_order({a, b, c, d}), (std::vector<HWND>{a, d, c, b}));

  // Leaving the topmost band puts a at the head of the ordinary windows. The order therefore looks
  // the same as before, and only the style bit shows the change.
  SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(GetWindowLongW(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(top_level_order({a, b, c, d}), (std::vector<HWND>{a, d, c, b}));
  SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(top_level_order({a, b, c, d}), (std::vector<HWND>{d, c, b, a}));
  // A window given as the second argument is the one to go beneath, so a lands right after c, not
  // before it.
  SetWindowPos(a, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(top_level_order({a, b, c, d}), (std::vector<HWND>{d, c, a, b}));
  for (HWND h : {a, b, c, d}) DestroyWindow(h);
}

TEST(window_geometry, owned_windows_ride_above_their_owner) {
  gui_driver gui;
  HWND owner = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  HWND owned = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, owner);
  HWND other = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  // Raising the owner alone must carry its owned window along, and leave that one above it,
  // although other was created last and lay on top.
  SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(top_level_order({owner, owned, other}), (std::vector<HWND>{owned, owner, other}));
  DestroyWindow(owner);
  DestroyWindow(other);
}

TEST(window_geometry, children_keep_creation_order_and_move_on_request) {
  gui_driver gui;
  HWND parent = create_test_window(WS_POPUP, 0, 0, 100, 100);
  HWND a = create_test_window(WS_CHILD, 0, 0, 10, 10, parent);
  HWND b = create_test_window(WS_CHILD, 0, 0, 10, 10, parent);
  // New children go behind the earlier ones, the reverse of top-level windows, where the newest
  // comes out on top. HWND_TOP then moves b to the front.
  EXPECT_EQ(GetWindow(parent, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(parent, GW_CHILD), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDLAST), a);
  DestroyWindow(parent);
}

TEST(window_geometry, set_window_pos_reports_only_what_changed) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 10, 20, 100, 50);
  message_spy spy;
  // The zero size is ignored because of SWP_NOSIZE. A pure move has no WM_NCCALCSIZE, as the
  // client area keeps its place inside the window.
  SetWindowPos(w, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(spy.messages_of(w, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE, WM_NCCALCSIZE}),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}));
  EXPECT_EQ(spy.only({WM_MOVE}).at(0).lParam, MAKELPARAM(30, 40));
  spy.clear();
  // The position is repeated and only the size differs, so WM_MOVE must be missing even though
  // SWP_NOMOVE was not passed. WM_NCCALCSIZE comes before the change is reported.
  SetWindowPos(w, nullptr, 30, 40, 120, 60, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(spy.messages_of(w, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE, WM_NCCALCSIZE}),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE}));
  EXPECT_EQ(spy.only({WM_SIZE}).at(0).lParam, MAKELPARAM(120, 60));

  // A procedure may change the position on its way.
  set_behaviour(w, [](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(lp)->cx = 77;
    return std::nullopt;
  });
  // Asks for a width of 200, but the behaviour has put 77 into the structure, and that is the
  // width the window must get.
  MoveWindow(w, 0, 0, 200, 200, TRUE);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, 77);
  DestroyWindow(w);
}

TEST(window_geometry, frames_shrink_the_client_area_and_map_points) {
  gui_driver gui;
  struct row {
    const char* name;
    DWORD style, ex_style;
    // The distance from the window's edges is the frame: 104 and 123 mean 4 at the left and 23 at
    // the top, the latter being the same 4 plus a caption of 19.
    RECT client_on_screen;  // for a window at (100, 100) of 200 x 100
  };
  const row rows[] = {
      {"bare popup", WS_POPUP, 0, {100, 100, 300, 200}},
      {"bordered", WS_POPUP | WS_BORDER, 0, {101, 101, 299, 199}},
      {"client edge", WS_POPUP, WS_EX_CLIENTEDGE, {102, 102, 298, 198}},
      {"caption and sizing frame", WS_OVERLAPPEDWINDOW, 0, {104, 123, 296, 196}},
      {"dialog frame", WS_POPUP | WS_CAPTION, WS_EX_DLGMODALFRAME, {103, 122, 297, 197}},
  };
  for (const auto& r : rows) {
    HWND w = create_test_window(r.style, 100, 100, 200, 100, nullptr, r.ex_style);
    RECT c;
    GetClientRect(w, &c);
    POINT corner{0, 0};
    ClientToScreen(w, &corner);
    // GetClientRect gives only a size, so the corner has to come from ClientToScreen.
    RECT got{corner.x, corner.y, corner.x + c.right, corner.y + c.bottom};
    EXPECT_TRUE(EqualRect(&got, &r.client_on_screen))
        << r.name << ": " << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    // The way back: growing the client area by the frame for the same styles must give the
    // window's own rectangle again.
    RECT adjusted = r.client_on_screen;
    AdjustWindowRectEx(&adjusted, r.style, FALSE, r.ex_style);
    RECT window{100, 100, 300, 200};
    EXPECT_TRUE(EqualRect(&adjusted, &window)) << r.name;
    DestroyWindow(w);
  }
  HWND parent = create_test_window(WS_POPUP | WS_BORDER, 100, 100, 200, 100);
  HWND child = create_test_window(WS_CHILD, 10, 20, 50, 50, parent);
  // The child's position counts from the parent's client area, so the parent's border does not
  // enter into this mapping: 5 + 10 and 5 + 20.
  POINT p{5, 5};
  MapWindowPoints(child, parent, &p, 1);
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 25);
  // On the screen the border does count: the child's client area begins at 100 + 1 + 10 = 111.
  ScreenToClient(child, &(p = POINT{200, 200}));
  EXPECT_EQ(p.x, 200 - 111);
  // The child covers (10, 20) to (60, 70) in the parent. The next point is inside the parent but
  // beside the child, and the last one lies outside the client area.
  EXPECT_EQ(ChildWindowFromPoint(parent, POINT{12, 22}), child);
  EXPECT_EQ(ChildWindowFromPoint(parent, POINT{1, 1}), parent);
  EXPECT_EQ(ChildWindowFromPoint(parent, POINT{-1, 1}), nullptr);
  DestroyWindow(parent);
}

TEST(window_geometry, show_and_hide_send_their_messages_once) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP, 0, 0, 10, 10);
  message_spy spy;
  // The result is the earlier visibility, hence false for a call that does show the window.
  EXPECT_FALSE(ShowWindow(w, SW_SHOWNA));
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_NE(GetActiveWindow(), w);
  EXPECT_TRUE(ShowWindow(w, SW_SHOW));
  EXPECT_EQ(GetActiveWindow(), w);
  EXPECT_TRUE(ShowWindow(w, SW_HIDE));
  EXPECT_FALSE(ShowWindow(w, SW_HIDE));
  // Four calls but two messages: SW_SHOW on a visible window only activates it, and hiding a
  // hidden one returns at once.
  EXPECT_EQ(spy.messages_of(w, {WM_SHOWWINDOW}).size(), 2u);
  EXPECT_NE(GetActiveWindow(), w);
  DestroyWindow(w);
}

// A window minimised (and hidden to the tray, as the console's Hide does) takes the boxes it owns off the
// screen with it; its restore brings them back, and the box it waits on takes the activation. A box the
// program hid itself meanwhile stays hidden.
TEST(window_geometry, a_minimised_window_takes_its_boxes_away_and_its_restore_brings_them_back) {
  gui_driver gui;
  HWND main = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
  HWND box = create_test_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 200, 100, main);
  HWND inner = create_test_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 120, 120, 100, 50, box);  // box of the box
  HWND dropped = create_test_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 100, 100, 50, main);
  HWND other = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 0, 200, 200);
  // Disabled as windows waiting on a box are, which leaves inner as the enabled one at the end of
  // the chain.
  EnableWindow(main, FALSE);
  EnableWindow(box, FALSE);
  SetActiveWindow(inner);
  message_spy spy;
  // Minimising hides and marks the boxes while main is still visible; the hide that follows acts
  // on main alone.
  ShowWindow(main, SW_MINIMIZE);
  ShowWindow(main, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(box));
  EXPECT_FALSE(IsWindowVisible(inner));
  EXPECT_FALSE(IsWindowVisible(dropped));
  bool told = false;
  for (const auto& m : spy.only({WM_SHOWWINDOW}))
    told |= m.hwnd == box && m.wParam == FALSE && m.lParam == SW_PARENTCLOSING;
  EXPECT_TRUE(told) << "the box was not told why it hides";
  // The box is already off the screen, so this changes nothing visible. It clears the mark that
  // would bring the box back with main.
  ShowWindow(dropped, SW_HIDE);  // the program hid it itself

  ShowWindow(main, SW_RESTORE);
  EXPECT_TRUE(IsWindowVisible(main));
  EXPECT_TRUE(IsWindowVisible(box));
  EXPECT_TRUE(IsWindowVisible(inner));
  EXPECT_FALSE(IsWindowVisible(dropped));
  // Main is the window restored, but main and box are both disabled, so the activation has to end
  // at inner.
  EXPECT_EQ(GetActiveWindow(), inner);
  DestroyWindow(other);
  DestroyWindow(main);
}

// A window that is hidden while active (closed to the tray) hears of its deactivation while its control
// still has the focus, so that it can give the focus back there when it is shown again; the next window
// takes the activation, and the hidden one keeps no focus.
TEST(window_geometry, a_hidden_active_window_is_deactivated_before_its_focus_goes) {
  gui_driver gui;
  HWND below = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  HWND top = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND field = create_test_window(WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top);
  HWND focus_when_deactivated = nullptr;
  set_behaviour(top, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    // Reads the focus at the moment of deactivation; by the time ShowWindow returns it has moved
    // on, and the test could no longer see it.
    if (m == WM_ACTIVATE && LOWORD(w) == WA_INACTIVE) focus_when_deactivated = GetFocus();
    return std::nullopt;
  });
  SetFocus(field);
  ASSERT_EQ(GetActiveWindow(), top);
  ShowWindow(top, SW_HIDE);
  EXPECT_EQ(focus_when_deactivated, field);
  EXPECT_EQ(GetActiveWindow(), below);
  EXPECT_EQ(GetFocus(), below);
  DestroyWindow(top);
  DestroyWindow(below);
}

// A window below skips painting what a window above covers: what that window uncovers, by going away or
// moving, is painted again; windows above it are left alone.
TEST(window_geometry, what_a_top_level_window_uncovers_is_painted_again_below_it) {
  gui_driver gui;
  HWND below = create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
  HWND tip = create_test_window(WS_POPUP | WS_VISIBLE, 150, 120, 60, 20);
  HWND above = create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
  // Fixes the order from the top as above, tip, below, so that tip has one neighbour it uncovers
  // and one it must not affect.
  SetWindowPos(above, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(tip, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  auto update_of = [](HWND h) {
    RECT r{};
    GetUpdateRect(h, &r, FALSE);
    return r;
  };
  // Empties the update areas, so that each step measures only what it invalidates itself.
  const auto validate_all = [&] {
    for (HWND h : {below, tip, above}) ValidateRect(h, nullptr);
  };

  validate_all();
  // The tip leaves (150, 120, 210, 140). The window below has its client corner at (100, 100),
  // which makes that (50, 20, 110, 40). The new place is invalidated too and can stretch the area
  // downwards, so the right and bottom edges are checked as lower bounds.
  SetWindowPos(tip, nullptr, 150, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT r = update_of(below);
  EXPECT_EQ(r.left, 50);  // the place it left, in the client area of the window below
  EXPECT_EQ(r.top, 20);
  EXPECT_GE(r.right, 110);
  EXPECT_GE(r.bottom, 40);
  EXPECT_TRUE(IsRectEmpty(&(r = update_of(above)))) << "a window above is not touched";

  validate_all();
  // The tip now lies at y = 160, so hiding it uncovers an area that begins at 160 - 100 = 60 in
  // the window below.
  ShowWindow(tip, SW_HIDE);
  r = update_of(below);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 60);
  EXPECT_GE(r.right, 110);
  EXPECT_GE(r.bottom, 80);

  validate_all();
  ShowWindow(tip, SW_SHOWNOACTIVATE);
  DestroyWindow(tip);
  r = update_of(below);
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 60);
  for (HWND h : {below, above}) DestroyWindow(h);
}

}  // namespace
}  // namespace pls::gui::testing
