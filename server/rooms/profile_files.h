#pragma once
// The names of the files a profile holds: the server's configuration in the profile folder, and in each
// room's folder its configuration, op list and ban list. The caches name their own files.
namespace pls {

inline constexpr const char* server_config_file_name = "pl_server.conf";
inline constexpr const char* room_config_file_name = "pl_room.conf";
inline constexpr const char* oplist_file_name = "oplist.adv";
inline constexpr const char* banlist_file_name = "banlist.adv";

}  // namespace pls
