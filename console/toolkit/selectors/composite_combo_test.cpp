/*
 * Runs a composite combo of three entries inside a real dialog, driving it with simulated mouse
 * and key input. An observer records the selector messages that reach the dialog, and the tests
 * compare that record, the edit text and the state of the list window. The last tests destroy the
 * combo or its window at awkward moments to check the order of teardown.
 */
#include "console/toolkit/selectors/composite_combo.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/core/base_dialog.h"
#include "console/toolkit/testing/selectors_testutil.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

// One recorded message with its wParam; the defaulted comparison lets whole sequences be checked
// at once.
struct note {
  UINT message;
  WPARAM value;
  bool operator==(const note&) const = default;
};
std::ostream& operator<<(std::ostream& out, const note& n) { return out << n.message << "(" << n.value << ")"; }

// Builds the entry list with keys from 1, as the combo's Create reads it: the first text gets key
// 1, not 0.
CParamBag entries(const std::vector<std::wstring>& texts) {
  CParamBag list;
  for (size_t i = 0; i < texts.size(); ++i) list.Set(CParamValue(static_cast<int>(i + 1), texts[i]));
  return list;
}

// The combo under test has control id 68 and sits in the dialog with an edit and a button as its
// parts. Each test starts with the list closed and the first entry chosen.
struct combo_fixture : ::testing::Test {
  combo_fixture() {
    testing::use_test_factory();
    testing::add_face_pictures(images, 20, 20);
    const CParamBag combo_description =
        desc(element_composite_combo, L"combo")
            .align(0x3)
            .offsets(10, 10, 100, 20)
            .state(0x8)
            .id(68)
            .children({desc(testing::element_test_window, L"edit_combo_spec")
                           .align(0x3)
                           .offsets(0, 0, 80, 20)
                           .state(0x8)
                           .id(combo_edit_id)
                           .set(toolkit_keys::text_background, RGB(255, 255, 255)),
                       testing::face_button(L"button_combo_spec", combo_button_id, 0, 80, 0, 20, 20)})
            .set(combo_entries, entries({L"one", L"two", L"three"}));
    dialog =
        std::make_unique<CBaseDlgTS>(nullptr, &engine, testing::top_window(200, 150, {combo_description}), nullptr);
    // Set before the window exists, because the combo joins the loop while its dialog initialises,
    // and JoinLoop does nothing without a loop.
    dialog->SetMessageLoop(&loop);
    dialog->CreateDialogWindow(nullptr, 0);
    ::ShowWindow(dialog->m_hWnd, SW_SHOW);
    gui::input_focus_changed(dialog->m_hWnd);
    gui.pump();
    combo = dynamic_cast<CComboBoxExTS*>(dialog->FindChild(L"combo"));
    observer = gui::add_message_observer([this](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, gui::delivery) {
      // Only messages to the dialog count, so the accept or cancel the list sends to the combo is
      // not recorded. The range test relies on opened and closing being numbered between changed
      // and closed.
      if (h == dialog->m_hWnd && msg >= WM_SELECTOR_CHANGED && msg <= WM_SELECTOR_CLOSED) {
        EXPECT_EQ(lParam, 68);
        notes.push_back(note{msg, wParam});
      }
    });
  }
  // The observer captures `this` and writes to `notes`, so it must go before the members do;
  // `notes` is destroyed ahead of the dialog.
  ~combo_fixture() override { gui::remove_message_observer(observer); }
  HWND list() { return combo->list()->m_hWnd; }
  void open() {
    gui.click(dialog->FindChild(L"button_combo_spec")->GetHwnd(), 5, 5);
    testing::pump_loop(loop);
  }
  // In the list's client coordinates, which is what the mouse helpers and WM_LBUTTONUP take.
  POINT entry_centre(int index) {
    RECT r{};
    ::SendMessageW(list(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  // Members are destroyed in reverse order, so the dialog goes before the loop, engine and images.
  // The combo's destructor may still remove itself from the loop, so keep the dialog declared
  // after them.
  gui_driver gui;
  testing::test_image_engine images;
  CMessageLoop loop;
  testing::fake_engine engine{&images};
  std::unique_ptr<CBaseDlgTS> dialog;
  CComboBoxExTS* combo = nullptr;
  int observer = 0;
  std::vector<note> notes;
};

TEST_F(combo_fixture, the_entries_fill_the_list_and_the_first_shows_in_the_edit_which_leaves_the_tab_order) {
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(combo->list(), nullptr);
  EXPECT_EQ(::SendMessageW(list(), LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(combo->GetEditText(), L"one");
  EXPECT_FALSE(::IsWindowVisible(list()));
  EXPECT_EQ(::GetWindowLongW(dialog->FindChild(L"edit_combo_spec")->GetHwnd(), GWL_STYLE) & WS_TABSTOP, 0);
}

TEST_F(combo_fixture, opening_puts_the_list_under_the_combo_as_wide_and_tells_the_parent) {
  open();
  EXPECT_TRUE(combo->dropped());
  EXPECT_TRUE(::IsWindowVisible(list()));
  EXPECT_EQ(::GetCapture(), list());
  RECT own{}, dropped{};
  ::GetWindowRect(combo->m_hWnd, &own);
  ::GetWindowRect(list(), &dropped);
  EXPECT_EQ(dropped.left, own.left);
  EXPECT_EQ(dropped.top, own.bottom);
  EXPECT_EQ(dropped.right, own.right);
  // The highlight starts at the accepted selection, still 0 here.
  EXPECT_EQ(::SendMessageW(list(), LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(notes, (std::vector<note>{{WM_SELECTOR_OPENED, 0}}));
}

// The first round moves from entry 0 to 2 and so ends with a change; the second accepts 2 while 2
// is already selected and ends at closed.
TEST_F(combo_fixture, releasing_over_an_entry_chooses_it_and_reports_close_then_the_change) {
  open();
  const POINT third = entry_centre(2);
  gui.move(list(), third.x, third.y);
  EXPECT_EQ(::SendMessageW(list(), LB_GETCURSEL, 0, 0), 2);  // the highlight follows the mouse
  gui.release(list(), third.x, third.y);
  testing::pump_loop(loop);
  EXPECT_EQ(notes,
            (std::vector<note>{
                {WM_SELECTOR_OPENED, 0}, {WM_SELECTOR_CLOSING, 2}, {WM_SELECTOR_CLOSED, 2}, {WM_SELECTOR_CHANGED, 2}}));
  EXPECT_EQ(combo->GetEditText(), L"three");
  EXPECT_FALSE(::IsWindowVisible(list()));
  EXPECT_EQ(::GetCapture(), nullptr);
  notes.clear();
  open();  // the same entry again: no change reported
  gui.move(list(), third.x, third.y);
  gui.release(list(), third.x, third.y);
  EXPECT_EQ(notes, (std::vector<note>{{WM_SELECTOR_OPENED, 2}, {WM_SELECTOR_CLOSING, 2}, {WM_SELECTOR_CLOSED, 2}}));
}

TEST_F(combo_fixture, escape_or_a_release_outside_closes_without_a_choice) {
  open();
  const POINT second = entry_centre(1);
  gui.move(list(), second.x, second.y);
  ::SendMessageW(list(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_FALSE(combo->dropped());
  open();
  gui.move(list(), second.x, second.y);
  // y = 500 lies below the three entries, outside the list's window, so the release counts as a
  // cancel.
  gui.release(list(), second.x, 500);
  // Closing and closed carry 1, the entry under the mouse, yet the second opening reports 0,
  // because a cancel leaves the selection alone.
  EXPECT_EQ(notes, (std::vector<note>{{WM_SELECTOR_OPENED, 0},
                                      {WM_SELECTOR_CLOSING, 1},
                                      {WM_SELECTOR_CLOSED, 1},
                                      {WM_SELECTOR_OPENED, 0},
                                      {WM_SELECTOR_CLOSING, 1},
                                      {WM_SELECTOR_CLOSED, 1}}));
  EXPECT_EQ(combo->selection(), 0);
  EXPECT_EQ(combo->GetEditText(), L"one");
}

TEST_F(combo_fixture, down_and_f4_open_the_list_up_does_nothing_and_losing_activation_cancels) {
  HWND button = dialog->FindChild(L"button_combo_spec")->GetHwnd();
  ::SetFocus(button);
  testing::press_key(loop, VK_UP);
  EXPECT_FALSE(combo->dropped());
  testing::press_key(loop, VK_DOWN);
  EXPECT_TRUE(combo->dropped());
  // The application loses activation (another program's window comes forward).
  ::SendMessageW(list(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_FALSE(combo->dropped());
  EXPECT_FALSE(::IsWindowVisible(list()));
  // The mouse never moved over the list, so the cancel carries the starting entry, 0.
  EXPECT_EQ(notes.back(), (note{WM_SELECTOR_CLOSED, 0}));
  ::SetFocus(button);
  testing::press_key(loop, VK_F4);
  EXPECT_TRUE(combo->dropped());
}

// The entries are removed behind the combo's back, so its selection is still 0. The accept then
// brings LB_ERR, -1, which differs from 0 and is therefore reported as a change, and the edit is
// emptied.
TEST_F(combo_fixture, an_empty_list_opens_two_pixels_high_and_its_accept_sends_no_selection) {
  ::SendMessageW(list(), LB_RESETCONTENT, 0, 0);
  open();
  RECT dropped{};
  ::GetWindowRect(list(), &dropped);
  EXPECT_EQ(dropped.bottom - dropped.top, 2);
  ::SendMessageW(list(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(notes.back(), (note{WM_SELECTOR_CHANGED, static_cast<WPARAM>(-1)}));
  EXPECT_EQ(combo->GetEditText(), L"");
}

TEST_F(combo_fixture, deleting_the_combo_while_its_window_lives_leaves_the_loop) {
  CMessageFilter* filter = combo;
  // A successful removal proves that the combo had registered. It is put back at once so that the
  // combo's own removal has something to take out.
  EXPECT_TRUE(loop.RemoveMessageFilter(filter));
  loop.AddMessageFilter(filter);
  HWND dropped = list();
  dialog->UnregisterObject(L"combo");
  dialog->RemoveChild(L"combo", TRUE);
  // The combo is deleted by now; a removal that finds nothing shows that its destructor left the
  // loop.
  EXPECT_FALSE(loop.RemoveMessageFilter(filter));
  EXPECT_FALSE(::IsWindow(dropped));
}

// A parent may drop the combo's window when it hears the list close; the list's own key or release
// handler is still running then and must outlive it.
struct combo_dropped_on_close : combo_fixture {
  // Opens the list, then sends it one closing message while an observer destroys the combo's
  // window at the closing notice. That destroys the list too, with its handler still on the stack.
  // The combo object survives, so its cleared list pointer can be checked.
  void close_with(UINT message, WPARAM wParam, LPARAM lParam) {
    open();
    // Kept now, because the combo has no list to ask once its window is destroyed.
    HWND dropped = list();
    const int closer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM, LPARAM, gui::delivery) {
      if (h == dialog->m_hWnd && msg == WM_SELECTOR_CLOSING && ::IsWindow(combo->m_hWnd))
        ::DestroyWindow(combo->m_hWnd);
    });
    ::SendMessageW(dropped, message, wParam, lParam);
    // The observer refers to locals of this method, so it must be gone before the method returns.
    gui::remove_message_observer(closer);
    testing::pump_loop(loop);
    EXPECT_FALSE(::IsWindow(dropped));
    EXPECT_EQ(combo->list(), nullptr);
  }
};

TEST_F(combo_dropped_on_close, by_the_enter_key) { close_with(WM_KEYDOWN, VK_RETURN, 0); }

TEST_F(combo_dropped_on_close, by_a_release_over_an_entry) {
  // Opened once just to measure the entry at the list's open size, then closed with escape;
  // close_with opens it again for the real release.
  open();
  const POINT p = entry_centre(1);
  ::SendMessageW(list(), WM_KEYDOWN, VK_ESCAPE, 0);
  close_with(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

}  // namespace
}  // namespace pls
