/*
 * Drives a colour picker button in a small dialog through simulated mouse, keyboard and focus
 * input, and checks the messages the dialog receives. An observer records opened, changed, closing
 * and closed notes in order, so a test opens the popup, moves to a cell, ends the choice, then
 * reads the notes and the picker's colour. Other tests build popups directly on a bare owner
 * window to check arrow targets, hit testing and long random key runs. The last two delete the
 * picker, once from inside its running colour dialog and once to see that it has left the message
 * loop.
 */
#include "console/toolkit/selectors/colour_picker.h"

#include <gtest/gtest.h>

#include <random>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/gui_layer.h"
#include "console/toolkit/core/base_dialog.h"
#include "console/toolkit/selectors/colour_table.h"
#include "console/toolkit/testing/selectors_testutil.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

// A COLORREF keeps red in its lowest byte, so this is 0x0000FF and RGB(86, 52, 18) is 0x123456;
// hexadecimal values below read blue, green, red.
constexpr COLORREF red = RGB(255, 0, 0);
constexpr COLORREF dark_red = RGB(139, 0, 0);
constexpr COLORREF blue = RGB(0, 0, 255);

// One message seen by the dialog, with the colour taken from wParam. Equality is member by member,
// so a test can compare a whole sequence, order included.
struct note {
  UINT message;
  WPARAM colour;
  bool operator==(const note&) const = default;
};
// gtest uses this when a comparison fails. The colour is printed in hexadecimal (blue as ff0000),
// and std::dec is put back so the next message number stays decimal.
std::ostream& operator<<(std::ostream& out, const note& n) {
  return out << n.message << "(" << std::hex << n.colour << std::dec << ")";
}

// Gives each test a fresh dialog with one picker whose control id is 66. The dialog owns the
// picker, so the raw pointer dangles once a test has removed that child.
struct picker_fixture : ::testing::Test {
  picker_fixture() {
    testing::use_test_factory();
    dialog = std::make_unique<CBaseDlgTS>(
        nullptr, &engine,
        testing::top_window(
            200, 100, {desc(element_colour_picker, L"picker").align(0x3).offsets(10, 10, 60, 22).state(0x8).id(66)}),
        nullptr);
    dialog->SetMessageLoop(&loop);
    dialog->CreateDialogWindow(nullptr, 0);
    ::ShowWindow(dialog->m_hWnd, SW_SHOW);
    gui::input_focus_changed(dialog->m_hWnd);
    gui.pump();
    // Null if the child is missing or of another type; the first test that opens the popup asserts
    // it, the others use it unchecked.
    picker = dynamic_cast<CColourPickerTS*>(dialog->FindChild(L"picker"));
    // Added after the dialog is up, so the notes hold only what the test itself causes. One range
    // test is enough because the four messages are numbered in a row, 1635 to 1638; lParam must
    // carry the control id.
    observer = gui::add_message_observer([this](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, gui::delivery) {
      if (h == dialog->m_hWnd && msg >= WM_SELECTOR_CHANGED && msg <= WM_SELECTOR_CLOSED) {
        EXPECT_EQ(lParam, 66);
        notes.push_back(note{msg, wParam});
      }
    });
  }
  ~picker_fixture() override {
    // The observer reads both dialog and notes, so it has to go before the members are destroyed
    // and before the dialog's own teardown sends messages.
    gui::remove_message_observer(observer);
    // Scripts capture locals of the test body by reference; one left in place would be called with
    // dead references by a later test.
    gui::set_colour_dialog_script({});
  }
  // Puts the pointer on the centre of a cell. CellRect() is in the popup's client coordinates and
  // the input call takes screen ones. A failed assertion leaves only this helper, not the calling
  // test.
  void move_to(int cell) {
    CColourPopupTS* popup = picker->popup();
    ASSERT_NE(popup, nullptr);
    const RECT r = popup->CellRect(cell);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(popup->m_hWnd, &p);
    gui::input_mouse_move(p);
    testing::pump_loop(loop);
  }
  // Clicks wherever the pointer was last put, so move_to() has to come first.
  void click_here() {
    POINT p{};
    ::GetCursorPos(&p);
    gui::input_mouse_button(WM_LBUTTONDOWN, p);
    gui::input_mouse_button(WM_LBUTTONUP, p);
    testing::pump_loop(loop);
  }
  void open() {
    gui.click(picker->m_hWnd, 10, 10);
    testing::pump_loop(loop);
  }

