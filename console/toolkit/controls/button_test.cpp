/*
 * Checks the skinned button by building it from a description inside a 300 x 200 test dialog and
 * driving it with simulated mouse, key and clock input. A test usually makes its button through
 * the fixture, starts a message spy, acts, and then compares the recorded messages with the state
 * the button reports. Because a spy records only from its creation, it is made after the setup
 * whose messages should not count. Bus messages go into a log that a message observer can share,
 * which lets one test compare the order of both kinds. Painting is judged by the draws the image
 * engine recorded and by a pixel.
 */
#include "console/toolkit/controls/button.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/skin/menu/menu_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

// An engine that logs the bus messages into a shared log, beside what a message observer logs.
struct logging_engine : testing::fake_engine {
  explicit logging_engine(IImageEngine* images, std::vector<std::string>* log) : fake_engine(images), log(log) {}
  int SendMessage(int message, int code, CParamBag* bag) override {
    // Logged before the fake handles it, so an entry stands ahead of whatever the handling itself
    // may log. The text has the form "engine message(code)".
    if (log) log->push_back("engine " + std::to_string(message) + "(" + std::to_string(code) + ")");
    return fake_engine::SendMessage(message, code, bag);
  }
  // Borrowed, not owned: the fixture's vector, which the tests also write to directly. It may be
  // null, and then nothing is logged.
  std::vector<std::string>* log;
};

// Describes a button of 80 x 24 at (x, y) in its parent, so with the default position it covers 10
// to 90 across and 10 to 34 down. The caller's state bits are added to 0x8. Only the uncheck side
// is filled; a test that needs a check side or a menu adds it to the returned description.
desc button(const std::wstring& name, int id, uint32_t state, int x = 10, int y = 10) {
  desc b(element_button, name);
  b.align(0x3).offsets(x, y, 80, 24).state(0x8 | state).id(id);
  // The four lists follow the order in which a side reads its faces: normal, over, pressed,
  // disabled. Each picture has a name of its own, so a lookup can show which face it came from.
  testing::button_side(b, toolkit_keys::button_uncheck_side,
                       desc(element_text, L"cap").align(0x3).offsets(4, 4, 60, 14).state(0x8).text(L"OK"), CParamBag(),
                       {{testing::picture_at(L"n", L"skin:n.png", 0, 0)},
                        {testing::picture_at(L"o", L"skin:o.png", 0, 0)},
                        {testing::picture_at(L"p", L"skin:p.png", 0, 0)},
                        {testing::picture_at(L"d", L"skin:d.png", 0, 0)}});
  return b;
}

CParamBag top(const std::vector<CParamBag>& children) {
  return desc(element_child_dialog, L"top")
      .state(0x8 | 0x200)
      .size(toolkit_keys::dialog_default_size, 300, 200)
      .children(children);
}

struct button_fixture : ::testing::Test {
  button_fixture() {
    testing::use_test_factory();
    // The images have the size of the button, so a face's picture covers it completely.
    for (auto name : {L"skin:n.png", L"skin:o.png", L"skin:p.png", L"skin:d.png"})
      images.add(name, 80, 24, RGB(200, 200, 200));
  }
  // The dialog owns the returned button, which lives until the dialog is replaced or the fixture
  // ends. The result is null when no child has that name or the child is not a button, hence the
  // assertions in the tests. Pumping here keeps messages left from creation out of a spy started
  // later.
  CButtonTS* make(const std::vector<CParamBag>& children, const std::wstring& name = L"b") {
    dialog = testing::make_top_dialog(&engine, top(children));
    gui.pump();
    return dynamic_cast<CButtonTS*>(dialog->FindChild(name));
  }
  gui_driver gui;
  testing::test_image_engine images;
  std::vector<std::string> log;
  logging_engine engine{&images, &log};
  // Declared last so that it is destroyed first: the dialog and its buttons hold on to the engine,
  // and the engine to the images and the log.
  std::unique_ptr<CBaseDlgTS> dialog;
};

