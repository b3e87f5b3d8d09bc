#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

// A top-level window at (100, 100) with a child at (10, 10) in its client area.
struct two_windows {
  HWND top = create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 200, 150);
  HWND child = create_test_window(WS_CHILD | WS_VISIBLE, 10, 10, 80, 40, top, 0, 7);
  ~two_windows() { DestroyWindow(top); }
};

TEST(input, click_on_child_of_inactive_window_runs_cursor_activation_and_buttons_in_order) {
  gui_driver gui;
  two_windows w;
  HWND other = create_test_window(WS_POPUP | WS_VISIBLE, 600, 600, 50, 50);  // takes activation away
  ASSERT_NE(GetActiveWindow(), w.top);
  message_spy spy;
  gui.click(w.child, 5, 6);

  auto seen = spy.only({WM_SETCURSOR, WM_MOUSEACTIVATE, WM_LBUTTONDOWN, WM_LBUTTONUP});
  std::vector<std::pair<UINT, WORD>> at_child;  // message, and for WM_SETCURSOR the mouse message
  for (const auto& m : seen)
    if (m.hwnd == w.child) at_child.emplace_back(m.message, m.message == WM_SETCURSOR ? HIWORD(m.lParam) : 0);
  EXPECT_EQ(at_child, (std::vector<std::pair<UINT, WORD>>{{WM_SETCURSOR, WM_MOUSEMOVE},
                                                          {WM_MOUSEACTIVATE, 0},
                                                          {WM_SETCURSOR, WM_LBUTTONDOWN},
                                                          {WM_LBUTTONDOWN, 0},
                                                          {WM_SETCURSOR, WM_LBUTTONUP},
                                                          {WM_LBUTTONUP, 0}}));
  auto buttons = spy.only({WM_LBUTTONDOWN});
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].how, delivery::posted);
  EXPECT_EQ(GET_X_LPARAM(buttons[0].lParam), 5);
  EXPECT_EQ(GET_Y_LPARAM(buttons[0].lParam), 6);
  EXPECT_EQ(buttons[0].wParam, MK_LBUTTON);
  // The default procedure passed activation and cursor questions up to the parent.
  EXPECT_EQ(spy.messages_of(w.top, {WM_MOUSEACTIVATE, WM_SETCURSOR}).size(), 4u);
  EXPECT_EQ(GetActiveWindow(), w.top);
  DestroyWindow(other);
}

// A window waiting on a box (disabled while the box shows): a click on it, or the display giving it the
// keyboard, leaves the box the active window with the keyboard, and the waiting window never active.
TEST(input, a_window_waiting_on_a_box_passes_clicks_and_the_display_focus_on_to_the_box) {
  gui_driver gui;
  two_windows w;
  HWND box = create_test_window(WS_POPUP | WS_VISIBLE, 400, 400, 150, 80, w.top);
  HWND button = create_test_window(WS_CHILD | WS_VISIBLE, 5, 5, 50, 20, box);
  EnableWindow(w.top, FALSE);
  SetFocus(button);
  message_spy spy;
  gui.click(w.child, 5, 6);
  EXPECT_EQ(GetActiveWindow(), box);
  EXPECT_EQ(GetFocus(), button);
  input_focus_changed(nullptr);  // another program took the keyboard
  EXPECT_EQ(GetActiveWindow(), nullptr);
  input_focus_changed(w.top);
  gui.pump();
  EXPECT_EQ(GetActiveWindow(), box) << "the box comes back when the display gives the keyboard to its owner";
  EXPECT_TRUE(GetFocus() == box || IsChild(box, GetFocus()));
  EXPECT_TRUE(spy.messages_of(w.top, {WM_NCACTIVATE, WM_ACTIVATE}).empty()) << "the waiting window looked active";
  EXPECT_TRUE(spy.only({WM_LBUTTONDOWN}).empty()) << "the waiting window took the click";
  DestroyWindow(box);
}

TEST(input, captured_moves_outside_still_reach_the_capturing_window) {
  gui_driver gui;
  two_windows w;
  HWND other = create_test_window(WS_POPUP | WS_VISIBLE, 400, 400, 100, 100);
  message_spy spy;
  SetCapture(w.child);
  gui.move(other, 20, 30);  // screen (420, 430); the child's client origin is (110, 110)
  auto moves = spy.only({WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].hwnd, w.child);
  EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), 310);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), 320);
  EXPECT_TRUE(spy.only({WM_SETCURSOR}).empty());  // no cursor questions while captured

  spy.clear();
  ReleaseCapture();
  auto changed = spy.only({WM_CAPTURECHANGED});
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].hwnd, w.child);
  gui.move(other, 21, 30);
  EXPECT_EQ(spy.only({WM_MOUSEMOVE}).at(0).hwnd, other);
  DestroyWindow(other);
}

