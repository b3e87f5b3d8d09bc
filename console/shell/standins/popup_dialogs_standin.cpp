// The popup dialogs module's stand-in: on the bus, silent.
#include "console/shell/standins/standin_modules.h"

namespace pls {

namespace {

class popup_dialogs_standin : public IGUIModule {
 public:
  int HandleMessage(int, int, CParamBag*) override { return 0; }
};

}  // namespace

std::unique_ptr<IGUIModule> CreatePopupDialogsModuleStandin(IPLSEngine*) {
  return std::make_unique<popup_dialogs_standin>();
}

}  // namespace pls