TEST_F(button_fixture, a_press_and_release_inside_report_in_order_and_the_click_is_reflected) {
  CButtonTS* b = make({button(L"b", 201, 0)});
  ASSERT_TRUE(b && b->m_hWnd);
  HWND parent = dialog->m_hWnd;
  message_spy spy;
  gui.click(b->m_hWnd, 20, 10);
  const auto seen = spy.messages_of(parent, {WM_BTN_LDOWN_FIRST, WM_BTN_LDOWN, WM_COMMAND, WM_BTN_LUP});
  // The order is the contract: the sent first press, the posted press, the click, then the posted
  // release. A parent may rely on having handled the command before it hears of the release.
  EXPECT_EQ(seen, (std::vector<UINT>{WM_BTN_LDOWN_FIRST, WM_BTN_LDOWN, WM_COMMAND, WM_BTN_LUP}));
  // The parent gets the command and reflects it to the button, once per click. The button handles
  // its own click from this reflected message.
  EXPECT_EQ(spy.messages_of(b->m_hWnd, {OCM_COMMAND}).size(), 1u);
  for (const auto& m : spy.only({WM_BTN_LDOWN_FIRST, WM_BTN_LDOWN, WM_BTN_LUP}))
    if (m.hwnd == parent) {
      EXPECT_EQ(m.lParam, 201);
    }
  EXPECT_FALSE(b->IsPressed());
}

TEST_F(button_fixture, a_release_outside_gives_no_click_a_right_release_1527_a_double_click_two_presses) {
  CButtonTS* b = make({button(L"b", 201, 0)});
  ASSERT_TRUE(b && b->m_hWnd);
  HWND parent = dialog->m_hWnd;
  message_spy spy;
  gui.move(b->m_hWnd, 20, 10);
  gui.press(b->m_hWnd, 20, 10);
  // The point (200, 150) is in the button's own coordinates, far outside its 80 x 24. The parent
  // must still be told of the release, but without a command.
  gui.release(b->m_hWnd, 200, 150);
  EXPECT_TRUE(spy.messages_of(parent, {WM_COMMAND}).empty());
  EXPECT_EQ(spy.messages_of(parent, {WM_BTN_LUP}).size(), 1u);
  spy.clear();
  gui.press(b->m_hWnd, 20, 10, WM_RBUTTONDOWN);
  gui.release(b->m_hWnd, 20, 10, WM_RBUTTONUP);
  EXPECT_EQ(spy.messages_of(parent, {WM_BTN_RUP}).size(), 1u);
  spy.clear();
  gui.click(b->m_hWnd, 20, 10);
  gui.click(b->m_hWnd, 20, 10);  // within the double-click time: the second press is a double click
  // Both presses must give the sent and the posted message, so the handler for the double click
  // has to report it like an ordinary press. Otherwise fast clicking would lose every second
  // press.
  EXPECT_EQ(spy.messages_of(parent, {WM_BTN_LDOWN_FIRST, WM_BTN_LDOWN}),
            (std::vector<UINT>{WM_BTN_LDOWN_FIRST, WM_BTN_LDOWN, WM_BTN_LDOWN_FIRST, WM_BTN_LDOWN}));
}

TEST_F(button_fixture, hover_in_and_out_posts_1531_once_each_and_mouse_leave) {
  CButtonTS* b = make({button(L"b", 201, 0)});
  ASSERT_TRUE(b && b->m_hWnd);
  HWND parent = dialog->m_hWnd;
  message_spy spy;
  gui.move(b->m_hWnd, 20, 10);
  // A second move inside the button must not report a new hover; the expected list below has a
  // single 1.
  gui.move(b->m_hWnd, 30, 12);
  EXPECT_TRUE(b->IsHover());
  // This point belongs to the dialog but lies outside the button, which ends at (90, 34).
  gui.move(parent, 250, 150);
  EXPECT_FALSE(b->IsHover());
  std::vector<LPARAM> hovers;
  for (const auto& m : spy.only({WM_BTN_HOVER}))
    if (m.hwnd == parent) {
      EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(b->m_hWnd));
      hovers.push_back(m.lParam);
    }
  EXPECT_EQ(hovers, (std::vector<LPARAM>{1, 0}));
  // The leave was seen by the button (it ended the hover) and the parent hears of it only when the
  // button still hovered then.
  EXPECT_EQ(spy.messages_of(b->m_hWnd, {WM_MOUSELEAVE}).size(), 1u);
}

TEST_F(button_fixture, mouse_leave_while_hovering_reaches_the_parent) {
  CButtonTS* b = make({button(L"b", 201, 0)});
  ASSERT_TRUE(b && b->m_hWnd);
  gui.move(b->m_hWnd, 20, 10);
  message_spy spy;
  // The pointer leaves without moving over another window first, so the button still hovers when
  // the leave arrives. In that case the parent is told too, with the control id in wParam.
  gui::input_pointer_left();
  gui.pump();
  const auto leaves = spy.only({WM_MOUSELEAVE});
  bool parent_told = false;
  for (const auto& m : leaves)
    if (m.hwnd == dialog->m_hWnd) parent_told = m.wParam == 201u;
  EXPECT_TRUE(parent_told);
  EXPECT_FALSE(b->IsHover());
}

