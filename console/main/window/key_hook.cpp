// The main window's key hook: Ctrl+Tab, Enter and Delete turned into presses of the page's buttons.
#include "console/main/window/main_dlg.h"

namespace pls {

int CMainDlg::PreTranslateKey(MSG*) { return 0; }

}  // namespace pls
