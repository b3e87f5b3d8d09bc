/*
 * Drives the menus with synthetic keys and mouse input and checks what is returned, drawn and
 * sent. TrackPopupMenu does not return until its menu closes, so the input is queued by a handler
 * that runs meanwhile: at WM_INITMENUPOPUP for keys, or at a posted WM_USER where the popup's
 * place on screen is needed. Choices are read from the return value or, where they are posted,
 * from a message_spy after gui.pump(). The later tests enter the same loop from a window's bar or
 * its window menu.
 */
#include <gtest/gtest.h>

#include <functional>

#include "console/gui/menus/win_menus.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/gui_layer.h"

namespace pls::gui::testing {
namespace {

// Keys (or other input) fed once the menu loop runs: the owner's WM_INITMENUPOPUP for the first popup.
struct menu_owner {
  HWND hwnd;
  std::function<void()> on_first_popup;
  // Counts sub-menus as well. Set it back to 0 before tracking another menu, or on_first_popup
  // does not run and the loop gets no input to end it.
  int popups = 0;
  // What the owner-draw messages carried, read while they are handled.
  std::vector<ULONG_PTR> measured, drawn;
  std::vector<UINT> selected_drawn;
  // Run when the owner gets WM_USER, which the loop dispatches once the popup shows.
  std::function<void()> later;
};

menu_owner make_owner() {
  menu_owner o;
  o.hwnd = create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
  return o;
}

// The behaviour keeps a reference to `o`, so call this on the final object, which must stay in
// place for as long as the window gets messages.
void drive(menu_owner& o) {
  set_behaviour(o.hwnd, [&o](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_MEASUREITEM) {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      EXPECT_EQ(mi->CtlType, ODT_MENU);
      o.measured.push_back(mi->itemData);
      // The popup adds its check column to this width but takes the height as it is.
      mi->itemWidth = 80;
      mi->itemHeight = 20;
      return TRUE;
    }
    if (m == WM_DRAWITEM) {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      EXPECT_EQ(di->CtlType, ODT_MENU);
      o.drawn.push_back(di->itemData);
      if (di->itemState & ODS_SELECTED) o.selected_drawn.push_back(di->itemID);
      return TRUE;
    }
    // && stops at the message test, so just WM_INITMENUPOPUP raises the count. A sub-menu's popup
    // finds it above 0 and does not queue the input again.
    if (m == WM_INITMENUPOPUP && o.popups++ == 0 && o.on_first_popup) o.on_first_popup();
    if (m == WM_USER && o.later) o.later();
    return std::nullopt;
  });
}

void keys(std::initializer_list<int> vks) {
  for (int vk : vks) {
    input_key(vk, true);
    input_key(vk, false);
  }
}

// With MF_OWNERDRAW the last argument is the item's data and not a text. Data 1 to 3 and ids 101
// to 103 differ, so a mix-up of the two shows in the tests.
HMENU owner_drawn_menu() {
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_OWNERDRAW, 101, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(1)));
  AppendMenuW(m, MF_OWNERDRAW, 102, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(2)));
  AppendMenuW(m, MF_OWNERDRAW, 103, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(3)));
  return m;
}

TEST(menus, keyboard_picks_the_second_owner_drawn_item_after_measuring_and_drawing_each) {
  gui_driver gui;
  menu_owner o = make_owner();
  drive(o);
  // Nothing is highlighted at first: Down goes to 101, Down again to 102, and Return chooses that.
  o.on_first_popup = [] { keys({VK_DOWN, VK_DOWN, VK_RETURN}); };
  HMENU m = owner_drawn_menu();
  message_spy spy;
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 150, 150, 0, o.hwnd, nullptr), 102);
  EXPECT_EQ(o.measured, (std::vector<ULONG_PTR>{1, 2, 3}));
  // The first paint has no highlight and draws the three in order. Each Down repaints and adds
  // entries, so the size is a lower bound and the comparison stops after three.
  ASSERT_GE(o.drawn.size(), 3u);
  EXPECT_EQ(std::vector<ULONG_PTR>(o.drawn.begin(), o.drawn.begin() + 3), (std::vector<ULONG_PTR>{1, 2, 3}));
  EXPECT_EQ(o.selected_drawn, (std::vector<UINT>{101, 102}));  // the highlight moved down twice
  auto order = spy.messages_of(o.hwnd, {WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_EXITMENULOOP});
  EXPECT_EQ(order, (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_EXITMENULOOP}));
  EXPECT_FALSE(IsWindow(FindWindowW(L"#32768", nullptr)));  // the popup is gone

  o.popups = 0;
  // Down highlights 101, yet Escape must give 0: a highlight alone is no choice.
  o.on_first_popup = [] { keys({VK_DOWN, VK_ESCAPE}); };
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 150, 150, 0, o.hwnd, nullptr), 0);
  DestroyMenu(m);
  DestroyWindow(o.hwnd);
}