TEST_F(button_fixture, a_repeating_button_clicks_at_700_ms_then_every_200_ms_until_the_mouse_leaves) {
  CButtonTS* b = make({button(L"b", 201, button_repeat)});
  ASSERT_TRUE(b && b->m_hWnd);
  HWND parent = dialog->m_hWnd;
  message_spy spy;
  gui.move(b->m_hWnd, 20, 10);
  auto commands = [&] {
    size_t n = 0;
    // The spy keeps everything since its creation, so this count is cumulative. Checking id and
    // window leaves out commands from other sources.
    for (const auto& m : spy.only({WM_COMMAND}))
      if (m.hwnd == parent && LOWORD(m.wParam) == 201 && m.lParam == reinterpret_cast<LPARAM>(b->m_hWnd)) ++n;
    return n;
  };
  // The hover delay of 500 ms only starts the repeat timer and gives no click itself. The first
  // click comes one period later, at 500 + 200 = 700 ms, so 499, 500 and 699 ms must all show
  // none.
  gui.advance(499);
  EXPECT_EQ(commands(), 0u);
  gui.advance(1);
  gui.advance(199);
  EXPECT_EQ(commands(), 0u);
  gui.advance(1);
  EXPECT_EQ(commands(), 1u);
  gui.advance(200);
  gui.advance(200);
  // One click at 700 ms and two more at 900 and 1100 ms.
  EXPECT_EQ(commands(), 3u);
  gui.move(parent, 250, 150);
  // Five periods' worth of time: a repeat timer still running after the mouse left would raise the
  // count.
  gui.advance(1000);
  EXPECT_EQ(commands(), 3u);
}

TEST_F(button_fixture, a_drop_down_announces_the_menu_and_the_modal_loop_around_it) {
  desc d = button(L"b", 201, button_has_menu);
  // The outer menu has one entry, and the menu nested in it holds the two items that drop down.
  d.set(toolkit_keys::button_menu,
        testing::menu_description({testing::menu_entry(0, L"Drop", L"", L"", L"", L"", 0,
                                                       testing::menu_description({{11, L"One"}, {12, L"Two"}}))}));
  CButtonTS* b = make({d});
  ASSERT_TRUE(b && b->GetPopupMenu());
  HWND parent = dialog->m_hWnd;
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM, gui::delivery) {
    if (h == parent && msg == WM_BTN_MENU) {
      log.push_back(wParam ? "1532(menu)" : "1532(0)");
      if (wParam) {
        EXPECT_EQ(wParam, reinterpret_cast<WPARAM>(b->GetPopupMenu()));
        // The announcement is sent before the menu opens, so Escape is entered here to be waiting
        // for the menu's loop. Without it nothing would close the menu and the click would not
        // return.
        gui::input_key(VK_ESCAPE, true);
        gui::input_key(VK_ESCAPE, false);
      }
    }
    if (msg == WM_INITMENUPOPUP) log.push_back("menu");
  });
  // Drops what the engine logged while the dialog was being made.
  log.clear();
  gui.click(b->m_hWnd, 20, 10);
  // The observer captures this test's locals by reference, so it must be gone before they are.
  gui::remove_message_observer(observer);
  const std::string loop = "engine " + std::to_string(bus_modal_loop);
  // The parent's notices enclose the engine's, and those enclose the menu: code 1 goes out before
  // it opens, code 0 after it closes.
  EXPECT_EQ(log, (std::vector<std::string>{"1532(menu)", loop + "(1)", "menu", loop + "(0)", "1532(0)"}));
  EXPECT_FALSE(b->IsPressed());
}

// The menu bit is set but no menu is described. A button with this bit shows its pressed face even
// without hover, so a press that was not ended here would leave it looking pushed.
TEST_F(button_fixture, a_menu_button_without_a_menu_comes_up_after_a_click) {
  CButtonTS* b = make({button(L"b", 201, button_has_menu)});
  ASSERT_TRUE(b && b->m_hWnd);
  ASSERT_EQ(b->GetPopupMenu(), nullptr);
  gui.click(b->m_hWnd, 20, 10);
  EXPECT_FALSE(b->IsPressed());
}

