#pragma once
// The popup module base with the bus routing the popup dialogs module gives it (show, the three closes
// alike, close all), for tests and fuzz targets that drive popups without the module's popup classes.
// GUI thread only, as the base.
#include "console/main/popups/popup_module_base.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"

namespace pls::testing {

class routed_popups : public CPopupDialogsModuleBase {
 public:
  using CPopupDialogsModuleBase::CPopupDialogsModuleBase;
  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message != bus_module_message) return 0;
    if (code == MM_SHOW_POPUP) ShowPopup(bag);
    if (code >= MM_POPUP_EXPIRED && code <= MM_POPUP_RCLICK) ClosePopup(bag);
    if (code == MM_DESTROY_DIALOGS) CloseAll();
    return 0;
  }
};

}  // namespace pls::testing
