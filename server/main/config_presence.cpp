/*
 * Sorts a configuration file into one of the presence values and words and logs the outcome for
 * the start. The probe also hands back the settings it could parse. The notice and refusal
 * functions turn its result into one line of text, while the two logging functions rebuild a
 * settings object from the parsed values, so that a refused start still follows the file's own
 * logging settings. No state is kept between calls.
 */
#include "server/main/config_presence.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/logger.h"
#include "engine/utils.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// The address the listeners bind to: empty means every address; anything else must be a dotted IPv4
// address, or the server would listen on every address instead of the one that was meant.
bool interface_usable(const std::string& value) {
  if (value.empty()) return true;
  in_addr address{};
  return ::inet_pton(AF_INET, value.c_str(), &address) == 1;
}

}  // namespace

config_presence probe_config_file(const std::string& path, std::string& reason, config_values* values) {
  // Cleared ahead of every early return, so a caller that reuses the map never sees the settings
  // of an earlier probe.
  if (values) values->clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only ENOENT may lead to built-in defaults. Other errors, such as a folder on the way that
    // may not be searched, are reported as unreadable.
    if (errno == ENOENT) return config_presence::missing;
    reason = std::strerror(errno);
    return config_presence::unreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    return config_presence::unreadable;
  }
  // Opened only to test the permission; O_NONBLOCK keeps this from waiting if a pipe has taken the
  // file's place since the stat.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return config_presence::unreadable;
  }
  ::close(fd);
  // Tested after the open, so a 0-byte file without read permission counts as unreadable, not as
  // empty.
  if (st.st_size == 0) return config_presence::empty;
  std::string text;
  if (read_file(path, text, "r") < 0) {
    // EIO stands in when errno is 0, which would otherwise be worded as a success.
    reason = std::strerror(errno != 0 ? errno : EIO);
    return config_presence::unreadable;
  }
  // The file can shrink between stat and read, and back() below needs at least one character.
  if (text.empty()) return config_presence::empty;
  // As the store reads it: a CR that ends the file ends its last line.
  if (text.back() == '\r') text.back() = '\n';
  config_values read;
  config_parse_text(text, read);
  // Handed out before the fault checks, so that a damaged file delivers its readable settings too.
  if (values) *values = read;
  reason = config_text_fault(text);
  if (!reason.empty()) return config_presence::damaged;
  auto it = read.find(config_key::interface);
  if (it != read.end() && !interface_usable(it->second)) {
    reason = std::string(config_key::interface) + "=\"" + log_text(it->second) + "\" is not an IPv4 address";
    return config_presence::damaged;
  }
  return config_presence::usable;
}

std::string defaults_notice(config_presence presence, const std::string& path) {
  const char* what = presence == config_presence::empty ? "is empty" : "does not exist";
  return "Warning: the configuration file " + path + " " + what + "; running on built-in defaults";
}

std::string refusal_line(config_presence presence, const std::string& path, const std::string& reason) {
  if (presence == config_presence::damaged)
    return "Error: the configuration file " + path + " is damaged (" + reason + "); the server does not start";
  return "Error: cannot read the configuration file " + path + ": " + reason;
}

void log_refused_start(const std::string& profile_folder, const config_values& readable, const std::string& line) {
  config_file settings(true);  // no path: never written
  for (const auto& [key, value] : readable) settings.set_value(key, value);
  server_manager::apply_logging(settings, profile_folder, true);
  LOG(LOG_ERRORS, "%s", line.c_str());
  // Flushed here because the start ends after this line.
  the_logger().flush_buffer();
}

log_folder_verdict check_start_log_folder(const std::string& profile_folder, const config_values& readable) {
  config_file settings(true);  // no path: never written
  for (const auto& [key, value] : readable) settings.set_value(key, value);
  return server_manager::start_log_folder(settings, profile_folder);
}

}  // namespace pls
