#include "console/engine/server_program.h"

#include <unistd.h>

#include <filesystem>
#include <string_view>

namespace pls {

namespace {

bool executable_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string find_server_program(const std::string& console_folder, const char* path_list) {
  if (!console_folder.empty()) {
    const std::filesystem::path folder(console_folder);
    // The build puts the console in <build>/console/app/ and the server in <build>/server/main/.
    for (const std::filesystem::path& candidate :
         {folder / server_program_file, folder / ".." / ".." / "server" / "main" / server_program_file})
      if (executable_file(candidate)) return candidate.lexically_normal().string();
  }
  std::string_view rest = path_list ? path_list : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // An empty entry would mean the working folder, which is nobody's choice of a program to run.
    if (entry.empty() || entry.front() != '/') continue;
    const std::filesystem::path candidate = std::filesystem::path(entry) / server_program_file;
    if (executable_file(candidate)) return candidate.lexically_normal().string();
  }
  return {};
}

}  // namespace pls
