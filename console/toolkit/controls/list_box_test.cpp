/*
 * Checks the list box at both levels: the styles and font its window gets from the state bits, and
 * the text value of the settings variant. Values go in through SetValue and are read back both
 * from the control and through GetValue, so splitting, storing and joining are tested together.
 * The fixture supplies the dialog that serves as parent for each list.
 */
#include "console/toolkit/controls/list_box.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

struct list_box_fixture : ::testing::Test {
  list_box_fixture() {
    testing::use_test_factory();
    dialog = testing::make_top_dialog(
        &engine,
        desc(element_child_dialog, L"top").state(0x8 | 0x200).size(toolkit_keys::dialog_default_size, 300, 200));
  }
  // Makes the settings variant unless a test names the plain class. Bit 0x8 is added to whatever
  // state the test passes.
  template <class X = CListBoxParamTS>
  std::unique_ptr<X> make(uint32_t state, const std::wstring& name = L"l") {
    desc d(element_list_box, name);
    // The skin reader writes the background colour under key 16: it must not make a tooltip.
    d.align(0x3).offsets(10, 10, 120, 80).state(0x8 | state).id(401).set(16, 0xFFFFFFu);
    auto l = std::make_unique<X>(dialog.get(), d);
    l->CreateCtrlWindow(dialog->m_hWnd, nullptr, nullptr, 0, 0, 401, nullptr);
    return l;
  }
  // The dialog is declared last so that it is destroyed first, before the engine it points to.
  gui_driver gui;
  testing::fake_engine engine;
  std::unique_ptr<CBaseDlgTS> dialog;
};

// Each row names bits that must be set and bits that must be clear, so a style that leaks from one
// state bit into another fails too: 0x100 must bring 0x8000 without LBS_SORT.
TEST_F(list_box_fixture, styles_and_font_follow_the_state_bits) {
  struct row {
    uint32_t state;
    DWORD want, absent;
  } rows[] = {{0, LBS_NOTIFY, LBS_SORT | 0x8000}, {0x100, LBS_NOTIFY | 0x8000, LBS_SORT}, {0x200, LBS_SORT, 0x8000}};
  for (const row& r : rows) {
    auto l = make<CListBoxTS>(r.state);
    ASSERT_TRUE(l->m_hWnd);
    const auto style = static_cast<DWORD>(GetWindowLongW(l->m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & r.want, r.want) << r.state;
    EXPECT_EQ(style & r.absent, 0u) << r.state;
    // The element adds neither a scroll bar nor visibility by itself for these states.
    EXPECT_EQ(style & (WS_VSCROLL | WS_VISIBLE), 0u);
    EXPECT_NE(SendMessageW(l->m_hWnd, WM_GETFONT, 0, 0), 0);
    EXPECT_EQ(l->GetControlTooltip(), nullptr);
    EXPECT_EQ(static_cast<IParamTS*>(l.get())->GetValue(), L"");  // the plain list box has no value
  }
}

// Each row: the value set, the entries it makes, the value read back.
TEST_F(list_box_fixture, values_split_at_white_space_and_join_with_single_spaces) {
  struct row {
    std::wstring value;
    std::vector<std::wstring> entries;
    std::wstring back;
  } rows[] = {
      {L"a  b", {L"a", L"b"}, L"a b"},
      {L"", {}, L""},
      {L" \t\r\n\v\f", {}, L""},
      {L"\thost1.example\r\nhost2.example ", {L"host1.example", L"host2.example"}, L"host1.example host2.example"},
      {L"one", {L"one"}, L"one"},
      {L"a\u00a0b", {L"a\u00a0b"}, L"a\u00a0b"},  // a no-break space is no separator
  };
  auto l = make(0);
  CListBoxT<> list(l->m_hWnd);
  // One list serves the whole table, so each row also shows that SetValue drops the entries of the
  // row before.
  for (const row& r : rows) {
    l->SetValue(r.value, 0);
    std::vector<std::wstring> entries;
    for (int i = 0; i < list.GetCount(); ++i) entries.push_back(list.GetText(i));
    EXPECT_EQ(entries, r.entries) << r.value;
    EXPECT_EQ(l->GetValue(), r.back) << r.value;
    EXPECT_EQ(SplitListValue(r.value), r.entries);
  }
  // An entry with a space in it comes back as two.
  list.ResetContent();
  // Added straight to the control, past the splitting, which is how an entry can contain a space.
  // Writing the joined text back then gives two entries, "x" and "y".
  list.AddString(L"x y");
  EXPECT_EQ(l->GetValue(), L"x y");
  l->SetValue(l->GetValue(), 0);
  EXPECT_EQ(list.GetCount(), 2);
  // A sorted list sorts what it is given.
  auto sorted = make(list_box_sort, L"s");
  // The control sorts as entries are added, and GetValue reads them in the control's order, so the
  // original order "c a b" is lost.
  sorted->SetValue(L"c a b", 0);
  EXPECT_EQ(sorted->GetValue(), L"a b c");
}

TEST_F(list_box_fixture, access_bits_disable_after_filling) {
  auto l = make(0);
  // Indexed by the access value: 0 leaves the list enabled, and 1, 2 and 3 disable it.
  const bool enabled_for[] = {true, false, false, false};
  for (DWORD access = 0; access < 4; ++access) {
    l->SetValue(L"a b", access);
    // The entries must be there for disabled lists as well.
    EXPECT_EQ(l->GetValue(), L"a b");
    EXPECT_EQ(IsWindowEnabled(l->m_hWnd) != 0, enabled_for[access]) << access;
  }
}

}  // namespace
}  // namespace pls
