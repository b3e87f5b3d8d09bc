#include "server/rooms/oplist_import_file.h"

#include <vector>

#include "engine/config_file.h"
#include "engine/utils.h"
#include "server/rooms/config_params.h"
#include "server/rooms/list_file.h"
#include "server/rooms/roles_manager.h"

namespace pls {

import_oplist_map parse_oplist_import_text(const std::string& text) {
  import_oplist_map out;
  for_each_list_line(text, [&](const std::string& trimmed) {
    std::string line = to_upper_ascii(trimmed);
    size_t hash = line.find('#');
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
  int changes = 0;
  for (const auto& [name, role] : imported) {
    auto it = existing.find(name);
    if (it == existing.end()) {
      existing.emplace(name, role);
      ++changes;
    } else if (it->second != role) {
      it->second = role;
      ++changes;
    }
  }
  if (changes == 0) return false;
  return write_oplist_file(room_oplist_path, existing);
}

}  // namespace pls
