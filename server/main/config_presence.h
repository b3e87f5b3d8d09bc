#pragma once
// Whether the global configuration file can be used before the server starts on it: a file that cannot
// be read, or that is damaged, must not start a server on built-in defaults (every interface) without a
// word. Stateless; the main thread of the server program or the service's start.
#include <string>

#include "engine/config_file.h"
#include "engine/log_folder.h"

namespace pls {

enum class config_presence {
  usable,      // a regular file with content that this process can read as a configuration
  missing,     // no such file: the server runs on built-in defaults
  empty,       // a regular file of 0 bytes: built-in defaults as well
  unreadable,  // a folder, a device or pipe, no permission: the start stops
  damaged,     // read, but not a configuration (a NUL, a line that is no setting) or an `interface`
               // that is no IPv4 address: the start stops
};

// Looks at `path` without blocking (a pipe is never opened for reading) and reads a regular file.
// `reason` says why for `unreadable` and `damaged`. `values`, when given, receives the settings that
// could be read (for `usable` and `damaged`), so a refused start can still log where the file asks.
config_presence probe_config_file(const std::string& path, std::string& reason, config_values* values = nullptr);

// The line that says the server runs on built-in defaults (for `missing` and `empty`).
std::string defaults_notice(config_presence presence, const std::string& path);

// The one line that stops the start (for `unreadable` and `damaged`).
std::string refusal_line(config_presence presence, const std::string& path, const std::string& reason);

// Writes `line` to the log that the readable settings ask for (none when they ask for none), without a
// console copy: the caller prints it itself.
void log_refused_start(const std::string& profile_folder, const config_values& readable, const std::string& line);

// What start-up says of the folder the readable settings send log files to (`log_path`, relative to
// `profile_folder`); nothing when they write no log file. Checked before anything is logged, as the
// profile folder is: the log names users and their addresses.
log_folder_verdict check_start_log_folder(const std::string& profile_folder, const config_values& readable);

}  // namespace pls
