#include "console/main/window/main_module.h"

#include "console/gui/window/win_window.h"
#include "console/main/dialogs/deferred_release.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/skin_engine.h"

namespace pls {

namespace codes = main_codes;

// A window still open when the shell deletes its modules (no quit came) goes without a word on the bus,
// whose other modules may be gone already; with the loop over, what it held is released at once.
// A window that went on quit may still wait for a turn of the loop that will not come: it goes too.
CMainModule::~CMainModule() {
  CMainDlg* window = window_;
  window_ = nullptr;
  if (window) {
    HWND handle = window->GetHwnd();
    if (handle && ::IsWindow(handle)) ::DestroyWindow(handle);
  }
  ReleaseWaitingNow();
}

int CMainModule::HandleMessage(int message, int code, CParamBag* bag) {
  switch (message) {
    case bus_init: CreateWindow(); break;
    case bus_quit: DestroyWindow(); break;
    case bus_query:
      if (window_) window_->OnEngineMessage(code, bag);
      break;
    case bus_module_message:
      if (window_) window_->OnModuleMessage(code, bag);
      break;
    case bus_notification:
      if (window_) window_->OnServerNotification(code, bag);
      break;
    default: break;
  }
  return 0;
}

void CMainModule::CreateWindow() {
  if (window_ || !engine_) return;
  ISkinEngine* skin = engine_->GetSkinEngine();
  if (!skin) return;
  const CParamBag description = skin->GetWindowDescription(codes::main_window_description);
  if (description.GetCount() == 0) return;
  auto* window = new CMainDlg(description, engine_);
  window_ = window;
  HWND handle = window->CreateDialogWindow(nullptr, 0);
  if (!handle || !::IsWindow(handle)) {
    // A window that died while it was made has had its final message and frees itself; without one
    // the object goes here.
    window_ = nullptr;
    if (!window->window_gone()) delete window;
    return;
  }
  ::ShowWindow(handle, SW_SHOWNORMAL);
}

void CMainModule::DestroyWindow() {
  CMainDlg* window = window_;
  if (!window) return;
  HWND handle = window->GetHwnd();
  if (handle && ::IsWindow(handle)) {
    CParamBag state(QUERY_SET_WINDOW_GEOMETRY);
    window->SaveWindowState(state);
    engine_->SendMessage(bus_query, QUERY_SET_WINDOW_GEOMETRY, &state);
    ::DestroyWindow(handle);
  }
  window_ = nullptr;
}

std::unique_ptr<IGUIModule> CreateMainModule(IPLSEngine* engine) { return std::make_unique<CMainModule>(engine); }

}  // namespace pls
