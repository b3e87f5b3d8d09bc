/*
 * Builds a spin control from a description inside a shown top container and compares the range,
 * position and styles of the system control, and the text of its buddy, with what the description
 * asked for. The buddy is listed before the spin because the control takes the window made just
 * before it. The elements belong to the container held in the fixture, so a pointer returned by
 * make is dead after the next make or after top is reset.
 */
#include "console/toolkit/controls/up_down.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using testing::desc;

std::wstring text_of(HWND h) {
  wchar_t buffer[64] = {};
  ::GetWindowTextW(h, buffer, 64);
  return buffer;
}

desc up_down(std::initializer_list<std::pair<int, int>> keys) {
  desc d(element_up_down, L"spin");
  d.align(0x3).offsets(60, 10, 16, 22).state(0x8).id(61);
  // A negative value passes through unsigned and comes back: -5 is stored as 0xFFFFFFFB and the
  // third row of the range test reads it as -5 again.
  for (auto [key, value] : keys) d.set(key, static_cast<uint32_t>(value));
  return d;
}

struct up_down_fixture : ::testing::Test {
  gui::testing::gui_driver gui;
  testing::fake_engine root;
  std::unique_ptr<testing::test_top_container> top;

  up_down_fixture() { testing::use_test_factory(); }
  // A window element (the buddy) made just before the up-down, in a shown top-level container.
  CUpDownTS* make(const CParamBag& spin) {
    const CParamBag buddy = desc(testing::element_test_window, L"buddy").align(0x3).offsets(10, 10, 50, 22).state(0x8);
    top = std::make_unique<testing::test_top_container>(
        &root, desc(element_child_dialog, L"top").offsets(0, 0, 200, 80).state(0x8).children({buddy, spin}));
    ::ShowWindow(top->m_hWnd, SW_SHOW);
    gui.pump();
    // Null when the child is missing or of another type, which is why the tests assert on the
    // result before using it.
    return dynamic_cast<CUpDownTS*>(top->FindChild(L"spin"));
  }
  HWND buddy() { return top->FindChild(L"buddy")->GetHwnd(); }
};

TEST_F(up_down_fixture, range_and_position_come_from_keys_16_to_18) {
  namespace keys = toolkit_keys;
  // No keys give the range 0 to 0. Reversed ends, 10 to 1, are kept as given and 3 still lies
  // between them. A position of 50 in 0 to 10 ends as 10, both in the control and in its text.
  struct row {
    std::initializer_list<std::pair<int, int>> keys;
    int lower, upper, position;
    const wchar_t* shown;
  } rows[] = {
      {{{keys::up_down_lower, 1}, {keys::up_down_upper, 10}, {keys::up_down_position, 5}}, 1, 10, 5, L"5"},
      {{}, 0, 0, 0, L"0"},
      {{{keys::up_down_lower, -5}, {keys::up_down_upper, 5}, {keys::up_down_position, -2}}, -5, 5, -2, L"-2"},
      {{{keys::up_down_lower, 10}, {keys::up_down_upper, 1}, {keys::up_down_position, 3}}, 10, 1, 3, L"3"},
      {{{keys::up_down_lower, 0}, {keys::up_down_upper, 10}, {keys::up_down_position, 50}}, 0, 10, 10, L"10"},
  };
  for (const row& r : rows) {
    CUpDownTS* spin = make(up_down(r.keys));
    ASSERT_NE(spin, nullptr);
    CUpDownCtrl control(spin->m_hWnd);
    // 99 is in no row, so a range that was not filled in fails the comparison.
    int lower = 99, upper = 99;
    control.GetRange32(lower, upper);
    EXPECT_EQ(lower, r.lower);
    EXPECT_EQ(upper, r.upper);
    EXPECT_EQ(control.GetPos32(), r.position) << r.lower << ".." << r.upper;
    EXPECT_EQ(text_of(buddy()), r.shown);
    EXPECT_EQ(spin->GetControlTooltip(), nullptr);  // a number under key 16 is no tooltip description
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(spin->m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & (UDS_SETBUDDYINT | UDS_AUTOBUDDY), UDS_SETBUDDYINT | UDS_AUTOBUDDY);
  }
}

TEST_F(up_down_fixture, its_arrows_write_the_new_position_into_the_window_made_before_it) {
  namespace keys = toolkit_keys;
  CUpDownTS* spin = make(up_down({{keys::up_down_lower, 1}, {keys::up_down_upper, 10}, {keys::up_down_position, 5}}));
  ASSERT_NE(spin, nullptr);
  CUpDownCtrl control(spin->m_hWnd);
  EXPECT_EQ(control.GetBuddy(), buddy());
  RECT r{};
  ::GetClientRect(spin->m_hWnd, &r);
  ASSERT_EQ(r.bottom, 22);
  // The control is 22 high and its arrows share that height, so y = 3 hits the upper one and 5
  // becomes 6.
  gui.click(spin->m_hWnd, r.right / 2, 3);  // the up arrow
  EXPECT_EQ(text_of(buddy()), L"6");
  // y = 19 lies in the lower half; two clicks take 6 down to 4.
  gui.click(spin->m_hWnd, r.right / 2, r.bottom - 3);
  gui.click(spin->m_hWnd, r.right / 2, r.bottom - 3);
  EXPECT_EQ(text_of(buddy()), L"4");
  EXPECT_EQ(control.GetPos32(), 4);
}

TEST_F(up_down_fixture, keeps_the_template_value_and_a_key_16_tooltip_goes_with_it) {
  desc tip(element_tooltip, L"tip");
  tip.set(toolkit_keys::tooltip_text, std::wstring(L"Step"));
  CUpDownTS* spin = make(up_down({}).set(toolkit_keys::control_tooltip, tip));
  ASSERT_NE(spin, nullptr);
  // Key 16 is the lower end as a number; as a nested description it is also the control's tooltip.
  ASSERT_NE(spin->GetControlTooltip(), nullptr);
  // The handle is copied now because the tooltip element cannot be asked for it once the container
  // is gone.
  HWND tooltip = spin->GetControlTooltip()->m_hWnd;
  EXPECT_TRUE(::IsWindow(tooltip));
  IParamTS* value = spin;
  value->SetValue(L"7", 1);
  // After the call the window is disabled, and the text 7 has reached neither the value nor the
  // position.
  EXPECT_FALSE(::IsWindowEnabled(spin->m_hWnd));
  EXPECT_EQ(value->GetValue(), L"");
  EXPECT_EQ(CUpDownCtrl(spin->m_hWnd).GetPos32(), 0);
  top.reset();
  EXPECT_FALSE(::IsWindow(tooltip));
}

}  // namespace
}  // namespace pls