TEST(menus, sub_menus_open_with_right_and_close_with_left_and_commands_are_posted) {
  gui_driver gui;
  menu_owner o = make_owner();
  drive(o);
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 201, L"&First");
  AppendMenuW(sub, MF_STRING, 202, L"&Second");
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, 101, L"&Plain");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"&More");
  AppendMenuW(m, MF_STRING | MF_GRAYED, 103, L"&Off");
  // Down skips the separator; Right opens More at its first item; Left closes it; Right and Down again.
  o.on_first_popup = [] { keys({VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_RIGHT, VK_DOWN, VK_RETURN}); };
  // The second Right starts at 201 again, because closing the sub-menu dropped its highlight; Down
  // then reaches 202.
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 10, 10, 0, o.hwnd, nullptr), 202);
  // A grayed item cannot be chosen; a mnemonic picks its item; without TPM_RETURNCMD the command is posted.
  o.popups = 0;
  o.on_first_popup = [] {
    // With no highlight, Up goes to the last item, the grayed &Off, where Return leaves the menu
    // open. The small 'p' then finds &Plain, as case does not matter.
    keys({VK_UP, VK_RETURN});
    input_char(L'p');
  };
  message_spy spy;
  EXPECT_TRUE(TrackPopupMenu(m, 0, 10, 10, 0, o.hwnd, nullptr));
  // The command is posted, so it is still in the queue when TrackPopupMenu returns.
  gui.pump();
  auto cmds = spy.only({WM_COMMAND});
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wParam, 101u);
  EXPECT_EQ(cmds[0].how, delivery::posted);
  DestroyMenu(m);
  DestroyWindow(o.hwnd);
}

TEST(menus, the_mouse_chooses_or_dismisses_and_the_filter_hook_sees_every_message) {
  gui_driver gui;
  menu_owner o = make_owner();
  drive(o);
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, 1, L"One");
  AppendMenuW(m, MF_STRING, 2, L"Two");
  // Static because a hook procedure cannot capture. The separate assignment resets it when the
  // test is repeated in one process.
  static int filtered;
  filtered = 0;
  HHOOK hook = SetWindowsHookExW(
      WH_MSGFILTER,
      [](int code, WPARAM, LPARAM) -> LRESULT {
        if (code == MSGF_MENU) ++filtered;
        return 0;
      },
      nullptr, GetCurrentThreadId());
  // At WM_INITMENUPOPUP the popup has no window yet, so its position cannot be read. The posted
  // message comes round through the loop once the window is up.
  o.on_first_popup = [&o] { PostMessageW(o.hwnd, WM_USER, 0, 0); };
  o.later = [] {
    HWND popup = FindWindowW(L"#32768", nullptr);
    RECT r;
    GetWindowRect(popup, &r);
    // With a menu height of 19 and a border of 1, the second row starts at offset 1 + 2 + 19 = 22,
    // and this point is at 2 + 19 + 5 = 26.
    int second = r.top + 2 + GetSystemMetrics(SM_CYMENU) + 5;  // inside the second row
    input_mouse_move(POINT{r.left + 20, second});
    input_mouse_button(WM_LBUTTONDOWN, POINT{r.left + 20, second});
    input_mouse_button(WM_LBUTTONUP, POINT{r.left + 20, second});
  };
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 50, 50, 0, o.hwnd, nullptr), 2);
  // The move, press and release make three; other messages pass the filter too, so this is a lower
  // bound.
  EXPECT_GE(filtered, 3);

  o.popups = 0;
  // Far below a two-row popup at 50,50, so the press falls outside and dismisses the menu.
  o.later = [] { input_mouse_button(WM_LBUTTONDOWN, POINT{5, 500}); };
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 50, 50, 0, o.hwnd, nullptr), 0);

  // EndMenu from inside the loop (a posted message's handler) ends it with nothing chosen.
  o.popups = 0;
  o.later = [] { EndMenu(); };
  EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 50, 50, 0, o.hwnd, nullptr), 0);
  UnhookWindowsHookEx(hook);
  DestroyMenu(m);
  DestroyWindow(o.hwnd);
}

