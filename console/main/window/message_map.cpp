// The main window's message map: one table of window messages and one of commands, tried in order; every
// command first passes the room settings pages' change tracker; what no entry keeps goes to the open popup
// menu, then to the base dialog. A page adds its messages as rows of these tables.
#include "console/gui/window/win_window.h"
#include "console/main/trees/tree_messages.h"
#include "console/main/window/list_pages.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_actions.h"
#include "console/skin/menu/skin_popup_menu.h"
#include "console/toolkit/controls/combo_box.h"

namespace pls {

namespace {

using message_handler = LRESULT (CMainDlg::*)(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
using command_handler = LRESULT (CMainDlg::*)(WORD code, WORD id, HWND control, BOOL& handled);

// Binds one window message to one handler by an exact match of the message number. There are no
// ranges, so WM_MOVE and WM_SIZE need a row each even though both lead to OnMoveOrSize.
struct message_row {
  UINT message;
  // A member pointer, called on the dialog that received the message, so the table holds no window
  // of its own and can be const. Every handler needs this exact signature, even one that ignores
  // parameters, as OnListPageNotify does with its first two.
  message_handler handler;
};

// Any notification code of the control.
constexpr int any_code = -1;

// Binds a command to a handler by control id and, where it matters, by notification code. One id
// may stand in several rows with different codes: 1430 answers CBN_SELCHANGE with
// OnSavedServerSelected and CBN_EDITCHANGE with OnRemoteFieldChanged.
struct command_row {
  // Compared with the low word of wParam, so an id has to fit in 16 bits; a larger one would never
  // match.
  int control_id;
  // An int and not a WORD, so that any_code stays apart from every real code: those run from 0 to
  // 65535 and none equals -1. Stored in a WORD, -1 would become 65535.
  int code;
  // Gets the code and id already split out of wParam, so one handler can serve many rows and still
  // tell by the id which control spoke.
  command_handler handler;
};

// Control ids of the skin's elements that have a command entry.
constexpr int id_main_server_options_button = 1397;
// The tests in message_map_test.cpp send this and the other navigation ids as plain numbers (1397
// to 1399, 1401 to 1404, 1469 and 1471), so a value changed here has to be changed there too.
constexpr int id_main_add_create_room_button = 1398;
constexpr int id_main_room_list_button = 1399;
constexpr int id_server_options_server_info_button = 1401;
constexpr int id_server_options_server_settings_button = 1402;
constexpr int id_server_options_remote_access_button = 1403;
constexpr int id_server_options_manage_remote_server_button = 1404;
constexpr int id_down_bar_close_button = 1469;
constexpr int id_down_bar_link_2_button = 1471;
// Controls of the sessions and the manage-remote-server page.
constexpr int id_manage_remote_server_address_edit = 1430;
// This edit and the password edit report typing with EN_CHANGE, while the address field of the
// same page, 1430, reports it with CBN_EDITCHANGE, as a combo box does. All three end in
// OnRemoteFieldChanged.
constexpr int id_manage_remote_server_login_edit = 1431;
constexpr int id_manage_remote_server_password_edit = 1432;
constexpr int id_manage_remote_server_local_connect_button = 1437;
constexpr int id_manage_remote_server_local_disconnect_button = 1438;
constexpr int id_manage_remote_server_remote_connect_button = 1439;
constexpr int id_manage_remote_server_remote_disconnect_button = 1440;
constexpr int id_manage_remote_server_connecting_cancel_button = 1441;
// Controls of the server information and the room panel.
constexpr int id_down_bar_link_1_button = 1470;
constexpr int id_room_list_vgifts_button = 1472;
constexpr int id_states_offline_i_forgot_my_password_button = 1479;
constexpr int id_settings_profile_common_profile_on_the_web_button = 1538;
// Controls of the room actions and menus.
constexpr int id_states_offline_password_edit = 1475;
// The check boxes of this panel are matched on BN_CLICKED alone. Another button code, such as
// BN_SETFOCUS, finds no row for them and goes on to the popup menu and the base.
constexpr int id_states_offline_save_password_chek = 1476;
constexpr int id_states_offline_sign_in_on_server_start_chek = 1477;
constexpr int id_states_offline_sign_on_button = 1478;
constexpr int id_states_offline_cancel_button = 1482;
constexpr int id_states_online_sign_out_button = 1473;
constexpr int id_states_online_disconnect_button = 1483;
// Goes to OnRemoteFieldChange, as 1485 does. OnRemoteFieldChanged, one letter longer, serves the
// manage-remote-server page (1430 to 1432). Both have the same signature, so a mix-up between them
// would still compile.
constexpr int id_remote_states_offline_room_address_edit = 1484;
constexpr int id_remote_states_offline_password_edit = 1485;
constexpr int id_remote_states_offline_save_password_chek = 1486;
constexpr int id_remote_states_offline_auto_connect_chek = 1487;
constexpr int id_remote_states_offline_connect_button = 1488;
constexpr int id_remote_states_offline_cancel_button = 1489;
// Controls of the create, add-room and add-remote-room pages.
constexpr int id_create_new_room_main_button = 1444;
constexpr int id_add_room_main_button = 1445;
constexpr int id_add_remote_room_main_button = 1446;
constexpr int id_create_new_room_name_edit = 1447;
// Has two rows for EN_CHANGE: OnCreateRoomPasswordChange comes first, and OnCreateRoomFieldChange
// sees the same keystroke only if the first handler clears "handled".
constexpr int id_create_new_room_password_edit = 1448;
constexpr int id_create_new_room_email_edit = 1450;
// Only a new selection in this combo or the type combo counts as a field change; CBN_DROPDOWN or
// CBN_SETFOCUS finds no row here.
constexpr int id_create_new_room_area_combo = 1451;
constexpr int id_create_new_room_type_combo = 1454;
constexpr int id_create_new_room_detailed_country_check = 1452;
constexpr int id_create_new_room_register_button = 1457;
constexpr int id_add_room_name_edit = 1458;
constexpr int id_add_room_add_button = 1461;
// Leads to OnCreateRoomTab, like 1468 on the add-remote-room page and the tab button 1444 itself,
// so a change to that handler affects all three ways in.
constexpr int id_add_room_register_link = 1462;
constexpr int id_add_remote_room_address_edit = 1463;
constexpr int id_add_remote_room_name_edit = 1464;
constexpr int id_add_remote_room_add_button = 1467;
constexpr int id_add_remote_room_register_link = 1468;
// Controls of the server options pages.
constexpr int id_server_settings_select_path_button = 1413;
constexpr int id_server_settings_open_directory_button = 1414;
// The server options and the room settings have separate Apply and Cancel pairs, 1442 and 1443
// here against 1577 and 1578, each with a handler of its own.
constexpr int id_server_options_apply_button = 1442;
constexpr int id_server_options_cancel_button = 1443;
// Controls of the room settings pages.
constexpr int id_settings_general_button = 1490;
// One of ten ids between 1490 and 1501 that share OnRoomPageButton. The rows carry no page number,
// so the handler has only the id and the control window to tell the buttons apart.
constexpr int id_settings_profile_button = 1491;
constexpr int id_settings_operator_list_button = 1492;
constexpr int id_settings_ban_list_button = 1493;
constexpr int id_settings_message_of_the_day_button = 1494;
constexpr int id_settings_subsettings1_common_button = 1495;
constexpr int id_settings_subsettings1_password_protected_button = 1496;
constexpr int id_settings_subsettings2_common_button = 1499;
constexpr int id_settings_subsettings2_comment_button = 1500;
constexpr int id_settings_subsettings2_change_email_password_button = 1501;
constexpr int id_room_password_edit = 1517;
constexpr int id_password_protected_chek = 1519;
constexpr int id_owners_password_edit = 1520;
constexpr int id_remote_access_password_edit = 1522;
constexpr int id_override_room_port_chek = 1524;
constexpr int id_video_resolution_combo = 1534;
constexpr int id_account_new_password_edit = 1542;
constexpr int id_motd_bold_button = 1573;
constexpr int id_motd_italic_button = 1574;
constexpr int id_motd_url_button = 1575;
constexpr int id_reset_statistic_button = 1576;
constexpr int id_settings_apply_button = 1577;
constexpr int id_settings_cancel_button = 1578;
// Controls of the remote access, operator and ban list pages.
constexpr int id_remote_access_enable_remote_access_chek = 1418;
// Despite "web_interface" in their names, 1424 to 1426 lead to the handlers of the allowed
// addresses (OnAddAllowedIp, OnRemoveAllowedIp, OnReplaceAllowedIp). The check box 1428 is the one
// that leads to OnWebInterfaceCheck.
constexpr int id_remote_access_add_web_interface_button = 1424;
constexpr int id_remote_access_remove_web_interface_button = 1425;
constexpr int id_remote_access_replace_web_interface_button = 1426;
constexpr int id_remote_access_generate_certificate_button = 1427;
constexpr int id_web_interface_enable_web_interface_chek = 1428;
// OnOperatorNickChange refreshes the page's buttons and then clears "handled", so the EN_CHANGE
// still travels on to the popup menu and the base.
constexpr int id_settings_operator_list_nickname_edit = 1546;
// The add and remove handlers leave "handled" as it was set before the call, TRUE, so these clicks
// end here and the base never sees them.
constexpr int id_settings_operator_list_add_button = 1548;
constexpr int id_settings_operator_list_remove_button = 1550;
constexpr int id_settings_ban_list_pro_include_period_chek = 1558;
constexpr int id_settings_ban_list_pro_ip_address_chek = 1560;
// Matched on EN_CHANGE because an edit sends several codes: one typed character brings EN_UPDATE
// and then EN_CHANGE, so any_code would run the handler twice.
constexpr int id_settings_ban_list_pro_nickname_edit = 1562;
constexpr int id_settings_ban_list_pro_ip_mask_chek = 1563;
constexpr int id_settings_ban_list_pro_up_button = 1565;
constexpr int id_settings_ban_list_pro_down_button = 1566;
constexpr int id_settings_ban_list_pro_add_button = 1567;
constexpr int id_settings_ban_list_pro_update_button = 1568;
constexpr int id_settings_ban_list_pro_remove_button = 1569;

// Read for everything except WM_COMMAND; a WM_COMMAND row placed here would never be reached. Rows
// of one message need not be adjacent, but their order decides who sees it first: a WM_TIMER goes
// to OnTimer, then OnStartHoldTimer, then OnSignOnWaitTimer, for as long as each one lets it pass.
const message_row message_rows[] = {
    {WM_MOVE, &CMainDlg::OnMoveOrSize},
    {WM_SIZE, &CMainDlg::OnMoveOrSize},
    {WM_CLOSE, &CMainDlg::OnClose},
    {WM_SYSCOMMAND, &CMainDlg::OnSysCommand},
    {WM_NCHITTEST, &CMainDlg::OnNcHitTest},
    {WM_DESTROY, &CMainDlg::OnDestroy},
    {WM_PAINT, &CMainDlg::OnFirstPaint},
    {WM_INITDIALOG, &CMainDlg::OnInitDialog},
    {WM_ACTIVATE, &CMainDlg::OnActivateForApplyFocus},
    {CMainDlg::apply_focus_message, &CMainDlg::OnApplyFocusMessage},
    {TRM_ROOM_SELCHANGING, &CMainDlg::OnRoomSelChanging},
    {TRM_ROOM_SELCHANGED, &CMainDlg::OnRoomSelectionChanged},
    {TRM_ROOM_CAME_ONLINE, &CMainDlg::OnRoomSelectionChanged},
    {TRM_ROOM_MOVING, &CMainDlg::OnRoomUpdateBegin},
    {TRM_ROOM_MOVED, &CMainDlg::OnRoomUpdateEnd},
    {TRM_ROOMS_CHANGED, &CMainDlg::OnRoomsChanged},
    // The sessions and the manage-remote-server page.
    {WM_TIMER, &CMainDlg::OnTimer},
    {WM_TIMER, &CMainDlg::OnStartHoldTimer},
    {WM_TIMER, &CMainDlg::OnSignOnWaitTimer},
    {WM_COMBO_ENTRY_DELETED, &CMainDlg::OnSavedEntryDeleted},
    // The server information and the room panel.
    {WM_CTLCOLOREDIT, &CMainDlg::OnCtlColor},
    {WM_CTLCOLORSTATIC, &CMainDlg::OnCtlColor},
    // The room actions and menus.
    {TRM_ROOM_CONTEXTMENU, &CMainDlg::OnRoomContextMenu},
    // Two entries: the second runs only when the first clears "handled".
    {TRM_USER_NOTIFY, &CMainDlg::OnUserContextMenu},
    {TRM_USER_NOTIFY, &CMainDlg::OnUserContextMenu},
    // The create, add-room and add-remote-room pages.
    // The server options pages.
    {WM_HSCROLL, &CMainDlg::OnLoggingSlider},
    // The room settings pages.
    // The remote access, operator and ban list pages.
    {WM_NOTIFY, &CMainDlg::OnListPageNotify},
    {list_pages::UM_UPDATE_BAN_BUTTONS, &CMainDlg::OnUpdateBanButtons},
};

// The order matters only between rows that can match the same id and code. An any_code row placed
// above a row with an exact code for the same id would take that code first. For menu and keyboard
// commands any_code also covers both origins, since Windows sends code 0 for a menu choice and 1
// for an accelerator.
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
    {main_codes::command_ctrl_a, any_code, &CMainDlg::OnSelectAllCommand},
    // The sessions and the manage-remote-server page.
    {id_manage_remote_server_address_edit, CBN_SELCHANGE, &CMainDlg::OnSavedServerSelected},
    {id_manage_remote_server_address_edit, CBN_EDITCHANGE, &CMainDlg::OnRemoteFieldChanged},
    {id_manage_remote_server_login_edit, EN_CHANGE, &CMainDlg::OnRemoteFieldChanged},
    {id_manage_remote_server_password_edit, EN_CHANGE, &CMainDlg::OnRemoteFieldChanged},
    {id_manage_remote_server_local_connect_button, any_code, &CMainDlg::OnLocalConnect},
    {id_manage_remote_server_local_disconnect_button, any_code, &CMainDlg::OnLocalDisconnect},
    {id_manage_remote_server_remote_connect_button, any_code, &CMainDlg::OnRemoteConnect},
    {id_manage_remote_server_remote_disconnect_button, any_code, &CMainDlg::OnRemoteDisconnect},
    {id_manage_remote_server_connecting_cancel_button, any_code, &CMainDlg::OnConnectingCancel},
    // The server information and the room panel.
    {id_states_offline_i_forgot_my_password_button, any_code, &CMainDlg::OnForgotPasswordLink},
    {id_room_list_vgifts_button, any_code, &CMainDlg::OnGiftCountLink},
    {id_settings_profile_common_profile_on_the_web_button, any_code, &CMainDlg::OnRoomProfileLink},
    {id_down_bar_link_1_button, any_code, &CMainDlg::OnBuyGiftsLink},
    // The room actions and menus.
    {id_states_offline_password_edit, EN_CHANGE, &CMainDlg::OnSignOnPasswordChange},
    {id_states_offline_save_password_chek, BN_CLICKED, &CMainDlg::OnSavePasswordClick},
    {id_states_offline_sign_in_on_server_start_chek, BN_CLICKED, &CMainDlg::OnSignInAtStartClick},
    {id_states_offline_sign_on_button, BN_CLICKED, &CMainDlg::OnSignOnButton},
    {id_states_offline_cancel_button, BN_CLICKED, &CMainDlg::OnSignOnCancelButton},
    {id_remote_states_offline_room_address_edit, EN_CHANGE, &CMainDlg::OnRemoteFieldChange},
    {id_remote_states_offline_password_edit, EN_CHANGE, &CMainDlg::OnRemoteFieldChange},
    {id_remote_states_offline_save_password_chek, BN_CLICKED, &CMainDlg::OnRemoteSavePasswordClick},
    {id_remote_states_offline_auto_connect_chek, BN_CLICKED, &CMainDlg::OnRemoteAutoConnectClick},
    {id_remote_states_offline_connect_button, BN_CLICKED, &CMainDlg::OnConnectButton},
    {id_remote_states_offline_cancel_button, BN_CLICKED, &CMainDlg::OnConnectCancelButton},
    {id_states_online_sign_out_button, BN_CLICKED, &CMainDlg::OnSignOutButton},
    {id_states_online_disconnect_button, BN_CLICKED, &CMainDlg::OnDisconnectButton},
    {room_menu_commands::sign_on, any_code, &CMainDlg::OnRoomMenuCommand},
    {room_menu_commands::sign_off, any_code, &CMainDlg::OnRoomMenuCommand},
    {room_menu_commands::connect, any_code, &CMainDlg::OnRoomMenuCommand},
    {room_menu_commands::disconnect, any_code, &CMainDlg::OnRoomMenuCommand},
    {room_menu_commands::remove, any_code, &CMainDlg::OnRoomMenuCommand},
    {room_menu_commands::kick, any_code, &CMainDlg::OnRoomMenuCommand},
    {room_menu_commands::ban, any_code, &CMainDlg::OnRoomMenuCommand},
    // The create, add-room and add-remote-room pages.
    {id_create_new_room_main_button, any_code, &CMainDlg::OnCreateRoomTab},
    {id_add_room_main_button, any_code, &CMainDlg::OnAddRoomTab},
    {id_add_remote_room_main_button, any_code, &CMainDlg::OnAddRemoteRoomTab},
    {id_create_new_room_password_edit, EN_CHANGE, &CMainDlg::OnCreateRoomPasswordChange},
    {id_create_new_room_name_edit, EN_CHANGE, &CMainDlg::OnCreateRoomFieldChange},
    {id_create_new_room_password_edit, EN_CHANGE, &CMainDlg::OnCreateRoomFieldChange},
    {id_create_new_room_email_edit, EN_CHANGE, &CMainDlg::OnCreateRoomFieldChange},
    {id_create_new_room_area_combo, CBN_SELCHANGE, &CMainDlg::OnCreateRoomFieldChange},
    {id_create_new_room_type_combo, CBN_SELCHANGE, &CMainDlg::OnCreateRoomFieldChange},
    {id_create_new_room_detailed_country_check, any_code, &CMainDlg::OnDetailedCountryCheck},
    {id_create_new_room_register_button, any_code, &CMainDlg::OnRegisterRoomButton},
    {id_add_room_name_edit, EN_CHANGE, &CMainDlg::OnAddRoomNameChange},
    {id_add_room_add_button, any_code, &CMainDlg::OnAddRoomButton},
    {id_add_room_register_link, any_code, &CMainDlg::OnCreateRoomTab},
    {id_add_remote_room_address_edit, EN_CHANGE, &CMainDlg::OnAddRemoteRoomEditChange},
    {id_add_remote_room_name_edit, EN_CHANGE, &CMainDlg::OnAddRemoteRoomEditChange},
    {id_add_remote_room_add_button, any_code, &CMainDlg::OnAddRemoteRoomButton},
    {id_add_remote_room_register_link, any_code, &CMainDlg::OnCreateRoomTab},
    // The server options pages.
    {id_server_settings_select_path_button, any_code, &CMainDlg::OnSelectLogFolder},
    {id_server_settings_open_directory_button, any_code, &CMainDlg::OnOpenLogFolder},
    {id_server_options_apply_button, any_code, &CMainDlg::OnServerOptionsApply},
    {id_server_options_cancel_button, any_code, &CMainDlg::OnServerOptionsCancel},
    // The room settings pages.
    {id_settings_general_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_profile_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_operator_list_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_ban_list_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_message_of_the_day_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_subsettings1_common_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_subsettings1_password_protected_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_subsettings2_common_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_subsettings2_comment_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_subsettings2_change_email_password_button, any_code, &CMainDlg::OnRoomPageButton},
    {id_settings_apply_button, any_code, &CMainDlg::OnSettingsApplyButton},
    {id_settings_cancel_button, any_code, &CMainDlg::OnSettingsCancelButton},
    {id_reset_statistic_button, any_code, &CMainDlg::OnResetStatisticsButton},
    {id_password_protected_chek, BN_CLICKED, &CMainDlg::OnPasswordProtectedCheck},
    {id_override_room_port_chek, BN_CLICKED, &CMainDlg::OnOverrideRoomPortCheck},
    {id_room_password_edit, EN_CHANGE, &CMainDlg::OnRoomPasswordChange},
    {id_owners_password_edit, EN_CHANGE, &CMainDlg::OnOwnersPasswordChange},
    {id_remote_access_password_edit, EN_CHANGE, &CMainDlg::OnRemoteAccessPasswordChange},
    {id_video_resolution_combo, CBN_SELCHANGE, &CMainDlg::OnVideoResolutionChange},
    {id_account_new_password_edit, EN_CHANGE, &CMainDlg::OnNewPasswordChange},
    {id_motd_bold_button, BN_CLICKED, &CMainDlg::OnMotdBoldButton},
    {id_motd_italic_button, BN_CLICKED, &CMainDlg::OnMotdItalicButton},
    {id_motd_url_button, BN_CLICKED, &CMainDlg::OnMotdUrlButton},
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

// TRUE means the message was kept and lResult is its answer; FALSE means nobody kept it. A handler
// may cause another message to be sent to this window while it runs: "handled" and the loop
// position are locals, so the nested call does not disturb the outer one.
BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
  // Other map numbers are turned away before the change tracker or a handler runs, and lResult
  // stays untouched. A WM_CLOSE sent with map 1 therefore closes nothing.
  if (dwMsgMapID != 0) return FALSE;
  // Every matching entry runs in table order until one keeps the message.
  BOOL handled = TRUE;
  // Commands are matched on two values and other messages on one, hence the two loops. Both fall
  // through to the same last two steps when no handler keeps the message.
  if (uMsg == WM_COMMAND) {
    // The high word is the notification code, the low word the id. For wParam 0x030005A8 the code
    // is 0x0300, EN_CHANGE, and the id is 0x05A8, which is 1448, the password edit of the create
    // page.
    const WORD code = HIWORD(wParam), id = LOWORD(wParam);
    // Null when the command comes from a menu or an accelerator, so a handler of such a row must
    // not count on a window.
    HWND control = reinterpret_cast<HWND>(lParam);
    // Called before the lookup so that it also sees commands without a row and those a handler
    // will keep. It is handed no "handled" flag and its result is not used, so it cannot stop the
    // command.
    OnCommandPreview(code, id, control);
    for (const command_row& row : command_rows) {
      // Skips a row unless the id is equal and the code is either equal or any_code. EN_CHANGE
      // from 1447 matches its row; EN_SETFOCUS from 1447 does not.
      if (row.control_id != id || (row.code != any_code && row.code != code)) continue;
      // Set again for each row, because the handler before may have cleared it. Without this, a
      // second handler that never touches the flag would seem to pass the command on although it
      // had dealt with it.
      handled = TRUE;
      const LRESULT result = (this->*row.handler)(code, id, control, handled);
      if (handled) {
        // Only the answer of a handler that keeps the command is stored. The result of one that
        // passes it on is dropped, unlike in the message loop below.
        lResult = result;
        return TRUE;
      }
    }
  } else {
    // These messages do not pass the change tracker; only commands do.
    for (const message_row& row : message_rows) {
      if (row.message != uMsg) continue;
      // Keeping the message is the default, and a handler has to clear the flag to let it go on.
      // OnListPageNotify clears it at once and sets it again only for notifications it answers, so
      // other WM_NOTIFY messages still reach the base.
      handled = TRUE;
      const LRESULT result = (this->*row.handler)(uMsg, wParam, lParam, handled);
      if (handled) {
        lResult = result;
        return TRUE;
      }
      // The answer is stored even though the message goes on. If neither the popup menu nor the
      // base writes lResult, the caller finds the value of the last handler that ran.
      lResult = result;
    }
  }
  // The pointer is read after the handlers have run, so a menu that one of them opened or dropped
  // is seen in its new state. The menu gets the original wParam and lParam, not the split command.
  if (popup_menu_ && popup_menu_->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  // The base does the default work, such as reflecting a click to its control, which is how a tab
  // button becomes checked. A handler of such a button that keeps the click cuts this off.
  return CBaseDlgTS::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
}

}  // namespace pls
