/*
 * Checks the colour dialog along both of its routes. The first test runs the real dialog with a
 * hook that fills the fields and posts a closing command, so the modal loop ends without a user.
 * The second installs a script that answers before any dialog is created.
 */
#include <gtest/gtest.h>

#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/gui_driver_testutil.h"

namespace pls::gui::testing {
namespace {

// What the hook does once the dialog is up: the command it posts and the fields it types.
struct hook_script {
  WORD command;
  UINT red, green, blue;
  int init_calls = 0;
};
// Points to the running case's local script, so it must be set before ChooseColorW is called and
// cleared after the loop.
hook_script* current = nullptr;

UINT_PTR CALLBACK scripted_hook(HWND dialog, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_INITDIALOG) return 0;
  ++current->init_calls;
  // Finding 77 here proves that lParam is the caller's own structure.
  EXPECT_EQ(reinterpret_cast<CHOOSECOLORW*>(lParam)->lCustData, 77);
  SetDlgItemInt(dialog, 701, current->red, FALSE);
  SetDlgItemInt(dialog, 702, current->green, FALSE);
  SetDlgItemInt(dialog, 703, current->blue, FALSE);
  // Posted, not sent, so the command is handled after WM_INITDIALOG has finished.
  PostMessageW(dialog, WM_COMMAND, current->command, 0);
  return 0;
}

TEST(colour_dialog, ok_returns_the_fields_colour_and_cancel_or_abort_leave_it) {
  gui_driver gui;
  HWND owner = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
  struct dialog_case {
    WORD command;
    BOOL expected;
    COLORREF result;
  } cases[] = {{IDOK, TRUE, RGB(10, 255, 30)}, {IDCANCEL, FALSE, RGB(1, 2, 3)}, {IDABORT, FALSE, RGB(1, 2, 3)}};
  for (const auto& c : cases) {
    hook_script s{c.command, 10, 300, 30};  // 300 is more than a channel holds
    current = &s;
    COLORREF custom[16] = {};
    CHOOSECOLORW cc{sizeof cc,    owner,         nullptr,
                    RGB(1, 2, 3), custom,        CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK | CC_ANYCOLOR,
                    77,           scripted_hook, nullptr};
    EXPECT_EQ(ChooseColorW(&cc), c.expected) << "command " << c.command;
    EXPECT_EQ(cc.rgbResult, c.result);
    EXPECT_EQ(s.init_calls, 1);
  }
  current = nullptr;
  DestroyWindow(owner);
}

TEST(colour_dialog, a_script_answers_in_place_of_the_dialog) {
  gui_driver gui;
  COLORREF seen = 0;
  set_colour_dialog_script([&](const CHOOSECOLORW& cc) -> std::optional<COLORREF> {
    seen = cc.rgbResult;
    return RGB(9, 8, 7);
  });
  CHOOSECOLORW cc{sizeof cc, nullptr, nullptr, RGB(1, 1, 1), nullptr, CC_RGBINIT, 0, nullptr, nullptr};
  EXPECT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(seen, RGB(1, 1, 1));
  EXPECT_EQ(cc.rgbResult, RGB(9, 8, 7));
  // Replacing the first script also drops its reference to the local variable seen.
  set_colour_dialog_script([](const CHOOSECOLORW&) { return std::optional<COLORREF>{}; });
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(9, 8, 7));
  // The script is shared by the whole process; left in place, it would answer for later tests.
  set_colour_dialog_script({});
}

}  // namespace
}  // namespace pls::gui::testing