// Needs no gui_driver, as these calls work on the menus' records and no window is involved.
TEST(menus, items_are_found_by_command_or_position_and_keep_their_state) {
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 20, L"Deep");
  HMENU m = CreateMenu();
  AppendMenuW(m, MF_STRING, 10, L"Top");
  AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"Sub");
  InsertMenuW(m, 20, MF_BYCOMMAND | MF_STRING, 21, L"Before deep");  // lands in the sub-menu
  EXPECT_EQ(GetMenuItemCount(sub), 2);
  EXPECT_EQ(GetMenuItemID(sub, 0), 21u);
  // An item that opens a sub-menu has no command id to report, so the answer is -1.
  EXPECT_EQ(GetMenuItemID(m, 1), static_cast<UINT>(-1));
  EXPECT_EQ(GetSubMenu(m, 1), sub);
  // By command the search goes into the sub-menu. Item 20 is at index 1 there, as 21 was put
  // before it.
  CheckMenuItem(m, 20, MF_BYCOMMAND | MF_CHECKED);
  EnableMenuItem(m, 0, MF_BYPOSITION | MF_GRAYED);
  EXPECT_EQ(GetMenuState(sub, 1, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(GetMenuState(m, 10, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  // For an item with a sub-menu the high byte is the number of items in it: 2 << 8 is 0x200.
  EXPECT_EQ(GetMenuState(m, 1, MF_BYPOSITION) & (MF_POPUP | 0xFF00), MF_POPUP | (2u << 8));
  wchar_t text[16];
  MENUITEMINFOW info{sizeof info, MIIM_STRING | MIIM_ID, 0, 0, 0, nullptr, nullptr, nullptr, 0, text, 16, nullptr};
  ASSERT_TRUE(GetMenuItemInfoW(m, 21, FALSE, &info));
  EXPECT_STREQ(text, L"Before deep");
  EXPECT_TRUE(DeleteMenu(m, 1, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(sub));  // deleting a popup item destroys its menu
  DestroyMenu(m);
}

TEST(menus, a_window_menu_bar_takes_frame_space_draws_and_opens_on_click) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP | WS_VISIBLE | WS_CAPTION, 100, 100, 300, 200);
  RECT before;
  GetClientRect(w, &before);
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 31, L"Open");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
  ASSERT_TRUE(SetMenu(w, bar));
  EXPECT_EQ(GetMenu(w), bar);
  RECT after;
  GetClientRect(w, &after);
  // The bar's height is taken from the client area.
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
  gui.pump();
  POINT client{0, 0};
  ClientToScreen(w, &client);
  // The client origin now lies under the bar, so half a menu height above it is the bar's middle.
  POINT on_bar{client.x + 10, client.y - GetSystemMetrics(SM_CYMENU) / 2};
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(on_bar.x, on_bar.y)), HTMENU);
  HDC screen = GetDC(nullptr);
  // 100 pixels in is past the one short item, so the bare bar colour must show there.
  EXPECT_EQ(GetPixel(screen, client.x + 100, on_bar.y), GetSysColor(COLOR_MENU));
  ReleaseDC(nullptr, screen);

  set_behaviour(w, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // A click opens the popup without a highlight, so Down is needed before Return can choose.
    if (m == WM_INITMENUPOPUP) keys({VK_DOWN, VK_RETURN});
    return std::nullopt;
  });
  message_spy spy;
  input_mouse_button(WM_LBUTTONDOWN, on_bar);
  gui.pump();
  auto cmds = spy.only({WM_COMMAND});
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wParam, 31u);
  DestroyWindow(w);
  DestroyMenu(bar);
}

