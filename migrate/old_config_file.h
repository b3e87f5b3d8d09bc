#pragma once
// Read-only view of a settings file of the older version: plain key=value lines with the older
// escaping. It never writes, so the older installation keeps its bytes. One owner, one thread.
#include <string>

#include "engine/config_file.h"

namespace pls {

class old_config_file {
 public:
  // Reads `path` at once; a missing or empty file gives an empty store.
  explicit old_config_file(const std::string& path);

  // The value, or the empty text when absent; keys compare without letter case.
  std::string get_value(const std::string& key) const;
  // "on" / "off" in any case (only values shorter than 4 characters); else the fallback.
  bool get_bool(const std::string& key, bool fallback) const;
  // The decimal value (leading number, 0 without digits); the fallback when absent or longer than 10
  // characters.
  int get_int(const std::string& key, int fallback) const;
  bool has_value(const std::string& key) const { return values_.count(key) != 0; }

  // The reader's rules, exposed for tests and the fuzzer.
  static void parse(const std::string& text, config_values& out);

 private:
  config_values values_;
};

// The older writer's escaping undone: "\\" -> "\", "\n" -> LF, "\r" -> CR, "\#" -> "="; a backslash
// before any other character stays with it; a single backslash at the end is dropped. The older writer
// put "\#" for "=", where this server's own plain store (unescape_plain_value) puts it for "#".
std::string unescape_old_value(const std::string& text);

}  // namespace pls
