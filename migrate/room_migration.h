#pragma once
// Moves the current room of an older installation (one room in its program folder) into this
// version's layout: a room folder under the per-user data folder with "pl_room.conf" made from the
// installer's sample, the op list and ban list copied, and the room listed in "pl_server.conf".
// The older files are only read. Free function; called on the installer's thread.
#include <string>

namespace pls {

inline constexpr const char* room_config_sample_name = "pl_room.conf.sample";

enum class migration_result {
  migrated,
  no_room,        // the older installation names no current room
  bad_room_name,  // the name cannot be a room (folder) name: nothing is created
  no_data_folder,
  room_exists,  // the room folder is there already: nothing is touched
  failed,       // a folder or file could not be made (what was made stays)
};

// `old_folder`: the older version's program folder; `new_folder`: the folder holding the samples;
// `data_folder`: the per-user data folder (ends in "/", empty when unavailable).
migration_result migrate_room(const std::string& old_folder, const std::string& new_folder,
                              const std::string& data_folder);

// The text of an older ban-time number (0 hour .. 5 year); empty for any other number.
std::string ban_time_text(int number);
// The period written for an older ban-time text: the same, or the nearest one the server accepts.
std::string migrated_ban_time(const std::string& text);

}  // namespace pls