TEST_F(button_fixture, a_check_box_toggles_and_a_radio_stays_checked_with_one_check_item) {
  CButtonTS* box = make({button(L"b", 201, button_check), desc(element_pane, L"pane")
                                                              .align(0x3)
                                                              .offsets(0, 40, 300, 100)
                                                              .state(0x8)
                                                              .children({button(L"r", 202, button_radio, 10, 10)})});
  auto* radio = dynamic_cast<CButtonTS*>(dialog->FindChild(L"r"));
  auto* pane = dynamic_cast<testing::test_pane*>(dialog->FindChild(L"pane"));
  ASSERT_TRUE(box && radio && pane);
  EXPECT_EQ(box->kind(), 1);
  EXPECT_EQ(radio->kind(), 2);
  gui.click(box->m_hWnd, 20, 10);
  EXPECT_TRUE(box->GetCheck());
  // Lets the double-click time pass, so the next click counts as a separate one.
  gui.advance(1000);
  gui.click(box->m_hWnd, 20, 10);
  EXPECT_FALSE(box->GetCheck());
  gui.click(radio->m_hWnd, 20, 10);
  gui.advance(1000);
  gui.click(radio->m_hWnd, 20, 10);
  EXPECT_TRUE(radio->GetCheck());
  // Two clicks leave one entry: clicking a radio that is already checked neither unchecks it nor
  // reports it again.
  EXPECT_EQ(pane->checked_items, (std::vector<std::wstring>{L"r"}));
}

TEST_F(button_fixture, a_group_box_is_kind_3_without_tab_stop_and_still_loads_its_check_side) {
  // Both bits are set: the group box bit decides the kind, 3 instead of 1, yet the check side must
  // still be read.
  desc d = button(L"b", 201, button_check | button_groupbox);
  testing::button_side(d, toolkit_keys::button_check_side, desc(element_text, L"cap2").offsets(1, 1, 5, 5).state(8),
                       CParamBag(), {});
  CButtonTS* b = make({d});
  ASSERT_TRUE(b && b->m_hWnd);
  EXPECT_EQ(b->kind(), 3);
  EXPECT_EQ(::GetWindowLongW(b->m_hWnd, GWL_STYLE) & WS_TABSTOP, 0);
  EXPECT_NE(b->side(TRUE).caption(), nullptr);
}

TEST_F(button_fixture, state_images_by_side_and_state) {
  CButtonTS* b = make({button(L"b", 201, 0)});
  ASSERT_TRUE(b);
  EXPECT_NE(b->GetStateImage(FALSE, face_normal, L"n"), nullptr);
  EXPECT_NE(b->GetStateImage(FALSE, face_disabled, L"d"), nullptr);
  // States are the single bits 1, 2, 4 and 8, not face indexes, so 3 matches no face and gives
  // null.
  EXPECT_EQ(b->GetStateImage(FALSE, 3, L"n"), nullptr);
  // The name exists, but only in the normal face; the search does not go on to other faces.
  EXPECT_EQ(b->GetStateImage(FALSE, face_over, L"n"), nullptr);
}

TEST_F(button_fixture, the_settings_button_is_on_only_for_the_exact_word_and_access_bits_disable_it) {
  testing::use_test_factory();
  dialog = testing::make_top_dialog(&engine, top({}));
  // Made directly on the stack with the dialog as its parent, so it needs its own window call. As
  // a local it is destroyed before the fixture's dialog.
  CButtonParamTS box(dialog.get(), button(L"box", 301, button_check));
  box.CreateCtrlWindow(dialog->m_hWnd, nullptr, nullptr, 0, 0, 301, nullptr);
  // Goes from the element interface across to the settings interface, which works only because the
  // object derives from both.
  ISettingsParamTS* settings = dynamic_cast<ISettingsParamTS*>(static_cast<IObjectTS*>(&box));
  ASSERT_NE(settings, nullptr);
  // The comparison is case-sensitive: "On" counts as off.
  settings->SetValue(L"On", 0);
  EXPECT_FALSE(box.GetCheck());
  EXPECT_EQ(settings->GetValue(), L"off");
  // Access 2 disables the window, but the value is still taken over. Access 4 below enables it
  // again.
  settings->SetValue(L"on", 2);
  EXPECT_TRUE(box.GetCheck());
  EXPECT_EQ(settings->GetValue(), L"on");
  EXPECT_FALSE(::IsWindowEnabled(box.m_hWnd));
  settings->SetValue(L"on", 4);
  EXPECT_TRUE(::IsWindowEnabled(box.m_hWnd));

  CButtonParamTS plain(dialog.get(), button(L"plain", 302, 0));
  // Without the check bit the value stays "off" even after the button was set as checked.
  plain.SetCheck(TRUE);
  EXPECT_EQ(plain.GetValue(), L"off");
}

