/*
 * Drives a menu bar inside a real dialog with simulated keys and clicks, and checks focus, message
 * order and the commands that reach the parent. The fixture builds the dialog with one button
 * before the bar and one after it, and registers the bar as a filter of its own loop. Tests send
 * keys through press, which pumps both loops, or click and let queued keys steer the menu while it
 * runs. Message observers and spies record what the windows received.
 */
#include "console/toolkit/selectors/menu_bar.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/skin/menu/menu_testutil.h"
#include "console/toolkit/core/base_dialog.h"
#include "console/toolkit/selectors/selector_keys.h"
#include "console/toolkit/testing/selectors_testutil.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

// The drop-down gets two entries with consecutive commands: first_command 121 gives 121 for "One"
// and 122 for "Two". The ranges of the three menus must not overlap, or a command would no longer
// tell which menu it came from.
desc menu_button(const std::wstring& name, int id, int x, int first_command) {
  desc b = testing::face_button(name, id, button_has_menu, x, 0, 60, 24);
  b.set(toolkit_keys::button_menu,
        testing::menu_description(
            {testing::menu_entry(0, L"Drop", L"", L"", L"", L"", 0,
                                 testing::menu_description({{first_command, L"One"}, {first_command + 1, L"Two"}}))}));
  return b;
}

