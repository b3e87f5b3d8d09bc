#pragma once
// CPopupDialogsModule: the console's popup dialogs module on the message bus. Routes the module messages
// (bus_module_message) to the popup operations of its base (its OnModuleMessage) and picks the popup class
// by kind: below 100 the base's popup, from 100 a CPopupDlg on the popup description. GUI thread only.
#include <memory>

#include "console/main/popups/popup_module_base.h"

namespace pls {

class CPopupDialogsModule : public CPopupDialogsModuleBase {
 public:
  using CPopupDialogsModuleBase::CPopupDialogsModuleBase;

  // Every message is answered with 0.
  int HandleMessage(int message, int code, CParamBag* bag) override;
  CPopupDlgBase* CreatePopupWindow(int kind, int id, HWND parent) override;
};

// The module the shell creates fourth; owned by the shell.
std::unique_ptr<IGUIModule> CreatePopupDialogsModule(IPLSEngine* engine);

}  // namespace pls
