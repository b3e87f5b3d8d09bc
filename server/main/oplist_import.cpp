#include "server/main/oplist_import.h"

#include <cstdio>
#include <vector>

#include "engine/config_file.h"
#include "engine/utils.h"
#include "platform/message_window.h"
#include "platform/profile_lock.h"
#include "server/main/server_main.h"
#include "server/rooms/config_params.h"
#include "server/rooms/list_file.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failed = -1;
constexpr size_t max_name_length = 39;

const char* role_word(int32_t role) {
  switch (role) {
    case ROLE_FRIEND: return "FRIEND";
    case ROLE_OPERATOR: return "OPERATOR";
    case ROLE_OPPLUS: return "OPPLUS";
    case ROLE_OWNER: return "OWNER";
    default: return nullptr;
  }
}

// Splits at every "," and " " without merging neighbours.
std::vector<std::string> split_argument(const std::string& text) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == ',' || c == ' ')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

}  // namespace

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
    if (name.empty() || name.size() > max_name_length || !is_valid_nickname(name)) return;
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
    const char* word = role_word(role);
    if (word == nullptr) continue;
    text += word;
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

int run_oplist_import(const std::string& profile_folder, const std::string& argument) {
  if (is_service_running()) {
    std::fputs("Server is running as system service. Please shutdown it to proceed\n", stderr);
    return exit_failed;
  }
  if (window_exists(daemon_window_class, daemon_window_title)) {
    std::fputs("Server is running. Please shutdown it to proceed\n", stderr);
    return exit_failed;
  }
  // A server in any mode holds the profile's lock; its files must not change under it.
  std::string lock_folder = profile_folder.empty() ? std::string("./") : profile_folder;
  if (profile_lock::is_held(lock_folder)) {
    std::fputs("Server is running. Please shutdown it to proceed\n", stderr);
    return exit_failed;
  }
  std::vector<std::string> parts = split_argument(argument);
  if (parts.size() != 2) {
    std::fputs("Valid parameters are: filename,roomname\n", stderr);
    return exit_failed;
  }
  const std::string& file = parts[0];
  const std::string& room = parts[1];
  // The room name becomes part of a path: only names a room can have.
  std::string room_folder = profile_folder + room + "/";
  std::string room_config = room_folder + "pl_room.conf";
  if (!is_valid_room_name(room) || !file_exists(room_config)) {
    std::fprintf(stderr, "Unable to find %s room configuration file\n", room_config.c_str());
    return exit_failed;
  }
  if (!file_exists(file)) {
    std::fprintf(stderr, "Unable to find %s oplist file to import\n", file.c_str());
    return exit_failed;
  }
  if (!import_oplist(room_folder + "oplist.adv", file)) {
    std::fputs("Unable to migrate oplist - nothing to import\n", stderr);
    return exit_failed;
  }
  config_file2 store;
  store.open(room_config, false);
  store.set_bool("oplist_require_cache", true);
  store.save();
  if (store.dirty()) {
    std::fprintf(stderr, "Error: cannot write %s\n", room_config.c_str());
    return exit_failed;
  }
  std::printf("Oplist successfully migrated\n");
  return exit_ok;
}

}  // namespace pls