TEST(menus, the_open_menus_bar_item_is_highlighted_until_it_closes) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP | WS_VISIBLE | WS_CAPTION, 100, 100, 300, 200);
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 31, L"Open");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
  SetMenu(w, bar);
  gui.pump();
  POINT client{0, 0};
  ClientToScreen(w, &client);
  // 3 is less than the bar's padding of 6, so the pixel shows the item's background and not a
  // letter.
  POINT on_bar{client.x + 3, client.y - GetSystemMetrics(SM_CYMENU) / 2};
  auto bar_pixel = [&] {
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, on_bar.x, on_bar.y);
    ReleaseDC(nullptr, screen);
    return c;
  };
  EXPECT_EQ(bar_pixel(), GetSysColor(COLOR_MENU));
  COLORREF while_open = 0;
  set_behaviour(w, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_INITMENUPOPUP) {
      // The bar item is redrawn before the popup's loop starts, so its highlight can already be
      // read here.
      while_open = bar_pixel();
      keys({VK_ESCAPE});
    }
    return std::nullopt;
  });
  input_mouse_button(WM_LBUTTONDOWN, on_bar);
  gui.pump();
  EXPECT_EQ(while_open, GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(bar_pixel(), GetSysColor(COLOR_MENU));
  DestroyWindow(w);
  DestroyMenu(bar);
}

TEST(menus, the_keyboard_opens_the_bar_and_moves_along_it) {
  gui_driver gui;
  HWND w = create_test_window(WS_POPUP | WS_VISIBLE | WS_CAPTION, 100, 100, 300, 200);
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 31, L"Open");
  HMENU edit = CreatePopupMenu();
  AppendMenuW(edit, MF_STRING, 41, L"Copy");
  AppendMenuW(edit, MF_STRING, 42, L"Paste");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), L"&Edit");
  SetMenu(w, bar);
  SetFocus(w);
  // Each case enters the bar with F10 (the first item, its first entry lit) or Alt+E.
  struct {
    bool alt_e;
    std::vector<int> in_menu;
    WPARAM command;
  } table[] = {
      {false, {VK_RETURN}, 31},
      {false, {VK_RIGHT, VK_RETURN}, 41},
      {false, {VK_LEFT, VK_DOWN, VK_RETURN}, 42},  // Left from the first wraps to the last
      {true, {VK_DOWN, VK_RETURN}, 42},
      {true, {VK_ESCAPE}, 0},
  };
  // In the third case F10 opens File at Open, Left gives index (0 + 2 - 1) % 2 = 1, Edit opens at
  // Copy, and Down goes on to Paste, 42.
  for (const auto& c : table) {
    int popups = 0;
    set_behaviour(w, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // All keys are queued at the first popup. Those after a Left or Right stay in the queue for
      // the neighbouring item's popup, which must not queue them a second time.
      if (m == WM_INITMENUPOPUP && popups++ == 0)
        for (int vk : c.in_menu) keys({vk});
      return std::nullopt;
    });
    message_spy spy;
    if (c.alt_e) {
      input_key(VK_MENU, true);
      keys({'E'});
      input_key(VK_MENU, false);
    } else {
      keys({VK_F10});
    }
    gui.pump();
    auto cmds = spy.only({WM_COMMAND});
    if (c.command) {
      ASSERT_EQ(cmds.size(), 1u);
      EXPECT_EQ(cmds[0].wParam, c.command);
    } else {
      EXPECT_TRUE(cmds.empty());
    }
  }
  DestroyWindow(w);
  DestroyMenu(bar);
}

