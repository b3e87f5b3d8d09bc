#include "server/main/config_presence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pls {

config_presence probe_config_file(const std::string& path, std::string& reason) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return config_presence::missing;
    reason = std::strerror(errno);
    return config_presence::unreadable;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
    return config_presence::unreadable;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return config_presence::unreadable;
  }
  ::close(fd);
  return st.st_size == 0 ? config_presence::empty : config_presence::usable;
}

std::string defaults_notice(config_presence presence, const std::string& path) {
  const char* what = presence == config_presence::empty ? "is empty" : "does not exist";
  return "Warning: the configuration file " + path + " " + what + "; running on built-in defaults";
}

}  // namespace pls
