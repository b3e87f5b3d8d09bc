// The core module's stand-in: on the bus, silent.
#include "console/shell/standins/standin_modules.h"

namespace pls {

namespace {

class core_module_standin : public IGUIModule {
 public:
  int HandleMessage(int, int, CParamBag*) override { return 0; }
};

}  // namespace

std::unique_ptr<IGUIModule> CreateCoreModuleStandin(IPLSEngine*) { return std::make_unique<core_module_standin>(); }

}  // namespace pls
