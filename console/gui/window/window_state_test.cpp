#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

TEST(window_state, focus_moves_with_kill_and_set_messages_naming_each_other) {
  gui_driver gui;
  HWND top = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND a = create_test_window(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  HWND b = create_test_window(WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, top);
  SetFocus(a);
  message_spy spy;
  EXPECT_EQ(SetFocus(b), a);
  auto seen = spy.only({WM_KILLFOCUS, WM_SETFOCUS});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].hwnd, a);
  EXPECT_EQ(seen[0].message, WM_KILLFOCUS);
  EXPECT_EQ(reinterpret_cast<HWND>(seen[0].wParam), b);
  EXPECT_EQ(seen[1].hwnd, b);
  EXPECT_EQ(reinterpret_cast<HWND>(seen[1].wParam), a);
  EXPECT_EQ(GetFocus(), b);
  DestroyWindow(top);
}

TEST(window_state, focus_leaves_windows_that_are_disabled_hidden_or_destroyed) {
  gui_driver gui;
  HWND top = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
  HWND child = create_test_window(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  SetFocus(child);
  EnableWindow(child, FALSE);
  EXPECT_EQ(GetFocus(), top);
  EXPECT_EQ(SetFocus(child), nullptr);  // a disabled window cannot take it
  EXPECT_EQ(GetFocus(), top);
  EXPECT_TRUE(EnableWindow(child, TRUE));  // answers whether it was disabled
  EXPECT_FALSE(EnableWindow(child, TRUE));

  SetFocus(child);
  ShowWindow(child, SW_HIDE);
  EXPECT_EQ(GetFocus(), top);
  ShowWindow(child, SW_SHOW);
  SetFocus(child);
  DestroyWindow(child);
  EXPECT_EQ(GetFocus(), top);
  DestroyWindow(top);
  EXPECT_EQ(GetFocus(), nullptr);
}

// A page of controls: two child dialogs (control parents) in a window, three tab stops in the first, one
// in the second, and a control of the window's own that is no tab stop.
TEST(window_state, a_focused_control_hidden_or_disabled_hands_the_focus_to_the_next_control_of_its_page) {
  struct row {
    const char* what;
    const char* focus;
    const char* leaving;
    bool hide;                     // else disabled
    std::vector<const char*> off;  // disabled first
    const char* then;
  };
  const row rows[] = {
      {"a disabled: the next of its page", "a", "a", false, {}, "b"},
      {"the page's last hidden: round to the page's first", "c", "c", true, {}, "a"},
      {"the rest of its page off: the next page's", "a", "a", false, {"b", "c"}, "d"},
      {"the page hidden: the control after the page", "b", "page1", true, {}, "d"},
      {"the page disabled: the control after the page", "b", "page1", false, {}, "d"},
      {"the last page's only one: round past the plain control", "d", "d", true, {}, "a"},
      {"none other can take it: the window", "a", "a", false, {"b", "c", "d"}, "top"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    gui_driver gui;
    std::map<std::string, HWND> w;
    w["top"] = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    const DWORD page = WS_CHILD | WS_VISIBLE, control = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    w["page1"] = create_test_window(page, 0, 0, 100, 100, w["top"], WS_EX_CONTROLPARENT);
    w["page2"] = create_test_window(page, 100, 0, 100, 100, w["top"], WS_EX_CONTROLPARENT);
    w["e"] = create_test_window(WS_CHILD | WS_VISIBLE, 200, 0, 10, 10, w["top"]);
    // Created in tab order: each new child goes below its earlier siblings.
    for (const char* name : {"a", "b", "c"}) w[name] = create_test_window(control, 0, 0, 10, 10, w["page1"]);
    w["d"] = create_test_window(control, 0, 0, 10, 10, w["page2"]);
    for (const char* name : r.off) EnableWindow(w[name], FALSE);
    SetFocus(w[r.focus]);
    ASSERT_EQ(GetFocus(), w[r.focus]);
    if (r.hide)
      ShowWindow(w[r.leaving], SW_HIDE);
    else
      EnableWindow(w[r.leaving], FALSE);
    EXPECT_EQ(GetFocus(), w[r.then]);
    DestroyWindow(w["top"]);
  }
}

TEST(window_state, activation_tells_both_windows_and_focuses_the_new_one) {
  gui_driver gui;
  HWND first = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  HWND second = create_test_window(WS_POPUP, 0, 0, 10, 10);
  ASSERT_EQ(GetActiveWindow(), first);
  message_spy spy;
  EXPECT_EQ(SetActiveWindow(second), first);
  auto seen = spy.only({WM_ACTIVATE});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].hwnd, first);
  EXPECT_EQ(LOWORD(seen[0].wParam), WA_INACTIVE);
  EXPECT_EQ(reinterpret_cast<HWND>(seen[0].lParam), second);
  EXPECT_EQ(seen[1].hwnd, second);
  EXPECT_EQ(LOWORD(seen[1].wParam), WA_ACTIVE);
  EXPECT_EQ(GetFocus(), second);

  // Closing the active window hands activation on.
  DestroyWindow(second);
  EXPECT_EQ(GetActiveWindow(), first);
  DestroyWindow(first);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

// A box that closes gives activation back to its owner, never to a window above it such as a tooltip
// showing over the box; an unowned window hands it down the z-order.
TEST(window_state, a_closing_box_gives_activation_to_its_owner_not_to_a_tooltip_above) {
  gui_driver gui;
  HWND main = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
  HWND other = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 0, 200, 200);
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "hidden");
    HWND box = create_test_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 200, 100, main);
    ASSERT_EQ(GetActiveWindow(), box);
    HWND tip = create_test_window(WS_POPUP, 120, 120, 150, 20, main, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    ASSERT_EQ(GetActiveWindow(), box);
    if (destroy)
      DestroyWindow(box);
    else
      ShowWindow(box, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(GetFocus(), main);
    DestroyWindow(tip);
    if (IsWindow(box)) DestroyWindow(box);
  }
  // Without an owner: the window below, not the tooltip on top.
  HWND tip = create_test_window(WS_POPUP, 120, 120, 150, 20, nullptr, WS_EX_TOPMOST | WS_EX_TOOLWINDOW);
  SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  SetActiveWindow(other);
  DestroyWindow(other);
  EXPECT_EQ(GetActiveWindow(), main);
  DestroyWindow(tip);
  DestroyWindow(main);
}

