// A drop-down list opened by a real click on its arrow (xdotool on a private Xvfb) takes the keys typed on
// the X keyboard, also right after a page's Apply: the focused button disables itself, which leaves no
// window with the keyboard, and the click on the arrow must give it to the combo.
#include <gtest/gtest.h>

#include <string>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/controls/win_controls.h"
#include "console/gui/x11/x11_presenter.h"
#include "console/gui/x11/x11_testutil.h"

using namespace pls::gui;
using namespace pls::gui::testing;

namespace {

bool list_on_display(const xvfb& server, HWND list) {
  const unsigned long xid = x11::window_of(list);
  if (!xid) return false;
  for (const top_window& w : server.viewable_windows())
    if (w.id == xid) return true;
  return false;
}

TEST(x11_combo_keys, a_list_opened_by_its_arrow_after_the_focused_button_disabled_itself_takes_down_and_esc) {
  xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  ASSERT_TRUE(x11::start(server.display()));
  register_common_controls();
  HWND top = create_test_window(WS_POPUP | WS_VISIBLE, 100, 100, 420, 160);
  HWND edit = CreateWindowExW(0, L"EDIT", L"900", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 150, 22, top, nullptr,
                              nullptr, nullptr);
  HWND combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, 10, 50, 200,
                               200, top, nullptr, nullptr, nullptr);
  HWND apply = CreateWindowExW(0, L"BUTTON", L"Apply", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 300, 120, 100, 26, top,
                               nullptr, nullptr, nullptr);
  for (int seconds = 30; seconds < 40; ++seconds)
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>((std::to_wstring(seconds) + L" seconds").c_str()));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  // As a page's Apply: the button that was clicked turns grey.
  set_behaviour(top, [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_COMMAND && HIWORD(w) == BN_CLICKED && reinterpret_cast<HWND>(l) == apply) {
      EnableWindow(apply, FALSE);
      return 0;
    }
    return std::nullopt;
  });
  COMBOBOXINFO info{sizeof info, {}, {}, 0, nullptr, nullptr, nullptr};
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  run_display_for(300);

  ASSERT_TRUE(server.xdotool({"mousemove", "150", "121", "click", "1", "type", "1"}));
  run_display_for(100);
  ASSERT_EQ(GetFocus(), edit);
  ASSERT_TRUE(server.xdotool({"mousemove", "450", "233", "click", "1"}));
  run_display_for(100);
  ASSERT_FALSE(IsWindowEnabled(apply));

  RECT field;
  GetWindowRect(combo, &field);
  ASSERT_TRUE(server.xdotool(
      {"mousemove", std::to_string(field.right - 6), std::to_string((field.top + field.bottom) / 2), "click", "1"}));
  run_display_for(200);
  ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_TRUE(list_on_display(server, info.hwndList));
  EXPECT_EQ(GetFocus(), combo);

  ASSERT_TRUE(server.xdotool({"key", "Down"}));
  run_display_for(100);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));

  ASSERT_TRUE(server.xdotool({"key", "Escape"}));
  run_display_for(200);
  EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_FALSE(list_on_display(server, info.hwndList));
  DestroyWindow(top);
  x11::stop();
}

}  // namespace
