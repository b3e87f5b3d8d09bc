// The base store's own plain layout: reading a file at construction, ranges, and undoing the escapes
// that escape_plain_value writes.
#include "engine/config_file.h"

namespace pls {

namespace {

void read_plain_line(const std::string& raw, config_values& values) {
  std::string line = trim_line(raw);
  if (line.empty() || line.size() > config_file::max_plain_line || line[0] == '#') return;
  // Keys never hold "=", so the first one ends the key; a value that holds "=" (the writer leaves it
  // as it is) reads back whole.
  size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return;
  values[line.substr(0, eq)] = unescape_plain_value(line.substr(eq + 1));
}

}  // namespace

config_file::config_file(const std::string& path, bool manual_save) : path_(path), manual_save_(manual_save) {
  std::string text;
  const bool read = read_file(path, text, "r") > 0;
  edits_.note(path, read ? text : std::string());
  if (!read) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    read_plain_line(text.substr(start, end - start), values_);
    start = end + 1;
  }
}

bool config_file::set_range(const std::string& key, int low, int high) {
  // The range form has no room for a sign: "-5-10" would not read back.
  if (low < 0 || high < 0) return false;
  return set_value(key, std::to_string(low) + "-" + std::to_string(high));
}

std::string unescape_plain_value(const std::string& text, char hash_stands_for) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 == text.size()) break;  // a lone backslash at the end escapes nothing
    char next = text[++i];
    switch (next) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '#': out += hash_stands_for; break;
      default: out += '\\'; out += next;
    }
  }
  return out;
}

}  // namespace pls
