// Page navigation, the apply question and the synchronizing state of the main window.
#include "console/main/window/main_dlg.h"

namespace pls {

void CMainDlg::ShowPage(int page, int) { current_page_ = page; }

int CMainDlg::GetCurrentPage() const { return IsSynchronizingPage(current_page_) ? underlying_page_ : current_page_; }

bool CMainDlg::IsPageModified(int* is_server_page) {
  if (is_server_page) *is_server_page = 0;
  return false;
}

int CMainDlg::SelectPageOrAsk(int, const std::wstring&) { return 0; }

int CMainDlg::SelectItemOrAsk(int, int, const std::wstring&, int) { return 0; }

int CMainDlg::ContinuePendingSelection() { return 0; }

void CMainDlg::SetSynchronizing(int, int) {}

void CMainDlg::CreateSynchronizingOverlay() {}

void CMainDlg::OnApplyQuestionAnswer(int, int) {}

LRESULT CMainDlg::OnServerOptionsTab(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnAddCreateRoomTab(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnRoomListTab(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnServerInfoButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnServerSettingsButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnRemoteAccessButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnManageRemoteServerButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnRoomSelChanging(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT CMainDlg::OnRoomUpdateBegin(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT CMainDlg::OnRoomUpdateEnd(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT CMainDlg::OnRoomsChanged(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

}  // namespace pls
