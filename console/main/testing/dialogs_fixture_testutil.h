#pragma once
// The fixture of the simple dialogs' tests: the module on the dialogs shell's bus behind a recording module
// (as the main module stands before it), a fixed-width measurer, an owner window, and helpers that build
// requests and answer boxes. Test thread only.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/gui/base/handle_ids.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/main/dialogs/dialogs_shell_testutil.h"
#include "console/main/dialogs/fixed_measurer_testutil.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls::testing {

// Hears every answer before the simple dialogs module does and notes what it saw then.
class answer_recorder : public IGUIModule {
 public:
  struct heard {
    CParamBag answer;
    bool owner_enabled;
    bool box_window_alive;
    bool box_visible;
  };
  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message == bus_module_message && code == MM_SIMPLE_DIALOG_CLOSED && bag) {
      HWND owner = gui::handle_from_id<HWND>(bag->Get(3).GetUInt());
      HWND box = module ? module->FindDialogWindow(bag->Get(2).GetInt()) : nullptr;
      answers.push_back(heard{*bag, owner ? ::IsWindowEnabled(owner) != FALSE : true, ::IsWindow(box) != FALSE,
                              ::IsWindowVisible(box) != FALSE});
    }
    return 0;
  }
  CSimpleDialogsModuleBase* module = nullptr;
  std::vector<heard> answers;
};

struct dialogs_fixture : ::testing::Test {
  dialogs_fixture() {
    use_test_factory();
    module = std::make_unique<CSimpleDialogsModule>(&shell);
    module->SetTextMeasurer(&measurer);
    recorder.module = module.get();
    shell.modules = {&recorder, module.get()};
    owner = gui::testing::create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 100, 600, 400);
  }
  ~dialogs_fixture() override {
    shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
    gui.pump();
    shell.modules.clear();
    module.reset();
    if (::IsWindow(owner)) ::DestroyWindow(owner);
    gui.pump();
    shell.delete_closed();
  }

  static CParamBag request(int type, int id, HWND owner_window) {
    CParamBag bag(MM_SHOW_SIMPLE_DIALOG);
    bag.Set(CParamValue(1, static_cast<int32_t>(type)));
    bag.Set(CParamValue(2, static_cast<int32_t>(id)));
    bag.Set(CParamValue(3, gui::id_from_handle(owner_window)));
    return bag;
  }
  // Shows the box; its window, or null.
  HWND show(CParamBag bag) {
    shell.SendMessage(bus_module_message, MM_SHOW_SIMPLE_DIALOG, &bag);
    gui.pump();
    return module->FindDialogWindow(bag.Get(2).GetInt());
  }
  HWND show(int type, int id, const std::wstring& text = L"Remove the room?") {
    CParamBag bag = request(type, id, owner);
    bag.Set(CParamValue(5, text));
    return show(bag);
  }
  void command(HWND box, int id) {
    ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    gui.pump();
  }
  const CParamBag& last_answer() const { return recorder.answers.back().answer; }
  IObjectTS* child(int id, const wchar_t* name) {
    CSimpleDlgBase* box = module->FindDialog(id);
    return box ? box->FindChild(name) : nullptr;
  }

  gui::testing::gui_driver gui;
  dialogs_shell shell;
  fixed_measurer measurer;
  answer_recorder recorder;
  std::unique_ptr<CSimpleDialogsModule> module;
  HWND owner = nullptr;
};

}  // namespace pls::testing
