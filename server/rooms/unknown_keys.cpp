/*
 * Builds the lists of recognised setting names and logs the stored keys that are outside them.
 * Both lists join the names from the schema's defaults with names added by hand. The check takes
 * whichever list the caller passes, gathers all unknown keys first, and only then orders and
 * writes them, so that the line limit falls on the sorted result.
 */
#include "server/rooms/unknown_keys.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "engine/config_file.h"
#include "engine/log_line_cap.h"
#include "engine/logger.h"
#include "engine/option_names.h"
#include "engine/ssl_setup.h"
#include "engine/utils.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"

namespace pls {

const std::vector<std::string>& known_global_keys() {
  // The initialiser of a function-local static runs once, even when several threads make the first
  // call, and the returned reference stays valid until the program exits.
  static const std::vector<std::string> keys = [] {
    config_params::build_table();
    std::map<std::string, const config_param*> schema;
    config_params::fill_defaults(SCOPE_GLOBAL, schema, 1);
    std::vector<std::string> all;
    for (const auto& entry : schema) all.push_back(entry.first);
    // Read by the server, or written by the installer, scripts/run or plserver -g, but not offered to a
    // console.
    for (const char* key :
         {config_key::rotate_logs, config_key::console_log_level, config_key::interface, config_key::rooms_available,
          config_key::rooms_active, config_key::auth_server, config_key::auth_port, config_key::ssl_certificate,
          ssl_certificate_param_key, config_key::room_server_key, config_key::login_timeout,
          config_key::youtube_control_role, config_key::registration_url, config_key::flood_protection})
      all.emplace_back(key);
    return all;
  }();
  return keys;
}

const std::vector<std::string>& known_room_keys() {
  static const std::vector<std::string> keys = [] {
    config_params::build_table();
    std::map<std::string, const config_param*> schema;
    config_params::fill_defaults(SCOPE_ROOM, schema, 1);
    std::vector<std::string> all;
    for (const auto& entry : schema) all.push_back(entry.first);
    for (const char* key : {config_key::logon_name, config_key::logon_password, config_key::audio_room_cache,
                            config_key::adult_room_cache, config_key::deaf_room_cache, config_key::room_type_cache,
                            config_key::oplist_require_cache})
      all.emplace_back(key);
    return all;
  }();
  return keys;
}

void log_unknown_keys(const config_file& store, const std::vector<std::string>& known) {
  // Both sides of the lookup are lowercased, so SERVER_PORT in the file matches server_port.
  std::unordered_set<std::string> folded;
  for (const std::string& k : known) folded.insert(to_lower_ascii(k));
  config_values values;
  store.export_values(values);
  // The unknown keys with the known key each is near (empty: none), those with one first.
  std::vector<std::pair<std::string, std::string>> unknown;
  for (const auto& entry : values)
    if (folded.count(to_lower_ascii(entry.first)) == 0)
      unknown.emplace_back(entry.first, nearest_known_name(entry.first, known));
  // The partition is stable, so each group keeps its order: a and c without a hint and b with one,
  // read as a, b, c, become b, a, c.
  std::stable_partition(unknown.begin(), unknown.end(), [](const auto& u) { return !u.second.empty(); });
  log_line_cap lines;
  for (const auto& [key, nearest] : unknown) {
    // The loop goes on after the limit because each refused take() adds to left_out(): with a
    // limit of 20 and 21 unknown keys, the closing line reports 1 more.
    if (!lines.take()) continue;
    const std::string hint = nearest.empty() ? std::string() : " (did you mean \"" + nearest + "\"?)";
    LOG(LOG_ERRORS, "Settings: \"%s\" in \"%s\" is no key of this file%s; its line is kept as it is and has no effect",
        log_text(key).c_str(), log_text(store.path(), 400).c_str(), hint.c_str());
  }
  if (const size_t more = lines.left_out())
    LOG(LOG_ERRORS,
        "Settings: ... and %zu more unknown %s in \"%s\"; their lines are kept as they are and have no effect", more,
        more == 1 ? "key" : "keys", log_text(store.path(), 400).c_str());
}

}  // namespace pls
