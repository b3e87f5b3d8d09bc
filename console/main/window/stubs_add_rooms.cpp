// Placeholders for the create-new-room, add-room and add-remote-room pages, which other pages already call.
// Each body is the least that keeps the window consistent until the real one replaces it.
#include "console/main/window/main_dlg.h"

namespace pls {

void CMainDlg::UpdateAddRoomButton() {}
void CMainDlg::UpdateAddRemoteRoomButton() {}
void CMainDlg::ShowCreateRoomError(const std::wstring&) {}
void CMainDlg::OnCreateRoomResult(int, const std::wstring&, int, const std::wstring&) {}

}  // namespace pls