// As the system does: whoever asks to activate a window that waits on a box (the tray's restore, a second
// start, the program itself) activates the box, so the keys reach what can take them.
TEST(window_state, an_activation_asked_for_a_window_that_waits_on_a_box_goes_to_the_box) {
  gui_driver gui;
  HWND main = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300);
  HWND box = create_test_window(WS_POPUP | WS_CAPTION | WS_VISIBLE, 100, 100, 200, 100, main);
  HWND other = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 0, 200, 200);
  EnableWindow(main, FALSE);
  struct way {
    const char* name;
    void (*ask)(HWND);
  } const ways[] = {
      {"SetActiveWindow", [](HWND h) { SetActiveWindow(h); }},
      {"SetForegroundWindow", [](HWND h) { SetForegroundWindow(h); }},
      {"ShowWindow SW_RESTORE", [](HWND h) { ShowWindow(h, SW_RESTORE); }},
      {"ShowWindow SW_SHOW", [](HWND h) { ShowWindow(h, SW_SHOW); }},
  };
  for (const way& w : ways) {
    SCOPED_TRACE(w.name);
    SetActiveWindow(other);
    ASSERT_EQ(GetActiveWindow(), other);
    message_spy spy;
    w.ask(main);
    EXPECT_EQ(GetActiveWindow(), box);
    for (const auto& m : spy.only({WM_ACTIVATE}))
      EXPECT_FALSE(m.hwnd == main && LOWORD(m.wParam) != WA_INACTIVE) << "the waiting window was activated";
  }
  // Without a box to take it, a disabled window is still refused.
  DestroyWindow(box);
  SetActiveWindow(other);
  EXPECT_EQ(SetActiveWindow(main), nullptr);
  EXPECT_EQ(GetActiveWindow(), other);
  DestroyWindow(other);
  DestroyWindow(main);
}

TEST(window_state, focusing_a_child_activates_its_window) {
  gui_driver gui;
  HWND first = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  HWND second = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  HWND child = create_test_window(WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, first);
  ASSERT_EQ(GetActiveWindow(), second);
  SetFocus(child);
  EXPECT_EQ(GetActiveWindow(), first);
  EXPECT_EQ(GetFocus(), child);
  DestroyWindow(first);
  DestroyWindow(second);
}

}  // namespace
}  // namespace pls::gui::testing
