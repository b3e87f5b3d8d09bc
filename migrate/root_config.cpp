/*
 * Creates the server's root configuration from a sample and provides the folder and copy helpers
 * that the room migration also uses. A copy is completed and flushed under a temporary name and
 * then linked to its final name, which fails if that name is taken. Creating the configuration
 * goes on to set three keys, both in a fresh copy and in a file that was already there.
 */
#include "migrate/root_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "engine/config_file.h"
#include "migrate/install_log.h"
#include "platform/atomic_file.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/profile_files.h"

namespace pls {

std::string normalize_folder(const std::string& folder) {
  std::string out = folder;
  size_t first = out.find_first_not_of("\r\n");
  // A text of nothing but line ends becomes empty, not "/", which would be the root folder.
  if (first == std::string::npos) return std::string();
  size_t last = out.find_last_not_of("\r\n");
  out = out.substr(first, last - first + 1);
  for (char& c : out)
    if (c == '\\') c = '/';
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

namespace {

// Writes `data` under a temporary name and links it to `path` only when `path` does not exist yet: a
// reader never sees half a file, and of two installers racing the first one's file stays.
bool write_new_file(const std::string& path, const std::string& data, unsigned mode) {
  // Beside the target, because a hard link cannot cross file systems.
  std::string temp = path + ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // fchmod sets the exact mode whatever the umask took from open. A short write counts as a
  // failure.
  bool ok = ::fchmod(fd, mode) == 0 && ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
            ::fsync(fd) == 0;
  // close comes first in the condition so that the descriptor is released even after an error.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::link(temp.c_str(), path.c_str()) == 0;
  ::unlink(temp.c_str());
  return ok;
}

}  // namespace

copy_result copy_new_file(const std::string& from, const std::string& to, unsigned mode) {
  if (path_exists(to)) return copy_result::exists;
  std::optional<std::string> data = read_whole_file(from);
  if (!data) return path_exists(from) ? copy_result::failed : copy_result::no_source;
  if (write_new_file(to, *data, mode)) return copy_result::copied;
  // The target may have appeared since the first check; link then fails and the result is exists.
  return path_exists(to) ? copy_result::exists : copy_result::failed;
}

bool create_root_config_in(const std::string& install_folder, const std::string& data_folder) {
  if (data_folder.empty()) return false;
  std::string target = data_folder + server_config_file_name;
  std::string source = normalize_folder(install_folder) + root_config_sample_name;
  copy_result copied = copy_new_file(source, target, 0600);
  if (copied == copy_result::no_source) {
    install_log(data_folder, std::string(server_config_file_name) + " not created: no sample " + source);
    return false;
  }
  if (copied == copy_result::failed) {
    install_log(data_folder, std::string(server_config_file_name) + " not created: cannot copy " + source);
    return false;
  }

  config_file2 store;
  // Reached for copied and exists alike, so an existing file keeps its other keys but gets these
  // three.
  store.open(target, false);
  store.set_bool(config_key::rotate_logs, true);
  store.set_int(config_key::console_log_level, 0);
  store.set_int(config_key::log_level, 0);
  store.save();
  if (store.dirty())
    install_log(data_folder,
                "cannot write " + target + (last_write_error().empty() ? "" : " (" + last_write_error() + ")"));
  return !store.dirty();
}

}  // namespace pls
