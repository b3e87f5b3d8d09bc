// Work of the window's later pages that the frame and the navigation already call. Each body is the least
// that keeps the window consistent until its page replaces it.
#include "console/main/window/main_dlg.h"

namespace pls {

// Server options pages: reload the page's values; a freshly shown page has nothing to apply.
void CMainDlg::LoadServerOptions(int) { EnableServerOptionsButtons(0); }

// Add-room page: enable its add button from its fields.
void CMainDlg::UpdateAddRoomButton() {}

// Add-remote-room page: enable its add button from its fields.
void CMainDlg::UpdateAddRemoteRoomButton() {}

// Server information page: ask the core module for the server's state.
void CMainDlg::RequestServerState() {}

// Room panel: show a room page; for now only the page is recorded.
void CMainDlg::ShowRoomPage(int page, int) { SetCurrentPage(page); }

namespace {
void EnableNamed(CMainDlg& dlg, const wchar_t* name, bool enable) {
  if (IObjectTS* control = dlg.FindChild(name)) control->Enable(enable ? TRUE : FALSE);
}
}  // namespace

// Server options pages: apply and cancel together; disabled, the page counts as unchanged.
void CMainDlg::EnableServerOptionsButtons(int enable) {
  EnableNamed(*this, L"server_options_apply_button", enable != 0);
  EnableNamed(*this, L"server_options_cancel_button", enable != 0);
}

// Room settings pages: apply and cancel together; disabled, the page counts as unchanged.
void CMainDlg::SetSettingsModified(bool modified) {
  EnableNamed(*this, L"settings_apply_button", modified);
  EnableNamed(*this, L"settings_cancel_button", modified);
}

// Room settings pages: the change tracker run before every command.
void CMainDlg::OnCommandPreview(WORD, WORD, HWND) {}

// Room panel: the room tree's selection changed.
LRESULT CMainDlg::OnRoomSelectionChanged(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// Core notifications.
void CMainDlg::OnServerNotification(int, CParamBag*) {}

// Module messages: for now only the answers of the apply question (a link counts as closing the box).
void CMainDlg::OnModuleMessage(int code, CParamBag* bag) {
  if (!bag || (code != main_codes::module_simple_dialog_closed && code != main_codes::module_simple_dialog_link))
    return;
  const int dialog = bag->Get(main_codes::key_dialog_id).GetInt();
  if (dialog != main_codes::sd_apply_server_options && dialog != main_codes::sd_apply_settings) return;
  const int answer = code == main_codes::module_simple_dialog_link ? main_codes::answer_cancel
                                                                   : bag->Get(main_codes::key_answer).GetInt();
  OnApplyQuestionAnswer(dialog, answer);
}

}  // namespace pls
