/*
 * Creates dialogs from templates, drives them with simulated keys and activation changes, and
 * checks the focus, selections, commands and sizes that result; the last test checks the size
 * limits of a plain window. A gui_driver comes first in each test, before any window is made.
 * Simulated input only waits in the queue until a pump runs: pump_dialog sends it through
 * IsDialogMessageW, so keyboard navigation takes part. Button commands gather in one list shared
 * by all tests, which has to be cleared before it is compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/dialogs/console_templates.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

std::vector<WPARAM>& commands() {
  static std::vector<WPARAM> c;
  return c;
}

// The procedure shared by the modeless dialogs here. TRUE for WM_INITDIALOG asks the manager to
// put the focus on the first tab stop.
INT_PTR CALLBACK recording_proc(HWND h, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND) {
    // Edits send WM_COMMAND too, with other notification codes; only clicks, whose code is 0, are
    // recorded.
    if (HIWORD(wParam) == BN_CLICKED) commands().push_back(wParam);
    // On a modeless dialog EndDialog only records the result, so the window survives and a test
    // can go on after Escape. The same holds when an edit numbered 1 or 2, the values of IDOK and
    // IDCANCEL, sends a notification.
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(h, LOWORD(wParam) + 100);
    return TRUE;
  }
  return FALSE;
}

// Runs the queue through the dialog manager, as a dialog's message loop does.
void pump_dialog(HWND dialog) {
  MSG m;
  // Takes what is waiting and returns when the queue is empty, so a test never blocks here.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
    if (!IsDialogMessageW(dialog, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
}

// The dialog manager reads Shift while the key is handled, so it stays down until then.
void press_key(HWND dialog, int vk, bool shift = false) {
  if (shift) input_key(VK_SHIFT, true);
  input_key(vk, true);
  pump_dialog(dialog);
  input_key(vk, false);
  if (shift) input_key(VK_SHIFT, false);
  // The key-up messages are drained too, so none is left for the next key press.
  pump_dialog(dialog);
}

// A bordered tab stop at x 5, 60 by 12 dialog units; only the id and the vertical place vary.
dialog_item edit(WORD id, short y) {
  return dialog_item{L"EDIT", L"", id, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 5, y, 60, 12};
}

// Two dialogs in the top one and a third nested in the first of them make a single tab order of
// five edits. The label and the disabled edit must be passed over.
TEST(dialogs, tab_cycles_through_edits_in_nested_child_dialogs_and_wraps) {
  gui_driver gui;
  dialog_template top{WS_POPUP | WS_CAPTION | WS_VISIBLE,
                      0,
                      10,
                      10,
                      200,
                      200,
                      L"top",
                      L"",
                      0,
                      {edit(1, 5), dialog_item{L"STATIC", L"label", 9, WS_VISIBLE, 0, 5, 20, 60, 10},
                       dialog_item{L"EDIT", L"", 8, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 0, 5, 30, 60, 12}}};
  // DS_CONTROL matters here: it makes the manager add WS_EX_CONTROLPARENT, without which Tab would
  // not look inside the child dialog.
  dialog_template outer{WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, 0, 50, 150, 100, L"", L"", 0, {edit(2, 5), edit(3, 20)}};
  dialog_template inner{WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, 0, 40, 100, 40, L"", L"", 0, {edit(4, 5)}};
  dialog_template last{WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, 0, 160, 150, 30, L"", L"", 0, {edit(5, 5)}};
  HWND dlg = CreateDialogIndirectParamW(nullptr, &top, nullptr, recording_proc, 0);
  ASSERT_TRUE(dlg);
  // The order of creation sets the tab order: outer with inner inside it comes before last, which
  // gives the edits 1, 2, 3, 4, 5.
  HWND o = CreateDialogIndirectParamW(nullptr, &outer, dlg, recording_proc, 0);
  HWND i = CreateDialogIndirectParamW(nullptr, &inner, o, recording_proc, 0);
  HWND l = CreateDialogIndirectParamW(nullptr, &last, dlg, recording_proc, 0);
  ASSERT_TRUE(o && i && l);
  EXPECT_TRUE(GetWindowLongW(o, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  HWND edits[] = {GetDlgItem(dlg, 1), GetDlgItem(o, 2), GetDlgItem(o, 3), GetDlgItem(i, 4), GetDlgItem(l, 5)};
  gui.pump();
  EXPECT_EQ(GetFocus(), edits[0]);  // WM_INITDIALOG answered TRUE: the first tab stop
  // Six steps over five edits visit the indexes 1, 2, 3, 4, 0 and 1, so the wrap and one step
  // beyond it are both seen. The focus is then on edits[1], from where the two backward steps
  // start.
  for (int step = 1; step <= 6; ++step) {
    press_key(dlg, VK_TAB);
    EXPECT_EQ(GetFocus(), edits[step % 5]) << "after " << step << " tabs";
  }
  press_key(dlg, VK_TAB, true);
  EXPECT_EQ(GetFocus(), edits[0]);
  press_key(dlg, VK_TAB, true);
  EXPECT_EQ(GetFocus(), edits[4]);                                         // wraps backwards too
  EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, 9), FALSE), edits[1]);  // from a control that is no stop
  // Tab characters do not reach the edits.
  wchar_t text[8];
  GetWindowTextW(edits[4], text, 8);
  EXPECT_STREQ(text, L"");
  DestroyWindow(dlg);
}

// The keyboard in a part of a control (a field of an address control, the edit of a combo box): Tab goes on
// from the control's place, both ways.
TEST(dialogs, tab_from_a_part_of_a_control_goes_on_from_the_control) {
  gui_driver gui;
  // The address control's class is registered here, before the dialog is created, since an item
  // whose class is unknown would be left out.
  register_common_controls();
  dialog_template t{
      WS_POPUP | WS_CAPTION | WS_VISIBLE,
      0,
      10,
      10,
      200,
      120,
      L"top",
      L"",
      0,
      {edit(1, 5), dialog_item{WC_IPADDRESSW, L"", 2, WS_VISIBLE | WS_TABSTOP, 0, 5, 20, 100, 12},
       dialog_item{L"COMBOBOX", L"", 3, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, 0, 5, 35, 100, 60}, edit(4, 55)}};
  HWND dlg = CreateDialogIndirectParamW(nullptr, &t, nullptr, recording_proc, 0);
  ASSERT_TRUE(dlg);
  gui.pump();
  HWND ip = GetDlgItem(dlg, 2), combo = GetDlgItem(dlg, 3);
  // Gives the id of the dialog's own control that has the focus or contains the window that has
  // it, and 0 if there is none. The address and combo box controls keep the focus in an inner
  // window, so comparing handles alone would not do.
  const auto at = [&] {
    HWND f = GetFocus();
    for (HWND c : {GetDlgItem(dlg, 1), ip, combo, GetDlgItem(dlg, 4)})
      if (f == c || IsChild(c, f)) return GetDlgCtrlID(c);
    return 0;
  };
  ASSERT_EQ(at(), 1);
  const int forward[] = {2, 3, 4, 1};
  for (int id : forward) {
    press_key(dlg, VK_TAB);
    EXPECT_EQ(at(), id);
  }
  // From edit 1 back into the address control, whose last field then takes the focus; fields count
  // from 0, so 3 is the fourth.
  press_key(dlg, VK_TAB);
  SendMessageW(ip, IPM_SETFOCUS, 3, 0);  // the last field of the address
  ASSERT_NE(GetFocus(), ip);
  // Tab must leave the address control from its last field and reach the combo box, not start
  // again at edit 1.
  press_key(dlg, VK_TAB);
  EXPECT_EQ(at(), 3);
  // Makes sure that the backward step really starts from a part of the combo box and not from the
  // box itself.
  ASSERT_NE(GetFocus(), combo);  // its edit
  press_key(dlg, VK_TAB, true);
  EXPECT_EQ(at(), 2);
  press_key(dlg, VK_TAB, true);
  EXPECT_EQ(at(), 1);
  DestroyWindow(dlg);
}

// The selection of an edit as EM_GETSEL gives it.
std::pair<DWORD, DWORD> selection_of(HWND e) {
  // The two ends are taken through pointers, as the message's return value has only 16 bits for
  // each.
  DWORD from = 0, to = 0;
  SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  return {from, to};
}

using controls::text_of;

// How the window goes away and comes back.
enum class away { another_window, another_program, hidden_and_shown };

// Takes the activation from the dialog in one of three ways; come_back must be called with the
// same one to undo it.
void leave(away how, HWND dlg, HWND other) {
  switch (how) {
    case away::another_window: SetActiveWindow(other); break;
    // A null window stands for the focus having gone to another program, so no window of this one
    // is given.
    case away::another_program: input_focus_changed(nullptr); break;
    case away::hidden_and_shown: ShowWindow(dlg, SW_HIDE); break;  // closed to the tray
  }
}

void come_back(away how, HWND dlg) {
  switch (how) {
    case away::another_window: SetActiveWindow(dlg); break;
    case away::another_program: input_focus_changed(dlg); break;
    case away::hidden_and_shown:
      // As the tray icon brings the window back.
      ShowWindow(dlg, SW_SHOW);
      // Showing the window is followed by an explicit request for the foreground, so the case does
      // not depend on what ShowWindow activates.
      SetForegroundWindow(dlg);
      break;
  }
}

// The window becoming active again gives the focus back as the user left it: the field, its caret and its
// selection, so the next key goes on with the text. Only a move by Tab selects the whole field.
TEST(dialogs, the_focus_comes_back_on_activation_with_the_caret_and_selection_left) {
  gui_driver gui;
  // Field 1 has a single line and field 2 several, so that the caret is also tested inside text
  // with a line break.
  dialog_template t{WS_POPUP | WS_CAPTION | WS_VISIBLE,
                    0,
                    10,
                    10,
                    200,
                    100,
                    L"top",
                    L"",
                    0,
                    {edit(1, 5), dialog_item{L"EDIT", L"", 2, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_MULTILINE, 0, 5,
                                             20, 150, 40}}};
  HWND dlg = CreateDialogIndirectParamW(nullptr, &t, nullptr, recording_proc, 0);
  ASSERT_TRUE(dlg);
  HWND other = create_test_window(WS_POPUP | WS_VISIBLE, 300, 300, 100, 100);
  gui.pump();
  const std::wstring line = L"http://example.org/lob", lines = L"Welcome\r\nto the lobby";
  const DWORD end = static_cast<DWORD>(line.size());
  const struct {
    const char* name;
    int field;
    std::wstring text;
    std::pair<DWORD, DWORD> selection;
    away how;
    std::wstring typed_gives;
  } cases[] = {
      {"caret at the end, another window", 1, line, {end, end}, away::another_window, line + L"a"},
      {"caret at the end, another program", 1, line, {end, end}, away::another_program, line + L"a"},
      {"caret at the end, hidden and shown", 1, line, {end, end}, away::hidden_and_shown, line + L"a"},
      {"a selection in the middle", 1, line, {7, 18}, away::another_program, L"http://a/lob"},
      {"caret inside two lines", 2, lines, {7, 7}, away::another_program, L"Welcomea\r\nto the lobby"},
      {"caret inside two lines, hidden and shown",
       2,
       lines,
       {7, 7},
       away::hidden_and_shown,
       L"Welcomea\r\nto the lobby"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The other field is used for a first round trip, which leaves it as the saved focus. If the
    // second departure did not record the new field, the return would go to the wrong one and the
    // test would fail.
    HWND field = GetDlgItem(dlg, c.field), earlier = GetDlgItem(dlg, c.field == 1 ? 2 : 1);
    // The user was in the other field when the window last went away.
    SetFocus(earlier);
    leave(c.how, dlg, other);
    come_back(c.how, dlg);
    gui.pump();
    ASSERT_EQ(GetFocus(), earlier);
    SetWindowTextW(field, c.text.c_str());
    SetFocus(field);
    // Set after the focus, so that nothing done on gaining the focus can change the selection
    // under test.
    SendMessageW(field, EM_SETSEL, c.selection.first, static_cast<LPARAM>(c.selection.second));
    leave(c.how, dlg, other);
    gui.pump();
    // Without this check a departure that did nothing would let the checks below pass.
    ASSERT_NE(GetFocus(), field);
    come_back(c.how, dlg);
    gui.pump();
    ASSERT_EQ(GetFocus(), field);
    EXPECT_EQ(selection_of(field), c.selection);
    // The typed letter shows where the caret really is: a field that was selected whole would now
    // hold only "a".
    input_char(L'a');
    pump_dialog(dlg);
    EXPECT_EQ(text_of(field), c.typed_gives);
  }
  // Tab into a field still selects all of it, to be typed over.
  SetFocus(GetDlgItem(dlg, 2));
  // Field 2 is the last tab stop, so Tab wraps to field 1, this time through WM_NEXTDLGCTL, which
  // selects the text.
  press_key(dlg, VK_TAB);
  ASSERT_EQ(GetFocus(), GetDlgItem(dlg, 1));
  // The selection must run from 0 to the length of whatever text the last case left in field 1.
  EXPECT_EQ(selection_of(GetDlgItem(dlg, 1)),
            std::make_pair(DWORD{0}, static_cast<DWORD>(text_of(GetDlgItem(dlg, 1)).size())));
  DestroyWindow(other);
  DestroyWindow(dlg);
}

// A field the user left that is gone by the time the window comes back: the keys go to the dialog's first
// field, never nowhere.
TEST(dialogs, coming_back_after_the_field_left_is_gone_focuses_the_first_field) {
  gui_driver gui;
  dialog_template t{WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 10, 10, 200, 100, L"top", L"", 0, {edit(1, 5), edit(2, 30)}};
  HWND dlg = CreateDialogIndirectParamW(nullptr, &t, nullptr, recording_proc, 0);
  ASSERT_TRUE(dlg);
  HWND other = create_test_window(WS_POPUP | WS_VISIBLE, 300, 300, 100, 100);
  gui.pump();
  // The second field is chosen so that a return to the first cannot be mistaken for the focus
  // having stayed.
  SetFocus(GetDlgItem(dlg, 2));
  leave(away::another_program, dlg, other);
  gui.pump();
  // Destroyed while the window is inactive, so the handle saved by WM_ACTIVATE no longer names a
  // window and the fallback to the first tab stop has to act.
  DestroyWindow(GetDlgItem(dlg, 2));
  come_back(away::another_program, dlg);
  gui.pump();
  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 1));
  DestroyWindow(other);
  DestroyWindow(dlg);
}

// Button 20 starts as the default and button 30 takes over later; the focus stays in the edit
// until it is moved to a button on purpose.
TEST(dialogs, enter_presses_the_default_or_focused_button_and_escape_cancels) {
  gui_driver gui;
  dialog_template t{
      WS_POPUP | WS_VISIBLE,
      0,
      0,
      0,
      200,
      100,
      L"",
      L"",
      0,
      {edit(10, 5), dialog_item{L"BUTTON", L"Go", 20, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 5, 30, 50, 14},
       dialog_item{L"BUTTON", L"Other", 30, WS_VISIBLE | WS_TABSTOP, 0, 60, 30, 50, 14}}};
  HWND dlg = CreateDialogIndirectParamW(nullptr, &t, nullptr, recording_proc, 0);
  ASSERT_TRUE(dlg);
  gui.pump();
  // No one has set an id yet: the manager found it by asking each new control whether it is the
  // default push button.
  EXPECT_EQ(SendMessageW(dlg, DM_GETDEFID, 0, 0), MAKELONG(20, DC_HASDEFID));
  commands().clear();
  // The focus is in the edit, so Enter goes to the default button, 20.
  press_key(dlg, VK_RETURN);
  SendMessageW(dlg, DM_SETDEFID, 30, 0);
  // Changing the id must also take the default look from the old button, or two buttons would seem
  // to answer Enter.
  EXPECT_EQ(SendMessageW(GetDlgItem(dlg, 20), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
  press_key(dlg, VK_RETURN);
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, 20)), TRUE);
  press_key(dlg, VK_RETURN);  // a focused push button answers for itself
  // The dialog has no Cancel button, yet the command is still sent, with a null handle.
  press_key(dlg, VK_ESCAPE);
  // In order: Enter with default 20, Enter with default 30, Enter with 20 focused while 30 is
  // still the default, then Escape.
  EXPECT_EQ(commands(), (std::vector<WPARAM>{MAKEWPARAM(20, BN_CLICKED), MAKEWPARAM(30, BN_CLICKED),
                                             MAKEWPARAM(20, BN_CLICKED), MAKEWPARAM(IDCANCEL, BN_CLICKED)}));
  // Typed characters still reach the edit.
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, 10)), TRUE);
  input_char(L'a');
  pump_dialog(dlg);
  wchar_t text[8];
  GetDlgItemTextW(dlg, 10, text, 8);
  EXPECT_STREQ(text, L"a");
  DestroyWindow(dlg);
}

TEST(dialogs, a_modal_dialog_runs_its_own_loop_disables_its_owner_and_returns_the_end_result) {
  gui_driver gui;
  HWND owner = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
  // Static because the lambda must convert to a plain function pointer and so cannot capture
  // locals.
  static HWND seen_owner;
  static BOOL owner_enabled_inside;
  dialog_template t{WS_POPUP | DS_CENTER, 0, 0, 0, 100, 50, L"", L"", 0, {}};
  INT_PTR r = DialogBoxIndirectParamW(
      nullptr, &t, owner,
      [](HWND h, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
          // Posted, not sent, so it is handled only once the modal loop runs; during WM_INITDIALOG
          // the owner is not yet disabled.
          PostMessageW(h, WM_USER, 0, 0);
          return TRUE;
        }
        if (msg == WM_USER) {
          seen_owner = GetWindow(h, GW_OWNER);
          owner_enabled_inside = IsWindowEnabled(seen_owner);
          // The lambda returns FALSE for WM_CLOSE, so the default handling sends IDCANCEL back to
          // it, and EndDialog(h, 77) runs before this call returns.
          SendMessageW(h, WM_CLOSE, 0, 0);  // the default procedure turns it into IDCANCEL
          return TRUE;
        }
        if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
          EndDialog(h, 77);
          return TRUE;
        }
        return FALSE;
      },
      0);
  EXPECT_EQ(r, 77);
  // The owner passed in is a top-level window, so it is its own root and must be the very owner
  // the dialog reports.
  EXPECT_EQ(seen_owner, owner);
  EXPECT_FALSE(owner_enabled_inside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST(dialogs, console_templates_give_dialog_unit_sizes_and_styles) {
  gui_driver gui;
  // Needed before the calls below, which look the templates up by id and return null for one that
  // is not registered.
  register_console_dialog_templates();
  HWND top = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(101), nullptr, recording_proc, 0);
  ASSERT_TRUE(top);
  HWND child = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(102), top, recording_proc, 0);
  HWND browser = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(103), top, recording_proc, 0);
  ASSERT_TRUE(child && browser);
  EXPECT_FALSE(IsWindowVisible(top));  // 101 has no WS_VISIBLE: its owner shows it
  // Masking both styles checks two things at once: WS_CHILD is set and WS_CAPTION is not fully
  // present.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE)) & (WS_CHILD | WS_CAPTION), WS_CHILD);
  EXPECT_TRUE(GetWindowLongW(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // The size all three templates share, in dialog units; MapDialogRect turns it into pixels with
  // the font of the dialog it is given.
  RECT want{0, 0, 186, 123};
  ASSERT_TRUE(MapDialogRect(child, &want));
  // Shows that units were really scaled: a base width of 4 would leave 186 as it is, while 6 would
  // give 186 * 6 / 4 = 279.
  EXPECT_GT(want.right, 186);
  RECT client;
  GetClientRect(child, &client);
  // The child has no frame, so its client area must be exactly the mapped size.
  EXPECT_EQ(client.right, want.right);
  EXPECT_EQ(client.bottom, want.bottom);
  GetClientRect(top, &client);
  EXPECT_EQ(client.right, want.right);  // the frame is added outside
  EXPECT_TRUE(GetWindowLongW(top, GWL_STYLE) & WS_THICKFRAME);
  DestroyWindow(top);
}

// The limits come from the window's answer to WM_GETMINMAXINFO, and a size set by SetWindowPos
// must be brought within them.
TEST(dialogs, sizing_keeps_within_the_limits_the_window_gives) {
  gui_driver gui;
  HWND w = create_test_window(WS_OVERLAPPEDWINDOW, 0, 0, 300, 300);
  set_behaviour(w, [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m != WM_GETMINMAXINFO) return std::nullopt;
    auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
    // The smallest size is 200 by 150 and the largest 400 by 350; width and height are limited
    // separately.
    mmi->ptMinTrackSize = {200, 150};
    mmi->ptMaxTrackSize = {400, 350};
    return 0;
  });
  // One size below both limits, one above both and one between them: 100 by 100 becomes 200 by
  // 150, 500 by 500 becomes 400 by 350, and 250 by 250 stays.
  struct {
    int cx, cy, want_cx, want_cy;
  } table[] = {{100, 100, 200, 150}, {500, 500, 400, 350}, {250, 250, 250, 250}};
  for (const auto& c : table) {
    SetWindowPos(w, nullptr, 0, 0, c.cx, c.cy, SWP_NOMOVE | SWP_NOZORDER);
    RECT r;
    // The limits apply to the whole window with its frame, so the window rectangle is measured and
    // not the client area.
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right - r.left, c.want_cx);
    EXPECT_EQ(r.bottom - r.top, c.want_cy);
  }
  DestroyWindow(w);
}

}  // namespace
}  // namespace pls::gui::testing
