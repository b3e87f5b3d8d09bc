// The main window's message map: one table of window messages and one of commands, tried in order; every
// command first passes the room settings pages' change tracker; what no entry keeps goes to the open popup
// menu, then to the base dialog. A page adds its messages as rows of these tables.
#include "console/main/trees/tree_messages.h"
#include "console/main/window/list_pages.h"
#include "console/main/window/main_dlg.h"
#include "console/platform/window/win_window.h"
#include "console/shell/menu/skin_popup_menu.h"

namespace pls {

namespace {

using message_handler = LRESULT (CMainDlg::*)(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
using command_handler = LRESULT (CMainDlg::*)(WORD code, WORD id, HWND control, BOOL& handled);

struct message_row {
  UINT message;
  message_handler handler;
};

// Any notification code of the control.
constexpr int any_code = -1;

struct command_row {
  int control_id;
  int code;
  command_handler handler;
};

// Control ids of the skin's elements that have a command entry.
constexpr int id_main_server_options_button = 1397;
constexpr int id_main_add_create_room_button = 1398;
constexpr int id_main_room_list_button = 1399;
constexpr int id_server_options_server_info_button = 1401;
constexpr int id_server_options_server_settings_button = 1402;
constexpr int id_server_options_remote_access_button = 1403;
constexpr int id_server_options_manage_remote_server_button = 1404;
constexpr int id_down_bar_close_button = 1469;
constexpr int id_down_bar_link_2_button = 1471;
// Controls of the sessions and the manage-remote-server page.
// Controls of the server information and the room panel.
// Controls of the room actions and menus.
// Controls of the create, add-room and add-remote-room pages.
// Controls of the server options pages.
// Controls of the room settings pages.
// Controls of the remote access, operator and ban list pages.
constexpr int id_remote_access_enable_remote_access_chek = 1418;
constexpr int id_remote_access_add_web_interface_button = 1424;
constexpr int id_remote_access_remove_web_interface_button = 1425;
constexpr int id_remote_access_replace_web_interface_button = 1426;
constexpr int id_remote_access_generate_certificate_button = 1427;
constexpr int id_web_interface_enable_web_interface_chek = 1428;
constexpr int id_settings_operator_list_nickname_edit = 1546;
constexpr int id_settings_operator_list_add_button = 1548;
constexpr int id_settings_operator_list_remove_button = 1550;
constexpr int id_settings_ban_list_pro_include_period_chek = 1558;
constexpr int id_settings_ban_list_pro_ip_address_chek = 1560;
constexpr int id_settings_ban_list_pro_nickname_edit = 1562;
constexpr int id_settings_ban_list_pro_ip_mask_chek = 1563;
constexpr int id_settings_ban_list_pro_up_button = 1565;
constexpr int id_settings_ban_list_pro_down_button = 1566;
constexpr int id_settings_ban_list_pro_add_button = 1567;
constexpr int id_settings_ban_list_pro_update_button = 1568;
constexpr int id_settings_ban_list_pro_remove_button = 1569;

const message_row message_rows[] = {
    {WM_MOVE, &CMainDlg::OnMoveOrSize},
    {WM_SIZE, &CMainDlg::OnMoveOrSize},
    {WM_CLOSE, &CMainDlg::OnClose},
    {WM_DESTROY, &CMainDlg::OnDestroy},
    {WM_INITDIALOG, &CMainDlg::OnInitDialog},
    {TRM_ROOM_SELCHANGING, &CMainDlg::OnRoomSelChanging},
    {TRM_ROOM_SELCHANGED, &CMainDlg::OnRoomSelectionChanged},
    {TRM_ROOM_CAME_ONLINE, &CMainDlg::OnRoomSelectionChanged},
    {TRM_ROOM_MOVING, &CMainDlg::OnRoomUpdateBegin},
    {TRM_ROOM_MOVED, &CMainDlg::OnRoomUpdateEnd},
    {TRM_ROOMS_CHANGED, &CMainDlg::OnRoomsChanged},
    // The sessions and the manage-remote-server page.
    // The server information and the room panel.
    // The room actions and menus.
    // The create, add-room and add-remote-room pages.
    // The server options pages.
    // The room settings pages.
    // The remote access, operator and ban list pages.
    {WM_NOTIFY, &CMainDlg::OnListPageNotify},
    {list_pages::UM_UPDATE_BAN_BUTTONS, &CMainDlg::OnUpdateBanButtons},
};

const command_row command_rows[] = {
    {id_main_server_options_button, any_code, &CMainDlg::OnServerOptionsTab},
    {id_main_add_create_room_button, any_code, &CMainDlg::OnAddCreateRoomTab},
    {id_main_room_list_button, any_code, &CMainDlg::OnRoomListTab},
    {id_server_options_server_info_button, any_code, &CMainDlg::OnServerInfoButton},
    {id_server_options_server_settings_button, any_code, &CMainDlg::OnServerSettingsButton},
    {id_server_options_remote_access_button, any_code, &CMainDlg::OnRemoteAccessButton},
    {id_server_options_manage_remote_server_button, any_code, &CMainDlg::OnManageRemoteServerButton},
    {id_down_bar_close_button, any_code, &CMainDlg::OnCloseBannerCommand},
    {id_down_bar_link_2_button, any_code, &CMainDlg::OnBannerLinkCommand},
    // The sessions and the manage-remote-server page.
    // The server information and the room panel.
    // The room actions and menus.
    // The create, add-room and add-remote-room pages.
    // The server options pages.
    // The room settings pages.
    // The remote access, operator and ban list pages.
    {id_remote_access_enable_remote_access_chek, any_code, &CMainDlg::OnRemoteAccessCheck},
    {id_remote_access_add_web_interface_button, any_code, &CMainDlg::OnAddAllowedIp},
    {id_remote_access_remove_web_interface_button, any_code, &CMainDlg::OnRemoveAllowedIp},
    {id_remote_access_replace_web_interface_button, any_code, &CMainDlg::OnReplaceAllowedIp},
    {id_remote_access_generate_certificate_button, any_code, &CMainDlg::OnGenerateCertificateButton},
    {id_web_interface_enable_web_interface_chek, any_code, &CMainDlg::OnWebInterfaceCheck},
    {id_settings_operator_list_nickname_edit, EN_CHANGE, &CMainDlg::OnOperatorNickChange},
    {id_settings_operator_list_add_button, any_code, &CMainDlg::OnAddOperatorButton},
    {id_settings_operator_list_remove_button, any_code, &CMainDlg::OnRemoveOperatorButton},
    {id_settings_ban_list_pro_include_period_chek, any_code, &CMainDlg::OnBanIncludePeriodCheck},
    {id_settings_ban_list_pro_ip_address_chek, any_code, &CMainDlg::OnBanAddressCheck},
    {id_settings_ban_list_pro_nickname_edit, EN_CHANGE, &CMainDlg::OnBanNickChange},
    {id_settings_ban_list_pro_ip_mask_chek, any_code, &CMainDlg::OnBanMaskCheck},
    {id_settings_ban_list_pro_up_button, any_code, &CMainDlg::OnBanUpButton},
    {id_settings_ban_list_pro_down_button, any_code, &CMainDlg::OnBanDownButton},
    {id_settings_ban_list_pro_add_button, any_code, &CMainDlg::OnBanAddButton},
    {id_settings_ban_list_pro_update_button, any_code, &CMainDlg::OnBanUpdateButton},
    {id_settings_ban_list_pro_remove_button, any_code, &CMainDlg::OnBanRemoveButton},
};

}  // namespace

BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  // Every matching entry runs in table order until one keeps the message.
  BOOL handled = TRUE;
  if (uMsg == WM_COMMAND) {
    const WORD code = HIWORD(wParam), id = LOWORD(wParam);
    HWND control = reinterpret_cast<HWND>(lParam);
    OnCommandPreview(code, id, control);
    for (const command_row& row : command_rows) {
      if (row.control_id != id || (row.code != any_code && row.code != code)) continue;
      handled = TRUE;
      const LRESULT result = (this->*row.handler)(code, id, control, handled);
      if (handled) {
        lResult = result;
        return TRUE;
      }
    }
  } else {
    for (const message_row& row : message_rows) {
      if (row.message != uMsg) continue;
      handled = TRUE;
      const LRESULT result = (this->*row.handler)(uMsg, wParam, lParam, handled);
      if (handled) {
        lResult = result;
        return TRUE;
      }
      lResult = result;
    }
  }
  if (popup_menu_ && popup_menu_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  return CBaseDlgTS::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
}

}  // namespace pls
