#pragma once
// The numbers the main window and its module share with the bus, the core module and the trees: bus
// messages, query and request codes, the window's question ids and answers, its page types, the
// description it is built from and the element names several of its parts use. Constants only.
namespace pls::main_codes {

// Bus messages.
inline constexpr int bus_init = 1025;
inline constexpr int bus_quit = 1026;
inline constexpr int bus_modal_loop = 1027;
inline constexpr int bus_query = 1028;
inline constexpr int bus_module_message = 1029;
inline constexpr int bus_notification = 1030;
inline constexpr int bus_core_request = 1031;

// Queries (1028).
inline constexpr int query_main_window = 3044;
inline constexpr int query_window_state = 3045;
inline constexpr int query_save_window_state = 3046;
inline constexpr int query_selection = 3048;
inline constexpr int query_room_info = 3049;
inline constexpr int query_banner_hidden = 1054;
inline constexpr int query_hide_banner = 1055;
inline constexpr int query_popup_enabled = 3202;

// Module messages (1029).
inline constexpr int module_simple_dialog_closed = 1126;
inline constexpr int module_simple_dialog_link = 1130;
inline constexpr int module_hide_dialogs = 1226;
inline constexpr int module_saved_sessions = 3124;

// Answer bag keys of a simple dialog.
inline constexpr int key_dialog_id = 2;
inline constexpr int key_attached = 254;
inline constexpr int key_answer = 255;

// The window's questions.
inline constexpr int sd_apply_server_options = 1013;
inline constexpr int sd_apply_settings = 1014;
// Answers.
inline constexpr int answer_cancel = 0;
inline constexpr int answer_yes = 1;
inline constexpr int answer_no = 2;
// The three-button question box.
inline constexpr int dialog_type_yes_no_cancel = 4;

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
