#pragma once
// A shell for tests with the program's own built-in skin and pictures that delivers bus messages to one
// module, as the GUI engine's broadcast does. The test program must link the built-in skin's resources.
// Test thread only.
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/gui_module.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"

namespace pls::testing {

class builtin_skin_shell : public fake_engine {
 public:
  builtin_skin_shell() : fake_engine(&images_), skin_(GetModuleHandleW(nullptr), this) {
    skin_.Init(L"/nonexistent/Skin", L"/nonexistent/DataLanguagePack");
  }
  ISkinEngine* GetSkinEngine() override { return &skin_; }
  int SendMessage(int message, int code, CParamBag* bag) override {
    fake_engine::SendMessage(message, code, bag);
    return module ? module->HandleMessage(message, code, bag) : 0;
  }
  IGUIModule* module = nullptr;

 private:
  CImageEngine images_{nullptr};
  CSkinEngine skin_;
};

}  // namespace pls::testing
