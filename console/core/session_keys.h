#pragma once
// The names under which the console keeps its saved sessions and its own settings in the control client's
// session store, and the keys of the settings it writes there. Names ignore letter case in the store.
#include <cstdint>
#include <string>

namespace pls {

// The pseudo-session that holds the console's own settings (kind 0, never started).
inline constexpr const char* common_settings_name = "$_common_settings_$";
// The local server's session.
inline constexpr const char* local_session_name = "$_lfc_$";
// A remote server's session is this prefix, its address, ":" and its port; a remote room's is the room name.
inline constexpr const char* remote_session_prefix = "$_rfc_";

// Settings of "$_common_settings_$", default section.
inline constexpr const char* last_fullctrl_setting = "last_fullctrl";
inline constexpr const char* hide_banner_setting = "hide_baner";
inline constexpr const char* stop_service_on_exit_setting = "stop_service_on_exit";
inline constexpr const char* main_window_left_setting = "main_window_left";
inline constexpr const char* main_window_top_setting = "main_window_top";
inline constexpr const char* main_window_width_setting = "main_window_width";
inline constexpr const char* main_window_height_setting = "main_window_height";
inline constexpr const char* main_window_splitter_setting = "main_window_splitter_pos";
// Settings of a remote room's saved session, default section ("save_password" is the control client's).
inline constexpr const char* room_address_setting = "room_address";
inline constexpr const char* auto_logon_setting = "auto_logon";
// Per room: in the room's section of a full-control session, or the default section of a remote room's.
inline constexpr const char* show_popup_setting = "show_popup_notification";

// "$_lfc_$" for the local server (kind 2), "$_rfc_" + address + ":" + port for a remote server (kind 3),
// empty for any other kind: remote rooms are saved under their room name.
std::string MakeSessionKey(int32_t kind, const std::string& address, uint16_t port);

// The saved session of a remote server as the main window names it (address and port without the prefix).
std::string RemoteSessionName(const std::string& name);

}  // namespace pls