TEST(menus, the_window_menu_opens_from_alt_space_and_the_caption_and_sends_its_choice_as_a_system_command) {
  gui_driver gui;
  HWND w =
      create_test_window(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE, 100, 100, 300, 200);
  HMENU menu = GetSystemMenu(w, FALSE);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetSystemMenu(w, FALSE), menu);
  // Counted before the program's entries are added, for the comparison after the revert.
  int standard = GetMenuItemCount(menu);
  EXPECT_EQ(GetMenuItemID(menu, standard - 1), SC_CLOSE);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  // The system uses the low four bits of a WM_SYSCOMMAND command, so a program's own id needs them
  // clear, as in 0x0110.
  AppendMenuW(menu, MF_STRING, 0x0110, L"&About");
  SetFocus(w);
  RECT frame;
  GetWindowRect(w, &frame);
  POINT on_caption{frame.left + 40, frame.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2};
  // Ends the test early if the point misses the caption, since the right-click cases below would
  // have nothing to open.
  ASSERT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(on_caption.x, on_caption.y)), HTCAPTION);
  // Each case opens the menu (Alt+Space or a right click on the caption) and picks with the keyboard.
  struct {
    bool by_mouse;
    std::vector<int> in_menu;
    WPARAM command;
  } table[] = {
      {false, {VK_UP, VK_RETURN}, 0x0110},  // the program's own entry, at the end
      {true, {'A'}, 0x0110},
      {false, {'C'}, SC_CLOSE},
      {false, {VK_ESCAPE}, 0},
      {false, {'X', VK_ESCAPE}, 0},  // Maximise is greyed without a maximise box: its letter does nothing
      {true, {'N'}, SC_MINIMIZE},
  };
  // The minimising case has to stay last: it leaves the window iconic, with no caption at
  // `on_caption` for a case after it.
  for (const auto& c : table) {
    SCOPED_TRACE(c.command);
    int popups = 0;
    set_behaviour(w, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_INITMENUPOPUP && popups++ == 0) {
        for (int vk : c.in_menu) {
          // The codes of Up, Return and Escape lie below 'A', so they go in as keys, while letters
          // go in as the characters that mnemonics are matched with.
          if (vk >= 'A' && vk <= 'Z')
            input_char(static_cast<wchar_t>(vk - 'A' + 'a'));
          else
            keys({vk});
        }
      }
      if (m == WM_CLOSE) return 0;  // the window stays for the next case
      return std::nullopt;
    });
    message_spy spy;
    if (c.by_mouse) {
      input_mouse_button(WM_RBUTTONDOWN, on_caption);
      input_mouse_button(WM_RBUTTONUP, on_caption);
    } else {
      input_key(VK_MENU, true);
      keys({VK_SPACE});
      input_key(VK_MENU, false);
    }
    gui.pump();
    // Shows that the menu did open, which an empty command list in the Escape cases would not
    // prove.
    EXPECT_EQ(popups, 1);
    std::vector<WPARAM> commands;
    // SC_KEYMENU and SC_MOUSEMENU ask for the menu to open and are no choices from it, so they are
    // left out; the mask removes the low four bits before comparing.
    for (const auto& m : spy.only({WM_SYSCOMMAND}))
      if ((m.wParam & 0xFFF0) != SC_KEYMENU && (m.wParam & 0xFFF0) != SC_MOUSEMENU) commands.push_back(m.wParam);
    EXPECT_EQ(commands, c.command ? std::vector<WPARAM>{c.command} : std::vector<WPARAM>{});
    if (c.command == SC_MINIMIZE) {
      EXPECT_TRUE(IsIconic(w));
    }
  }
  // Reverting drops the program's entries: the next look-up gives the frame's commands only.
  EXPECT_EQ(GetSystemMenu(w, TRUE), nullptr);
  EXPECT_EQ(GetMenuItemCount(GetSystemMenu(w, FALSE)), standard);
  // A child window has none.
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, w, nullptr, nullptr, nullptr);
  EXPECT_EQ(GetSystemMenu(child, FALSE), nullptr);
  DestroyWindow(w);
}

}  // namespace
}  // namespace pls::gui::testing
