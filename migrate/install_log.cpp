#include "migrate/install_log.h"

#include <unistd.h>

#include <ctime>

#include "engine/utils.h"
#include "platform/atomic_file.h"

namespace pls {

void install_log(const std::string& data_folder, const std::string& line) {
  if (data_folder.empty()) return;
  std::tm t{};
  local_time(static_cast<int64_t>(std::time(nullptr)), t);
  std::string text = string_format("%04d-%02d-%02d %02d:%02d:%02d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                                   t.tm_hour, t.tm_min, t.tm_sec) +
                     line + "\n";
  // Never through a link, nor into a file another account put there or may write.
  const int fd = open_private_append(data_folder + install_log_name, 0600).fd;
  if (fd < 0) return;
  ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
  ::close(fd);
}

}  // namespace pls
