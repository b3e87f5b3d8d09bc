// Placeholders for the server information page and the room panel, which other pages already call. Each
// body is the least that keeps the window consistent until the real one replaces it.
#include "console/main/window/main_dlg.h"

namespace pls {

void CMainDlg::RequestServerState() {}
void CMainDlg::RequestStatistics(const CTreeRoomsItem&) {}
void CMainDlg::FillServerInfo(CParamBag*) {}
void CMainDlg::FillServerStatistics(CParamBag*) {}
LRESULT CMainDlg::OnRoomSelectionChanged(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
void CMainDlg::ShowSelectedRoom() {}
void CMainDlg::FillRoomState(CParamBag*) {}
void CMainDlg::FillRoomStatistics(CParamBag*) {}
void CMainDlg::RequestUserList(const CTreeRoomsItem&) {}
void CMainDlg::OnUserList(CParamBag*) {}
void CMainDlg::OnUserListChanged(CParamBag*) {}
void CMainDlg::ShowPopupNotification(int, int, const std::wstring&) {}

}  // namespace pls
