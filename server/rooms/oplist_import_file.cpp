/*
 * Reads op lists from text into a map keyed by upper-cased name, lays one such map over another
 * and writes the result back as text. import_oplist_into_room checks the room, its folder and the
 * import file before the merge, and sets the room's oplist_require_cache key only once the merged
 * list is written.
 */
#include "server/rooms/oplist_import_file.h"

#include <vector>

#include "engine/config_file.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/list_file.h"
#include "server/rooms/profile_files.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/room_folder.h"

namespace pls {

import_oplist_map parse_oplist_import_text(const std::string& text) {
  import_oplist_map out;
  for_each_list_line(text, [&](const std::string& trimmed) {
    // Upper-casing before the split makes role words match in any case and gives two spellings of
    // a name the same map key.
    std::string line = to_upper_ascii(trimmed);
    size_t hash = line.find('#');
    // The cut can leave a space at the end: "OWNER #x" becomes "OWNER ", which splits into a role
    // and an empty name and is skipped below.
    if (hash != std::string::npos) line.erase(hash);
    if (line.empty()) return;
    std::vector<std::string> words;
    split_words(line, words);
    if (words.size() < 2) return;
    int32_t role = role_from_name(words[0]);
    if (role < ROLE_FRIEND || role > ROLE_OWNER) return;
    const std::string& name = words[1];
    // An empty name (two separators in a row) or one no user can have would only clutter the list.
    if (name.empty() || name.size() > max_nick_length || !is_valid_nickname(name)) return;
    out.emplace(name, role);  // the first line for a name wins
  });
  return out;
}

import_oplist_map read_oplist_file(const std::string& path) {
  std::string text;
  if (!read_list_file(path, text)) return {};
  return parse_oplist_import_text(text);
}

bool write_oplist_file(const std::string& path, const import_oplist_map& oplist) {
  std::string text;
  for (const auto& [name, role] : oplist) {
    // The parser drops roles outside this range, so such a line would be lost at the next read
    // anyway.
    if (role < ROLE_FRIEND || role > ROLE_OWNER) continue;
    text += roles_manager::role_name(role);
    text += ' ';
    text += to_lower_ascii(name);
    text += '\n';
  }
  return replace_file(path, text);
}

bool import_oplist(const std::string& room_oplist_path, const std::string& import_path) {
  import_oplist_map existing = read_oplist_file(room_oplist_path);
  import_oplist_map imported = read_oplist_file(import_path);
  if (imported.empty()) return false;
  bool changed = false;
  for (const auto& [name, role] : imported) {
    // emplace leaves a name that is already there alone and returns its entry. The import then
    // decides the role: bob as FRIEND here and OPERATOR there ends as OPERATOR. Names found only
    // in the room's list stay.
    auto [it, added] = existing.emplace(name, role);
    if (added || it->second != role) {
      it->second = role;
      changed = true;
    }
  }
  if (!changed) return false;
  return write_oplist_file(room_oplist_path, existing);
}

room_oplist_import import_oplist_into_room(const std::string& profile_folder, const std::string& room,
                                           const std::string& import_path) {
  // The room name becomes part of a path: only names a room can have.
  if (!is_valid_room_name(room)) return room_oplist_import::no_room;
  std::string room_folder = profile_folder + room + "/";
  std::string room_config = room_folder + room_config_file_name;
  if (!path_exists(room_config)) return room_oplist_import::no_room;
  if (!room_folder_fault(profile_folder + room).empty()) return room_oplist_import::folder_refused;
  if (!path_exists(import_path)) return room_oplist_import::no_file;
  if (!import_oplist(room_folder + oplist_file_name, import_path)) return room_oplist_import::nothing_to_import;
  config_file2 store;
  store.open(room_config, false);
  store.set_bool(config_key::oplist_require_cache, true);
  store.save();
  // A store still dirty after save() was not written; the merged op list is already in place by
  // then.
  return store.dirty() ? room_oplist_import::config_not_written : room_oplist_import::imported;
}

}  // namespace pls
