#include "console/main/popups/popup_module.h"

#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"

namespace pls {

namespace {
constexpr int first_own_kind = 100;
// No skin has a description for kind 101 of its own; it takes the popup description as the others do.
constexpr int popup_description = 2;
}  // namespace

int CPopupDialogsModule::HandleMessage(int message, int code, CParamBag* bag) {
  if (message == bus_module_message) OnModuleMessage(code, bag);
  return 0;
}

CPopupDlgBase* CPopupDialogsModule::CreatePopupWindow(int kind, int id, HWND parent) {
  if (kind < first_own_kind) return CPopupDialogsModuleBase::CreatePopupWindow(kind, id, parent);
  return MakeWindow(std::make_unique<CPopupDlg>(kind, id, parent, PopupDescription(popup_description), engine()),
                    parent);
}

std::unique_ptr<IGUIModule> CreatePopupDialogsModule(IPLSEngine* engine) {
  return std::make_unique<CPopupDialogsModule>(engine);
}

}  // namespace pls
