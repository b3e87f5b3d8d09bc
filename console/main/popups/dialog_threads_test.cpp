// Boxes and popups are deleted on the shell's action thread while the GUI thread goes on opening,
// answering and repainting others: what they held in the GUI layer must already be released on the GUI
// thread by then (run under ThreadSanitizer and LeakSanitizer for the full check).
#include <gtest/gtest.h>

#include "console/engine/action_queue.h"
#include "console/main/popups/routed_popups_testutil.h"
#include "console/main/testing/dialogs_fixture_testutil.h"
#include "console/shell/bus_codes.h"

namespace pls {
namespace {

// The shell's own action queue behind PostAction.
class queued_shell : public testing::dialogs_shell {
 public:
  queued_shell() { queue.Start(); }
  void PostAction(ISelfDestroyerGUIEngine* action) override {
    ++posted;
    queue.Post(action);
  }
  action_queue queue;
  int posted = 0;
};

using testing::routed_popups;

TEST(dialog_threads, two_hundred_boxes_and_popups_go_while_the_gui_thread_repaints) {
  gui::testing::gui_driver gui;
  testing::use_test_factory();
  testing::fixed_measurer measurer;
  queued_shell shell;
  auto boxes = std::make_unique<CSimpleDialogsModule>(&shell);
  auto popups = std::make_unique<routed_popups>(&shell);
  boxes->SetTextMeasurer(&measurer);
  shell.modules = {boxes.get(), popups.get()};
  HWND owner = gui::testing::create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 400);

  int answered = 0;
  for (int i = 0; i < 200; ++i) {
    CParamBag box = testing::dialogs_fixture::request(1 + i % 6, -1, owner);
    box.Set(CParamValue(5, L"Question number " + std::to_wstring(i)));
    box.Set(CParamValue(17, static_cast<int32_t>(i % 2)));
    shell.SendMessage(bus_module_message, MM_SHOW_SIMPLE_DIALOG, &box);
    CParamBag popup(MM_SHOW_POPUP);
    popup.Set(CParamValue(1, static_cast<int32_t>(1)));
    popup.Set(CParamValue(2, static_cast<int32_t>(-1)));
    popup.Set(CParamValue(3, static_cast<int32_t>(1 + i % 3)));
    popup.Set(CParamValue(5, L"Popup " + std::to_wstring(i)));
    shell.SendMessage(bus_module_message, MM_SHOW_POPUP, &popup);
    gui.pump();
    for (int id = 0; id < 1000; ++id)
      if (HWND window = boxes->FindDialogWindow(id); window && ::IsWindow(window)) {
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ::SendMessageW(window, WM_COMMAND, IDOK, 0);
        ++answered;
      }
    ::RedrawWindow(owner, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    gui.advance(1000);  // popups expire; closed windows release on the next turn
  }
  gui.advance(4000);
  shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
  gui.advance(10);
  EXPECT_EQ(answered, 200);
  EXPECT_EQ(popups->popup_count(), 0u);
  EXPECT_EQ(shell.posted, 400);
  shell.queue.Stop();
  shell.modules.clear();
  popups.reset();
  boxes.reset();
  ::DestroyWindow(owner);
}

}  // namespace
}  // namespace pls
