// The main window's message map: its rows in order, then the open popup menu, then the base dialog.
#include "console/main/window/main_dlg.h"
#include "console/shell/menu/skin_popup_menu.h"

namespace pls {

namespace {
constexpr WORD down_bar_close_button = 1469;
constexpr WORD down_bar_link_2_button = 1471;
}  // namespace

BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  BOOL bHandled = TRUE;
  if (uMsg == WM_COMMAND) OnCommandPreview(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
  MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
  MESSAGE_HANDLER(WM_MOVE, OnMoveOrSize)
  MESSAGE_HANDLER(WM_SIZE, OnMoveOrSize)
  MESSAGE_HANDLER(WM_CLOSE, OnClose)
  MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  COMMAND_ID_HANDLER(down_bar_close_button, OnCloseBannerCommand)
  COMMAND_ID_HANDLER(down_bar_link_2_button, OnBannerLinkCommand)
  if (popup_menu_ && popup_menu_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  return CBaseDlgTS::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
}

}  // namespace pls
