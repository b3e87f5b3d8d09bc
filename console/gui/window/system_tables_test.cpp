/*
 * Checks the answers the console gets from the system calls when nothing has been configured:
 * metrics, colours, version, library lookups and message boxes. The calls read process-wide state,
 * so the expected values hold only while the defaults are in place. The message box test installs
 * a handler and takes it out again for that reason.
 */
#include <gtest/gtest.h>

#include "console/gui/base/win_gdi.h"
#include "console/gui/window/gui_layer.h"

namespace pls::gui {
namespace {

TEST(system_tables, metrics_colours_and_parameters_are_fixed) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
  EXPECT_EQ(GetSystemMetrics(9999), 0);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
  EXPECT_EQ(GetSysColor(COLOR_MENUBAR), RGB(212, 208, 200));
  RECT work;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.right, 1280);
  NONCLIENTMETRICSW ncm{};
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0));  // size not set
  ncm.cbSize = sizeof ncm;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0));
  EXPECT_EQ(std::wstring(ncm.lfMessageFont.lfFaceName), L"DejaVu Sans");
}

TEST(system_tables, version_reads_as_a_modern_system) {
  OSVERSIONINFOW v{};
  // The zeroed struct carries a size of 0, which is below the required minimum.
  EXPECT_FALSE(GetVersionExW(&v));
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExW(&v));
  EXPECT_TRUE(v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion != 0));
}

TEST(system_tables, run_time_libraries_offer_only_what_we_implement) {
  HMODULE user = LoadLibraryW(L"USER32.DLL");
  ASSERT_NE(user, nullptr);
  using set_layered = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
  // Goes through void* because the lookup table stores its calls that way; the address must come
  // back unchanged.
  auto f = reinterpret_cast<set_layered>(reinterpret_cast<void*>(GetProcAddress(user, "SetLayeredWindowAttributes")));
  EXPECT_EQ(f, &SetLayeredWindowAttributes);
  EXPECT_EQ(GetProcAddress(user, "NoSuchCall"), nullptr);
  EXPECT_NE(LoadLibraryW(L"riched20.dll"), nullptr);
  // The name is a known one, so the null result shows that the module handle is checked too.
  EXPECT_EQ(GetProcAddress(LoadLibraryW(L"riched20.dll"), "SetLayeredWindowAttributes"), nullptr);
  EXPECT_EQ(LoadLibraryW(L"riched32.dll"), nullptr);
  // Must directly follow the failed load, before another call can set the error again.
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(system_tables, message_boxes_answer_through_the_handler_or_the_default_button) {
  // With no handler set and no box window, the default button answers.
  EXPECT_EQ(MessageBoxW(nullptr, L"Save?", L"Console", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, L"Save?", L"Console", MB_YESNO | MB_DEFBUTTON2), IDNO);
  std::wstring seen;
  set_message_box_handler([&](HWND, const std::wstring& text, const std::wstring&, UINT) {
    seen = text;
    return IDCANCEL;
  });
  EXPECT_EQ(MessageBoxW(nullptr, L"Quit?", L"Console", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(seen, L"Quit?");
  // The handler holds a reference to the local string, so it must be gone before the test returns.
  set_message_box_handler(nullptr);
}

}  // namespace
}  // namespace pls::gui
