// The dialog's own window class; the controls dialogs are made of come from the controls library.
#include "console/gui/dialogs/win_dialogs.h"

namespace pls::gui {

void register_dialog_classes() {
  static const bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
    wc.lpfnWndProc = DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = WC_DIALOG;
    RegisterClassExW(&wc);
    register_standard_controls();
    return true;
  }();
  (void)done;
}

}  // namespace pls::gui