  // Members are destroyed in reverse order: the dialog goes before the engine and the loop it was
  // given, and the engine before the images it points to.
  gui_driver gui;
  testing::test_image_engine images;
  CMessageLoop loop;
  testing::fake_engine engine{&images};
  std::unique_ptr<CBaseDlgTS> dialog;
  CColourPickerTS* picker = nullptr;
  int observer = 0;
  std::vector<note> notes;
};

TEST_F(picker_fixture, the_table_holds_forty_named_colours_as_given) {
  ASSERT_EQ(ColourTableCount(), 40);
  EXPECT_EQ(ColourTable()[1].colour, 0x002AA5u);
  EXPECT_STREQ(ColourTable()[16].name, L"Red");
  EXPECT_EQ(ColourTable()[16].colour, 0x0000FFu);
  // The trailing blank belongs to the name in the table and has to be kept.
  EXPECT_STREQ(ColourTable()[35].name, L"Pale green ");
  EXPECT_EQ(ColourTable()[37].colour, 0x8B8368u);
  // The index in the table is also the popup's cell number; white is the last of cells 0 to 39,
  // and a colour not in the table gives -1.
  EXPECT_EQ(FindTableColour(0xFFFFFF), 39);
  EXPECT_EQ(FindTableColour(RGB(86, 52, 18)), -1);
}