TEST(input, capture_moves_with_a_changed_message_to_the_loser) {
  gui_driver gui;
  two_windows w;
  message_spy spy;
  SetCapture(w.child);
  EXPECT_EQ(SetCapture(w.top), w.child);
  auto changed = spy.only({WM_CAPTURECHANGED});
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].hwnd, w.child);
  EXPECT_EQ(reinterpret_cast<HWND>(changed[0].lParam), w.top);
  DestroyWindow(w.top);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST(input, transparent_and_disabled_children_let_the_click_through) {
  gui_driver gui;
  two_windows w;
  HWND glass = create_test_window(WS_CHILD | WS_VISIBLE, 0, 0, 200, 150, w.top);
  SetWindowPos(glass, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  set_behaviour(glass, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_NCHITTEST) return HTTRANSPARENT;
    return std::nullopt;
  });
  message_spy spy;
  gui.click(w.child, 1, 1);
  EXPECT_EQ(spy.only({WM_LBUTTONDOWN}).at(0).hwnd, w.child);

  DestroyWindow(glass);
  EnableWindow(w.child, FALSE);
  spy.clear();
  gui.click(w.child, 1, 1);
  auto downs = spy.only({WM_LBUTTONDOWN});
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, w.top);
  EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 11);  // in the parent's client coordinates
}

TEST(input, frame_hits_become_non_client_messages) {
  gui_driver gui;
  HWND framed = create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 300, 200);
  message_spy spy;
  input_mouse_button(WM_LBUTTONDOWN, POINT{150, 55});  // in the caption
  gui.pump();
  auto nc = spy.only({WM_NCLBUTTONDOWN, WM_LBUTTONDOWN});
  ASSERT_EQ(nc.size(), 1u);
  EXPECT_EQ(nc[0].message, WM_NCLBUTTONDOWN);
  EXPECT_EQ(static_cast<LRESULT>(nc[0].wParam), HTCAPTION);
  input_mouse_button(WM_LBUTTONUP, POINT{150, 55});
  DestroyWindow(framed);
}

TEST(input, second_quick_press_is_a_double_click_only_within_time) {
  gui_driver gui;
  two_windows w;
  message_spy spy;
  gui.click(w.child, 5, 5);
  gui.advance(100);
  gui.click(w.child, 5, 5);
  gui.advance(600);
  gui.click(w.child, 5, 5);
  std::vector<UINT> got;
  for (auto& m : spy.only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})) got.push_back(m.message);
  EXPECT_EQ(got, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

TEST(input, mouse_leave_and_hover_are_reported_once) {
  gui_driver gui;
  two_windows w;
  gui.move(w.child, 5, 5);
  TRACKMOUSEEVENT t{sizeof t, TME_LEAVE | TME_HOVER, w.child, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&t));
  message_spy spy;
  gui.advance(399);
  EXPECT_TRUE(spy.only({WM_MOUSEHOVER}).empty());
  gui.advance(1);
  ASSERT_EQ(spy.only({WM_MOUSEHOVER}).size(), 1u);
  gui.advance(1000);
  EXPECT_EQ(spy.only({WM_MOUSEHOVER}).size(), 1u);

  gui.move(w.top, 150, 100);
  gui.move(w.top, 151, 100);
  auto leaves = spy.only({WM_MOUSELEAVE});
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].hwnd, w.child);

  // Tracking a window the pointer is not over reports the leave straight away.
  spy.clear();
  ASSERT_TRUE(TrackMouseEvent(&t));
  gui.pump();
  EXPECT_EQ(spy.only({WM_MOUSELEAVE}).size(), 1u);
}

TEST(input, typing_reaches_the_focus_window_as_keys_and_characters) {
  gui_driver gui;
  two_windows w;
  SetFocus(w.child);
  message_spy spy;
  gui.type(L"Hi, 5!\u00e9");
  std::wstring chars;
  for (auto& m : spy.only({WM_CHAR}))
    if (m.hwnd == w.child) chars += static_cast<wchar_t>(m.wParam);
  EXPECT_EQ(chars, L"Hi, 5!\u00e9");
  auto downs = spy.only({WM_KEYDOWN});
  ASSERT_FALSE(downs.empty());
  EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(VK_SHIFT));
  EXPECT_EQ(downs[1].wParam, static_cast<WPARAM>('H'));
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);

  input_key(VK_CONTROL, true);
  spy.clear();
  gui.key('A');
  input_key(VK_CONTROL, false);
  EXPECT_EQ(spy.only({WM_CHAR}).at(0).wParam, 1u);  // Ctrl+A
}