struct menu_bar_fixture : ::testing::Test {
  menu_bar_fixture() {
    testing::use_test_factory();
    testing::add_face_pictures(images, 60, 24);
    // The arrow order is that of this list: file, edit, plain, help. The plain button has no menu
    // and sits between two that have one, so moving over it is covered too.
    const CParamBag bar =
        desc(element_menu_bar, L"bar")
            .align(0x3)
            .offsets(0, 0, 300, 24)
            .state(0x8)
            .children({menu_button(L"file", 101, 0, 111), menu_button(L"edit", 102, 60, 121),
                       testing::face_button(L"plain", 104, 0, 120, 0, 60, 24), menu_button(L"help", 103, 180, 131)});
    dialog =
        std::make_unique<CBaseDlgTS>(nullptr, &engine,
                                     testing::top_window(320, 160,
                                                         {testing::face_button(L"before", 10, 0, 10, 60, 60, 24), bar,
                                                          testing::face_button(L"after", 11, 0, 10, 100, 60, 24)}),
                                     nullptr);
    // The dialog gets a loop separate from the one the bar filters, so its keyboard handling
    // cannot take keys meant for an open menu.
    dialog->SetMessageLoop(&dialog_loop);
    dialog->CreateDialogWindow(nullptr, 0);
    ::ShowWindow(dialog->m_hWnd, SW_SHOW);
    gui::input_focus_changed(dialog->m_hWnd);
    gui.pump();
    menu_bar = dynamic_cast<CMenuBarTS*>(dialog->FindChild(L"bar"));
    // The bar does not register itself as a filter; without this call the arrow keys would never
    // reach its PreTranslateMessage.
    loop.AddMessageFilter(menu_bar);
  }
  // Runs before the members are destroyed, so the filter is withdrawn while the dialog and its bar
  // still exist.
  ~menu_bar_fixture() override {
    if (menu_bar) loop.RemoveMessageFilter(menu_bar);
  }
  HWND window_of(const wchar_t* name) { return dialog->FindChild(name)->GetHwnd(); }
  // The bar's loop first, then the dialog's, as the owner would add the bar after the dialog.
  void pump_loops() {
    MSG m;
    // The bound ends the test instead of hanging it if messages keep producing new ones.
    for (int n = 0; n < 10000 && ::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++n) {
      // A message taken by either filter is not dispatched; the dialog's loop is asked only when
      // the bar's declined.
      if (loop.PreTranslateMessage(&m) || dialog_loop.PreTranslateMessage(&m)) continue;
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
  }
  // Pumps after the press and again after the release, so everything the key posted has been
  // handled when this returns.
  void press(int vk) {
    gui::input_key(vk, true);
    pump_loops();
    gui::input_key(vk, false);
    pump_loops();
  }

  gui_driver gui;
  testing::test_image_engine images;
  // The loop the bar filters, which the modal-loop hook offers keys to while a menu runs; the dialog's own
  // filter is kept out of it (its dialog keyboard would take the open menu's Escape and Enter).
  CMessageLoop loop;
  CMessageLoop dialog_loop;
  testing::modal_engine engine{&images, &loop};
  std::unique_ptr<CBaseDlgTS> dialog;
  CMenuBarTS* menu_bar = nullptr;
};

TEST_F(menu_bar_fixture, the_buttons_leave_the_tab_order_and_the_bar_holds_controls) {
  ASSERT_NE(menu_bar, nullptr);
  EXPECT_EQ(::GetWindowLongW(window_of(L"file"), GWL_STYLE) & WS_TABSTOP, 0);
  EXPECT_NE(::GetWindowLongW(menu_bar->m_hWnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
  ::SetFocus(window_of(L"before"));
  // One Tab goes from the button before the bar straight to the one after it, which shows that no
  // button in the bar is a tab stop.
  press(VK_TAB);
  EXPECT_EQ(::GetFocus(), window_of(L"after"));
}

TEST_F(menu_bar_fixture, left_and_right_wrap_over_the_buttons_and_skip_other_children) {
  ::SetFocus(window_of(L"help"));
  press(VK_RIGHT);
  EXPECT_EQ(::GetFocus(), window_of(L"file"));
  press(VK_LEFT);
  EXPECT_EQ(::GetFocus(), window_of(L"help"));
  press(VK_LEFT);
  EXPECT_EQ(::GetFocus(), window_of(L"plain"));  // a skinned button too, menu or not
  press(VK_LEFT);
  EXPECT_EQ(::GetFocus(), window_of(L"edit"));
}

// MoveFocus finds no button whose window is the bar's own, so the focus stays, yet the key still
// counts as handled. A key for a window outside the bar is declined.
TEST_F(menu_bar_fixture, left_or_right_with_the_focus_on_the_bar_itself_are_consumed_and_change_nothing) {
  ::SetFocus(menu_bar->m_hWnd);
  MSG key{menu_bar->m_hWnd, WM_KEYDOWN, VK_RIGHT, 0, 0, {0, 0}};
  EXPECT_TRUE(menu_bar->PreTranslateMessage(&key));
  EXPECT_EQ(::GetFocus(), menu_bar->m_hWnd);
  MSG elsewhere{window_of(L"before"), WM_KEYDOWN, VK_RIGHT, 0, 0, {0, 0}};
  EXPECT_FALSE(menu_bar->PreTranslateMessage(&elsewhere));
}

TEST_F(menu_bar_fixture, right_with_a_menu_open_closes_it_focuses_the_next_button_and_opens_its_menu) {
  HWND file = window_of(L"file"), edit = window_of(L"edit"), bar = menu_bar->m_hWnd;
  std::vector<std::string> log;
  int popups = 0;
  // The observer captures locals by reference, so it has to be removed before the test returns.
  const int observer =
      gui::add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, gui::delivery how) {
        const std::string who = h == file ? "file" : h == edit ? "edit" : h == bar ? "bar" : "";
        // The first popup is answered with Right, which moves on to the next menu, and the second
        // with Escape, which ends the sequence.
        if (msg == WM_INITMENUPOPUP && (h == file || h == edit)) {
          log.push_back("menu " + who);
          testing::queue_keys({++popups == 1 ? VK_RIGHT : VK_ESCAPE});
        }
        if (msg == WM_EXITMENULOOP && !who.empty()) log.push_back("menu closed " + who);
        if (msg == WM_SETFOCUS && h == edit) log.push_back("focus edit");
        if (msg == WM_BTN_MENU && h == bar) log.push_back(wParam ? "1532" : "1532(0)");
        // Only posted commands are logged, which singles out the click that MoveFocus posts for
        // the next button.
        if (msg == WM_COMMAND && h == bar && how == gui::delivery::posted)
          log.push_back(lParam == reinterpret_cast<LPARAM>(edit) && LOWORD(wParam) == 102 ? "posted command edit"
                                                                                          : "posted command?");
      });
  gui.click(file, 10, 10);
  gui.pump();
  gui::remove_message_observer(observer);
  // The focus moves before the first menu has closed, because EndMenu only asks the menu loop to
  // end. The posted click arrives after the report of 0, so the second menu opens once the first
  // is gone.
  EXPECT_EQ(log, (std::vector<std::string>{"1532", "menu file", "focus edit", "menu closed file", "1532(0)",
                                           "posted command edit", "1532", "menu edit", "menu closed edit", "1532(0)"}));
  EXPECT_EQ(menu_bar->open_menu(), 0u);
  EXPECT_EQ(::GetFocus(), edit);
}

// With no menu open the copy taken at the key press is 0, so MoveFocus posts no click.
TEST_F(menu_bar_fixture, right_without_a_menu_only_moves_the_focus) {
  message_spy spy;
  ::SetFocus(window_of(L"file"));
  press(VK_RIGHT);
  EXPECT_EQ(::GetFocus(), window_of(L"edit"));
  EXPECT_TRUE(spy.messages_of(menu_bar->m_hWnd, {WM_BTN_MENU}).empty());
}

TEST_F(menu_bar_fixture, down_clicks_the_focused_button_and_a_chosen_command_reaches_the_parent) {
  ::SetFocus(window_of(L"edit"));
  std::vector<WPARAM> opened;
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM, gui::delivery) {
    // A zero wParam reports a closed menu, so only openings are collected.
    if (msg == WM_BTN_MENU && h == menu_bar->m_hWnd && wParam) opened.push_back(wParam);
    // Down inside the open menu is the menu's own: twice to the second entry, and Enter chooses it.
    if (msg == WM_INITMENUPOPUP) testing::queue_keys({VK_DOWN, VK_DOWN, VK_RETURN});
  });
  message_spy spy;
  press(VK_DOWN);
  gui::remove_message_observer(observer);
  // Exactly one opening: while the menu is open the bar declines Down, so the keys queued for the
  // menu do not click the button again.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], reinterpret_cast<WPARAM>(dynamic_cast<CButtonTS*>(dialog->FindChild(L"edit"))->GetPopupMenu()));
  bool reached = false;
  // Command 122 is the second entry of the edit menu, 121 + 1. The zero lParam marks the form in
  // which the bar forwards a menu command to its parent.
  for (const auto& m : spy.only({WM_COMMAND}))
    if (m.hwnd == dialog->m_hWnd && m.wParam == 122 && m.lParam == 0) reached = true;
  EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace pls
