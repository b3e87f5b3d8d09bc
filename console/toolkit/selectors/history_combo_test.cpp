/*
 * Drives a real combo box inside a dialog and checks that its list, its history map and the
 * messages its parent gets agree. The basic fixture builds the dialog and reads the list straight
 * from the window; a second one adds a message loop, so that pressed keys pass through the combo's
 * filter as type-ahead needs. Small cases with known results cover order, clicks, completion and
 * deletion, and a random run then compares map and list after each step.
 */
#include "console/toolkit/selectors/history_combo.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <random>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/core/base_dialog.h"
#include "console/toolkit/testing/selectors_testutil.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

struct history_fixture : ::testing::Test {
  // The factory has to be in place before make() builds a dialog from element descriptions.
  history_fixture() { testing::use_test_factory(); }
  // Adds the given state bits to an editable combo. The dialog owns the result, so the pointer is
  // good as long as `dialog` is; it is null if the child is missing or of another type.
  CComboBoxHistoryTS* make(uint32_t state) {
    dialog = testing::make_top_dialog(&engine, testing::top_window(200, 200,
                                                                   {desc(element_history_combo, L"history")
                                                                        .align(0x3)
                                                                        .offsets(10, 10, 150, 120)
                                                                        .state(0x8 | combo_editable | state)
                                                                        .id(67)}));
    gui.pump();
    return dynamic_cast<CComboBoxHistoryTS*>(dialog->FindChild(L"history"));
  }
  // Asks the window itself rather than the class under test, so the clear entry is included. Texts
  // must fit in 255 characters.
  static std::vector<std::wstring> entries(CComboBoxHistoryTS* combo) {
    std::vector<std::wstring> out;
    const int n = static_cast<int>(::SendMessageW(combo->m_hWnd, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      wchar_t text[256] = {};
      ::SendMessageW(combo->m_hWnd, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  // Members are destroyed in reverse order: the dialog goes first, while the engine, the images
  // and the driver it was built with still exist.
  gui_driver gui;
  testing::test_image_engine images;
  testing::fake_engine engine{&images};
  std::unique_ptr<CBaseDlgTS> dialog;
};

TEST_F(history_fixture, the_first_text_brings_the_clear_entry_and_counts_one) {
  CComboBoxHistoryTS* combo = make(0);
  ASSERT_TRUE(combo && combo->m_hWnd);
  EXPECT_EQ(combo->clear_caption(), L"Clear History");
  // Two items are added, but the result is the index of the text, not of the clear entry.
  EXPECT_EQ(combo->AddString(L"first"), 0);
  EXPECT_EQ(entries(combo), (std::vector<std::wstring>{L"first", L"Clear History"}));
  EXPECT_EQ(combo->GetHistoryCount(), 1);
  combo->DeleteString(1);  // the clear entry cannot be deleted this way
  EXPECT_EQ(combo->GetHistoryCount(), 1);
  // Deleting the only text takes the clear entry along, so the list is empty rather than left with
  // a lone link.
  combo->DeleteString(0);
  EXPECT_TRUE(entries(combo).empty());
  EXPECT_TRUE(combo->history().empty());
}

TEST_F(history_fixture, sorting_is_the_historys_own_and_keeps_the_clear_entry_last) {
  CComboBoxHistoryTS* combo = make(combo_sort);
  EXPECT_EQ(::GetWindowLongW(combo->m_hWnd, GWL_STYLE) & CBS_SORT, 0);
  // "b" starts at 0, "a" is inserted before it and moves it to 1, and "c" finds nothing greater
  // and takes 2. The index checks below follow these shifts.
  for (const wchar_t* text : {L"b", L"a", L"c"}) combo->AddString(text);
  EXPECT_EQ(entries(combo), (std::vector<std::wstring>{L"a", L"b", L"c", L"Clear History"}));
  EXPECT_EQ(combo->history().at(L"a").index, 0);
  EXPECT_EQ(combo->history().at(L"b").index, 1);
  EXPECT_EQ(combo->history().at(L"c").index, 2);
  // A first text that sorts after the clear caption still comes before it.
  combo->ResetContent();
  combo->AddString(L"zebra");
  EXPECT_EQ(entries(combo), (std::vector<std::wstring>{L"zebra", L"Clear History"}));
  // Typed letters match regardless of case, and a prefix is enough.
  EXPECT_EQ(combo->FindHistory(L"ZE"), 0);
  EXPECT_EQ(combo->FindHistory(L"x"), -1);
}

TEST_F(history_fixture, clicking_the_clear_entry_moves_the_selection_off_it_then_asks_to_clear) {
  CComboBoxHistoryTS* combo = make(0);
  combo->AddString(L"one");
  combo->AddString(L"two");
  std::vector<std::string> log;
  // Logs just what reaches the dialog, in order of arrival, for the combo with id 67.
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, gui::delivery) {
    if (h != dialog->m_hWnd) return;
    if (msg == WM_COMMAND && wParam == MAKEWPARAM(67, CBN_SELCHANGE)) log.push_back("selchange");
    if (msg == WM_HISTORY_CLEAR && lParam == 67) log.push_back("1565");
  });
  ::SendMessageW(combo->m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
  gui.pump();
  HWND list = combo->GetListWindow();
  RECT last{};
  ::SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&last));
  // Item 2 is the clear entry, after "one" and "two". The click lands in the middle of its row,
  // not necessarily on the link's text, because the row as a whole reacts.
  gui.click(list, (last.left + last.right) / 2, (last.top + last.bottom) / 2);
  gui.pump();
  gui::remove_message_observer(observer);
  ASSERT_FALSE(log.empty());
  // The selection change is sent during the click, while the clear request is posted, so the
  // request has to come last.
  EXPECT_EQ(log.back(), "1565");
  EXPECT_NE(std::find(log.begin(), log.end(), "selchange"), log.end());
  // The selection has moved from the clear entry at 2 to "two" at 1.
  EXPECT_EQ(::SendMessageW(combo->m_hWnd, CB_GETCURSEL, 0, 0), 1);
}

// Typing through a message loop whose filters see every key first, as the console's loop does.
struct history_typing_fixture : history_fixture {
  // The loop is registered before a test creates its combo, so that the combo's key filter can
  // find it.
  history_typing_fixture() { _Module.AddMessageLoop(&loop); }
  ~history_typing_fixture() override {
    // The dialog must go while the loop is still registered and alive. Left to the base fixture,
    // it would be destroyed after `loop`, which belongs to this derived part.
    dialog.reset();
    _Module.RemoveMessageLoop();
  }
  CComboBoxHistoryTS* make_typing(std::initializer_list<const wchar_t*> texts) {
    CComboBoxHistoryTS* combo = make(combo_type_ahead);
    if (!combo) return nullptr;
    for (const wchar_t* text : texts) combo->AddString(text);
    ::SetFocus(combo->GetEditWindow());
    ::SetWindowTextW(combo->m_hWnd, L"");
    // Handles the messages left over from focusing and emptying the edit field, so that typing
    // starts from a settled state.
    testing::pump_loop(loop);
    return combo;
  }
  void type(const std::wstring& letters) {
    for (wchar_t c : letters) {
      // A letter's virtual key code equals its capital's character code, so 'm' and 'M' press the
      // same key and Shift makes the difference. This holds for letters, not for punctuation.
      const bool capital = std::iswupper(c) != 0;
      if (capital) gui::input_key(VK_SHIFT, true);
      testing::press_key(loop, static_cast<int>(std::towupper(c)));
      if (capital) gui::input_key(VK_SHIFT, false);
    }
  }
  std::wstring edit_text(CComboBoxHistoryTS* combo) {
    wchar_t text[64] = {};
    ::GetWindowTextW(combo->GetEditWindow(), text, 64);
    return text;
  }
  // Start and end come packed in one value. Typing "M" and completing to "mango" gives (1, 5);
  // equal numbers mean a caret without a selection.
  std::pair<int, int> edit_selection(CComboBoxHistoryTS* combo) {
    const auto sel = static_cast<DWORD>(::SendMessageW(combo->m_hWnd, CB_GETEDITSEL, 0, 0));
    return {LOWORD(sel), HIWORD(sel)};
  }
  int selection(CComboBoxHistoryTS* combo) {
    return static_cast<int>(::SendMessageW(combo->m_hWnd, CB_GETCURSEL, 0, 0));
  }
  CMessageLoop loop;
};

TEST_F(history_typing_fixture, typing_completes_from_the_history_with_the_tail_selected) {
  // The list order is zulu 0, Marker 1, mango 2, whereas the map's order is mango, marker, zulu.
  CComboBoxHistoryTS* combo = make_typing({L"zulu", L"Marker", L"mango"});
  ASSERT_TRUE(combo && combo->GetEditWindow());
  ASSERT_TRUE(combo->IsFilterRegistered());
  // A capital matches regardless of case, and the history's own order decides among several matches
  // ("mango" before "marker"), not the list's.
  type(L"M");
  EXPECT_EQ(edit_text(combo), L"mango");
  EXPECT_EQ(edit_selection(combo), std::make_pair(1, 5));
  EXPECT_EQ(selection(combo), 2);
  // The typed letters replace the selected tail. "Ma" still completes to "mango", and "Mar" then
  // leaves "Marker" as the one match, with characters 3 to 6 selected.
  type(L"ar");
  EXPECT_EQ(edit_text(combo), L"Marker");
  EXPECT_EQ(edit_selection(combo), std::make_pair(3, 6));
  EXPECT_EQ(selection(combo), 1);
  // Backspace removes the selected tail and must not complete again, or the user could not shorten
  // the text.
  testing::press_key(loop, VK_BACK);
  EXPECT_EQ(edit_text(combo), L"Mar");
  EXPECT_EQ(edit_selection(combo), std::make_pair(3, 3));
  // No history text begins so: the typed text stays, caret at its end.
  type(L"q");
  EXPECT_EQ(edit_text(combo), L"Marq");
  EXPECT_EQ(edit_selection(combo), std::make_pair(4, 4));
}

TEST_F(history_typing_fixture, the_clear_entrys_caption_completes_nothing) {
  CComboBoxHistoryTS* combo = make_typing({L"alpha", L"beta"});
  ASSERT_TRUE(combo && combo->GetEditWindow());
  // "cle" begins the caption "Clear History", so a search of the window's own list would find it.
  // The clear entry is item 2 here.
  type(L"cle");
  EXPECT_EQ(edit_text(combo), L"cle");
  EXPECT_EQ(edit_selection(combo), std::make_pair(3, 3));
  EXPECT_NE(selection(combo), 2);
  // A selection left on the clear entry goes once the typing completes nothing.
  ::SendMessageW(combo->m_hWnd, CB_SETCURSEL, 2, 0);
  ::SetWindowTextW(combo->m_hWnd, L"");
  testing::pump_loop(loop);
  type(L"x");
  EXPECT_EQ(edit_text(combo), L"x");
  EXPECT_EQ(edit_selection(combo), std::make_pair(1, 1));
  EXPECT_NE(selection(combo), 2);
}

// Delete in the open list removes a history entry with its record and never the clear entry.
TEST_F(history_typing_fixture, delete_in_the_open_list_keeps_the_history_in_step_and_the_clear_entry) {
  CComboBoxHistoryTS* combo = make(combo_type_ahead | combo_delete_entries);
  ASSERT_TRUE(combo && combo->GetEditWindow());
  combo->AddString(L"a");
  combo->AddString(L"b");
  ::SetFocus(combo->GetEditWindow());
  ::SetWindowTextW(combo->m_hWnd, L"");
  testing::pump_loop(loop);
  ASSERT_EQ(entries(combo), (std::vector<std::wstring>{L"a", L"b", combo->clear_caption()}));
  std::vector<std::wstring> posted;
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM, LPARAM lParam, gui::delivery) {
    if (h != dialog->m_hWnd || msg != WM_COMBO_ENTRY_DELETED) return;
    std::unique_ptr<wchar_t[]> copy(reinterpret_cast<wchar_t*>(lParam));  // the receiver owns it
    posted.emplace_back(copy.get());
  });
  ::SendMessageW(combo->m_hWnd, CB_SHOWDROPDOWN, TRUE, 0);
  ::SendMessageW(combo->GetListWindow(), LB_SETCURSEL, 0, 0);
  // Deletes "a" at index 0, which moves "b" from 1 to 0 in the list and in the record.
  testing::press_key(loop, VK_DELETE);
  EXPECT_EQ(entries(combo), (std::vector<std::wstring>{L"b", combo->clear_caption()}));
  ::SendMessageW(combo->GetListWindow(), LB_SETCURSEL, 1, 0);
  // Item 1 is now the clear entry, so this press must change nothing and post nothing; the check
  // on `posted` below expects "a" alone.
  testing::press_key(loop, VK_DELETE);
  EXPECT_EQ(entries(combo), (std::vector<std::wstring>{L"b", combo->clear_caption()}));
  ::SendMessageW(combo->m_hWnd, CB_SHOWDROPDOWN, FALSE, 0);
  ::SetWindowTextW(combo->m_hWnd, L"");
  testing::pump_loop(loop);
  gui::remove_message_observer(observer);
  EXPECT_EQ(posted, (std::vector<std::wstring>{L"a"}));
  // Completion takes its index from the history, so selecting item 0 shows that the record of "b"
  // moved along with the list.
  type(L"b");
  EXPECT_EQ(edit_text(combo), L"b");
  EXPECT_EQ(selection(combo), 0);
}

