/*
 * Checks what CControlWndTS gives every control, using a bare static as the concrete class. The
 * fixture holds a top dialog, and make builds an element and then its window as two separate
 * steps, which lets the tests see what exists before the window does. Covered are the window
 * styles, the access mask, the tooltip's life alongside the control, and destruction in the less
 * usual order.
 */
#include "console/toolkit/controls/control_wnd.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

// The smallest control: a static without a value of its own.
class plain_control : public CControlWndTS<plain_control, CStaticT<>> {
 public:
  plain_control(IContainerTS* parent, const CParamBag& d) : CControlWndTS(parent, d) {}
  ~plain_control() override = default;
  // The chain brings WM_DESTROY to the template's handler, which takes the tooltip's window down
  // with the control.
  BEGIN_MSG_MAP(plain_control)
  CHAIN_MSG_MAP(CControlWndTS)
  END_MSG_MAP()
};

struct control_fixture : ::testing::Test {
  control_fixture() {
    testing::use_test_factory();
    dialog = testing::make_top_dialog(
        &engine,
        desc(element_child_dialog, L"top").state(0x8 | 0x200).size(toolkit_keys::dialog_default_size, 300, 200));
  }
  // The caller owns the element and must drop it before the fixture's dialog goes. The null
  // rectangle gives an empty window, which is enough for checks of styles and state.
  std::unique_ptr<plain_control> make(uint32_t state, const CParamBag& tooltip = CParamBag()) {
    desc d(7, L"c");
    d.align(0x3).offsets(10, 10, 50, 20).state(state).id(77);
    if (tooltip.GetCount() > 0) d.set(toolkit_keys::control_tooltip, tooltip);
    auto c = std::make_unique<plain_control>(dialog.get(), d);
    c->CreateCtrlWindow(dialog->m_hWnd, nullptr, nullptr, 0, 0, 77, nullptr);
    return c;
  }
  gui_driver gui;
  testing::fake_engine engine;
  std::unique_ptr<CBaseDlgTS> dialog;
};

TEST_F(control_fixture, styles_follow_the_state_bits_and_never_include_visible) {
  struct row {
    uint32_t state;
    bool client_edge, enabled;
  } rows[] = {{0x0, false, true}, {0x4, true, true}, {0x1, false, false}, {0x5, true, false}, {0x8, false, true}};
  // Bit 0x4 brings the client edge and 0x1 disables, so 0x5 does both. The traits name WS_VISIBLE,
  // yet no row gets it: traits count only for a style of 0, and CreateCtrlWindow has already added
  // WS_CHILD and WS_TABSTOP.
  for (const row& r : rows) {
    auto c = make(r.state);
    ASSERT_TRUE(c->m_hWnd) << r.state;
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(c->m_hWnd, GWL_STYLE));
    const DWORD ex = static_cast<DWORD>(::GetWindowLongW(c->m_hWnd, GWL_EXSTYLE));
    EXPECT_EQ(style & (WS_CHILD | WS_TABSTOP), WS_CHILD | WS_TABSTOP) << r.state;
    EXPECT_EQ(style & WS_VISIBLE, 0u) << r.state;
    EXPECT_EQ((ex & WS_EX_CLIENTEDGE) != 0, r.client_edge) << r.state;
    EXPECT_EQ(::IsWindowEnabled(c->m_hWnd) != 0, r.enabled) << r.state;
    EXPECT_EQ(::GetDlgCtrlID(c->m_hWnd), 77);
  }
}

TEST_F(control_fixture, set_value_applies_only_the_access_mask) {
  auto c = make(0);
  IParamTS* value = c.get();
  // Only the two low bits count: 1, 2 and 3 disable, while 4 & 3 is 0 and leaves the control
  // enabled.
  const bool enabled_for[] = {true, false, false, false, true};
  for (DWORD access = 0; access < 5; ++access) {
    value->SetValue(L"x", access);
    EXPECT_EQ(::IsWindowEnabled(c->m_hWnd) != 0, enabled_for[access]) << access;
    EXPECT_EQ(c->IsEnabled() != 0, enabled_for[access]) << access;
    EXPECT_EQ(value->GetValue(), L"");
  }
}

TEST_F(control_fixture, a_tooltip_comes_from_key_16_and_gets_its_window_with_the_control) {
  auto none = make(0);
  EXPECT_EQ(none->GetControlTooltip(), nullptr);
  desc tip(element_tooltip, L"tip");
  tip.align(0x30).set(toolkit_keys::tooltip_text, std::wstring(L"Help")).set(toolkit_keys::tooltip_flags, 0x10u);
  desc d(7, L"c");
  d.align(0x3).offsets(10, 10, 50, 20).id(78).set(toolkit_keys::control_tooltip, tip.bag());
  plain_control c(dialog.get(), d);
  ASSERT_NE(c.GetControlTooltip(), nullptr);
  // The constructor makes the tooltip element only; its window needs the control's window as owner
  // and follows in CreateCtrlWindow.
  EXPECT_EQ(c.GetControlTooltip()->m_hWnd, nullptr);
  c.CreateCtrlWindow(dialog->m_hWnd, nullptr, nullptr, 0, 0, 78, nullptr);
  HWND tip_window = c.GetControlTooltip()->m_hWnd;
  ASSERT_TRUE(::IsWindow(tip_window));
  EXPECT_EQ(c.GetControlTooltip()->GetOwnerWindow(), c.m_hWnd);
  // Re-reading the description keeps one tooltip.
  c.Create(d, TRUE);
  // The second Create replaces the tooltip object, so the old window is gone, and the new one gets
  // its window at once because the control already has one.
  EXPECT_FALSE(::IsWindow(tip_window));
  ASSERT_NE(c.GetControlTooltip(), nullptr);
  EXPECT_TRUE(::IsWindow(c.GetControlTooltip()->m_hWnd));
  // Placing moves the tool's rectangle with the control.
  c.Place(RECT{0, 0, 300, 200}, FALSE);
  const RECT placed = c.GetControlTooltip()->GetPlacedRect();
  EXPECT_EQ(placed.left, 10);
  // The left offset 10 plus the width 50 gives 60.
  EXPECT_EQ(placed.right, 60);
}

TEST_F(control_fixture, destroying_the_dialog_first_then_the_control_destroys_each_window_once) {
  desc tip(element_tooltip, L"tip");
  tip.set(toolkit_keys::tooltip_text, std::wstring(L"Help"));
  auto c = make(0, tip.bag());
  HWND control = c->m_hWnd, tooltip = c->GetControlTooltip()->m_hWnd;
  ASSERT_TRUE(::IsWindow(control) && ::IsWindow(tooltip));
  ::DestroyWindow(dialog->m_hWnd);
  // Destroying the parent destroys the child window, whose WM_DESTROY takes the tooltip's window
  // too. The element outlives both, and its destructor must cope with finding no window.
  EXPECT_FALSE(::IsWindow(control));
  EXPECT_FALSE(::IsWindow(tooltip));
  c.reset();
  dialog.reset();
}

}  // namespace
}  // namespace pls
