/*
 * Loads an older settings file into a key/value store once, at construction, and answers typed
 * reads from that store. Parsing drops unusable lines without reporting them, and the typed
 * getters turn absent or overlong values into the caller's fallback.
 */
#include "migrate/old_config_file.h"

#include <cstdlib>

#include "engine/config_file.h"
#include "engine/utils.h"

namespace pls {

namespace {

// Longer lines were never written by the older version; they are skipped whole.
constexpr size_t max_line_length = 8096;
// Counts characters, sign included: "1234567890" is converted, "-1234567890" is not.
constexpr size_t max_int_length = 10;

}  // namespace

std::string unescape_old_value(const std::string& text) { return unescape_plain_value(text, '='); }

// Either CR or LF ends a line, so CRLF yields an extra empty line, which is skipped. The length
// limit applies before trimming.
void old_config_file::parse(const std::string& text, config_values& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(pos, end - pos);
    pos = end + 1;
    if (raw.size() > max_line_length) continue;
    std::string line = trim_line(raw);
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    // Exactly two parts: a second "=" makes the line unusable (the writer escaped every "=").
    if (eq == std::string::npos || line.find('=', eq + 1) != std::string::npos) continue;
    // The split comes before unescaping, so an escaped "=" in the value is not taken for a
    // separator. A repeated key overwrites the earlier value.
    out[line.substr(0, eq)] = unescape_old_value(line.substr(eq + 1));
  }
}

old_config_file::old_config_file(const std::string& path) {
  std::string text;
  if (read_file(path, text, "rb") > 0) parse(text, values_);
}

std::string old_config_file::get_value(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

bool old_config_file::get_bool(const std::string& key, bool fallback) const {
  auto it = values_.find(key);
  if (it == values_.end() || it->second.size() >= 4) return fallback;
  std::string value = to_lower_ascii(it->second);
  if (value == "on") return true;
  if (value == "off") return false;
  return fallback;
}

// Only the length is checked, so a present value without digits gives 0, not the fallback.
int old_config_file::get_int(const std::string& key, int fallback) const {
  auto it = values_.find(key);
  if (it == values_.end() || it->second.size() > max_int_length) return fallback;
  return std::atoi(it->second.c_str());
}

}  // namespace pls
