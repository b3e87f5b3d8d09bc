/*
 * Runs a range control with real edit windows inside a dialog and checks how its single text value
 * maps to the two bounds. The helpers describe the control with or without its upper edit, and the
 * fixture builds the dialog and finds the control by name. The tests set values and access masks
 * on the control, then look at the edits and their windows.
 */
#include "console/toolkit/controls/range.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

// The name must be the range's own name plus "_min" or "_max", since the control finds its edits
// that way.
CParamBag bound(const std::wstring& name, int x, int id) {
  desc e(element_edit, name);
  e.align(0x3).offsets(x, 0, 50, 20).state(0x8 | edit_number).id(id).set(edit_limit_key, 5u);
  return e;
}

// Without the maximum, both the upper edit and its caption are left out, which gives the control
// with one bound missing.
CParamBag range(bool with_max) {
  std::vector<CParamBag> children{desc(element_text, L"from").align(0x3).offsets(0, 0, 20, 20).state(0x8).text(L"from"),
                                  bound(L"tcp_range_min", 20, 501)};
  if (with_max) {
    children.push_back(desc(element_text, L"to").align(0x3).offsets(75, 0, 20, 20).state(0x8).text(L"to"));
    children.push_back(bound(L"tcp_range_max", 95, 502));
  }
  return desc(element_range, L"tcp_range").align(0x3).offsets(10, 10, 160, 20).state(0x8).children(children);
}

// The dialog is declared last and so destroyed first, while the engine and the window driver it
// was made with still exist.
struct range_fixture : ::testing::Test {
  range_fixture() { testing::use_test_factory(); }
  CRangeTS* make(bool with_max) {
    dialog = testing::make_top_dialog(&engine, desc(element_child_dialog, L"top")
                                                   .state(0x8 | 0x200)
                                                   .size(toolkit_keys::dialog_default_size, 300, 200)
                                                   .children({range(with_max)}));
    gui.pump();
    return dynamic_cast<CRangeTS*>(dialog->FindChild(L"tcp_range"));
  }
  gui_driver gui;
  testing::fake_engine engine;
  std::unique_ptr<CBaseDlgTS> dialog;
};

// Each row: the value set, the two bounds shown, the value read back.
TEST_F(range_fixture, values_split_at_the_first_dash_and_join_again) {
  struct row {
    std::wstring value, lo, hi, back;
  } rows[] = {
      {L"6000-10000", L"6000", L"10000", L"6000-10000"},
      {L"-5", L"", L"5", L"-5"},
      {L"1-2-3", L"1", L"2-3", L"1-2-3"},
      {L"abc", L"", L"", L"-"},  // no dash: both empty, and both empty read back as a lone dash
      {L"", L"", L"", L"-"},
  };
  CRangeTS* r = make(true);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->LowerEdit() && r->UpperEdit());
  // The bounds come from the range bar's own creator, as its parent's children do.
  EXPECT_TRUE(r->LowerEdit()->m_hWnd);
  // Values go in and out through the interface the settings pages use, not through the control's
  // own type.
  ISettingsParamTS* value = r;
  for (const row& w : rows) {
    value->SetValue(w.value, 0);
    EXPECT_EQ(r->LowerEdit()->GetText(), w.lo) << w.value;
    EXPECT_EQ(r->UpperEdit()->GetText(), w.hi) << w.value;
    EXPECT_EQ(value->GetValue(), w.back) << w.value;
  }
}

TEST_F(range_fixture, access_reaches_both_edits) {
  CRangeTS* r = make(true);
  // Indexed by the access mask: only 0 leaves the edits enabled, so either of the two low bits is
  // enough to lock them.
  const bool enabled_for[] = {true, false, false, false};
  for (DWORD access = 0; access < 4; ++access) {
    r->SetValue(L"1-2", access);
    EXPECT_EQ(IsWindowEnabled(r->LowerEdit()->m_hWnd) != 0, enabled_for[access]) << access;
    EXPECT_EQ(IsWindowEnabled(r->UpperEdit()->m_hWnd) != 0, enabled_for[access]) << access;
  }
}

TEST_F(range_fixture, without_the_upper_edit_the_value_is_empty_but_the_lower_is_still_set) {
  CRangeTS* r = make(false);
  ASSERT_TRUE(r && r->LowerEdit());
  EXPECT_EQ(r->UpperEdit(), nullptr);
  // The upper part "8" has nowhere to go and is dropped, while the mask still locks the edit that
  // exists.
  r->SetValue(L"7-8", 2);
  EXPECT_EQ(r->LowerEdit()->GetText(), L"7");
  EXPECT_FALSE(IsWindowEnabled(r->LowerEdit()->m_hWnd));
  // The result is empty rather than "7-", so half a range is not reported as a value.
  EXPECT_EQ(r->GetValue(), L"");
}

TEST_F(range_fixture, hiding_the_range_bar_hides_its_edits_and_showing_it_brings_them_back) {
  CRangeTS* r = make(true);
  // The handle is kept across hiding and showing, so the test also fails if the edit's window were
  // made anew.
  HWND lo = r->LowerEdit()->m_hWnd;
  ASSERT_TRUE(IsWindowVisible(lo));
  r->Show(FALSE);
  EXPECT_FALSE(IsWindowVisible(lo));
  r->Show(TRUE);
  EXPECT_TRUE(IsWindowVisible(lo));
}

}  // namespace
}  // namespace pls
