#pragma once
// An op list kept in a text file ("ROLE name" lines) and its merge into a room's "oplist.adv"; used
// while no server runs on the profile. Works on files only; the caller's thread.
#include <cstdint>
#include <map>
#include <string>

namespace pls {

// Upper-cased name -> role (FRIEND 1, OPERATOR 2, OPPLUS 3, OWNER 4), in byte order of the names.
using import_oplist_map = std::map<std::string, int32_t>;

// The entries of an op list text file: one "ROLE name" a line (role words in any case, "#" starts a
// comment, lines of other kinds skipped, the first line of a name wins). Names that are empty, longer
// than max_nick_length or not valid nicknames are skipped. Empty when the file cannot be read.
import_oplist_map read_oplist_file(const std::string& path);
import_oplist_map parse_oplist_import_text(const std::string& text);

// Writes one "ROLE name" line per entry (name lower-cased), replacing the file whole. False on failure.
bool write_oplist_file(const std::string& path, const import_oplist_map& oplist);

// Merges the import file into the room's op list file; true when the room's list changed and was written.
bool import_oplist(const std::string& room_oplist_path, const std::string& import_path);

enum class room_oplist_import { imported, no_room, no_file, nothing_to_import, config_not_written, folder_refused };
// Merges `import_path` into the op list of room `room` of the profile (`profile_folder` ends in "/") and
// marks the room to take its op list from the Central Server's cache at its next sign-on. no_room for a
// name no room can have or a room without its configuration file; folder_refused for a room folder the
// server does not use (room_folder_fault), where nothing is written.
room_oplist_import import_oplist_into_room(const std::string& profile_folder, const std::string& room,
                                           const std::string& import_path);

}  // namespace pls
