#pragma once
// The names of the configuration keys, as the settings files store them and consoles and web pages send
// them: each written once here, so that a renamed key is a compile error wherever it is used. Renaming
// one's text changes the file format and what peers send; config_params_test pins every text.
#include <array>
#include <cstddef>
#include <string_view>

namespace pls::config_key {

// A key's name as the console's wide text (`config_key::wide<config_key::room_port>`); the names are ASCII.
template <const char* key>
inline constexpr auto wide_text = [] {
  std::array<wchar_t, std::string_view(key).size() + 1> text{};
  for (size_t i = 0; i + 1 < text.size(); ++i) text[i] = static_cast<wchar_t>(key[i]);
  return text;
}();
template <const char* key>
inline constexpr const wchar_t* wide = wide_text<key>.data();

// The global `pl_server.conf`: keys of the schema (config_params), which consoles may read and change.
inline constexpr char remote_allowed_ips[] = "remote_allowed_ips";
inline constexpr char remote_control_login[] = "remote_control_login";
inline constexpr char remote_control_password[] = "remote_control_password";
inline constexpr char log_path[] = "log_path";
inline constexpr char server_port_probing[] = "server_port_probing";
inline constexpr char remote_control_enabled[] = "remote_control_enabled";
inline constexpr char web_interface_enabled[] = "web_interface_enabled";
inline constexpr char server_port[] = "server_port";
inline constexpr char web_server_port[] = "web_server_port";
inline constexpr char log_level[] = "log_level";
inline constexpr char udp_port_range[] = "udp_port_range";
inline constexpr char server_port_range[] = "server_port_range";

// The global file's keys that the server, the installer or scripts read or write but no console is offered
// (the certificate's pass phrase is `ssl_certificate_param_key`, engine/ssl_setup.h).
inline constexpr char rotate_logs[] = "rotate_logs";
inline constexpr char console_log_level[] = "console_log_level";
inline constexpr char interface[] = "interface";
inline constexpr char rooms_available[] = "rooms_available";
inline constexpr char rooms_active[] = "rooms_active";
inline constexpr char auth_server[] = "auth_server";
inline constexpr char auth_port[] = "auth_port";
inline constexpr char ssl_certificate[] = "SSL_certificate";
// A file with the room server's own private key, in place of the built-in one.
inline constexpr char room_server_key[] = "room_server_key";
// Seconds a connection whose user is not verified yet may stay (pls_server::default_login_timeout_s).
inline constexpr char login_timeout[] = "login_timeout";
inline constexpr char youtube_control_role[] = "youtube_control_role";
inline constexpr char registration_url[] = "registration_url";
inline constexpr char flood_protection[] = "flood_protection";

// A room's `pl_room.conf`: keys of the schema.
inline constexpr char add_owner_password[] = "add_owner_password";
inline constexpr char default_ban_time[] = "default_ban_time";
inline constexpr char room_password[] = "room_password";
inline constexpr char motd[] = "motd";
inline constexpr char spam_protection[] = "spam_protection";
inline constexpr char disable_cams[] = "disable_cams";
inline constexpr char only_owners_set_topic[] = "only_owners_set_topic";
inline constexpr char commands_enabled[] = "commands_enabled";
inline constexpr char disable_hyperlinks[] = "disable_hyperlinks";
inline constexpr char password_protected_room[] = "password_protected_room";
inline constexpr char teens_only[] = "teens_only";
inline constexpr char deny_bots[] = "deny_bots";
inline constexpr char require_agreement[] = "require_agreement";
inline constexpr char disable_talk_controls[] = "disable_talk_controls";
inline constexpr char talk_time_limit[] = "talk_time_limit";
inline constexpr char block_mic_time[] = "block_mic_time";
inline constexpr char punish_expire_time[] = "punish_expire_time";
inline constexpr char max_connections_acceptable[] = "max_connections_acceptable";
inline constexpr char line_breaks_count[] = "line_breaks_count";
inline constexpr char override_room_port[] = "override_room_port";
inline constexpr char room_port[] = "room_port";
inline constexpr char remote_access_password[] = "remote_access_password";

// A room's keys outside the schema: its Central Server logon, and what the Central Server said of the room
// at its last start.
inline constexpr char logon_name[] = "logon_name";
inline constexpr char logon_password[] = "logon_password";
inline constexpr char audio_room_cache[] = "audio_room_cache";
inline constexpr char adult_room_cache[] = "adult_room_cache";
inline constexpr char deaf_room_cache[] = "deaf_room_cache";
inline constexpr char room_type_cache[] = "room_type_cache";
// Makes the room take its op list from the Central Server's cache at the next sign-on (set when the list
// file changed behind the Central Server's back).
inline constexpr char oplist_require_cache[] = "oplist_require_cache";

// Never stored: what the server sends beside the blank remote_access_password, "on" when one is stored.
inline constexpr char remote_access_password_set[] = "remote_access_password_set";

}  // namespace pls::config_key
