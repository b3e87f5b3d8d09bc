// Placeholders for the room actions that the question answers already call. Each body is the least that
// keeps the window consistent until the real one replaces it.
#include "console/main/window/main_dlg.h"

namespace pls {

void CMainDlg::DisconnectSession(CParamBag*) {}
void CMainDlg::KickOrBanUsers(const std::wstring&, int) {}

}  // namespace pls
