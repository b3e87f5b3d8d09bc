#include "migrate/root_config.h"

#include <filesystem>
#include <system_error>

#include "engine/config_file.h"
#include "server/rooms/profile_files.h"

namespace pls {

std::string normalize_folder(const std::string& folder) {
  std::string out = folder;
  size_t first = out.find_first_not_of("\r\n");
  if (first == std::string::npos) return std::string();
  size_t last = out.find_last_not_of("\r\n");
  out = out.substr(first, last - first + 1);
  for (char& c : out)
    if (c == '\\') c = '/';
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

bool create_root_config_in(const std::string& install_folder, const std::string& data_folder) {
  if (data_folder.empty()) return false;
  std::string target = data_folder + server_config_file_name;
  std::string source = normalize_folder(install_folder) + root_config_sample_name;
  std::error_code ec;
  // Never replaces an existing configuration; a missing sample is no error.
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::skip_existing, ec);

  config_file2 store;
  store.open(target, false);
  store.set_bool("rotate_logs", true);
  store.set_int("console_log_level", 0);
  store.set_int("log_level", 0);
  store.save();
  return !store.dirty();
}

}  // namespace pls
