/*
 * Drives combo boxes and list boxes with window messages and simulated mouse and keyboard input,
 * then checks the selection, texts, geometry and notifications that result. A test makes a control
 * with a numeric id in a control_host, fills it, acts on it through f.gui, and reads it back by
 * messages to the combo or to its separate list window. Raw input is only queued, so f.gui.pump()
 * has to run before its effects can be checked. Notifications are counted by control id and code,
 * and the counts add up as a test goes on.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/controls_testutil.h"

namespace pls::gui::testing {
namespace {

// Measures the whole window, borders included, from its screen rectangle.
int height(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r.bottom - r.top;
}

// Entries go in one by one in the order given, so in an unsorted combo the position in the braces
// is the index the tests expect later.
void add(HWND combo, std::initializer_list<const wchar_t*> entries) {
  for (const wchar_t* e : entries) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
}

// The drop-down list is a window of its own, reached only through the combo's info. The
// structure's first member must hold its size before the call. A failure is recorded but does not
// stop the test, and the null handle is returned.
HWND list_of(HWND combo) {
  COMBOBOXINFO info{sizeof info, {}, {}, 0, nullptr, nullptr, nullptr};
  EXPECT_TRUE(GetComboBoxInfo(combo, &info));
  return info.hwndList;
}

// Reads the window's own style bit. IsWindowVisible would also ask that every parent be visible,
// which would tie the answer to the host window.
bool visible(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE) != 0; }

TEST(combobox, window_is_the_field_height_and_the_list_drops_below_it) {
  control_host f;
  // The height asked, 45, is neither the field's nor the list's: the field comes out 21 high and
  // the list is sized by its entries.
  HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 4, 10, 10, 120, 45, L"");
  EXPECT_EQ(height(combo), 21);
  add(combo, {L"one", L"two"});
  HWND list = list_of(combo);
  EXPECT_FALSE(visible(list));
  f.gui.click(combo, 60, 10);
  EXPECT_TRUE(visible(list));
  EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), TRUE);
  EXPECT_EQ(f.count(4, CBN_DROPDOWN), 1);
  RECT c, l;
  GetWindowRect(combo, &c);
  GetWindowRect(list, &l);
  // Both rectangles are in screen coordinates, so they can be compared directly though the windows
  // differ.
  EXPECT_EQ(l.top, c.bottom);
  EXPECT_EQ(l.left, c.left);
  int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(l.bottom - l.top, 2 * row + 2) << "one row per entry, whatever height was asked";
  // A later size keeps the field height; the list still has a row per entry.
  SetWindowPos(combo, nullptr, 0, 0, 120, 100, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(height(combo), 21);
  RECT dropped;
  SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.bottom - dropped.top, 2 * row + 2);
}

// What a skin asks for: a combo 22 pixels high in total, which left a list one row high.
struct dropped_case {
  const char* what;
  int entries;
  int rows_shown;
};

TEST(combobox, an_open_list_shows_a_row_per_entry_up_to_thirty_whatever_height_was_asked) {
  // The rows shown are the entry count held between 1 and 30: 0 entries still give one row, 9 give
  // 9, and 242 give 30.
  const dropped_case cases[] = {{"empty", 0, 1}, {"three", 3, 3}, {"nine regions", 9, 9}, {"242 countries", 242, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each case keeps the entries and the open list of one case out of the next.
    control_host f;
    HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 4, 10, 10, 120, 22, L"");
    for (int i = 0; i < c.entries; ++i)
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((L"entry " + std::to_wstring(1000 + i)).c_str()));
    HWND list = list_of(combo);
    f.gui.click(combo, 60, 10);
    // The size of a list that never opened would prove nothing, so the case ends here if the click
    // failed to open it.
    ASSERT_TRUE(visible(list));
    int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    RECT l;
    GetWindowRect(list, &l);
    // The list window is two pixels higher than its rows together.
    EXPECT_EQ(l.bottom - l.top, c.rows_shown * row + 2);
  }
}

TEST(combobox, a_long_open_list_scrolls_by_the_wheel_to_its_last_entry_and_a_click_picks_it) {
  control_host f;
  HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 4, 10, 10, 120, 22, L"");
  for (int i = 0; i < 242; ++i)
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((L"country " + std::to_wstring(1000 + i)).c_str()));
  HWND list = list_of(combo);
  f.gui.click(combo, 60, 10);
  ASSERT_TRUE(visible(list));
  RECT lr;
  GetClientRect(list, &lr);
  int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  // Counts the whole rows that fit in the client area, which leaves out the two extra pixels of
  // the window's height.
  int page = lr.bottom / row;
  EXPECT_EQ(page, 30);
  // The wheel reaches the combo (it has the keyboard) and scrolls its open list, three rows a notch.
  POINT centre{60, 50};
  // Wheel input carries a screen position, unlike the clicks and moves of f.gui, which take client
  // coordinates of the window they name.
  ClientToScreen(list, &centre);
  // A negative delta turns the wheel towards the user, which scrolls down.
  input_mouse_wheel(-WHEEL_DELTA, centre);
  f.gui.pump();
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 3);
  // A hundred notches of three rows ask for 300 more rows, well past the highest possible top row,
  // 242 - 30 = 212, so this also checks that scrolling stops at the end.
  for (int i = 0; i < 100; ++i) input_mouse_wheel(-WHEEL_DELTA, centre);
  f.gui.pump();
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 242 - page) << "the last row is the last entry, never blank";
  RECT last;
  // Indexes start at 0, so entry 241 is the last of 242. Its rectangle is in the list's client
  // coordinates, and the two checks below need the row to lie wholly inside the client area.
  SendMessageW(list, LB_GETITEMRECT, 241, reinterpret_cast<LPARAM>(&last));
  EXPECT_LE(last.bottom, lr.bottom);
  EXPECT_GE(last.top, 0);
  EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) << "scrolling keeps the list open";
  // No press is sent to the list: the move lights the row and the release on it makes the choice.
  // Two pixels below the row's top is clear of the row above.
  f.gui.move(list, 20, last.top + 2);
  f.gui.release(list, 20, last.top + 2);
  f.gui.pump();
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 241);
  EXPECT_EQ(controls::text_of(combo), L"country 1241");
  EXPECT_FALSE(visible(list));
}

TEST(combobox, the_open_lists_scroll_bar_drags_without_choosing_and_a_click_then_picks_the_fifth_entry) {
  control_host f;
  HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 4, 10, 10, 120, 22, L"");
  for (int i = 0; i < 60; ++i)
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((L"item " + std::to_wstring(100 + i)).c_str()));
  HWND list = list_of(combo);
  f.gui.click(combo, 60, 10);
  RECT lr;
  GetClientRect(list, &lr);
  // The bar is hit with client coordinates, four pixels in from the right edge of the client area.
  int bar_x = lr.right - 4;
  // The bar's width serves as the height of its arrow button too, so a press at arrow + 3 lands
  // just inside the thumb while the list is at its top.
  int arrow = GetSystemMetrics(SM_CXVSCROLL);
  // The thumb sits right below the up arrow; drag it to the bottom of the track.
  f.gui.press(list, bar_x, arrow + 3);
  // Going 40 pixels below the list checks that the drag still follows the mouse outside the window
  // and that the thumb stops at the end of its track.
  f.gui.move(list, bar_x, lr.bottom + 40);
  // The highest top row is the entry count less the rows on a page: with 30 rows showing, 60 - 30
  // = 30.
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0),
            60 - lr.bottom / static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0)));
  f.gui.release(list, bar_x, lr.bottom + 40);
  f.gui.pump();
  EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0)) << "the end of a drag chooses nothing";
  EXPECT_EQ(f.count(4, CBN_SELCHANGE), 0);
  // The down arrow steps a row at a time: the drag left nothing more to go.
  int top = static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
  // Three pixels above the bottom edge is the down arrow. At the end of the list it must leave the
  // top row as it is.
  f.gui.click(list, bar_x, lr.bottom - 3);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), top);
  f.gui.click(list, bar_x, 3);  // the up arrow
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), top - 1);
  EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  // Back to the top, and the fifth entry picked with a click.
  SendMessageW(list, WM_VSCROLL, SB_TOP, 0);
  int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  // Rows count from 0, so the fifth starts at 4 * row. This holds only with the list scrolled back
  // to its top, otherwise the same point would be a later entry.
  f.gui.move(list, 20, 4 * row + 2);
  f.gui.release(list, 20, 4 * row + 2);
  f.gui.pump();
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(controls::text_of(combo), L"item 104");
  // One change for the whole test: neither the drag nor the arrow clicks added to the count.
  EXPECT_EQ(f.count(4, CBN_SELCHANGE), 1);
}

TEST(combobox, an_open_list_asks_the_dialog_for_enter_and_esc_and_nothing_else) {
  control_host f;
  // The two kinds differ in which window has the keyboard: the combo itself, or the edit part
  // inside it.
  for (DWORD kind : {DWORD{CBS_DROPDOWNLIST}, DWORD{CBS_DROPDOWN}}) {
    SCOPED_TRACE(kind);
    HWND combo = f.make(L"COMBOBOX", kind | WS_VSCROLL, 4, 10, 10, 120, 100, L"");
    add(combo, {L"one", L"two"});
    COMBOBOXINFO info{sizeof info, {}, {}, 0, nullptr, nullptr, nullptr};
    ASSERT_TRUE(GetComboBoxInfo(combo, &info));
    // The dialog asks the window with the keyboard: the edit part of a drop-down combo.
    HWND asked = info.hwndItem ? info.hwndItem : combo;
    // Asks as a dialog's message loop does, with the key in wParam and the message itself behind
    // lParam. DLGC_WANTMESSAGE in the answer means the control takes the key; without it the
    // dialog uses Enter for its default button and Esc to cancel.
    const auto wants = [&](WPARAM key) {
      MSG m{asked, WM_KEYDOWN, key, 0, 0, {}};
      return (SendMessageW(asked, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(&m)) & DLGC_WANTMESSAGE) != 0;
    };
    // With the list closed both keys must stay with the dialog, or a focused combo would keep
    // Enter and Esc from working there.
    EXPECT_FALSE(wants(VK_RETURN));
    EXPECT_FALSE(wants(VK_ESCAPE));
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_TRUE(wants(VK_RETURN));
    EXPECT_TRUE(wants(VK_ESCAPE));
    // Tab stays the dialog's even while the list is open, so it can still move the focus.
    EXPECT_FALSE(wants(VK_TAB));
    // A dialog may also ask with no message at all, so lParam can be null and must be checked
    // before it is read.
    EXPECT_EQ(SendMessageW(asked, WM_GETDLGCODE, 0, 0) & DLGC_WANTMESSAGE, 0) << "no message: nothing wanted";
    // Both rounds share one host, so the first combo has to go before the next is made with the
    // same id and place.
    DestroyWindow(combo);
  }
}

TEST(combobox, select_string_matches_a_prefix_ignoring_case_after_the_start) {
  control_host f;
  HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWN, 4, 10, 10, 120, 100, L"");
  add(combo, {L"Alpha", L"beta", L"Alphabet", L"gamma"});
  // The search begins at the entry after start, and -1 begins at the first. From 0, "AL" passes
  // over Alpha, tries beta and finds Alphabet at 2. "alphabets" is longer than any entry and
  // "lpha" matches only inside one, so both fail.
  struct select_case {
    WPARAM start;
    const wchar_t* text;
    LRESULT expected;
  } cases[] = {
      {static_cast<WPARAM>(-1), L"al", 0},
      {0, L"AL", 2},
      {2, L"alpha", 0},  // wraps round past the end
      {static_cast<WPARAM>(-1), L"BE", 1},
      {static_cast<WPARAM>(-1), L"alphabets", CB_ERR},
      {static_cast<WPARAM>(-1), L"lpha", CB_ERR},
  };
  for (const auto& c : cases) {
    // Starts each case from gamma, which no case expects to find, so a selection that moved or
    // wrongly stayed shows up.
    SendMessageW(combo, CB_SETCURSEL, 3, 0);
    LRESULT got = SendMessageW(combo, CB_SELECTSTRING, c.start, reinterpret_cast<LPARAM>(c.text));
    EXPECT_EQ(got, c.expected) << "start " << static_cast<INT_PTR>(c.start);
    LRESULT now = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    EXPECT_EQ(now, c.expected == CB_ERR ? 3 : c.expected);  // no match leaves the selection
    wchar_t entry[32] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(now), reinterpret_cast<LPARAM>(entry));
    // The edit part has to follow the selection: the found entry's full text, not the prefix
    // searched for, or still "gamma" when nothing matched.
    EXPECT_EQ(controls::text_of(combo), entry);
  }
  // The exact search ignores case too but compares whole entries, so Alphabet would not do.
  EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"ALPHA")), 0);
}

TEST(combobox, mouse_chooses_from_the_open_list_or_cancels_outside) {
  control_host f;
  HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWNLIST, 4, 10, 10, 120, 150, L"");
  add(combo, {L"one", L"two", L"three"});
  // Selecting by message does not notify the owner, which is why the count of CBN_SELCHANGE is
  // still 0 further down.
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  HWND list = list_of(combo);
  f.gui.click(combo, 60, 10);
  int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  f.gui.move(list, 20, 2 * row + 2);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);  // the entry under the mouse is lit
  EXPECT_EQ(f.count(4, CBN_SELCHANGE), 0);
  f.gui.release(list, 20, 2 * row + 2);
  f.gui.pump();
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(f.count(4, CBN_SELCHANGE), 1);
  EXPECT_EQ(f.count(4, CBN_SELENDOK), 1);
  EXPECT_FALSE(visible(list));
  EXPECT_EQ(controls::text_of(combo), L"three");
  // The open list holds the mouse capture. If it were kept after closing, later clicks elsewhere
  // would still go to the list.
  EXPECT_EQ(GetCapture(), nullptr);
  f.gui.click(combo, 60, 10);
  ASSERT_TRUE(visible(list));
  // The combo and its list span x from 10 to 130, so x = 250 is outside both. The click closes the
  // list and leaves entry 2 chosen.
  f.gui.click(f.parent, 250, 150);
  EXPECT_FALSE(visible(list));
  EXPECT_EQ(f.count(4, CBN_SELENDCANCEL), 1);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
}

// The entry the mouse lights in an open list is chosen only by a choice (a release on it, Enter): every
// other way of closing puts back what was chosen before and tells the owner nothing new.
struct close_case {
  // Names the case in failure output and also picks the action in the test's chain of comparisons,
  // so the two spellings must agree. A name the chain does not know falls to its last branch, the
  // release on the row.
  const char* how;
  // Decides every expected value: true means the lit entry 2 is taken with one CBN_SELCHANGE and
  // one CBN_SELENDOK, false that entry 0 stays with one CBN_SELENDCANCEL.
  bool choice;
};

TEST(combobox, a_list_closed_without_a_choice_keeps_the_entry_chosen_before_it_opened) {
  const close_case cases[] = {{"Esc", false},
                              {"click on the field", false},
                              {"click on the arrow", false},
                              {"click outside", false},
                              {"focus lost", false},
                              {"Enter", true},
                              {"release on the row", true}};
  for (DWORD style : {DWORD{CBS_DROPDOWNLIST}, DWORD{CBS_DROPDOWN}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.how) + (style == CBS_DROPDOWN ? " (drop-down)" : " (drop-down list)"));
      control_host f;
      HWND combo = f.make(L"COMBOBOX", style | WS_VSCROLL, 4, 10, 10, 120, 22, L"");
      // Exists to take the focus in the "focus lost" case.
      HWND other = f.make(L"BUTTON", BS_PUSHBUTTON, 5, 10, 200, 80, 24, L"other");
      add(combo, {L"30 seconds", L"32 seconds", L"34 seconds", L"36 seconds"});
      SendMessageW(combo, CB_SETCURSEL, 0, 0);
      HWND list = list_of(combo);
      f.gui.click(combo, 110, 10);  // the arrow
      ASSERT_TRUE(visible(list));
      const int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
      // Lights entry 2 while entry 0 is chosen, so the two outcomes can be told apart afterwards.
      f.gui.move(list, 20, 2 * row + 2);
      ASSERT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2) << "the row under the mouse is lit";
      // Held as a string so that the comparisons below are of text and not of pointers.
      const std::string how = c.how;
      if (how == "Esc") {
        f.gui.key(VK_ESCAPE);
      } else if (how == "click on the field") {
        f.gui.click(combo, 20, 10);
      } else if (how == "click on the arrow") {
        f.gui.click(combo, 110, 10);
      } else if (how == "click outside") {
        f.gui.click(f.parent, 250, 150);
      } else if (how == "focus lost") {
        SetFocus(other);
      } else if (how == "Enter") {
        f.gui.key(VK_RETURN);
      } else {
        f.gui.release(list, 20, 2 * row + 2);
      }
      f.gui.pump();
      EXPECT_FALSE(visible(list));
      EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.choice ? 2 : 0);
      EXPECT_EQ(controls::text_of(combo), c.choice ? L"34 seconds" : L"30 seconds");
      EXPECT_EQ(f.count(4, CBN_SELCHANGE), c.choice ? 1 : 0);
      EXPECT_EQ(f.count(4, CBN_SELENDOK), c.choice ? 1 : 0);
      EXPECT_EQ(f.count(4, CBN_SELENDCANCEL), c.choice ? 0 : 1);
      // The list closes exactly once whichever way it is closed, choice or not.
      EXPECT_EQ(f.count(4, CBN_CLOSEUP), 1);
    }
  }
}

TEST(combobox, the_field_shows_the_chosen_entry_while_the_mouse_lights_others) {
  control_host f;
  HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWNLIST, 4, 10, 10, 120, 22, L"");
  add(combo, {L"one", L"two", L"three"});
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  HWND list = list_of(combo);
  f.gui.click(combo, 60, 10);
  const int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  // Keys step the choice on from the entry chosen; the owner hears of each, and Esc then keeps the last.
  f.gui.key(VK_DOWN);
  // A key differs from the mouse here: it changes the choice at once, from "one" to "two", and the
  // owner is told while the list is still open.
  EXPECT_EQ(f.count(4, CBN_SELCHANGE), 1);
  // The mouse now lights "three", yet the field must go on showing "two".
  f.gui.move(list, 20, 2 * row + 2);
  f.gui.pump();
  EXPECT_EQ(controls::text_of(combo), L"two");
  f.gui.key(VK_ESCAPE);
  // Esc drops only what the mouse lit. It goes back to entry 1, which the key chose, and not to
  // entry 0 from before the list opened.
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(controls::text_of(combo), L"two");
  EXPECT_EQ(f.count(4, CBN_SELCHANGE), 1);
}

TEST(combobox, keys_are_queued_messages_of_the_edit_while_the_list_is_open) {
  control_host f;
  HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWN, 4, 10, 10, 120, 150, L"");
  add(combo, {L"one", L"two"});
  COMBOBOXINFO info{sizeof info, {}, {}, 0, nullptr, nullptr, nullptr};
  GetComboBoxInfo(combo, &info);
  ASSERT_NE(info.hwndItem, combo);
  SetFocus(combo);
  // Focus given to the combo is passed on to its edit part, so that is the window key messages are
  // addressed to.
  EXPECT_EQ(GetFocus(), info.hwndItem);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  // Only queues the key. Pumping before the PeekMessageW below would dispatch it and leave nothing
  // to find.
  input_key(VK_DELETE, true);
  MSG m;
  // A message filter of the thread's loop sees the key before anything handles it.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(m.hwnd, info.hwndItem);
  EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_DELETE));
  // The key-down was taken out of the queue and never dispatched, so the edit does not act on it.
  // The release and the pump leave the keyboard and the queue clear for the typing that follows.
  input_key(VK_DELETE, false);
  f.gui.pump();
  // Typing into the edit part is the combo's text and reported as the combo's edit changes.
  f.gui.type(L"tw");
  EXPECT_EQ(controls::text_of(combo), L"tw");
  // One CBN_EDITUPDATE and one CBN_EDITCHANGE for each character typed.
  EXPECT_EQ(f.count(4, CBN_EDITUPDATE), 2);
  EXPECT_EQ(f.count(4, CBN_EDITCHANGE), 2);
  // An end of -1 means the end of the text, so in "tw" the selection runs from 1 to 2, as the next
  // check reads back.
  EXPECT_EQ(SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(1, -1)), TRUE);
  EXPECT_EQ(SendMessageW(combo, CB_GETEDITSEL, 0, 0), MAKELONG(1, 2));
}

TEST(combobox, up_and_down_in_the_edit_part_step_through_the_entries) {
  control_host f;
  HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWN, 4, 10, 10, 120, 150, L"");
  add(combo, {L"one", L"three", L"two"});
  SetFocus(combo);
  // "x" starts no entry and nothing is selected, so the first Down goes to entry 0.
  f.gui.type(L"x");
  f.gui.key(VK_DOWN);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(controls::text_of(combo), L"one");
  f.gui.key(VK_DOWN);
  f.gui.key(VK_DOWN);
  f.gui.key(VK_DOWN);  // the last entry stays
  EXPECT_EQ(controls::text_of(combo), L"two");
  f.gui.key(VK_UP);
  EXPECT_EQ(controls::text_of(combo), L"three");
  // The selection goes 0, 1, 2, stays at 2, then back to 1: three changes from Down and one from
  // Up.
  EXPECT_EQ(f.count(4, CBN_SELCHANGE), 4);  // none at the end
  f.gui.key(VK_HOME);                       // the caret's key, not the list's
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  // The low word is the start of the edit's selection, so 0 shows that Home moved the caret while
  // entry 1 stayed chosen.
  EXPECT_EQ(LOWORD(SendMessageW(combo, CB_GETEDITSEL, 0, 0)), 0);
  f.gui.key(VK_F4);
  EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  f.gui.key(VK_ESCAPE);
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
}

TEST(combobox, owner_drawn_fixed_combo_measures_and_draws_its_field_through_the_parent) {
  control_host f;
  std::vector<UINT> measured;
  std::vector<UINT> field_states;
  // Has to be set before the combo is made, because WM_MEASUREITEM reaches the parent during
  // creation and would otherwise go unanswered.
  set_behaviour(f.parent, [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_MEASUREITEM) {
      auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      EXPECT_EQ(mi->CtlType, ODT_COMBOBOX);
      measured.push_back(mi->itemID);
      // Item -1 stands for the field and any other for a list row. Different heights show that the
      // two are kept apart.
      mi->itemHeight = mi->itemID == static_cast<UINT>(-1) ? 30 : 18;
      return TRUE;
    }
    if (msg == WM_DRAWITEM) {
      auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      EXPECT_EQ(di->CtlType, ODT_COMBOBOX);
      // Rows of the list are drawn through the same message; this flag marks the drawing of the
      // field.
      if (di->itemState & ODS_COMBOBOXEDIT) field_states.push_back(di->itemID);
      return TRUE;
    }
    return std::nullopt;
  });
  HWND combo = f.make(L"COMBOBOX", CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 4, 10, 10, 120, 150, L"");
  // The field is asked about first, then the rows once with item 0, before any entry exists: in a
  // fixed-height combo one answer serves every row.
  EXPECT_EQ(measured, (std::vector<UINT>{static_cast<UINT>(-1), 0}));
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 30);
  EXPECT_EQ(height(combo), 30 + 7);  // the measured field and its edges
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), 18);
  add(combo, {L"one"});
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  f.gui.pump();
  ASSERT_FALSE(field_states.empty());
  // Only the last drawing counts, as the field may have been drawn earlier with nothing selected.
  EXPECT_EQ(field_states.back(), 0u);
}

TEST(listbox, sorted_entries_selection_and_notifications) {
  control_host f;
  HWND list = f.make(L"LISTBOX", LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS | WS_BORDER, 6, 10, 10, 120, 150, L"");
  // Added out of order on purpose. Sorted, they become Apple 0, banana 1, fig 2 and pear 3, the
  // indexes used from here on.
  for (const wchar_t* e : {L"pear", L"Apple", L"fig", L"banana"})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
  wchar_t first[16];
  SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first));
  EXPECT_STREQ(first, L"Apple");  // sorted without regard to case
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"F")), 2);
  int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  // The low word is the entry and the high word is 0 when the point lies on one. A y of row + 1 is
  // in the second row, hence entry 1.
  EXPECT_EQ(SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, row + 1)), MAKELONG(1, 0));
  EXPECT_EQ(HIWORD(SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 4 * row + 1))), 1);  // below the last
  f.gui.click(list, 5, row + 1);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(f.count(6, LBN_SELCHANGE), 1);
  f.gui.click(list, 5, row + 1);
  EXPECT_EQ(f.count(6, LBN_SELCHANGE), 1);  // no change, no notification
  f.gui.key(VK_DOWN);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  SendMessageW(list, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);  // the selection stays on its entry
  // The selected entry, fig, is at 1 by now. Deleting it leaves nothing selected, and the
  // selection does not pass to pear.
  SendMessageW(list, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

// Letters typed into a list box and into a drop-down list, "|" a pause of a second and "~" one just short of
// it: the entry chosen.
TEST(listbox, typed_letters_choose_the_entry_they_start_in_list_boxes_and_drop_down_lists) {
  const wchar_t* const entries[] = {L"Ecuador", L"Gabon", L"Georgia", L"Germany", L"Ghana",
                                    L"Greece",  L"Macau", L"Malta",   L"Reunion"};
  // Letters typed in time build a prefix: "ge~r" searches "ger" and finds Germany, while "ge|r"
  // starts again with "r" and finds Reunion. One letter repeated steps through its entries, so a
  // sixth "g" comes back to Gabon after the five G names. A letter that fits nothing leaves the
  // choice alone, as in "gx". The pause counts from the last key: "ger~m~a~n" takes nearly three
  // seconds and is still one prefix.
  struct typing_case {
    const wchar_t* keys;
    const wchar_t* chosen;  // null: none
  } const cases[] = {
      {L"germ", L"Germany"}, {L"GERM", L"Germany"},   {L"ge", L"Georgia"},   {L"g", L"Gabon"},
      {L"gg", L"Georgia"},   {L"ggg", L"Germany"},    {L"gggggg", L"Gabon"}, {L"g|g", L"Georgia"},
      {L"ge|r", L"Reunion"}, {L"ge~r", L"Germany"},   {L"gx", L"Gabon"},     {L"mal", L"Malta"},
      {L"ma", L"Macau"},     {L"germ|e", L"Ecuador"}, {L"x", nullptr},       {L"ger~m~a~n", L"Germany"},
  };
  for (const bool drop_down : {false, true}) {
    for (const typing_case& c : cases) {
      // Turns the wide keys into a narrow string character by character, which works because the
      // cases are plain ASCII.
      SCOPED_TRACE(::testing::Message() << (drop_down ? "drop-down list: " : "list box: ")
                                        << std::string(c.keys, c.keys + wcslen(c.keys)));
      // A new host for each case means that no half-typed prefix or earlier selection carries
      // over.
      control_host f;
      HWND h = drop_down ? f.make(L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL, 7, 10, 10, 120, 150, L"")
                         : f.make(L"LISTBOX", LBS_NOTIFY | LBS_HASSTRINGS | WS_BORDER, 6, 10, 10, 120, 150, L"");
      for (const wchar_t* e : entries)
        SendMessageW(h, drop_down ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
      SetFocus(h);
      f.gui.advance(5000);  // the list's clock is well past its start
      for (const wchar_t* k = c.keys; *k; ++k) {
        if (*k == L'|')
          f.gui.advance(1000);
        else if (*k == L'~')
          f.gui.advance(999);
        else
          f.gui.type(std::wstring(1, *k));
      }
      const LRESULT at = SendMessageW(h, drop_down ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
      // Having no selection is reported as a negative index by both kinds of control.
      if (!c.chosen) {
        EXPECT_LT(at, 0);
        continue;
      }
      // Ends the test before a negative index could be turned into a huge unsigned one in the call
      // below.
      ASSERT_GE(at, 0);
      wchar_t text[32] = {};
      SendMessageW(h, drop_down ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
      EXPECT_STREQ(text, c.chosen);
    }
  }
}

}  // namespace
}  // namespace pls::gui::testing
