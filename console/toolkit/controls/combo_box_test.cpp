/*
 * Drives real combo windows through the public interface of CComboBoxTS and CComboBoxParamTS. Each
 * test describes a combo as a child of a top dialog, and the fixture's make builds the dialog and
 * finds the child by its name. Simulated keys then run through a message loop that offers each
 * message to its filters before dispatching it, because the Delete handling depends on that order.
 * The tests read results back from the window itself: entries, selection, edit text, rectangles
 * and posted messages. The last two cover the settings variant, whose entries come as display and
 * value pairs.
 */
#include "console/toolkit/controls/combo_box.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using gui::testing::message_spy;
using testing::desc;

constexpr int combo_id = 601;

// Keys start at 1 because k is incremented before use: {b, a} becomes 1: b, 2: a. For the settings
// variant the texts alternate between display and value, so an odd count leaves the last entry
// without a value text.
CParamBag entries(const std::vector<std::wstring>& texts) {
  CParamBag bag(0);
  int k = 0;
  for (const auto& t : texts) bag.Set(CParamValue(++k, t));
  return bag;
}

// The height goes into the description's offsets, so it is the described height and not the
// laid-out one. The tooltip is attached to every combo here, since it doubles as the warning for a
// refused character.
desc combo(int type, uint32_t state, const std::vector<std::wstring>& items, int height = 45) {
  desc c(type, L"c");
  c.align(0x3).offsets(10, 10, 150, height).state(0x8 | state).id(combo_id);
  // An empty list leaves the key out altogether, so the combo meets a description without entries
  // rather than an empty bag.
  if (!items.empty()) c.set(combo_items_key, entries(items));
  desc tip(element_tooltip, L"tip");
  tip.align(0x30)
      .set(toolkit_keys::tooltip_text, std::wstring(L"Letters only"))
      .set(toolkit_keys::tooltip_flags, 0x20u);
  c.set(toolkit_keys::control_tooltip, tip.bag());
  return c;
}

// Follows the contract of SetInputFilter: it compacts the text in place and answers false when
// anything was dropped.
bool keep_letters(wchar_t* text) {
  wchar_t* out = text;
  for (wchar_t* in = text; *in; ++in)
    if ((*in >= L'a' && *in <= L'z') || (*in >= L'A' && *in <= L'Z')) *out++ = *in;
  // This has to be read before the terminator is written. With nothing dropped, out stands on the
  // old terminator; with "a1" it stands on the '1', so the answer is false.
  const bool kept_all = *out == L'\0';
  *out = L'\0';
  return kept_all;
}

// A dialog on a message loop whose filters see every key first, as the console's loop does.
struct combo_fixture : ::testing::Test {
  // The loop must be known to _Module before a combo is made, because the combo registers itself
  // as a filter of that loop.
  combo_fixture() {
    testing::use_test_factory();
    _Module.AddMessageLoop(&loop);
  }
  ~combo_fixture() override {
    // The dialog goes while the loop is still registered, so its combos can withdraw their filters
    // from a live loop.
    dialog.reset();
    _Module.RemoveMessageLoop();
  }
  // Builds a new dialog in place of the previous one, so pointers from an earlier make are dead
  // afterwards. The cast answers null when the element has another type, which the tests check
  // with ASSERT.
  template <class X = CComboBoxTS>
  X* make(const std::vector<CParamBag>& children) {
    dialog = testing::make_top_dialog(&engine, desc(element_child_dialog, L"top")
                                                   .state(0x8 | 0x200)
                                                   .size(toolkit_keys::dialog_default_size, 300, 200)
                                                   .children(children));
    pump();
    return dynamic_cast<X*>(dialog->FindChild(L"c"));
  }
  // Empties the queue. A message that a filter takes is neither translated nor dispatched, so the
  // control never sees it.
  void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (loop.PreTranslateMessage(&m)) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // Pumping between down and up lets everything the key press posted finish before the release
  // arrives.
  void key(int vk) {
    gui::input_key(vk, true);
    pump();
    gui::input_key(vk, false);
    pump();
  }
  // Lower-case letters are sent as key presses, with 'b' becoming key code 'B', so they pass the
  // filters and TranslateMessage like real typing. Other characters are fed in directly as
  // characters.
  void type(const std::wstring& letters) {
    for (wchar_t c : letters) {
      if (c >= L'a' && c <= L'z') {
        key(c - L'a' + 'A');
      } else {
        gui::input_char(c);
        pump();
      }
    }
  }
  std::wstring edit_text(CComboBoxTS* c) {
    wchar_t buffer[64] = {};
    GetWindowTextW(c->GetEditWindow(), buffer, 64);
    return buffer;
  }
  // CB_GETEDITSEL packs the start into the low word and the end into the high word; equal numbers
  // mean a bare caret.
  std::pair<int, int> edit_selection(CComboBoxTS* c) {
    const auto sel = static_cast<DWORD>(SendMessageW(c->m_hWnd, CB_GETEDITSEL, 0, 0));
    return {LOWORD(sel), HIWORD(sel)};
  }
  // Members are destroyed in reverse order, so the driver outlives the loop, the engine and the
  // dialog that use it.
  gui_driver gui;
  CMessageLoop loop;
  testing::fake_engine engine;
  std::unique_ptr<CBaseDlgTS> dialog;
};

