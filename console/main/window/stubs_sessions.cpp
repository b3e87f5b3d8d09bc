// Placeholders for the session handling and the manage-remote-server page, which other pages already call.
// Each body is the least that keeps the window consistent until the real one replaces it.
#include "console/main/window/main_dlg.h"

namespace pls {

void CMainDlg::GetOpResultTextId(int, std::wstring&) {}
void CMainDlg::GetSdkResultTextId(int, std::wstring&) {}
void CMainDlg::GetFinishReasonTextId(const std::string&, std::wstring&) {}
void CMainDlg::GetStopReasonTextId(int, std::wstring&) {}
void CMainDlg::OnOperationResult(CParamBag*) {}
void CMainDlg::OnSessionFinished(CParamBag*) {}
void CMainDlg::ShowSdkError(int, CParamBag*) {}
void CMainDlg::ShowStopReason(CParamBag*) {}
void CMainDlg::RemoveRoom(CParamBag*) {}
void CMainDlg::SignOffRoom(CParamBag*) {}
void CMainDlg::ResetStatistics() {}
void CMainDlg::DisconnectServer() {}
void CMainDlg::UpdateRoom(CParamBag*) {}
void CMainDlg::SetRemoteRoomOffline(int, const std::wstring&, const std::wstring&, int, const std::wstring&) {}
void CMainDlg::SetRemoteRoomConnecting(int, const std::wstring&, const std::wstring&, int, const std::wstring&) {}
void CMainDlg::OpenServerSession() {}
std::wstring CMainDlg::GetSavedServerName(const std::wstring&) { return {}; }
std::wstring CMainDlg::GetSessionHost(const std::wstring&) { return {}; }
void CMainDlg::FillSavedServerCombo() {}
void CMainDlg::FillRemoteServerFields() {}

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