// A burst handed over at once (Shift, End, Shift's release): while each key is handled, Shift reads as it
// was at that key; the live state is Shift's latest, and after a message that is no key, the latest too.
TEST(input, key_state_reads_shift_and_ctrl_as_they_were_at_the_key_being_handled) {
  gui_driver gui;
  two_windows w;
  SetFocus(w.child);
  gui.pump();
  input_key(VK_SHIFT, true);
  input_key(VK_END, true);
  input_key(VK_END, false);
  input_key(VK_SHIFT, false);
  input_key(VK_CONTROL, true);
  input_key('S', true);
  input_key('S', false);
  input_key(VK_CONTROL, false);
  struct seen {
    WPARAM key;
    bool shift, control, shift_now;
  };
  std::vector<seen> keys;
  MSG m;
  while (PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
    if (m.message == WM_KEYDOWN)
      keys.push_back(
          {m.wParam, GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0, GetAsyncKeyState(VK_SHIFT) < 0});
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_TRUE(keys[0].shift);  // Shift itself
  EXPECT_TRUE(keys[1].shift);  // End
  EXPECT_FALSE(keys[1].control);
  EXPECT_FALSE(keys[1].shift_now);
  EXPECT_FALSE(keys[3].shift);  // S
  EXPECT_TRUE(keys[3].control);
  PostMessageW(w.child, WM_NULL, 0, 0);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(GetKeyState(VK_CONTROL) < 0);
  input_key(VK_CONTROL, true);  // not taken yet: the live state answers
  EXPECT_TRUE(GetKeyState(VK_CONTROL) < 0);
  input_key(VK_CONTROL, false);
  gui.pump();
}

// Keys the layer saw go down but never saw released (the window manager or another program got the
// release): what the display says is held wins, and the next letter is a plain letter again.
TEST(input, keys_the_display_says_are_up_are_up_whatever_the_layer_last_saw) {
  gui_driver gui;
  two_windows w;
  SetFocus(w.child);
  gui.pump();
  // The characters and the kind of key message `A` gives now.
  message_spy spy;
  const auto letter = [&] {
    spy.clear();
    gui.key('A');
    std::wstring chars;
    for (auto& m : spy.only({WM_CHAR}))
      if (m.hwnd == w.child) chars += static_cast<wchar_t>(m.wParam);
    const auto syskeys = spy.only({WM_SYSKEYDOWN});
    return (syskeys.empty() ? L"" : L"sys:") + chars;
  };
  struct way {
    const char* name;
    std::function<void()> report;
  } const ways[] = {
      {"the keymap at focus-in holds no key", [] { input_keys_held({}); }},
      {"a key event's modifiers are all up", [] { input_modifiers_held(held_modifiers{}); }},
      {"the keyboard went to another program and came back",
       [&] {
         input_focus_changed(nullptr);
         input_focus_changed(w.top);
         SetFocus(w.child);
       }},
  };
  const std::vector<int> modifiers[] = {{VK_MENU}, {VK_CONTROL}, {VK_SHIFT}, {VK_LSHIFT}, {VK_MENU, VK_CONTROL}};
  for (const way& how : ways)
    for (const std::vector<int>& held : modifiers) {
      SCOPED_TRACE(std::string(how.name) + ", held " + std::to_string(held.front()) + " of " +
                   std::to_string(held.size()));
      for (int vk : held) input_key(vk, true);
      gui.pump();
      ASSERT_NE(letter(), L"a") << "the held key makes no difference: the row tests nothing";
      how.report();
      gui.pump();
      EXPECT_EQ(letter(), L"a");
      for (int vk : {VK_MENU, VK_CONTROL, VK_SHIFT, VK_LSHIFT}) EXPECT_GE(GetAsyncKeyState(vk), 0) << vk;
    }

  // The live table (a key being handled reads as it was at that key). What the display says is held stays held; a key
  // it does not name is up, the mouse buttons are left.
  input_key(VK_CONTROL, true);
  input_key(VK_END, true);
  input_keys_held({VK_SHIFT, 'Q'});
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetAsyncKeyState('Q'), 0);
  EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0);
  EXPECT_GE(GetAsyncKeyState(VK_END), 0);
  EXPECT_EQ(letter(), L"A");
  input_modifiers_held(held_modifiers{false, false, true});
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_EQ(letter(), L"sys:");
  input_modifiers_held(held_modifiers{});
  input_keys_held({});
  gui.press(w.child, 5, 5);
  input_keys_held({});
  EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0) << "a held button is the pointer's, not the keymap's";
  gui.release(w.child, 5, 5);
}

TEST(input, accelerators_turn_keys_into_commands) {
  gui_driver gui;
  two_windows w;
  SetFocus(w.child);
  const ACCEL table[] = {{FVIRTKEY | FCONTROL, 'S', 100}, {FVIRTKEY, VK_F4, 101}};
  HACCEL acc = CreateAcceleratorTableW(table, 2);
  message_spy spy;
  auto run = [&](int vk) {
    input_key(vk, true);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      if (!TranslateAcceleratorW(w.top, acc, &m)) DispatchMessageW(&m);
    input_key(vk, false);
    gui.pump();
  };
  run('S');  // no Ctrl: not the accelerator
  input_key(VK_CONTROL, true);
  run('S');
  input_key(VK_CONTROL, false);
  run(VK_F4);
  std::vector<WORD> commands;
  for (auto& m : spy.only({WM_COMMAND})) commands.push_back(LOWORD(m.wParam));
  EXPECT_EQ(commands, (std::vector<WORD>{100, 101}));
  DestroyAcceleratorTable(acc);
}

}  // namespace
}  // namespace pls::gui::testing
