// The built-in skin's windows drawn through the real toolkit and the console's element creators, compared
// byte for byte with golden PNGs: the about dialog and a popup with its caption and text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "console/main/builtin_skin_shell_testutil.h"
#include "console/main/dialogs/deferred_release.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/popup_module.h"
#include "console/platform/draw/window_dc.h"
#include "console/platform/window/gui_driver_testutil.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/factories/control_factories.h"
#include "console/skin/image_engine.h"
#include "console/toolkit/core/base_dialog.h"

namespace pls {
namespace {

// Binary mode keeps PNG bytes unchanged; a file that can't be opened gives an empty string, so a
// missing golden fails the comparison.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A missing shot ends only this helper, so the calling test still runs its closing steps.
// PLS_SOURCE_DIR must be set, as the golden's path is built from it.
void expect_golden(const std::optional<std::string>& shot, const std::string& name) {
  ASSERT_TRUE(shot.has_value());
  const std::string golden = std::string(std::getenv("PLS_SOURCE_DIR")) + "/console/skin/factories/testdata/" + name;
  // Any value of PLS_UPDATE_GOLDEN, even 0, rewrites the file. The temporary stream closes at the
  // end of this statement, so the read below sees the complete new file.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << *shot;
  // Comparing inside EXPECT_TRUE keeps the raw PNG bytes out of the failure message.
  EXPECT_TRUE(*shot == read_bytes(golden))
      << "the picture differs from " << golden << " (PLS_UPDATE_GOLDEN=1 rewrites it)";
}

using skin_shell = testing::builtin_skin_shell;

// The destructor body runs while gui and shell are still alive, which the queued objects' release
// relies on.
struct skin_windows : ::testing::Test {
  skin_windows() { UseSkinControls(); }
  ~skin_windows() override {
    // Closed boxes and popups wait for the loop's next turn, then for the shell's action queue.
    ReleaseWaitingNow();
    for (ISelfDestroyerGUIEngine* closed : shell.actions()) closed->DestroySelf();
    shell.actions().clear();
    SetDefaultChildCreator(nullptr);
  }

  // RDW_UPDATENOW paints the window and its children before the call returns; the pump then
  // handles what that left queued.
  void redraw(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    gui.pump();
  }
  // The caller owns the dialog. If creation fails, m_hWnd stays null and the object is still
  // returned, so tests check the handle before drawing.
  std::unique_ptr<CBaseDlgTS> dialog_of(int number, ChildCreator creator) {
    auto dialog =
        std::make_unique<CBaseDlgTS>(nullptr, &shell, shell.GetSkinEngine()->GetWindowDescription(number), creator);
    dialog->CreateDialogWindow(nullptr, 0);
    if (dialog->m_hWnd) ::ShowWindow(dialog->m_hWnd, SW_SHOW);
    gui.pump();
    return dialog;
  }

  // Declared before the shell so that it is destroyed after it.
  gui::testing::gui_driver gui;
  skin_shell shell;
};

TEST_F(skin_windows, the_about_dialog) {
  auto dialog = dialog_of(224, nullptr);
  ASSERT_TRUE(dialog->m_hWnd);
  redraw(dialog->m_hWnd);
  expect_golden(gui::png_of_window(dialog->m_hWnd), "about_dialog.png");
}

// The number under key 2 is the one FindPopup takes later, here 4; keys 4 and 5 carry the caption
// and the text.
TEST_F(skin_windows, a_popup_with_its_caption_and_text) {
  CPopupDialogsModule module(&shell);
  shell.module = &module;
  CParamBag bag;
  bag.Set(CParamValue(1, static_cast<int32_t>(1)));
  bag.Set(CParamValue(2, static_cast<int32_t>(4)));
  bag.Set(CParamValue(3, static_cast<int32_t>(3)));
  bag.Set(CParamValue(4, L"Room online"));
  bag.Set(CParamValue(5, L"The room \"Lobby\" is online again."));
  EXPECT_EQ(shell.SendMessage(1029, 1135, &bag), 0);
  gui.pump();
  CPopupDlgBase* popup = module.FindPopup(4);
  ASSERT_TRUE(popup && popup->m_hWnd);
  redraw(popup->m_hWnd);
  expect_golden(gui::png_of_window(popup->m_hWnd), "popup_kind_1.png");
  // This is sent and pumped while the module is still attached. The shell keeps a plain pointer to
  // a local, so it is cleared before the module goes out of scope.
  shell.SendMessage(1029, 1225, nullptr);
  gui.pump();
  shell.module = nullptr;
}

// Key 2 gives the box its number, 1003, by which FindDialogWindow finds it; key 18 holds the check
// box's text.
TEST_F(skin_windows, a_question_with_cancel_its_icon_and_a_check_box) {
  CSimpleDialogsModule module(&shell);
  shell.module = &module;
  CParamBag bag(1125);
  bag.Set(CParamValue(1, static_cast<int32_t>(4)));
  bag.Set(CParamValue(2, static_cast<int32_t>(1003)));
  bag.Set(CParamValue(3, static_cast<int32_t>(0)));
  bag.Set(CParamValue(5, L"The settings of the room \"Lobby\" were changed. Save them before you leave the page?"));
  bag.Set(CParamValue(17, static_cast<int32_t>(1)));
  bag.Set(CParamValue(18, L"Do not ask again"));
  bag.Set(CParamValue(19, static_cast<int32_t>(1)));
  EXPECT_EQ(shell.SendMessage(1029, 1125, &bag), 0);
  gui.pump();
  HWND box = module.FindDialogWindow(1003);
  ASSERT_TRUE(box && ::IsWindowVisible(box));
  redraw(box);
  expect_golden(gui::png_of_window(box), "question_with_check_box.png");
  shell.SendMessage(1029, 1225, nullptr);
  gui.pump();
  shell.module = nullptr;
  // Boxes waiting for release go here, while the local module still exists; the fixture's
  // destructor would run only after the module is gone.
  ReleaseWaitingNow();
}

// The line break inside key 5 makes the two lines of text. The message's result isn't checked
// here; finding popup 6 with a window is the proof that it was shown.
TEST_F(skin_windows, a_popup_with_a_caption_and_two_lines) {
  CPopupDialogsModule module(&shell);
  shell.module = &module;
  CParamBag bag;
  bag.Set(CParamValue(1, static_cast<int32_t>(1)));
  bag.Set(CParamValue(2, static_cast<int32_t>(6)));
  bag.Set(CParamValue(3, static_cast<int32_t>(3)));
  bag.Set(CParamValue(4, L"Server connected"));
  bag.Set(CParamValue(5, L"Local server\nsix rooms online"));
  shell.SendMessage(1029, 1135, &bag);
  gui.pump();
  CPopupDlgBase* popup = module.FindPopup(6);
  ASSERT_TRUE(popup && popup->m_hWnd);
  redraw(popup->m_hWnd);
  expect_golden(gui::png_of_window(popup->m_hWnd), "popup_two_lines.png");
  shell.SendMessage(1029, 1225, nullptr);
  gui.pump();
  shell.module = nullptr;
}

}  // namespace
}  // namespace pls
