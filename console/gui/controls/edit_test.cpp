/*
 * Drives plain and rich edit controls with window messages and simulated input, then checks what a
 * program around them can observe: text, selection, clipboard, scroll position, caret and the
 * notifications their parent gets. The tests build a fresh control_host, make child controls in it
 * under small ids, and use those ids to pick out or count notifications. Input comes through
 * f.gui, or as raw input_key events followed by one pump when several keys must be waiting before
 * the first is handled. Key state, focus and the clipboard lie outside the controls, so a modifier
 * pressed with input_key must be released again, and the order of copies within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/controls_testutil.h"

namespace pls::gui::testing {
namespace {

std::wstring text(HWND h) { return controls::text_of(h); }

// EM_GETSEL writes both ends through the pointers, lower offset first, so the pair does not tell
// which end the caret is on. With nothing selected the two are equal and either one is the caret.
std::pair<DWORD, DWORD> selection(HWND h) {
  DWORD a = 0, b = 0;
  SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  return {a, b};
}

TEST(edit, each_typed_character_updates_before_painting_and_changes_after) {
  control_host f;
  HWND e = f.make(L"EDIT", WS_BORDER, 3, 10, 10, 100, 20, L"");
  // Creation painting is drained before the spy starts, so that it cannot show up as an extra
  // "paint" ahead of the first "update".
  f.gui.pump();
  SetFocus(e);
  message_spy spy;
  f.gui.type(L"ab");
  EXPECT_EQ(text(e), L"ab");
  std::vector<std::string> order;
  for (const auto& m : spy.all()) {
    if (m.hwnd == e && m.message == WM_PAINT) order.push_back("paint");
    // WM_COMMAND carries the control id in the low word and the notification code in the high
    // word. Checking the id, 3 here, keeps other children of the parent out of the order.
    if (m.hwnd == f.parent && m.message == WM_COMMAND && LOWORD(m.wParam) == 3) {
      if (HIWORD(m.wParam) == EN_UPDATE) order.push_back("update");
      if (HIWORD(m.wParam) == EN_CHANGE) order.push_back("change");
    }
  }
  // Two characters must give two whole rounds. One paint covering both, or a paint left until
  // after EN_CHANGE, would break the sequence.
  EXPECT_EQ(order, (std::vector<std::string>{"update", "paint", "change", "update", "paint", "change"}));
}

// Runs each style on a fresh host, so text and notification counts start from nothing. A refused
// character is dropped alone: with ES_NUMBER, "1x2" loses the x and still takes the 2 after it.
TEST(edit, typing_follows_the_style) {
  struct typing_case {
    DWORD style;
    const wchar_t* typed;
    const wchar_t* expected;
  } cases[] = {
      {ES_NUMBER, L"1x2", L"12"},
      {ES_NUMBER, L"x", L""},
      {ES_READONLY, L"abc", L""},
      {ES_PASSWORD, L"pw", L"pw"},  // masked on screen only
      {0, L"a\rb", L"ab"},          // Enter adds no line to a single-line edit
      {ES_MULTILINE | ES_WANTRETURN, L"a\rb", L"a\r\nb"},
  };
  for (const auto& c : cases) {
    control_host f;
    HWND e = f.make(L"EDIT", c.style, 3, 10, 10, 100, 40, L"");
    SetFocus(e);
    f.gui.type(c.typed);
    EXPECT_EQ(text(e), c.expected) << "style " << c.style;
    // Where no typed character was accepted, as with "x" under ES_NUMBER or anything under
    // ES_READONLY, the parent must not be told of a change either.
    if (std::wstring(c.expected).empty()) {
      EXPECT_EQ(f.count(3, EN_CHANGE), 0);
    }
  }
}

// The text is "abc\r\nde": "abc" takes offsets 0 to 2, the line break 3 and 4, "de" 5 and 6. The
// steps build on each other, each starting from the caret the one before left.
TEST(edit, keys_move_select_and_delete_across_line_breaks) {
  control_host f;
  HWND e = f.make(L"EDIT", ES_MULTILINE | ES_WANTRETURN, 3, 10, 10, 150, 80, L"");
  SetFocus(e);
  f.gui.type(L"abc\rde");
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 2);
  f.gui.key(VK_UP);  // column 2 of "de" is column 2 of "abc", give or take a glyph
  // Nothing is selected after a plain arrow key, so the second value is the caret. The range
  // allows for glyph widths, since moving up keeps the horizontal position rather than the
  // character count.
  DWORD up = selection(e).second;
  EXPECT_GE(up, 1u);
  EXPECT_LE(up, 3u);
  f.gui.key(VK_END);
  // End stops at offset 3, in front of the \r and not between it and the \n. The Delete that
  // follows depends on this caret.
  EXPECT_EQ(selection(e), (std::pair<DWORD, DWORD>{3, 3}));
  f.gui.key(VK_DELETE);  // the line break goes as one
  EXPECT_EQ(text(e), L"abcde");
  input_key(VK_SHIFT, true);
  f.gui.key(VK_LEFT);
  f.gui.key(VK_LEFT);
  input_key(VK_SHIFT, false);
  // Two steps left from 3 with Shift held select "bc", offsets 1 to 3. Backspace then removes the
  // selection as a whole and leaves "ade".
  EXPECT_EQ(selection(e), (std::pair<DWORD, DWORD>{1, 3}));
  f.gui.key(VK_BACK);
  EXPECT_EQ(text(e), L"ade");
}

TEST(edit, clipboard_limit_and_selection_messages) {
  control_host f;
  HWND a = f.make(L"EDIT", 0, 1, 10, 10, 100, 20, L"hello");
  HWND b = f.make(L"EDIT", 0, 2, 10, 40, 100, 20, L"");
  HWND pw = f.make(L"EDIT", ES_PASSWORD, 4, 10, 70, 100, 20, L"secret");
  EXPECT_EQ(selection(a), (std::pair<DWORD, DWORD>{0, 0}));  // set text leaves the caret at the start
  // Offsets 1 to 3 of "hello" are "el". The copy leaves this selection in place, and the cut
  // further down relies on it to turn "hello" into "hlo".
  SendMessageW(a, EM_SETSEL, 1, 3);
  SendMessageW(a, WM_COPY, 0, 0);
  SendMessageW(b, WM_PASTE, 0, 0);
  EXPECT_EQ(text(b), L"el");
  // A start of 0 with an end of -1 selects the whole text, so the copy has something to take and
  // an unchanged clipboard means it was refused.
  SendMessageW(pw, EM_SETSEL, 0, -1);
  SendMessageW(pw, WM_COPY, 0, 0);
  EXPECT_EQ(clipboard_text(), L"el");  // a password never leaves its edit
  SendMessageW(a, WM_CUT, 0, 0);
  EXPECT_EQ(text(a), L"hlo");
  // The limit counts the whole text, not the inserted part. With "el" present there is room for
  // one more character, so "XYZ" is cut to "X" and EN_MAXTEXT reports the loss.
  SendMessageW(b, EM_LIMITTEXT, 3, 0);
  SendMessageW(b, EM_SETSEL, 2, 2);
  SendMessageW(b, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(L"XYZ"));
  EXPECT_EQ(text(b), L"elX");
  EXPECT_EQ(f.count(2, EN_MAXTEXT), 1);
  SetFocus(b);
  // The edit now holds exactly its limit of three characters, so a typed one is dropped with
  // nothing cut from the existing text.
  f.gui.type(L"q");
  EXPECT_EQ(text(b), L"elX");
  EXPECT_EQ(SendMessageW(pw, EM_GETPASSWORDCHAR, 0, 0), L'*');
}

// Presses vk while the modifier is down. The modifier is released before the last pump, so keys
// sent by the caller afterwards are not taken as shifted or as Ctrl commands.
void chord(control_host& f, int modifier, int vk) {
  input_key(modifier, true);
  f.gui.key(vk);
  input_key(modifier, false);
  f.gui.pump();
}

TEST(edit, the_standard_keys_select_copy_cut_paste_and_undo) {
  control_host f;
  HWND e = f.make(L"EDIT", WS_BORDER, 3, 10, 10, 150, 20, L"hello world");
  HWND other = f.make(L"EDIT", WS_BORDER, 4, 10, 40, 150, 20, L"");
  SetFocus(e);
  f.gui.key(VK_END);
  chord(f, VK_CONTROL, 'A');
  EXPECT_EQ(selection(e), (std::pair<DWORD, DWORD>{0, 11}));
  chord(f, VK_CONTROL, 'C');
  EXPECT_EQ(clipboard_text(), L"hello world");
  f.gui.type(L"x");
  EXPECT_EQ(text(e), L"x") << "typing replaces what Ctrl+A selected";
  chord(f, VK_CONTROL, 'Z');
  EXPECT_EQ(text(e), L"hello world") << "Ctrl+Z takes the typing back";
  // Undo has one level and swaps with its own result: the second Ctrl+Z brings "x" back instead of
  // going further into the past. The cut below needs that "x".
  chord(f, VK_CONTROL, 'Z');
  EXPECT_EQ(text(e), L"x") << "and a second one redoes it";
  chord(f, VK_CONTROL, 'A');
  chord(f, VK_CONTROL, 'X');
  EXPECT_EQ(text(e), L"");
  EXPECT_EQ(clipboard_text(), L"x");
  SetFocus(other);
  // The first paste leaves the caret behind the pasted "x" with nothing selected, so the second
  // adds to it rather than replacing it.
  chord(f, VK_CONTROL, 'V');
  chord(f, VK_CONTROL, 'V');
  EXPECT_EQ(text(other), L"xx");
}

TEST(edit, ctrl_a_arriving_in_one_burst_with_its_release_still_selects_all) {
  control_host f;
  HWND e = f.make(L"EDIT", WS_BORDER, 3, 10, 10, 150, 20, L"hello");
  SetFocus(e);
  // A display hands over the keys of Ctrl+A together: Ctrl is up before the first one is translated.
  input_key(VK_CONTROL, true);
  input_key('A', true);
  input_key('A', false);
  input_key(VK_CONTROL, false);
  f.gui.pump();
  // Had the key been handled with Ctrl already up, a letter would have been typed into the text,
  // so the text is checked as well as the selection.
  EXPECT_EQ(text(e), L"hello");
  EXPECT_EQ(selection(e), (std::pair<DWORD, DWORD>{0, 5}));
}

// A display hands over Shift, the key and Shift's release together: each key is still handled with Shift
// as it was at that key, so the shifted key selects and a key after the release does not.
TEST(edit, shift_keys_arriving_in_one_burst_with_the_release_still_select) {
  // One burst of keys, starting with the caret at offset 2 of "hello", and the selection it must
  // leave.
  struct burst {
    int key;
    int after;  // pressed after Shift's release, 0 for none
    std::pair<DWORD, DWORD> selected;
  };
  // Shift+End from 2 selects 2 to 5, and a plain Left then collapses that to 2. Shift+Home selects
  // 0 to 2, and a plain End then drops the selection and puts the caret at 5.
  const burst bursts[] = {
      {VK_HOME, 0, {0, 2}},      {VK_END, 0, {2, 5}},
      {VK_LEFT, 0, {1, 2}},      {VK_END, VK_LEFT, {2, 2}},  // an unshifted arrow puts a selection away at its start
      {VK_HOME, VK_END, {5, 5}},
  };
  for (const burst& b : bursts) {
    SCOPED_TRACE(::testing::Message() << b.key << " then " << b.after);
    control_host f;
    HWND e = f.make(L"EDIT", WS_BORDER, 3, 10, 10, 150, 20, L"hello");
    SetFocus(e);
    SendMessageW(e, EM_SETSEL, 2, 2);
    input_key(VK_SHIFT, true);
    input_key(b.key, true);
    input_key(b.key, false);
    input_key(VK_SHIFT, false);
    // The extra key is queued before the pump, so it waits behind Shift's release in the same
    // burst.
    if (b.after) {
      input_key(b.after, true);
      input_key(b.after, false);
    }
    f.gui.pump();
    EXPECT_EQ(text(e), L"hello");
    EXPECT_EQ(selection(e), b.selected);
    // GetKeyState returns a negative value while a key is down, so zero or more means that Shift
    // is up.
    EXPECT_GE(GetKeyState(VK_SHIFT), 0) << "up once every key is handled";
  }
}

TEST(edit, the_middle_button_pastes_the_text_last_selected_but_never_a_password) {
  control_host f;
  HWND a = f.make(L"EDIT", WS_BORDER, 3, 10, 10, 150, 20, L"hello world");
  HWND b = f.make(L"EDIT", WS_BORDER, 4, 10, 40, 150, 20, L"");
  HWND pw = f.make(L"EDIT", WS_BORDER | ES_PASSWORD, 5, 10, 70, 150, 20, L"secret");
  f.gui.pump();
  SetFocus(a);
  // The caret must be at the start for Shift+End to select all of "hello world".
  SendMessageW(a, EM_SETSEL, 0, 0);
  chord(f, VK_SHIFT, VK_END);  // selecting offers the text
  f.gui.press(b, 5, 8, WM_MBUTTONDOWN);
  f.gui.release(b, 5, 8, WM_MBUTTONUP);
  f.gui.pump();
  EXPECT_EQ(text(b), L"hello world");
  SetFocus(pw);
  chord(f, VK_CONTROL, 'A');
  // The target is emptied first, so that text found there afterwards can only come from the second
  // paste. The earlier offer from the first edit still stands, which is why "hello world" is
  // expected again and not an empty edit.
  SendMessageW(b, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  f.gui.press(b, 5, 8, WM_MBUTTONDOWN);
  f.gui.release(b, 5, 8, WM_MBUTTONUP);
  f.gui.pump();
  EXPECT_EQ(text(b), L"hello world") << "a password's selection is never offered";
}

TEST(edit, typed_characters_in_a_row_are_one_undo_step) {
  control_host f;
  HWND e = f.make(L"EDIT", WS_BORDER, 3, 10, 10, 150, 20, L"ab");
  SetFocus(e);
  f.gui.key(VK_END);
  f.gui.type(L"cde");
  f.gui.key(VK_LEFT);  // a caret move ends the step
  f.gui.type(L"X");
  EXPECT_EQ(text(e), L"abcdXe");
  // Takes back the X alone. "cde" was a separate step, and with one level of undo it is out of
  // reach: the next Ctrl+Z restores the X.
  chord(f, VK_CONTROL, 'Z');
  EXPECT_EQ(text(e), L"abcde");
  chord(f, VK_CONTROL, 'Z');
  EXPECT_EQ(text(e), L"abcdXe");
  SendMessageW(e, EM_SETSEL, 2, 2);
  // Typing at offset 2 gives "ab12cdXe". A single undo must remove both digits, which shows that
  // they were joined into one step.
  f.gui.type(L"12");
  chord(f, VK_CONTROL, 'Z');
  EXPECT_EQ(text(e), L"abcdXe");
}

TEST(edit, shift_with_home_and_end_selects_to_the_ends_of_the_line) {
  control_host f;
  HWND e = f.make(L"EDIT", WS_BORDER, 3, 10, 10, 150, 20, L"hello world");
  SetFocus(e);
  SendMessageW(e, EM_SETSEL, 5, 5);
  chord(f, VK_SHIFT, VK_END);
  EXPECT_EQ(selection(e), (std::pair<DWORD, DWORD>{5, 11}));
  SendMessageW(e, EM_SETSEL, 5, 5);
  // The caret ends at 0, below where the selection began, yet the result still reads 0 to 5
  // because the lower offset is reported first.
  chord(f, VK_SHIFT, VK_HOME);
  EXPECT_EQ(selection(e), (std::pair<DWORD, DWORD>{0, 5}));
}

// Ctrl with the arrows steps over the words a double click finds, Ctrl+Shift selects them, and Ctrl with Home
// and End reaches the ends of the whole text.
TEST(edit, ctrl_moves_and_selects_by_words_and_to_the_ends_of_the_text) {
  // Offsets for the table: "hello" starts at 0, "world" at 6, the comma is at 11, "again" starts
  // at 13 and the text ends at 18.
  const std::wstring words = L"hello world, again";
  // Each line break counts as two: "two" starts at 4, "three" at 9, "four" at 16 and the text ends
  // at 20.
  const std::wstring lines = L"one two\r\nthree\r\nfour";
  struct word_case {
    DWORD style;
    // A reference, so the strings named in the table must outlive it.
    const std::wstring& text;
    size_t from;
    int key;
    bool shift;
    std::pair<DWORD, DWORD> selected;
  } cases[] = {
      {0, words, 0, VK_RIGHT, false, {6, 6}},    // past "hello" and its space
      {0, words, 6, VK_RIGHT, false, {11, 11}},  // "world" ends at the comma, a word of its own
      {0, words, 11, VK_RIGHT, false, {13, 13}},
      {0, words, 15, VK_RIGHT, false, {18, 18}},
      {0, words, 18, VK_RIGHT, false, {18, 18}},
      {0, words, 18, VK_LEFT, false, {13, 13}},
      {0, words, 13, VK_LEFT, false, {11, 11}},
      {0, words, 8, VK_LEFT, false, {6, 6}},  // from inside a word to its start
      {0, words, 6, VK_LEFT, false, {0, 0}},
      {0, words, 0, VK_LEFT, false, {0, 0}},
      {0, words, 0, VK_RIGHT, true, {0, 6}},
      {0, words, 18, VK_LEFT, true, {13, 18}},
      {0, words, 9, VK_END, false, {18, 18}},
      {0, words, 9, VK_HOME, true, {0, 9}},
      {ES_MULTILINE, lines, 4, VK_RIGHT, false, {9, 9}},  // over the line break to "three"
      {ES_MULTILINE, lines, 9, VK_LEFT, false, {4, 4}},
      {ES_MULTILINE, lines, 11, VK_END, false, {20, 20}},
      {ES_MULTILINE, lines, 11, VK_HOME, false, {0, 0}},
      {ES_MULTILINE, lines, 11, VK_END, true, {11, 20}},
      {ES_MULTILINE, lines, 18, VK_HOME, true, {0, 18}},
      {ES_PASSWORD, words, 8, VK_LEFT, false, {0, 0}},  // a password's hidden words are one
      {ES_PASSWORD, words, 8, VK_RIGHT, true, {8, 18}},
  };
  for (const word_case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style << " from " << c.from << " key " << c.key
                                      << (c.shift ? " with Shift" : ""));
    control_host f;
    HWND e = f.make(L"EDIT", WS_BORDER | c.style, 3, 10, 10, 200, 60, c.text.c_str());
    SetFocus(e);
    SendMessageW(e, EM_SETSEL, c.from, static_cast<LPARAM>(c.from));
    // Shift goes down around the whole chord, so that it and Ctrl are both held when the key is
    // handled.
    if (c.shift) input_key(VK_SHIFT, true);
    chord(f, VK_CONTROL, c.key);
    if (c.shift) input_key(VK_SHIFT, false);
    EXPECT_EQ(selection(e), c.selected);
    EXPECT_EQ(text(e), c.text);
  }
}

TEST(edit, a_double_click_selects_the_word_under_the_mouse_but_not_in_a_password) {
  control_host f;
  HWND e = f.make(L"EDIT", WS_BORDER, 3, 10, 10, 150, 20, L"hello world, again");
  HWND pw = f.make(L"EDIT", WS_BORDER | ES_PASSWORD, 4, 10, 40, 150, 20, L"abc def");
  f.gui.pump();
  // Gives an x a few pixels into the character that follows the first chars characters. For 7 that
  // is past "hello w", on the "o" of "world".
  const auto x_of = [&](HWND h, size_t chars) {
    return controls::text_width(h, nullptr, controls::text_of(h).substr(0, chars)) + 3;
  };
  f.gui.click(e, x_of(e, 7), 8);
  // The second click at the same spot makes it a double click. The word found runs from 6 to 11
  // and leaves out the comma.
  f.gui.click(e, x_of(e, 7), 8);
  EXPECT_EQ(selection(e), (std::pair<DWORD, DWORD>{6, 11}));
  EXPECT_EQ(GetCapture(), nullptr);
  int star = controls::text_width(pw, nullptr, L"*");
  // Positions are measured in mask characters here, as those are what is drawn: two stars and a
  // pixel hit the third one, the "c" of "abc". Selecting 0 to 3 would reveal where the space is.
  f.gui.click(pw, 2 * star + 1, 8);
  f.gui.click(pw, 2 * star + 1, 8);
  EXPECT_EQ(selection(pw).first, selection(pw).second) << "the masked words give nothing away";
}

TEST(edit, an_undoable_replacement_is_taken_back_by_one_undo_and_redone_by_the_next) {
  control_host f;
  HWND e = f.make(L"EDIT", WS_BORDER | ES_MULTILINE, 3, 10, 10, 100, 60, L"hello world");
  f.gui.pump();
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
  SendMessageW(e, EM_SETSEL, 0, 5);
  // TRUE in wParam asks for the replacement to be undoable. Undo must then restore the selection 0
  // to 5 along with the text.
  SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"<b>hello</b>"));
  EXPECT_EQ(text(e), L"<b>hello</b> world");
  ASSERT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
  EXPECT_EQ(text(e), L"hello world");
  EXPECT_EQ(selection(e), (std::pair<DWORD, DWORD>{0, 5}));
  SendMessageW(e, EM_UNDO, 0, 0);
  EXPECT_EQ(text(e), L"<b>hello</b> world");

  // A replacement that may not be undone, and text set from outside, leave nothing to undo.
  SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"!"));
  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"new"));
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageW(e, EM_UNDO, 0, 0));
  EXPECT_EQ(text(e), L"new");
}

TEST(edit, background_comes_from_the_parent_colour_message_for_its_mode) {
  control_host f;
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  // Set before the edits are made, so that their first painting already asks this handler for a
  // brush.
  set_behaviour(f.parent, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_CTLCOLOREDIT) return reinterpret_cast<LRESULT>(red);
    if (msg == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(blue);
    return std::nullopt;
  });
  HWND editable = f.make(L"EDIT", 0, 1, 10, 10, 100, 20, L"");
  HWND readonly = f.make(L"EDIT", ES_READONLY, 2, 10, 40, 100, 20, L"");
  f.gui.pump();
  // An editable edit asks its parent with WM_CTLCOLOREDIT and a read-only one with
  // WM_CTLCOLORSTATIC. Both are empty, so the pixel read shows background and no glyph.
  for (auto [h, colour] : {std::pair{editable, RGB(255, 0, 0)}, std::pair{readonly, RGB(0, 0, 255)}}) {
    HDC dc = GetDC(h);
    EXPECT_EQ(GetPixel(dc, 90, 10), colour);
    ReleaseDC(h, dc);
  }
  DeleteObject(red);
  DeleteObject(blue);
}

TEST(rich_edit, notifies_only_what_the_event_mask_asks_for) {
  control_host f;
  HWND e = f.make(RICHEDIT_CLASSW, 0, 3, 10, 10, 100, 20, L"");
  SetFocus(e);
  f.gui.type(L"a");
  EXPECT_EQ(text(e), L"a");
  EXPECT_EQ(f.count(3, EN_UPDATE) + f.count(3, EN_CHANGE), 0);  // the mask starts empty
  // The message returns the previous mask, so 0 confirms that nothing was being reported until
  // now.
  EXPECT_EQ(SendMessageW(e, EM_SETEVENTMASK, 0, ENM_CHANGE), 0);
  f.gui.type(L"b");
  EXPECT_EQ(f.count(3, EN_CHANGE), 1);
  EXPECT_EQ(f.count(3, EN_UPDATE), 0);
  SendMessageW(e, EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_UPDATE);
  f.gui.type(L"c");
  // The count is 1 although three characters were typed: "a" and "b" came before ENM_UPDATE was in
  // the mask, and what was left out is not reported later.
  EXPECT_EQ(f.count(3, EN_UPDATE), 1);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 32767);
  // This message takes the limit in lParam, unlike EM_LIMITTEXT, which takes it in wParam. "abc"
  // leaves room for one character, so "d" goes in and "e" is dropped.
  SendMessageW(e, EM_EXLIMITTEXT, 0, 4);
  f.gui.type(L"de");
  EXPECT_EQ(text(e), L"abcd");
}

TEST(rich_edit, text_length_and_extended_selection_count_paragraph_ends_once) {
  control_host f;
  HWND e = f.make(RICHEDIT_CLASSW, ES_MULTILINE | ES_WANTRETURN, 3, 10, 10, 100, 60, L"ab\r\ncd");
  // The default count takes the paragraph end as one character, 2 + 1 + 2 = 5; GTL_USECRLF counts
  // it as two, giving 6.
  GETTEXTLENGTHEX plain{GTL_DEFAULT, 1200}, crlf{GTL_USECRLF, 1200};
  EXPECT_EQ(SendMessageW(e, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&plain), 0), 5);
  EXPECT_EQ(SendMessageW(e, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&crlf), 0), 6);
  CHARRANGE all{0, -1};
  SendMessageW(e, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
  CHARRANGE got{};
  SendMessageW(e, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.cpMin, 0);
  EXPECT_EQ(got.cpMax, 6);
}

TEST(edit, multi_line_edit_scrolls_by_lines_and_keeps_its_scroll_bar) {
  control_host f;
  HWND e = f.make(L"EDIT", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL, 3, 10, 10, 120, 40, L"");
  SetFocus(e);
  f.gui.type(L"1\r2\r3\r4\r5\r6");
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
  // Scroll units are lines counted from 0, so six lines give a maximum of 5.
  EXPECT_EQ(si.nMax, 5);
  // The page size depends on the font. It must lie between 0 and 6, both excluded, or there would
  // be nothing to scroll and the position checks would prove nothing.
  ASSERT_GT(si.nPage, 0u);
  ASSERT_LT(si.nPage, 6u);
  EXPECT_EQ(si.nPos, 6 - static_cast<int>(si.nPage));  // the caret's line, the last, is shown
  // The target line travels in the high word beside the scroll code; 0 is the first line.
  SendMessageW(e, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 0);
  SendMessageW(e, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(GetScrollPos(e, SB_VERT), 6 - static_cast<int>(si.nPage));
  // A click on the top row lands in the line shown there.
  f.gui.click(e, 3, 3);
  // With a page of two rows, for example, the top line is 4 and starts at offset 3 * 4 = 12.
  EXPECT_EQ(selection(e).first, static_cast<DWORD>(3 * (6 - static_cast<int>(si.nPage))));  // "N\r\n" per line
}

}  // namespace
}  // namespace pls::gui::testing

namespace pls::gui::testing {
namespace {

TEST(edit, the_caret_position_follows_typing_while_focused_and_goes_with_the_focus) {
  control_host f;
  HWND e = f.make(L"EDIT", WS_BORDER, 3, 10, 10, 200, 20, L"");
  f.gui.pump();
  POINT p{};
  SetFocus(e);
  f.gui.pump();
  ASSERT_TRUE(GetCaretPos(&p));
  // Caret positions are compared with this one and with each other, not with fixed pixels, because
  // glyph widths depend on the font.
  int empty_x = p.x;
  f.gui.type(L"abc");
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_GT(p.x, empty_x);
  int after_three = p.x;
  f.gui.key(VK_LEFT);
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_LT(p.x, after_three);
  // One step left from the end of "abc" must land between the two earlier positions, not back at
  // the start.
  EXPECT_GT(p.x, empty_x);
  SetFocus(f.parent);
  f.gui.pump();
  // The edit's caret is gone once the focus has left it, so asking for a position must fail
  // instead of returning the old one.
  EXPECT_FALSE(GetCaretPos(&p));
}

}  // namespace
}  // namespace pls::gui::testing
