// Placeholders for the server options pages, which the navigation and the notifications already call.
// Each body is the least that keeps the window consistent until the real one replaces it.
#include "console/main/window/main_dlg.h"

namespace pls {

namespace {
void EnableNamed(CMainDlg& dlg, const wchar_t* name, bool enable) {
  if (IObjectTS* control = dlg.FindChild(name)) control->Enable(enable ? TRUE : FALSE);
}
}  // namespace

// Reload the page's values; a freshly shown page has nothing to apply.
void CMainDlg::LoadServerOptions(int) { EnableServerOptionsButtons(0); }

// Apply and cancel together; disabled, the page counts as unchanged.
void CMainDlg::EnableServerOptionsButtons(int enable) {
  EnableNamed(*this, L"server_options_apply_button", enable != 0);
  EnableNamed(*this, L"server_options_cancel_button", enable != 0);
}

void CMainDlg::OnServerConfigCommitted(CParamBag*) {}
void CMainDlg::OnServerConfigRejected(CParamBag*) {}
void CMainDlg::TrackServerOptionsCommand(WORD, WORD, HWND) {}

}  // namespace pls
