#pragma once
// A shell for the dialogs' tests: the program's own built-in skin, language and pictures, a bus that
// delivers every message to the modules a test puts on it in order (after recording it), and records of
// the addresses opened. Closed boxes and popups handed to PostAction are deleted by delete_closed() or at
// the end. The test program must link the built-in skin's resources. Test thread only.
#include <string>
#include <vector>

#include "console/main/dialogs/deferred_release.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/gui_module.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"

namespace pls::testing {

class dialogs_shell : public fake_engine {
 public:
  dialogs_shell() : fake_engine(&images_), skin_(GetModuleHandleW(nullptr), this) {
    skin_.Init(L"/nonexistent/Skin", L"/nonexistent/DataLanguagePack");
  }
  ~dialogs_shell() override { delete_closed(); }

  ISkinEngine* GetSkinEngine() override { return &skin_; }
  int SendMessage(int message, int code, CParamBag* bag) override {
    fake_engine::SendMessage(message, code, bag);
    // A copy: a module's handler may add to the list.
    const std::vector<IGUIModule*> now = modules;
    for (IGUIModule* m : now) m->HandleMessage(message, code, bag);
    return 0;
  }
  bool ShellOpen(const std::wstring& path) override {
    opened.push_back(path);
    return true;
  }
  HWND GetMainDialogWindow() override { return main_dialog; }
  void delete_closed() {
    ReleaseWaitingNow();
    std::vector<ISelfDestroyerGUIEngine*> closed;
    closed.swap(actions());
    for (ISelfDestroyerGUIEngine* a : closed) a->DestroySelf();
  }
  // The messages of one bus code, in order.
  std::vector<sent> of(int code) const {
    std::vector<sent> out;
    for (const sent& s : messages())
      if (s.code == code) out.push_back(s);
    return out;
  }

  std::vector<IGUIModule*> modules;
  std::vector<std::wstring> opened;
  HWND main_dialog = nullptr;

 private:
  CImageEngine images_{nullptr};
  CSkinEngine skin_;
};

}  // namespace pls::testing