TEST_F(combo_fixture, styles_entries_and_first_selection_come_from_the_description) {
  struct row {
    uint32_t state;
    DWORD kind;
    bool sorted;
  } rows[] = {
      {0, CBS_DROPDOWNLIST, false}, {combo_editable, CBS_DROPDOWN, false}, {combo_sort, CBS_DROPDOWNLIST, true}};
  // The entries are given as b, a. Unsorted combos keep that order and the sorted one turns it
  // round, yet index 0 is selected in each case, so the chosen text differs.
  for (const row& r : rows) {
    CComboBoxTS* c = make({combo(element_combo_box, r.state, {L"b", L"a"})});
    ASSERT_TRUE(c && c->m_hWnd) << r.state;
    const auto style = static_cast<DWORD>(GetWindowLongW(c->m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & 0x3, r.kind) << r.state;
    EXPECT_EQ((style & CBS_SORT) != 0, r.sorted) << r.state;
    EXPECT_EQ(style & (WS_VSCROLL | WS_TABSTOP), static_cast<DWORD>(WS_VSCROLL | WS_TABSTOP));
    EXPECT_TRUE(GetWindowLongW(c->m_hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    CComboBoxT<> box(c->m_hWnd);
    ASSERT_EQ(box.GetCount(), 2);
    EXPECT_EQ(box.GetCurSel(), 0);
    EXPECT_EQ(box.GetLBText(0), r.sorted ? L"a" : L"b");
    EXPECT_TRUE(c->IsFilterRegistered());
    // A plain combo does not override the value interface, so the answer is the template's empty
    // text even though an entry is selected.
    EXPECT_EQ(static_cast<IParamTS*>(c)->GetValue(), L"");
  }
  CComboBoxTS* empty = make({combo(element_combo_box, 0, {})});
  EXPECT_EQ(CComboBoxT<>(empty->m_hWnd).GetCount(), 0);
  EXPECT_EQ(CComboBoxT<>(empty->m_hWnd).GetCurSel(), CB_ERR);
}

TEST_F(combo_fixture, type_ahead_completes_with_the_tail_selected_and_backspace_does_not_complete) {
  CComboBoxTS* c = make({combo(element_combo_box, combo_editable | combo_type_ahead, {L"Xyz", L"Abc"})});
  ASSERT_TRUE(c && c->GetEditWindow());
  SetFocus(c->GetEditWindow());
  // Filling selected the first entry, "Xyz"; typing has to start from an empty edit part.
  SetWindowTextW(c->m_hWnd, L"");
  pump();
  type(L"a");
  EXPECT_EQ(edit_text(c), L"Abc");
  // One typed letter plus a selected tail: "A" stays and "bc" is selected from 1 to 3, so the next
  // letter replaces the tail.
  EXPECT_EQ(edit_selection(c), std::make_pair(1, 3));
  type(L"b");
  EXPECT_EQ(edit_text(c), L"Abc");
  EXPECT_EQ(edit_selection(c), std::make_pair(2, 3));
  // Backspace deletes the selected "c" and leaves "Ab". Completing again here would bring the tail
  // straight back, and the text could never be shortened.
  key(VK_BACK);
  EXPECT_EQ(edit_text(c), L"Ab");
  EXPECT_EQ(edit_selection(c), std::make_pair(2, 2));
  // No entry begins so: the typed text stays, caret at its end.
  type(L"q");
  EXPECT_EQ(edit_text(c), L"Abq");
  EXPECT_EQ(edit_selection(c), std::make_pair(3, 3));
}

TEST_F(combo_fixture, a_refused_character_is_removed_and_the_warning_shows_for_5_s_or_until_a_good_key) {
  CComboBoxTS* c = make({combo(element_combo_box, combo_editable, {L"one"})});
  // Set after make, because Create clears the filter.
  c->SetInputFilter(keep_letters);
  CToolTipTS* tip = c->GetControlTooltip();
  ASSERT_NE(tip, nullptr);
  SetFocus(c->GetEditWindow());
  // Puts the caret behind "one", so the refused digit makes "one1" and the filter has to restore
  // both text and caret.
  SendMessageW(c->GetEditWindow(), EM_SETSEL, 3, 3);
  pump();
  type(L"1");
  EXPECT_EQ(edit_text(c), L"one");
  EXPECT_EQ(edit_selection(c), std::make_pair(3, 3));
  EXPECT_TRUE(tip->IsShown());
  // Checks both sides of the limit: still shown at 4999 ms, gone at 5000 ms.
  gui.advance(combo_hint_time - 1);
  EXPECT_TRUE(tip->IsShown());
  gui.advance(1);
  EXPECT_FALSE(tip->IsShown());
  // The second warning is ended by an accepted letter, with no time advanced, so the hiding cannot
  // come from the timer.
  type(L"2");
  EXPECT_TRUE(tip->IsShown());
  type(L"x");
  EXPECT_FALSE(tip->IsShown());
  EXPECT_EQ(edit_text(c), L"onex");
  // Every Create clears the filter.
  c->Create(combo(element_combo_box, combo_editable, {}), FALSE);
  type(L"3");
  EXPECT_EQ(edit_text(c), L"onex3");
}

TEST_F(combo_fixture, delete_in_the_open_list_removes_the_entry_and_posts_its_text_once) {
  CComboBoxTS* c =
      make({combo(element_combo_box, combo_delete_entries | combo_editable, {L"alpha", L"beta", L"gamma"})});
  HWND parent = dialog->m_hWnd;
  std::vector<std::wstring> posted;
  // Watches for the message at the parent window and takes over the copied text, as a real
  // receiver must. It captures locals by reference and is therefore removed before they go out of
  // scope.
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, gui::delivery) {
    if (h != parent || msg != WM_COMBO_ENTRY_DELETED) return;
    EXPECT_EQ(wParam, static_cast<WPARAM>(combo_id));
    // The receiver owns the copy.
    std::unique_ptr<wchar_t[]> copy(reinterpret_cast<wchar_t*>(lParam));
    posted.emplace_back(copy.get());
  });
  SetFocus(c->GetEditWindow());
  key(VK_DELETE);  // the list is closed: nothing removed
  EXPECT_EQ(CComboBoxT<>(c->m_hWnd).GetCount(), 3);
  SendMessageW(c->m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
  // Highlights "beta" in the list window itself, since Delete acts on the highlighted entry of the
  // open list and not on the combo's own selection.
  SendMessageW(c->GetListWindow(), LB_SETCURSEL, 1, 0);
  key(VK_DELETE);
  gui::remove_message_observer(observer);
  EXPECT_EQ(posted, std::vector<std::wstring>{L"beta"});
  CComboBoxT<> box(c->m_hWnd);
  ASSERT_EQ(box.GetCount(), 2);
  // "gamma" has moved up from index 2 to 1, so only the highlighted entry went.
  EXPECT_EQ(box.GetLBText(1), L"gamma");
}

TEST_F(combo_fixture, a_removed_entry_posted_to_a_parent_that_goes_is_freed_by_the_layer) {
  CComboBoxTS* c = make({combo(element_combo_box, combo_delete_entries, {L"alpha"})});
  SetFocus(c->m_hWnd);
  SendMessageW(c->m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageW(c->GetListWindow(), LB_SETCURSEL, 0, 0);
  // The key is taken from the queue by hand and given to the filters alone. A call to pump would
  // also deliver the posted copy, and the test needs it still waiting when the dialog goes.
  gui::input_key(VK_DELETE, true);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  loop.PreTranslateMessage(&m);  // the entry goes and its copy is posted
  EXPECT_EQ(CComboBoxT<>(c->m_hWnd).GetCount(), 0);
  dialog.reset();  // the copy was never delivered (a leak check would see it otherwise)
  // Releases the key and empties the queue, so the driver is left without a pressed key.
  gui::input_key(VK_DELETE, false);
  pump();
}

TEST_F(combo_fixture, a_tall_combo_is_laid_out_21_high_and_its_list_has_a_row_per_entry) {
  CComboBoxTS* c = make({combo(element_combo_box, 0, {L"a", L"b"}, 45)});
  ASSERT_TRUE(c && c->m_hWnd);
  // The described 45 is cut to 21 for the layout only; the offsets keep 45 for the window.
  EXPECT_EQ(c->GetPlacedHeight(), combo_max_placed_height);
  EXPECT_EQ(c->GetOffsets().bottom, 45);  // the described height is kept
  RECT window{}, list{};
  GetWindowRect(c->m_hWnd, &window);
  SendMessageW(c->m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
  const int row = static_cast<int>(SendMessageW(c->m_hWnd, CB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(list.top, window.bottom);  // the list opens below the field
  // Two entries make two rows, plus 2 pixels for the list's border.
  EXPECT_EQ(list.bottom - list.top, 2 * row + 2);
  // Below the limit nothing is cut: 18 stays 18. A negative height becomes 0, in the layout and in
  // the stored offsets alike.
  CComboBoxTS* small = make({combo(element_combo_box, 0, {L"a"}, 18)});
  EXPECT_EQ(small->GetPlacedHeight(), 18);
  CComboBoxTS* negative = make({combo(element_combo_box, 0, {L"a"}, -30)});
  EXPECT_EQ(negative->GetPlacedHeight(), 0);
  EXPECT_EQ(negative->GetOffsets().bottom, 0);
}

TEST_F(combo_fixture, an_empty_combo_opens_a_list_one_row_high) {
  CComboBoxTS* empty = make({combo(element_combo_box, 0, {}, 120)});
  ASSERT_TRUE(empty && empty->m_hWnd);
  SendMessageW(empty->m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
  // The structure's size must be filled in first, or GetComboBoxInfo fails.
  COMBOBOXINFO info{sizeof info, {}, {}, 0, nullptr, nullptr, nullptr};
  ASSERT_TRUE(GetComboBoxInfo(empty->m_hWnd, &info));
  RECT list{};
  GetWindowRect(info.hwndList, &list);
  // With no entries the list still gets one row, plus the 2 pixels of border.
  const int row = static_cast<int>(SendMessageW(empty->m_hWnd, CB_GETITEMHEIGHT, 0, 0));
  EXPECT_EQ(list.bottom - list.top, row + 2);
}

TEST_F(combo_fixture, the_drop_down_is_widened_to_the_widest_entry_only_with_autoresize) {
  CComboBoxTS* c = make({combo(element_combo_box, 0, {L"a", L"a rather long entry of the list"})});
  CComboBoxT<> box(c->m_hWnd);
  RECT r{};
  GetWindowRect(c->m_hWnd, &r);
  // The width is worked out when the list opens, so it is opened once without the autoresize bit
  // to show that the width stays that of the window. After the bit is set, the list has to be
  // opened again for it to count.
  SendMessageW(c->m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
  SendMessageW(c->m_hWnd, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_EQ(SendMessageW(c->m_hWnd, CB_GETDROPPEDWIDTH, 0, 0), r.right - r.left);
  c->SetAlign(c->GetAlign() | align_autoresize);
  SendMessageW(c->m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
  EXPECT_GT(SendMessageW(c->m_hWnd, CB_GETDROPPEDWIDTH, 0, 0), r.right - r.left);
}

TEST_F(combo_fixture, the_message_filter_goes_with_the_element_even_while_its_window_lives) {
  CComboBoxTS* c = make({combo(element_combo_box, 0, {L"a"})});
  ASSERT_TRUE(c->IsFilterRegistered());
  // Converted while the element is certainly alive; afterwards the pointer is only a value to look
  // up. RemoveMessageFilter answering false means the loop no longer holds it.
  CMessageFilter* filter = c;
  dialog->RemoveChild(L"c", TRUE);
  EXPECT_FALSE(loop.RemoveMessageFilter(filter));
  // A destroyed window withdraws it too.
  CComboBoxTS* d = make({combo(element_combo_box, 0, {L"a"})});
  // Only the window goes here. The element still belongs to the dialog, so it can be asked whether
  // it withdrew its filter on WM_DESTROY.
  DestroyWindow(d->m_hWnd);
  EXPECT_FALSE(d->IsFilterRegistered());
}

TEST_F(combo_fixture, before_5_1_the_window_is_fitted_to_its_entries_and_after_it_the_list_fits_them_itself) {
  // The version must be set before the combo is made, because the window is fitted while the
  // entries are filled in.
  gui::set_reported_version(5, 0);
  CComboBoxTS* c = make({combo(element_combo_box, 0, {L"a", L"b", L"c"})});
  const auto row = static_cast<int>(SendMessageW(c->m_hWnd, CB_GETITEMHEIGHT, 0, 0));
  auto list_height = [&] {
    RECT list{};
    SendMessageW(c->m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
    return static_cast<int>(list.bottom - list.top);
  };
  EXPECT_EQ(list_height(), 3 * row + 2);
  c->AddString(L"d");  // fitted for one more before it is added
  // The fourth entry adds exactly one row: from 3 * row + 2 to 4 * row + 2.
  EXPECT_EQ(list_height(), 4 * row + 2);
  gui::set_reported_version(6, 1);
  CComboBoxTS* later = make({combo(element_combo_box, 0, {L"a", L"b", L"c"})});
  RECT window{}, list{};
  GetWindowRect(later->m_hWnd, &window);
  SendMessageW(later->m_hWnd, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&list));
  EXPECT_EQ(list.top, window.bottom);
  EXPECT_EQ(list.bottom - list.top, 3 * row + 2) << "later systems size the open list from its entries";
}

TEST_F(combo_fixture, drawing_keeps_the_back_buffer_off_the_combo_window) {
  CComboBoxTS* c = make({combo(element_combo_box, 0, {L"a"})});
  BITMAPINFO info{};
  // The negative height makes the bitmap top-down, so its y coordinates run like those of the
  // dialog's client area.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 300, -200, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // Draw takes the combo's rectangle out of the clip region of the dc. The red fill that follows
  // covers everything else, which makes the excluded area visible.
  c->Draw(dc, 0, 0);
  RECT all{0, 0, 300, 200};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  RECT w{};
  GetWindowRect(c->m_hWnd, &w);
  POINT p{w.left, w.top};
  // The window rectangle is in screen coordinates, while the dc is addressed from the dialog's
  // client origin.
  ScreenToClient(dialog->m_hWnd, &p);
  EXPECT_NE(GetPixel(dc, p.x + 2, p.y + 2), RGB(255, 0, 0));  // inside the combo: left alone
  EXPECT_EQ(GetPixel(dc, p.x - 2, p.y + 2), RGB(255, 0, 0));  // beside it: painted
  DeleteObject(red);
  // SelectObject puts the old bitmap back and answers the DIB section, which may be deleted only
  // once it is out of the dc.
  DeleteObject(SelectObject(dc, old));
  DeleteDC(dc);
}

// The settings variant: pairs of display and value texts.
TEST_F(combo_fixture, settings_values_select_the_exact_display_text_and_apply_access_on_every_path) {
  // The pairs are Logging/2, Log/1, Dup/1 and Odd without a value. "Logging" stands before "Log"
  // on purpose: a selection by prefix would stop at the wrong entry.
  CComboBoxParamTS* c = make<CComboBoxParamTS>(
      {combo(element_combo_box_param, 0, {L"Logging", L"2", L"Log", L"1", L"Dup", L"1", L"Odd"})});
  ASSERT_NE(c, nullptr);
  CComboBoxT<> box(c->m_hWnd);
  EXPECT_EQ(box.GetCount(), 4);  // a duplicate value still shows
  ISettingsParamTS* value = c;
  value->SetValue(L"1", 0);
  // Two entries carry the value 1, and the first pair wins, so "Log" is chosen and not "Dup".
  EXPECT_EQ(box.GetLBText(box.GetCurSel()), L"Log");
  EXPECT_EQ(value->GetValue(), L"1");
  value->SetValue(L"2", 0);
  EXPECT_EQ(value->GetValue(), L"2");
  box.SetCurSel(2);
  EXPECT_EQ(value->GetValue(), L"");  // "Dup" has no pair of its own
  box.SetCurSel(3);
  EXPECT_EQ(value->GetValue(), L"");  // "Odd" came without a value text: its pair gives an empty one
  value->SetValue(L"", 0);
  // An empty value falls back to the first entry.
  EXPECT_EQ(box.GetCurSel(), 0);
  box.SetCurSel(-1);
  EXPECT_EQ(value->GetValue(), L"");
  // Access bits disable on every path: an empty value, an unknown one, a known one.
  for (const std::wstring v : {L"", L"no such value", L"1"}) {
    value->SetValue(v, 2);
    EXPECT_FALSE(IsWindowEnabled(c->m_hWnd)) << v;
    value->SetValue(v, 0);
    EXPECT_TRUE(IsWindowEnabled(c->m_hWnd)) << v;
  }
}

// A stored value the list lacks must survive an apply that did not touch the control.
TEST_F(combo_fixture, a_value_outside_the_list_is_shown_as_its_own_entry_and_given_back_unchanged) {
  CComboBoxParamTS* c = make<CComboBoxParamTS>(
      {combo(element_combo_box_param, 0, {L"One hour", L"hour", L"One day", L"day", L"Month", L"month"})});
  ASSERT_NE(c, nullptr);
  CComboBoxT<> box(c->m_hWnd);
  ISettingsParamTS* value = c;
  value->SetValue(L"day", 0);
  // "week" has no pair, so it is added as a fourth entry and selected.
  value->SetValue(L"week", 0);
  EXPECT_EQ(box.GetCount(), 4);
  EXPECT_EQ(box.GetLBText(box.GetCurSel()), L"week");
  EXPECT_EQ(value->GetValue(), L"week");
  // A display text of the list as a value is still a value of its own.
  value->SetValue(L"One day", 0);
  // The count stays 4 because "week" is taken away before "One day" is added. That text now stands
  // in the list twice, at 1 and at 3, and the answer must follow the chosen index: the pair at 1
  // would give "day".
  EXPECT_EQ(box.GetCount(), 4);
  EXPECT_EQ(value->GetValue(), L"One day");
  // Choosing a regular entry while the extra one is still listed gives that entry's own value.
  box.SetCurSel(2);
  EXPECT_EQ(value->GetValue(), L"month");
  // A value in other letter case shows its pair's entry and is given back as it came until another is chosen.
  value->SetValue(L"DAY", 0);
  // A match that differs only in case needs no extra entry, so the list is back to its three
  // pairs.
  EXPECT_EQ(box.GetCount(), 3);
  EXPECT_EQ(box.GetLBText(box.GetCurSel()), L"One day");
  EXPECT_EQ(value->GetValue(), L"DAY");
  box.SetCurSel(0);
  EXPECT_EQ(value->GetValue(), L"hour");
  // The next load takes the extra entry away again: lists never grow from room to room.
  for (const std::wstring v : {L"hour", L"", L"month"}) {
    // Each round first grows the list to four with an unknown value, then sets a listed or empty
    // one, which must bring it back to three. The empty value selects the first entry and so reads
    // back as "hour".
    value->SetValue(L"fortnight", 0);
    value->SetValue(v, 0);
    EXPECT_EQ(box.GetCount(), 3) << v;
    EXPECT_EQ(value->GetValue(), v.empty() ? L"hour" : v) << v;
  }
}

}  // namespace
}  // namespace pls
