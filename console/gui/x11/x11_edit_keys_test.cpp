// The edit keys with Ctrl, typed on the X keyboard (xdotool on a private Xvfb), reach the layer's edits.
#include <gtest/gtest.h>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/gui/x11/x11_testutil.h"

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

TEST(x11_edit_keys, ctrl_a_typed_on_the_display_selects_all_and_the_next_letter_replaces_it) {
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(x11::start(server.display()));
  register_common_controls();
  HWND top =
      CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 120, nullptr, nullptr, nullptr, nullptr);
  HWND edit = CreateWindowExW(0, L"EDIT", L"2000", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 250, 22, top, nullptr,
                              nullptr, nullptr);
  run_display_for(300);
  // The popup's corner is at 100,100 and the edit's at 10,10 inside it, so the edit spans x 110 to
  // 360 and y 110 to 132 on the screen; 200,121 falls on its middle row, and the click gives it
  // the focus the keys need.
  ASSERT_TRUE(server.xdotool({"mousemove", "200", "121", "click", "1"}));
  run_display_for(100);
  EXPECT_EQ(GetFocus(), edit);
  ASSERT_TRUE(server.xdotool({"key", "ctrl+a"}));
  run_display_for(100);
  DWORD from = 0, to = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  // The selection runs from the first character to past the last: 0 to 4 for the four characters
  // of "2000".
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 4u);
  ASSERT_TRUE(server.xdotool({"type", "7"}));
  run_display_for(100);
  wchar_t text[16]{};
  GetWindowTextW(edit, text, 16);
  // A letter typed without the selection would have joined the old digits, leaving five characters
  // instead of one.
  EXPECT_STREQ(text, L"7");
  DestroyWindow(top);
  x11::stop();
}

}  // namespace