TEST_F(picker_fixture, moving_to_red_and_clicking_reports_open_every_hot_cell_close_and_the_change) {
  ASSERT_NE(picker, nullptr);
  open();
  ASSERT_NE(picker->popup(), nullptr);
  EXPECT_TRUE(picker->popup_open());
  // With eight cells to a row, 0, 8 and 16 are the first swatches of the first three rows: black,
  // dark red and red.
  move_to(0);
  move_to(8);
  move_to(16);
  click_here();
  // The three changes before closing are previews, one per hot cell. The change after closed is
  // the real one, sent because the picker went from the default colour to red.
  EXPECT_EQ(notes, (std::vector<note>{{WM_SELECTOR_OPENED, colour_default},
                                      {WM_SELECTOR_CHANGED, 0x000000},
                                      {WM_SELECTOR_CHANGED, dark_red},
                                      {WM_SELECTOR_CHANGED, red},
                                      {WM_SELECTOR_CLOSING, red},
                                      {WM_SELECTOR_CLOSED, red},
                                      {WM_SELECTOR_CHANGED, red}}));
  EXPECT_EQ(picker->GetColourValue(), 0x0000FFu);
  EXPECT_FALSE(picker->popup_open());
  EXPECT_EQ(picker->popup(), nullptr);
  // The popup captures the mouse while open; a capture left behind would keep the next clicks from
  // reaching other windows.
  EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(picker_fixture, escape_restores_the_initial_colour_after_previews) {
  picker->SetColour(blue);
  // With tracking on, a preview also becomes the picker's own colour, so Escape has something to
  // undo.
  picker->SetTrackSelection(TRUE);
  open();
  move_to(16);
  EXPECT_EQ(picker->GetColourValue(), red);  // previewed
  ::SendMessageW(picker->popup()->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
  testing::pump_loop(loop);
  EXPECT_EQ(picker->GetColourValue(), blue);
  // No change follows closed here: the colour ends as it began, and both closing messages already
  // carry blue rather than the previewed red.
  EXPECT_EQ(notes, (std::vector<note>{{WM_SELECTOR_OPENED, blue},
                                      {WM_SELECTOR_CHANGED, red},
                                      {WM_SELECTOR_CLOSING, blue},
                                      {WM_SELECTOR_CLOSED, blue}}));
}

TEST_F(picker_fixture, accepting_with_no_cell_under_the_pointer_is_a_cancel) {
  picker->SetColour(blue);
  open();
  move_to(16);
  CColourPopupTS* popup = picker->popup();
  POINT corner{1, 1};  // the frame: no cell
  ::ClientToScreen(popup->m_hWnd, &corner);
  gui::input_mouse_move(corner);
  testing::pump_loop(loop);
  EXPECT_EQ(popup->hot(), cell_none);
  ::SendMessageW(popup->m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
  testing::pump_loop(loop);
  // Red was hot a moment before, but leaving the cells cleared the choice, so Return must not
  // bring red back.
  EXPECT_EQ(picker->GetColourValue(), blue);
  EXPECT_EQ(notes.back(), (note{WM_SELECTOR_CLOSED, blue}));
  EXPECT_EQ(notes[notes.size() - 2], (note{WM_SELECTOR_CLOSING, blue}));
}

TEST_F(picker_fixture, more_colors_runs_the_colour_dialog_whose_cancel_is_a_cancel_and_whose_choice_is_kept) {
  picker->SetColour(blue);
  int asked = 0;
  std::optional<COLORREF> answer;
  // The script takes the place of the system dialog: an empty answer means the user cancelled, a
  // value is the chosen colour. As answer is captured by reference, setting it later changes the
  // next run.
  gui::set_colour_dialog_script([&](const CHOOSECOLORW& cc) {
    ++asked;
    EXPECT_EQ(cc.rgbResult, blue);
    EXPECT_EQ(cc.hwndOwner, picker->m_hWnd);
    return answer;
  });
  open();
  move_to(cell_custom);
  click_here();
  EXPECT_EQ(asked, 1);
  // The changed note with blue comes from hovering over the custom cell, which has no colour of
  // its own and so reports the initial one.
  EXPECT_EQ(notes, (std::vector<note>{{WM_SELECTOR_OPENED, blue},
                                      {WM_SELECTOR_CHANGED, blue},
                                      {WM_SELECTOR_CLOSING, blue},
                                      {WM_SELECTOR_CLOSED, blue}}));
  notes.clear();
  answer = RGB(86, 52, 18);
  open();
  move_to(cell_custom);
  click_here();
  EXPECT_EQ(notes.back(), (note{WM_SELECTOR_CHANGED, RGB(86, 52, 18)}));
  EXPECT_EQ(picker->GetColourValue(), RGB(86, 52, 18));
}

TEST_F(picker_fixture, down_and_f4_open_the_popup_up_does_nothing_and_losing_activation_cancels) {
  ::SetFocus(picker->m_hWnd);
  MSG up{picker->m_hWnd, WM_KEYDOWN, VK_UP, 0, 0, {0, 0}};
  // TRUE means the key was consumed: Up is kept from the dialog although it opens nothing.
  EXPECT_TRUE(picker->PreTranslateMessage(&up));
  EXPECT_FALSE(picker->popup_open());
  testing::press_key(loop, VK_F4);
  ASSERT_TRUE(picker->popup_open());
  gui::input_focus_changed(nullptr);  // another program takes the keyboard
  testing::pump_loop(loop);
  EXPECT_FALSE(picker->popup_open());
  EXPECT_EQ(notes.back(), (note{WM_SELECTOR_CLOSED, colour_default}));
  // Focus has to come back to the dialog and the picker before another key can reach it.
  gui::input_focus_changed(dialog->m_hWnd);
  ::SetFocus(picker->m_hWnd);
  notes.clear();
  testing::press_key(loop, VK_DOWN);
  EXPECT_TRUE(picker->popup_open());
  EXPECT_EQ(notes.front(), (note{WM_SELECTOR_OPENED, colour_default}));
}

TEST_F(picker_fixture, near_the_bottom_the_popup_opens_above_and_near_the_right_edge_it_moves_left) {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  ::SetWindowPos(dialog->m_hWnd, nullptr, work.right - 100, work.bottom - 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  gui.pump();
  RECT own{};
  ::GetWindowRect(picker->m_hWnd, &own);
  open();
  ASSERT_NE(picker->popup(), nullptr);
  RECT r{};
  ::GetWindowRect(picker->popup()->m_hWnd, &r);
  // The popup is moved up by its own height plus the button's, so its bottom edge lands exactly on
  // the button's top and does not cover it.
  EXPECT_EQ(r.bottom, own.top);
  EXPECT_EQ(r.right, work.right);
  EXPECT_LT(r.left, own.left);
}

TEST_F(picker_fixture, the_combo_style_shows_names_channel_values_and_the_default_text) {
  picker->SetComboStyle(TRUE);
  EXPECT_EQ(picker->DisplayText(), L"Automatic");
  picker->SetColour(red);
  EXPECT_EQ(picker->DisplayText(), L"Red");
  picker->SetShowName(TRUE);
  EXPECT_EQ(picker->DisplayText(), L"Red (R:255 G:0 B:0)");
  picker->SetColour(RGB(86, 52, 18));
  EXPECT_EQ(picker->DisplayText(), L"R:86 G:52 B:18");
  // Letters that are not given show as blanks, so green and blue appear with a space before their
  // colon, after the separating space.
  picker->SetChannelLetters(L"X");
  EXPECT_EQ(picker->DisplayText(), L"X:86  :52  :18");
  EXPECT_EQ(picker->GetColour(TRUE), RGB(86, 52, 18));
  picker->SetColour(colour_default);
  // Only the default marker is resolved, and only on request; a real colour comes back unchanged
  // with TRUE, as above.
  EXPECT_EQ(picker->GetColour(TRUE), picker->GetDefaultColour());
  EXPECT_EQ(picker->GetColour(FALSE), colour_default);
}

// Arrow keys from every kind of cell, with and without the "Automatic" and "More Colors..." cells.
TEST_F(picker_fixture, arrow_keys_move_the_hot_cell_as_the_table_says) {
  // Owner of the popups and receiver of their change messages, so it is destroyed after them.
  HWND owner = gui::testing::create_test_window(WS_POPUP, 100, 100, 50, 20);
  // One expectation: the key vk pressed on cell from must lead to cell to, given which text cells
  // the popup has. For example 35 with Down would be 43, beyond the last cell 39, so it goes to
  // the custom cell when there is one.
  struct row {
    bool with_default, with_custom;
    int from, vk, to;
  } rows[] = {
      {true, true, cell_none, VK_DOWN, cell_default},
      {true, true, 39, VK_RIGHT, cell_custom},
      {true, true, cell_none, VK_LEFT, cell_custom},
      {true, true, cell_default, VK_LEFT, cell_custom},
      {true, true, cell_custom, VK_LEFT, 39},
      {true, true, 0, VK_LEFT, cell_default},
      {true, true, 8, VK_LEFT, 7},
      {true, true, 5, VK_LEFT, 4},
      {true, true, cell_none, VK_UP, cell_custom},
      {true, true, cell_custom, VK_UP, 39},
      {true, true, 3, VK_UP, cell_default},
      {true, true, 11, VK_UP, 3},
      {true, true, cell_none, VK_RIGHT, cell_default},
      {true, true, cell_custom, VK_RIGHT, cell_default},
      {true, true, cell_default, VK_RIGHT, 0},
      {true, true, 7, VK_RIGHT, 8},
      {true, true, 5, VK_RIGHT, 6},
      {true, true, cell_default, VK_DOWN, 0},
      {true, true, cell_custom, VK_DOWN, cell_default},
      {true, true, 35, VK_DOWN, cell_custom},
      {true, true, 3, VK_DOWN, 11},
      {false, false, cell_none, VK_LEFT, 39},
      {false, false, 0, VK_LEFT, 39},
      {false, false, 3, VK_UP, 39},
      {false, false, cell_none, VK_RIGHT, 0},
      {false, false, 39, VK_RIGHT, 0},
      {false, false, cell_none, VK_DOWN, 0},
      {false, false, 35, VK_DOWN, 0},
      {true, false, 39, VK_RIGHT, cell_default},
      {true, false, 35, VK_DOWN, cell_default},
      {true, false, cell_none, VK_LEFT, 39},
      {false, true, 3, VK_UP, cell_custom},
      {false, true, 0, VK_LEFT, cell_custom},
      {false, true, cell_none, VK_DOWN, 0},
  };
  for (const row& r : rows) {
    // Never deleted here: the popup frees itself when its window is destroyed, so the pointer must
    // not be used after that. An empty text leaves out the corresponding cell.
    auto* popup = new CColourPopupTS(100, 120, nullptr, blue, owner, r.with_default ? L"Automatic" : L"",
                                     r.with_custom ? L"More Colors..." : L"", L"");
    ASSERT_NE(popup->m_hWnd, nullptr);
    EXPECT_EQ(popup->ArrowTarget(r.from, r.vk), r.to)
        << r.with_default << r.with_custom << " from " << r.from << " key " << r.vk;
    ::DestroyWindow(popup->m_hWnd);
  }
  ::DestroyWindow(owner);
}

// A click lands on the cell painted under it, also when a wide text makes the popup wider than its grid.
TEST_F(picker_fixture, each_cell_is_hit_where_it_is_painted_whatever_the_texts_width) {
  HWND owner = gui::testing::create_test_window(WS_POPUP, 100, 100, 50, 20);
  // The second text is much wider than eight swatches, so the window grows while the grid stays at
  // the left margin.
  for (const wchar_t* text : {L"Automatic", L"An automatic colour chosen by the room server for every new user"}) {
    auto* popup = new CColourPopupTS(100, 120, nullptr, RGB(1, 2, 3), owner, text, L"More Colors...", L"");
    for (int cell = 0; cell < 40; ++cell) {
      const RECT r = popup->CellRect(cell);
      // The centre and the first and last pixel rows of the painted swatch.
      for (POINT p : {POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, POINT{r.left, r.top},
                      POINT{r.right - 1, r.bottom - 1}}) {
        ::SendMessageW(popup->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
        EXPECT_EQ(popup->hot(), cell) << text << " at " << p.x << "," << p.y;
      }
    }
    ::DestroyWindow(popup->m_hWnd);
  }
  ::DestroyWindow(owner);
}

// Random keys never leave the hot cell outside the cells the popup has.
TEST_F(picker_fixture, random_keys_keep_the_hot_cell_a_real_cell_or_none) {
  HWND owner = gui::testing::create_test_window(WS_POPUP, 100, 100, 50, 20);
  // A fixed seed makes each run press the same keys, so a failure can be repeated.
  std::mt19937 random(1635);
  const int keys[] = {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN};
  for (int config = 0; config < 4; ++config) {
    // Bit 0 gives the default cell and bit 1 the custom cell, so 0 to 3 cover the four
    // combinations.
    const bool with_default = config & 1, with_custom = config & 2;
    auto* popup = new CColourPopupTS(100, 120, nullptr, RGB(1, 2, 3), owner, with_default ? L"Automatic" : L"",
                                     with_custom ? L"More Colors..." : L"", L"");
    HWND h = popup->m_hWnd;
    for (int step = 0; step < 500; ++step) {
      ::SendMessageW(h, WM_KEYDOWN, keys[random() % 4], 0);
      const int hot = popup->hot();
      const bool real = (hot >= 0 && hot < 40) || (hot == cell_default && with_default) ||
                        (hot == cell_custom && with_custom) || hot == cell_none;
      ASSERT_TRUE(real) << config << " " << step << " " << hot;
      // CellRect() is empty for a cell the popup lacks, which makes this a second check that does
      // not repeat the list above.
      const RECT cell = popup->CellRect(hot);
      ASSERT_TRUE(hot == cell_none || !::IsRectEmpty(&cell));
    }
    ::DestroyWindow(h);
  }
  ::DestroyWindow(owner);
}

// The parent may drop the picker while its colour dialog runs; the dialog's run ends safely and the popup
// goes with the picker.
TEST_F(picker_fixture, deleting_the_picker_while_its_colour_dialog_runs_is_safe) {
  int asked = 0;
  // Called from within the popup's End(), so the picker and its window go while the dialog call is
  // still on the stack; the colour returned afterwards has no picker left to take it.
  gui::set_colour_dialog_script([&](const CHOOSECOLORW&) -> std::optional<COLORREF> {
    ++asked;
    dialog->UnregisterObject(L"picker");
    dialog->RemoveChild(L"picker", TRUE);
    return RGB(1, 2, 3);
  });
  open();
  // The handle is saved now because neither picker nor popup may be touched after the click.
  HWND popup = picker->popup()->m_hWnd;
  move_to(cell_custom);
  click_here();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(dialog->FindChild(L"picker"), nullptr);
  EXPECT_FALSE(::IsWindow(popup));
}

TEST_F(picker_fixture, the_picker_leaves_the_loop_when_deleted_while_its_window_lives) {
  // Converted to the base pointer the loop holds while the picker still exists; after the deletion
  // only the address is used.
  CMessageFilter* filter = picker;
  // Removing is the way to ask whether the filter is registered, so it is added again before the
  // real check.
  EXPECT_TRUE(loop.RemoveMessageFilter(filter));
  loop.AddMessageFilter(filter);
  dialog->UnregisterObject(L"picker");
  dialog->RemoveChild(L"picker", TRUE);
  EXPECT_FALSE(loop.RemoveMessageFilter(filter));
}

}  // namespace
}  // namespace pls
