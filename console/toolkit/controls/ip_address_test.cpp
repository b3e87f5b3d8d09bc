/*
 * Builds address controls inside a small top dialog and checks them from outside, through their
 * window handles: creation size, font ownership, tooltip, access mask and the order of
 * destruction. The fixture installs the test factory and makes the dialog. The first three tests
 * construct the element and create its window through make(), while the last one gets it from the
 * factory and has to delete it itself.
 */
#include "console/toolkit/controls/ip_address.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using testing::desc;

struct ip_fixture : ::testing::Test {
  ip_fixture() {
    testing::use_test_factory();
    dialog = testing::make_top_dialog(
        &engine,
        desc(element_child_dialog, L"top").state(0x8 | 0x200).size(toolkit_keys::dialog_default_size, 300, 200));
  }
  // The null rectangle is deliberate: the control takes its size from the description. The id
  // passed here, 55, is the one the window reports.
  std::unique_ptr<CIPAddressTS> make(const CParamBag& d) {
    auto c = std::make_unique<CIPAddressTS>(dialog.get(), d);
    c->CreateCtrlWindow(dialog->m_hWnd, nullptr, nullptr, 0, 0, 55, nullptr);
    return c;
  }
  // Members are destroyed in reverse order, so the dialog goes while the engine it was given and
  // the driver still exist.
  gui::testing::gui_driver gui;
  testing::fake_engine engine;
  std::unique_ptr<CBaseDlgTS> dialog;
};

// Either resize bit, 0x10 or 0x20, is enough to replace the described size with 150 by 20. Without
// them the described size holds, and negative values are raised to 0, so -1 by -5 makes an empty
// window.
TEST_F(ip_fixture, is_created_in_its_described_size_or_a_fixed_one_when_it_stretches) {
  struct row {
    uint32_t align;
    int width, height;
    int want_width, want_height;
  } rows[] = {
      {0x1 | 0x2, 120, 22, 120, 22}, {0x1 | 0x2 | 0x10, 120, 22, 150, 20}, {0x20, 120, 22, 150, 20},
      {0x30, 10, 10, 150, 20},       {0x4 | 0x8, 90, 18, 90, 18},          {0x3, -1, -5, 0, 0},
  };
  for (const row& r : rows) {
    auto ip = make(desc(element_ip_address, L"ip").align(r.align).offsets(7, 9, r.width, r.height).id(55));
    ASSERT_TRUE(ip->m_hWnd) << r.align;
    RECT w{};
    ::GetWindowRect(ip->m_hWnd, &w);
    EXPECT_EQ(w.right - w.left, r.want_width) << std::hex << r.align;
    EXPECT_EQ(w.bottom - w.top, r.want_height) << std::hex << r.align;
    EXPECT_EQ(::GetDlgCtrlID(ip->m_hWnd), 55);
  }
}

TEST_F(ip_fixture, owns_a_copy_of_the_default_skin_font_until_its_window_is_gone) {
  auto ip = make(desc(element_ip_address, L"ip").align(0x3).offsets(0, 0, 120, 22));
  HFONT font = reinterpret_cast<HFONT>(::SendMessageW(ip->m_hWnd, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font, ip->own_font());
  // The handles must differ while height, weight and face agree: the control creates its own font
  // from the shared one's LOGFONT.
  HFONT shared = GetSkinFont(L"Tahoma", 0, 0);
  EXPECT_NE(font, shared);
  LOGFONTW mine{}, cached{};
  ASSERT_TRUE(::GetObjectW(font, sizeof mine, &mine));
  ASSERT_TRUE(::GetObjectW(shared, sizeof cached, &cached));
  EXPECT_EQ(mine.lfHeight, cached.lfHeight);
  EXPECT_EQ(mine.lfWeight, cached.lfWeight);
  EXPECT_EQ(std::wstring(mine.lfFaceName), std::wstring(cached.lfFaceName));
  // Destroying the element destroys its window first and the font after it. GetObject then returns
  // 0 for the freed handle, while the shared skin font still answers.
  ip.reset();
  LOGFONTW after{};
  EXPECT_EQ(::GetObjectW(font, sizeof after, &after), 0);  // freed with the element
  EXPECT_NE(::GetObjectW(shared, sizeof after, &after), 0);
}

TEST_F(ip_fixture, key_16_is_its_tooltip_and_its_value_is_the_access_mask_only) {
  desc tip(element_tooltip, L"tip");
  tip.set(toolkit_keys::tooltip_text, std::wstring(L"Allowed address"));
  auto ip =
      make(desc(element_ip_address, L"ip").align(0x3).offsets(0, 0, 120, 22).set(toolkit_keys::control_tooltip, tip));
  ASSERT_NE(ip->GetControlTooltip(), nullptr);
  EXPECT_TRUE(::IsWindow(ip->GetControlTooltip()->m_hWnd));
  // A second wrapper over the same window handle; it does not own the window.
  CIPAddressCtrl control(ip->m_hWnd);
  control.SetAddress(static_cast<DWORD>(MAKEIPADDRESS(10, 0, 0, 7)));
  IParamTS* value = ip.get();
  value->SetValue(L"1.2.3.4", 2);
  EXPECT_FALSE(::IsWindowEnabled(ip->m_hWnd));
  EXPECT_EQ(value->GetValue(), L"");
  DWORD address = 0;
  // The control returns the number of fields that are filled in, here all four.
  EXPECT_EQ(control.GetAddress(&address), 4);
  EXPECT_EQ(address, static_cast<DWORD>(MAKEIPADDRESS(10, 0, 0, 7)));
}

TEST_F(ip_fixture, the_factory_makes_it_and_destroying_the_dialog_first_is_safe) {
  IObjectTS* made = testing::test_factory(
      dialog.get(), desc(element_ip_address, L"ip").align(0x3).offsets(0, 0, 120, 22).state(0x1).id(56));
  auto* ip = dynamic_cast<CIPAddressTS*>(made);
  ASSERT_NE(ip, nullptr);
  HWND h = ip->m_hWnd;
  ASSERT_TRUE(::IsWindow(h));
  EXPECT_FALSE(::IsWindowEnabled(h));
  EXPECT_EQ(::GetDlgCtrlID(h), 56);
  ::DestroyWindow(dialog->m_hWnd);
  // Destroying the dialog's window takes its child windows along. The element object outlives its
  // window, and its destructor then finds no window to destroy and just frees the font.
  EXPECT_FALSE(::IsWindow(h));
  delete made;
  dialog.reset();
}

}  // namespace
}  // namespace pls