TEST_F(button_fixture, the_link_cursor_posts_the_window_and_the_element_that_the_parent_can_check) {
  CButtonTS* b = make({button(L"b", 201, button_link)});
  ASSERT_TRUE(b && b->m_hWnd);
  message_spy spy;
  gui.move(b->m_hWnd, 20, 10);
  const auto posted = spy.only({WM_BTN_LINK_CURSOR});
  ASSERT_FALSE(posted.empty());
  const auto& m = posted.back();
  EXPECT_EQ(m.hwnd, dialog->m_hWnd);
  IObjectTS* found = dialog->FindChildByHwnd(reinterpret_cast<HWND>(m.wParam));
  // The pointers match only if the sender converts to IObjectTS* before casting to LPARAM, since a
  // class with several bases can have a different address for each of them.
  EXPECT_EQ(reinterpret_cast<LPARAM>(found), m.lParam);
}

TEST_F(button_fixture, a_caption_wider_than_the_button_grows_it_once) {
  desc d(element_button, L"b");
  d.align(0x1 | 0x2 | align_autoresize).offsets(10, 10, 30, 24).state(0x8).id(201);
  testing::button_side(d, toolkit_keys::button_uncheck_side,
                       desc(element_text, L"cap").align(0x3).offsets(4, 4, 100, 14).state(0x8).text(L"A long caption"),
                       CParamBag(), {});
  CButtonTS* b = make({d});
  ASSERT_TRUE(b);
  const RECT r = b->GetPlacedRect();
  // The caption starts at 4 and is 100 wide, so the 30 wide button must grow to 4 + 100 = 104.
  EXPECT_EQ(r.right - r.left, 104);
  // The new width is written back into the offsets, so the layout below starts from 104 and must
  // not add to it again.
  EXPECT_EQ(b->GetOffsets().right, 104);
  dialog->Relayout();
  EXPECT_EQ(b->GetPlacedRect().right - b->GetPlacedRect().left, 104);
}

// A paint of a button out of its parent's sight draws no face: the face waits, still owed, and the first
// paint that shows the button draws it.
TEST_F(button_fixture, a_button_out_of_sight_draws_nothing_until_a_paint_shows_it) {
  // Gives the disabled picture a colour unlike the grey of the others, so that the pixel read at
  // the end identifies the face.
  images.add(L"skin:d.png", 80, 24, RGB(10, 120, 30));
  CButtonTS* b = make({button(L"b", 201, 0)});
  ASSERT_TRUE(b && b->m_hWnd);
  CBtnStateFace* disabled = b->side(FALSE).face(3);
  ASSERT_TRUE(disabled);
  const auto drawn = [&] {
    int n = 0;
    for (const auto& d : images.draws()) n += d.name == L"skin:d.png";
    return n;
  };
  // The parent's client area is 300 x 200.
  ::SetWindowPos(b->m_hWnd, nullptr, 320, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Cleared after the move, so only draws from the disabling onwards are counted.
  images.clear_records();
  ::EnableWindow(b->m_hWnd, FALSE);
  ::InvalidateRect(b->m_hWnd, nullptr, FALSE);
  gui.pump();
  EXPECT_EQ(drawn(), 0);
  // Only drawing the face clears this flag, so a paint that skips the button must leave it set, or
  // the face would never appear.
  EXPECT_TRUE(disabled->dirty());

  ::SetWindowPos(b->m_hWnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(b->m_hWnd, nullptr, FALSE);
  gui.pump();
  EXPECT_EQ(drawn(), 1);
  EXPECT_FALSE(disabled->dirty());
  HDC dc = ::GetDC(b->m_hWnd);
  // The caption covers x 4 to 64 and y 4 to 18, so (72, 20) shows the face's picture alone.
  EXPECT_EQ(::GetPixel(dc, 72, 20), RGB(10, 120, 30));  // beside the caption
  ::ReleaseDC(b->m_hWnd, dc);
}

}  // namespace
}  // namespace pls
