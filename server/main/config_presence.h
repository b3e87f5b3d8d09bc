#pragma once
// Whether the global configuration file can be used before the server starts on it: a file that cannot
// be read must not start a server on built-in defaults (every interface) without a word. Stateless; the
// main thread of the server program or the service's start.
#include <string>

namespace pls {

enum class config_presence {
  usable,      // a regular file with content that this process can read
  missing,     // no such file: the server runs on built-in defaults
  empty,       // a regular file of 0 bytes: built-in defaults as well
  unreadable,  // a folder, a device or pipe, no permission: the start stops
};

// Looks at `path` without blocking (a pipe is never opened for reading). `reason` says why for
// `unreadable`.
config_presence probe_config_file(const std::string& path, std::string& reason);

// The line that says the server runs on built-in defaults (for `missing` and `empty`).
std::string defaults_notice(config_presence presence, const std::string& path);

}  // namespace pls
