// Placeholders for the operator and ban list pages, which the notifications already call. Each body is the
// least that keeps the window consistent until the real one replaces it.
#include "console/main/window/main_dlg.h"

namespace pls {

void CMainDlg::FillOperatorList(CParamBag*, const wchar_t*, int) {}
void CMainDlg::FillBanList(CParamBag*, int64_t, int) {}

}  // namespace pls
