#include "console/main/popups/popup_module.h"

#include "console/shell/param_bag.h"

namespace pls {

namespace {
constexpr int bus_module_message = 1029;
constexpr int code_show_popup = 1135, code_popup_expired = 1136, code_close_popup = 1137, code_close_popup_again = 1138,
              code_destroy_dialogs = 1225, code_hide_dialogs = 1226;
constexpr int first_own_kind = 100;
// No skin has a description for kind 101 of its own; it takes the popup description as the others do.
constexpr int popup_description = 2;
}  // namespace

int CPopupDialogsModule::HandleMessage(int message, int code, CParamBag* bag) {
  if (message == bus_module_message) OnModuleMessage(code, bag);
  return 0;
}

void CPopupDialogsModule::OnModuleMessage(int code, CParamBag* bag) {
  switch (code) {
    case code_show_popup: ShowPopup(bag); break;
    case code_popup_expired: ClosePopup(bag); break;
    case code_close_popup: ForwardClosePopup(bag); break;
    case code_close_popup_again: ClosePopupAgain(bag); break;
    case code_destroy_dialogs: CloseAll(); break;
    case code_hide_dialogs: HideAll(); break;
    default: break;
  }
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
