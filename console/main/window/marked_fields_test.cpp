#include <gtest/gtest.h>

#include "console/gui/draw/win_draw.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"

namespace pls {
namespace {

struct marked_fields : testing::main_window_fixture {
  marked_fields() {
    EXPECT_TRUE(start());
    dc = ::CreateCompatibleDC(nullptr);
  }
  ~marked_fields() override { ::DeleteDC(dc); }
  // The window's answer to a control's colour message, with the DC's colours reset first.
  LRESULT colour(HWND control, UINT message = WM_CTLCOLOREDIT) {
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, OPAQUE);
    return ::SendMessageW(window(), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  }
  bool red() { return ::GetTextColor(dc) == RGB(255, 0, 0) && ::GetBkMode(dc) == TRANSPARENT; }

  HDC dc = nullptr;
};

TEST_F(marked_fields, a_marked_control_gets_red_text_on_the_white_brush) {
  HWND edit = child_window(L"server_settings_path_edit");
  HWND other = child_window(L"remote_access_user_name_edit");
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(other, nullptr);
  dlg()->marked_controls().push_back(edit);
  for (UINT message : {WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC}) {
    EXPECT_EQ(colour(edit, message), reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(red());
    colour(other, message);
    EXPECT_FALSE(red());
  }
  // Unmarked, the default colours are back.
  dlg()->marked_controls().clear();
  colour(edit);
  EXPECT_FALSE(red());
}

TEST_F(marked_fields, a_marked_container_colours_its_windowed_children_red) {
  HWND bar = child_window(L"server_settings_bar");
  ASSERT_NE(bar, nullptr);
  dlg()->marked_controls().push_back(bar);
  // Its own edits, those inside a nested range bar, and a check box.
  for (const wchar_t* name :
       {L"server_settings_path_edit", L"server_settings_udp_range_min", L"server_settings_server_listening_chek"}) {
    SCOPED_TRACE(std::string(name, name + wcslen(name)));
    HWND h = child_window(name);
    ASSERT_NE(h, nullptr);
    colour(h);
    EXPECT_TRUE(red());
  }
  // A control of another page keeps its colours.
  colour(child_window(L"remote_access_user_name_edit"));
  EXPECT_FALSE(red());
}

}  // namespace
}  // namespace pls
