#pragma once
// The numbers of the main window and its module: the window's question ids and answers, its page types, the
// description it is built from and the element names several of its parts use. Constants only; the bus
// numbers it shares with the other modules are in console/shell/bus_codes.h.
namespace pls::main_codes {

// The window's questions (the room actions' own are in room_actions.h).
inline constexpr int sd_server_restart = 1010;
inline constexpr int sd_shut_down_local_server = 1011;
inline constexpr int sd_apply_server_options = 1013;
inline constexpr int sd_apply_settings = 1014;
inline constexpr int sd_settings_warning = 1016;
inline constexpr int sd_disconnect_remote_server = 1019;
// Answers.
inline constexpr int answer_cancel = 0;
inline constexpr int answer_yes = 1;
inline constexpr int answer_no = 2;

// The main window's description.
inline constexpr int main_window_description = 201;

// Accelerator commands (no map entry of their own).
inline constexpr int command_alt_x = 32003;
inline constexpr int command_ctrl_s = 32107;
inline constexpr int command_ctrl_a = 32204;

// The shell's hidden window takes the tray menu's About and Exit as these commands.
inline constexpr int shell_command_exit = 31100;
inline constexpr int shell_command_about = 31200;
// The same two in the window menu, as system commands (their low four bits are 0).
inline constexpr int window_menu_about = 0x1010;
inline constexpr int window_menu_exit = 0x1020;

// Resources of the window.
inline constexpr int icon_resource = 113;
inline constexpr int accelerator_resource = 117;

// Results of the control client's interface that the window tells apart, and the key answers carry them
// under. 30 and 31 are final: trying the local link again cannot mend them.
// The main window's timers.
inline constexpr unsigned timer_local_retry = 1;
inline constexpr unsigned timer_start_hold = 2;
inline constexpr unsigned timer_sign_on_wait = 3;
inline constexpr unsigned retry_interval_ms = 1000;

inline constexpr int key_sdk_result = 255;
inline constexpr unsigned sdk_ok = 0;
inline constexpr unsigned sdk_pending = 6;
inline constexpr unsigned sdk_local_taken = 30;
inline constexpr unsigned sdk_local_untrusted = 31;

// Room tree row height.
inline constexpr int tree_item_height = 18;

}  // namespace pls::main_codes

namespace pls {

// Page types of the right-hand panel.
inline constexpr int PAGE_SERVER_INFO = 1;
inline constexpr int PAGE_SERVER_SETTINGS = 2;
inline constexpr int PAGE_REMOTE_ACCESS = 3;
inline constexpr int PAGE_MANAGE_REMOTE_SERVER = 4;
inline constexpr int PAGE_SERVER_SYNCHRONIZING = 5;
inline constexpr int PAGE_CREATE_ROOM = 6;
inline constexpr int PAGE_ADD_ROOM = 7;
inline constexpr int PAGE_ADD_REMOTE_ROOM = 8;
inline constexpr int PAGE_ROOMS_SYNCHRONIZING = 9;
inline constexpr int PAGE_ROOM_COMMON = 10;
inline constexpr int PAGE_ROOM_PASSWORD_PROTECT = 11;
inline constexpr int PAGE_ROOM_PROFILE = 14;
inline constexpr int PAGE_ROOM_PROFILE_COMMENTS = 15;
inline constexpr int PAGE_ROOM_ACCOUNT = 16;
inline constexpr int PAGE_ROOM_OPLIST = 17;
inline constexpr int PAGE_ROOM_BANLIST = 18;
inline constexpr int PAGE_ROOM_MOTD = 19;

inline bool IsRoomPage(int page) { return page == 10 || page == 11 || (page >= 14 && page <= 19); }
inline bool IsSynchronizingPage(int page) {
  return page == PAGE_SERVER_SYNCHRONIZING || page == PAGE_ROOMS_SYNCHRONIZING;
}

// Element names several parts of the window use.
namespace main_names {
inline constexpr const wchar_t* tab_main = L"tab_main";
inline constexpr const wchar_t* room_tree = L"main_servers_tree";
inline constexpr const wchar_t* users_tree = L"states_online_users_tree";
inline constexpr const wchar_t* right_bar = L"right_bar";
inline constexpr const wchar_t* states_bar = L"states_bar";
inline constexpr const wchar_t* settings_bar = L"settings_bar";
inline constexpr const wchar_t* splitter = L"splitter_main";
inline constexpr const wchar_t* down_bar = L"down_bar";
inline constexpr const wchar_t* header = L"up_bg";
inline constexpr const wchar_t* overlay = L"dlg_synchronizing";
inline constexpr const wchar_t* overlay_fill = L"dlg_synchronizing_filled";
}  // namespace main_names

// Layout states of the window itself.
namespace main_states {
inline constexpr const wchar_t* no_banner = L"main";
inline constexpr const wchar_t* banner_with_close = L"main_down_bar_close";
inline constexpr const wchar_t* banner = L"main_down_bar";
}  // namespace main_states

}  // namespace pls