// Random inserts and deletions keep the clear entry last and each entry's history index its list index.
TEST_F(history_fixture, random_operations_keep_the_history_in_step_with_the_list) {
  CComboBoxHistoryTS* combo = make(combo_sort);
  // A fixed seed makes a failure come back at the same step, which the assertions print.
  std::mt19937 random(1565);
  const std::vector<std::wstring> words = {L"alpha", L"Bravo", L"charlie", L"Delta",
                                           L"echo",  L"fox",   L"Golf",    L"hotel"};
  for (int step = 0; step < 300; ++step) {
    const std::wstring& word = words[random() % words.size()];
    std::wstring key = word;
    for (wchar_t& c : key) c = static_cast<wchar_t>(std::towlower(c));
    // Words already there are skipped: the map holds one record for each lower-case text, so a
    // duplicate in the list would break the size comparison below.
    const bool present = combo->history().count(key) != 0;
    switch (random() % 4) {
      case 0:
        if (!present) combo->AddString(word.c_str());
        break;
      case 1:
        // Positions run from -2 to 7, past both ends, to exercise the clamping. They ignore
        // sorting, so the order of the texts is not checked.
        if (!present) combo->InsertString(static_cast<int>(random() % 10) - 2, word.c_str());
        break;
      case 2: combo->DeleteString(static_cast<int>(random() % 10) - 1); break;
      default:
        // Resets come in about one step of 40, rarely enough for the list to grow in between.
        if (random() % 10 == 0) combo->ResetContent();
        break;
    }
    const std::vector<std::wstring> list = entries(combo);
    if (list.empty()) {
      ASSERT_TRUE(combo->history().empty()) << step;
      continue;
    }
    ASSERT_EQ(list.back(), L"Clear History") << step;
    ASSERT_EQ(combo->history().size(), list.size() - 1) << step;
    for (const auto& [key, entry] : combo->history()) {
      ASSERT_LT(entry.index, static_cast<int>(list.size()) - 1) << step;
      ASSERT_EQ(list[static_cast<size_t>(entry.index)], entry.text) << step;
    }
  }
}

}  // namespace
}  // namespace pls
