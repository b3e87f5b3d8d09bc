#pragma once
// The numbers of the console's message bus: the messages the engine hands to every module, the sub-codes of
// the module message and the codes of the queries the modules answer in the caller's bag. The engine, the
// stand-ins, the core module and the views all speak them; constants only. Requests to the core module are in
// request_codes.h, its notifications in notification_codes.h.
namespace pls {

// Bus messages.
inline constexpr int bus_init = 1025;
inline constexpr int bus_quit = 1026;
inline constexpr int bus_modal_loop = 1027;
inline constexpr int bus_query = 1028;
inline constexpr int bus_module_message = 1029;
inline constexpr int bus_notification = 1030;
inline constexpr int bus_core_request = 1031;
inline constexpr int bus_presence = 3690;
inline constexpr int bus_tray_event = 5029;

// Module messages (sub-codes of bus_module_message).
inline constexpr int MM_SHOW_SIMPLE_DIALOG = 1125;
inline constexpr int MM_SIMPLE_DIALOG_CLOSED = 1126;
inline constexpr int MM_DISABLE_OWNER = 1128;
inline constexpr int MM_ENABLE_OWNER = 1129;
inline constexpr int MM_SIMPLE_DIALOG_LINK = 1130;
// Answers with Esc the open simple dialogs of the ids in the bag (keys 1 to n), as if their user had.
inline constexpr int MM_CANCEL_SIMPLE_DIALOGS = 1131;
inline constexpr int MM_SHOW_POPUP = 1135;
inline constexpr int MM_POPUP_EXPIRED = 1136;
inline constexpr int MM_POPUP_LCLICK = 1137;
inline constexpr int MM_POPUP_RCLICK = 1138;
inline constexpr int MM_DESTROY_DIALOGS = 1225;
inline constexpr int MM_HIDE_DIALOGS = 1226;
// The engine's selection notice travels with this code too: the simple dialogs disable the main window on it.
inline constexpr int MM_DISABLE_MAIN_WINDOW = 5425;
inline constexpr int MM_ENABLE_MAIN_WINDOW = 5426;
// The start-up list of saved sessions the core module sends every module.
inline constexpr int MSG_SAVED_SESSIONS = 3124;

// Queries (sub-codes of bus_query), each followed by the one that writes what it reads where there is one.
inline constexpr int QUERY_HIDE_BANNER = 1054;
inline constexpr int QUERY_SET_HIDE_BANNER = 1055;
inline constexpr int QUERY_MAIN_WINDOW = 3044;
inline constexpr int QUERY_WINDOW_GEOMETRY = 3045;
inline constexpr int QUERY_SET_WINDOW_GEOMETRY = 3046;
inline constexpr int QUERY_ITEM_COUNT = 3047;
// Answered by the main window with the kind and session of its current selection.
inline constexpr int QUERY_SELECTION = 3048;
inline constexpr int QUERY_ROOM_INFO = 3049;
inline constexpr int QUERY_STOP_SERVICE_ON_EXIT = 3052;
inline constexpr int QUERY_SET_STOP_SERVICE_ON_EXIT = 3053;
inline constexpr int QUERY_POPUP_NOTIFICATION = 3202;

}  // namespace pls
