#include "server/rooms/unknown_keys.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "engine/config_file.h"
#include "engine/log_line_cap.h"
#include "engine/logger.h"
#include "engine/ssl_setup.h"
#include "engine/utils.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"

namespace pls {

const std::vector<std::string>& known_global_keys() {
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

size_t key_distance(const std::string& a, const std::string& b) {
  const std::string x = to_lower_ascii(a);
  const std::string y = to_lower_ascii(b);
  // d[i][j]: edits from the first i letters of x to the first j of y.
  std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
  for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t changed = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[x.size()][y.size()];
}

std::string nearest_known_key(const std::string& key, const std::vector<std::string>& known) {
  constexpr size_t most_edits = 2;
  std::string nearest;
  size_t best = most_edits + 1;
  for (const std::string& candidate : known) {
    // Keys whose lengths differ by more than the edits allowed cannot be near: skipped without the table.
    const size_t longer = std::max(key.size(), candidate.size());
    if (longer - std::min(key.size(), candidate.size()) > most_edits) continue;
    const size_t distance = key_distance(key, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

void log_unknown_keys(const config_file& store, const std::vector<std::string>& known) {
  std::unordered_set<std::string> folded;
  for (const std::string& k : known) folded.insert(to_lower_ascii(k));
  config_values values;
  store.export_values(values);
  log_line_cap lines;
  for (const auto& entry : values) {
    const std::string& key = entry.first;
    if (folded.count(to_lower_ascii(key)) != 0 || !lines.take()) continue;
    const std::string nearest = nearest_known_key(key, known);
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
