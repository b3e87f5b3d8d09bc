/*
 * Plays mouse and keyboard input on real button and static windows under a test parent, then
 * checks the notifications, the control state or the painted pixels. Parent behaviour is replaced
 * where a test must see raw messages or answer a paint request. The queue is pumped before results
 * that depend on painting are read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "console/gui/controls/controls_testutil.h"
#include "console/gui/controls/win_controls.h"

namespace pls::gui::testing {
namespace {

TEST(button, clicked_only_when_the_release_is_inside) {
  struct release_case {
    int x, y;
    // PtInRect leaves out the right and bottom edges, so 79,23 is the last point inside and x = 80
    // is already outside. Both outside directions are covered, with -1 on the left.
    int expected;
  } cases[] = {{40, 12, 1}, {79, 23, 1}, {80, 12, 0}, {200, 100, 0}, {-1, 5, 0}};
  for (const auto& c : cases) {
    // A new host for each case starts the click count from zero.
    control_host f;
    HWND b = f.make(L"BUTTON", BS_PUSHBUTTON, 7);
    f.gui.move(b, 40, 12);
    f.gui.press(b, 40, 12);
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
    f.gui.move(b, c.x, c.y);  // the capture brings moves outside to the button
    f.gui.release(b, c.x, c.y);
    f.gui.pump();
    EXPECT_EQ(f.clicks(7), c.expected) << "release at " << c.x << "," << c.y;
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST(button, owner_drawn_face_is_selected_only_while_pressed_inside) {
  control_host f;
  std::vector<UINT> states;
  // Set before the button exists, so that its first drawing request is recorded too.
  set_behaviour(f.parent, [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg != WM_DRAWITEM) return std::nullopt;
    auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    EXPECT_EQ(di->CtlType, ODT_BUTTON);
    EXPECT_EQ(di->CtlID, 5u);
    // Only the selected bit is kept, because the press also gives the button the focus and that
    // sets another flag.
    states.push_back(di->itemState & ODS_SELECTED);
    return TRUE;
  });
  HWND b = f.make(L"BUTTON", BS_OWNERDRAW, 5);
  f.gui.pump();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), 0u);
  f.gui.press(b, 5, 5);
  f.gui.pump();
  EXPECT_EQ(states.back(), ODS_SELECTED);
  f.gui.move(b, 150, 150);  // dragged out: the face pops up
  f.gui.pump();
  EXPECT_EQ(states.back(), 0u);
  f.gui.move(b, 6, 6);
  f.gui.pump();
  EXPECT_EQ(states.back(), ODS_SELECTED);
  f.gui.release(b, 6, 6);
  f.gui.pump();
  EXPECT_EQ(states.back(), 0u);
}

TEST(button, automatic_check_boxes_toggle_and_radios_clear_their_group) {
  control_host f;
  HWND check = f.make(L"BUTTON", BS_AUTOCHECKBOX | WS_GROUP, 1, 10, 10);
  // Tab order forms the groups: r1 starts one that r2 belongs to, and the next WS_GROUP, on the
  // last radio, starts another.
  HWND r1 = f.make(L"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 2, 10, 40);
  HWND r2 = f.make(L"BUTTON", BS_AUTORADIOBUTTON, 3, 10, 70);
  HWND other = f.make(L"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 4, 10, 100);
  SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
  f.gui.click(check, 5, 5);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), 1);
  f.gui.click(check, 5, 5);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), 0);
  f.gui.click(r1, 5, 5);
  // The walk goes back from r2 to r1, clears r1, and stops before the radio checked at the start,
  // which must therefore stay checked.
  f.gui.click(r2, 5, 5);
  EXPECT_EQ(SendMessageW(r1, BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(SendMessageW(r2, BM_GETCHECK, 0, 0), 1);
  EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), 1);  // another group
  EXPECT_EQ(f.clicks(3), 1);
  EXPECT_EQ(SendMessageW(r2, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON, DLGC_RADIOBUTTON);
}

TEST(button, space_clicks_and_a_group_box_lets_clicks_through) {
  control_host f;
  HWND b = f.make(L"BUTTON", BS_PUSHBUTTON, 1, 10, 10);
  SetFocus(b);
  f.gui.key(VK_SPACE);
  EXPECT_EQ(f.clicks(1), 1);
  HWND group = f.make(L"BUTTON", BS_GROUPBOX, 2, 100, 10, 150, 150, L"Group");
  std::vector<UINT> parent_got;
  set_behaviour(f.parent, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_LBUTTONDOWN) parent_got.push_back(msg);
    return std::nullopt;
  });
  // The group box answers the hit test with HTTRANSPARENT, so the press goes to the window beneath
  // it, here the parent.
  f.gui.click(group, 50, 50);
  EXPECT_EQ(parent_got.size(), 1u);
  EXPECT_EQ(SendMessageW(group, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST(static_control, notifies_clicks_only_with_ss_notify) {
  control_host f;
  HWND quiet = f.make(L"STATIC", 0, 1, 10, 10);
  HWND loud = f.make(L"STATIC", SS_NOTIFY, 2, 10, 50);
  std::vector<UINT> parent_got;
  set_behaviour(f.parent, [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_LBUTTONDOWN) parent_got.push_back(msg);
    // This handler records the notifications as pairs of control id and code, which the last check
    // compares.
    if (msg == WM_COMMAND) f.codes.push_back({LOWORD(wParam), HIWORD(wParam)});
    return std::nullopt;
  });
  f.gui.click(quiet, 5, 5);
  EXPECT_EQ(parent_got.size(), 1u);
  EXPECT_TRUE(f.codes.empty());
  f.gui.click(loud, 5, 5);
  // Still one: the press on the second control reached the control itself, and the parent got only
  // its STN_CLICKED.
  EXPECT_EQ(parent_got.size(), 1u);
  ASSERT_EQ(f.codes.size(), 1u);
  EXPECT_EQ(f.codes[0], (std::pair<int, int>{2, STN_CLICKED}));
}

// Coordinates are relative to the window's client area. The window must have been painted before,
// as this reads what is on the screen.
COLORREF pixel_at(HWND h, int x, int y) {
  HDC dc = GetDC(h);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(h, dc);
  return c;
}

TEST(button, radio_buttons_are_round_with_a_dot_when_checked) {
  control_host f;
  // The height equals the 13-pixel cell, so the cell starts at (13 - 13) / 2 = 0 and the points
  // below are also positions within the cell.
  HWND on = f.make(L"BUTTON", BS_AUTORADIOBUTTON | WS_GROUP, 1, 10, 10, 80, 13, L"");
  HWND off = f.make(L"BUTTON", BS_AUTORADIOBUTTON, 2, 10, 30, 80, 13, L"");
  SendMessageW(on, BM_SETCHECK, BST_CHECKED, 0);
  f.gui.pump();
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  for (HWND h : {on, off}) {
    // The corners of the 13-pixel cell keep the background; the rim is shadowed above, lit below.
    EXPECT_EQ(pixel_at(h, 0, 0), face);
    EXPECT_EQ(pixel_at(h, 12, 12), face);
    EXPECT_EQ(pixel_at(h, 6, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(pixel_at(h, 6, 12), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(pixel_at(h, 3, 6), GetSysColor(COLOR_WINDOW));
  }
  // The centre pixel is where the two differ: the checked button has its dot there, the other the
  // plain window colour.
  EXPECT_EQ(pixel_at(on, 6, 6), GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_EQ(pixel_at(off, 6, 6), GetSysColor(COLOR_WINDOW));
}

TEST(button, a_group_box_paints_its_inside_with_the_parents_background) {
  control_host f;
  // Static, so that the handler below can use it without capturing anything.
  static HBRUSH parent_brush = CreateSolidBrush(RGB(10, 120, 200));
  set_behaviour(f.parent, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CTLCOLORBTN) return reinterpret_cast<LRESULT>(parent_brush);
    return std::nullopt;
  });
  HWND box = f.make(L"BUTTON", BS_GROUPBOX, 5, 10, 10, 120, 80, L"Group");
  f.gui.pump();
  // The point lies well within the 120 by 80 box, away from the frame and the label, so only the
  // background fill can have coloured it.
  EXPECT_EQ(pixel_at(box, 60, 50), RGB(10, 120, 200));
}

}  // namespace
}  // namespace pls::gui::testing
