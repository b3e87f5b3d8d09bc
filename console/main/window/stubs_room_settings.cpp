// Placeholders for the room settings panel, which the navigation and the notifications already call. Each
// body is the least that keeps the window consistent until the real one replaces it.
#include "console/main/window/main_dlg.h"

namespace pls {

namespace {
void EnableNamed(CMainDlg& dlg, const wchar_t* name, bool enable) {
  if (IObjectTS* control = dlg.FindChild(name)) control->Enable(enable ? TRUE : FALSE);
}
}  // namespace

// Show a room page; for now only the page is recorded.
void CMainDlg::ShowRoomPage(int page, int) { SetCurrentPage(page); }
void CMainDlg::ReloadPage(int) {}
void CMainDlg::ApplyPage(int) {}

// Apply and cancel together; disabled, the page counts as unchanged.
void CMainDlg::SetSettingsModified(bool modified) {
  EnableNamed(*this, L"settings_apply_button", modified);
  EnableNamed(*this, L"settings_cancel_button", modified);
}

void CMainDlg::OnRoomDataCommitted(CParamBag*) {}
void CMainDlg::OnRoomConfigRejected(CParamBag*) {}
void CMainDlg::OnAccountResult(int, const std::wstring&, int, const std::wstring&) {}

}  // namespace pls
