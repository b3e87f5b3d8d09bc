#pragma once
// The names of the configuration keys, as the settings files store them and consoles and web pages send
// them: each written once here, so that a renamed key is a compile error wherever it is used. Renaming
// one's text changes the file format and what peers send; config_params_test pins every text.

namespace pls::config_key {

// The global `pl_server.conf`: keys of the schema (config_params), which consoles may read and change.
inline constexpr const char* remote_allowed_ips = "remote_allowed_ips";
inline constexpr const char* remote_control_login = "remote_control_login";
inline constexpr const char* remote_control_password = "remote_control_password";
inline constexpr const char* log_path = "log_path";
inline constexpr const char* server_port_probing = "server_port_probing";
inline constexpr const char* remote_control_enabled = "remote_control_enabled";
inline constexpr const char* web_interface_enabled = "web_interface_enabled";
inline constexpr const char* server_port = "server_port";
inline constexpr const char* web_server_port = "web_server_port";
inline constexpr const char* log_level = "log_level";
inline constexpr const char* udp_port_range = "udp_port_range";
inline constexpr const char* server_port_range = "server_port_range";

// The global file's keys that the server, the installer or scripts read or write but no console is offered
// (the certificate's pass phrase is `ssl_certificate_param_key`, engine/ssl_setup.h).
inline constexpr const char* rotate_logs = "rotate_logs";
inline constexpr const char* console_log_level = "console_log_level";
inline constexpr const char* interface = "interface";
inline constexpr const char* rooms_available = "rooms_available";
inline constexpr const char* rooms_active = "rooms_active";
inline constexpr const char* auth_server = "auth_server";
inline constexpr const char* auth_port = "auth_port";
inline constexpr const char* ssl_certificate = "SSL_certificate";
// A file with the room server's own private key, in place of the built-in one.
inline constexpr const char* room_server_key = "room_server_key";
// Seconds a connection whose user is not verified yet may stay (pls_server::default_login_timeout_s).
inline constexpr const char* login_timeout = "login_timeout";
inline constexpr const char* youtube_control_role = "youtube_control_role";
inline constexpr const char* registration_url = "registration_url";
inline constexpr const char* flood_protection = "flood_protection";

// A room's `pl_room.conf`: keys of the schema.
inline constexpr const char* add_owner_password = "add_owner_password";
inline constexpr const char* default_ban_time = "default_ban_time";
inline constexpr const char* room_password = "room_password";
inline constexpr const char* motd = "motd";
inline constexpr const char* spam_protection = "spam_protection";
inline constexpr const char* disable_cams = "disable_cams";
inline constexpr const char* only_owners_set_topic = "only_owners_set_topic";
inline constexpr const char* commands_enabled = "commands_enabled";
inline constexpr const char* disable_hyperlinks = "disable_hyperlinks";
inline constexpr const char* password_protected_room = "password_protected_room";
inline constexpr const char* teens_only = "teens_only";
inline constexpr const char* deny_bots = "deny_bots";
inline constexpr const char* require_agreement = "require_agreement";
inline constexpr const char* disable_talk_controls = "disable_talk_controls";
inline constexpr const char* talk_time_limit = "talk_time_limit";
inline constexpr const char* block_mic_time = "block_mic_time";
inline constexpr const char* punish_expire_time = "punish_expire_time";
inline constexpr const char* max_connections_acceptable = "max_connections_acceptable";
inline constexpr const char* line_breaks_count = "line_breaks_count";
inline constexpr const char* override_room_port = "override_room_port";
inline constexpr const char* room_port = "room_port";
inline constexpr const char* remote_access_password = "remote_access_password";

// A room's keys outside the schema: its Central Server logon, and what the Central Server said of the room
// at its last start.
inline constexpr const char* logon_name = "logon_name";
inline constexpr const char* logon_password = "logon_password";
inline constexpr const char* audio_room_cache = "audio_room_cache";
inline constexpr const char* adult_room_cache = "adult_room_cache";
inline constexpr const char* deaf_room_cache = "deaf_room_cache";
inline constexpr const char* room_type_cache = "room_type_cache";

}  // namespace pls::config_key
