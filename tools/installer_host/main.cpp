// installer_host <plug-in> <export> [argument...]
// Pushes the arguments so that the first one is on top (the order the export pops them), calls the
// export as the installer would, and prints the stack afterwards, top first, one text per line.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/option_names.h"
#include "platform/folders.h"
#include "tools/installer_host/installer_host.h"

using namespace pls;

namespace {

constexpr const char* usage = "usage: installer_host <plug-in.so> <export> [argument...]\n";

// The arguments the plug-in's exports pop, each a folder that must be there: the installer always gives
// them, so a missing or extra one on this command line is a typing error the export would take as a folder
// (or leave on the stack) and say nothing of.
const std::map<std::string, std::vector<const char*>> export_folders = {
    {"kill_server", {}},
    {"check_if_migrate_needed", {}},
    {"update_root_config", {}},
    {"create_root_config", {"install folder"}},
    {"migrate_room_config", {"old folder", "install folder"}},
};

// Where the plug-in notes why it made nothing (the per-user data folder's migrate_pl50.log).
constexpr const char* plugin_log_name = "migrate_pl50.log";

int refuse(const std::string& text) {
  std::fprintf(stderr, "installer_host: %s\n", text.c_str());
  return 2;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The export's arguments as the installer gives them, else the refusal (empty when they fit).
std::string argument_refusal(const std::string& name, int argc, char** argv) {
  auto it = export_folders.find(name);
  if (it == export_folders.end()) return std::string();  // the call names an export the plug-in lacks
  const std::vector<const char*>& folders = it->second;
  const size_t given = static_cast<size_t>(argc - 3);
  std::string takes = name + " takes ";
  if (folders.empty()) {
    takes += "no argument";
  } else {
    for (size_t i = 0; i < folders.size(); ++i) takes += std::string(i ? " and " : "") + "the " + folders[i];
  }
  if (given > folders.size()) return takes + ": \"" + argv[3 + folders.size()] + "\" is one too many";
  if (given < folders.size()) return takes + ": the " + folders[given] + " is missing";
  for (size_t i = 0; i < folders.size(); ++i)
    if (!is_folder(argv[3 + i])) return std::string("the ") + folders[i] + " " + argv[3 + i] + " is not a folder";
  return std::string();
}

// The size of the plug-in's log now (0 when there is none).
std::streamoff log_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

// The plug-in says why it made nothing only in its log: what the call added is shown, so that a sample
// that was not there is not a silent success.
void print_new_log_lines(const std::string& path, std::streamoff from) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  in.seekg(from);
  for (std::string line; std::getline(in, line);)
    std::fprintf(stderr, "installer_host: the plug-in logged: %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage, stdout);
    return 0;
  }
  // The plug-in and the export come first and take no options: a mistyped one would be loaded as a file or
  // called as an export. The arguments after them are the export's, whatever they look like.
  for (int i = 1; i < argc && i < 3; ++i) {
    if (argv[i][0] != '-') continue;
    std::fprintf(stderr, "installer_host: %s\n", unknown_option_text(argv[i], {"--help"}).c_str());
    std::fputs(usage, stderr);
    return 2;
  }
  if (argc < 3) {
    std::fputs(usage, stderr);
    return 2;
  }
  if (std::string refusal = argument_refusal(argv[2], argc, argv); !refusal.empty()) return refuse(refusal);
  installer_host host;
  std::string error;
  if (!host.load(argv[1], error)) {
    std::fprintf(stderr, "installer_host: %s\n", error.c_str());
    return 1;
  }
  // Only the exports that write into the per-user data folder log there; the others must not make it.
  const bool logs = export_folders.count(argv[2]) && !export_folders.at(argv[2]).empty();
  const std::string data = logs ? user_data_folder() : std::string();
  const std::string log = data.empty() ? std::string() : data + plugin_log_name;
  const std::streamoff logged = log.empty() ? 0 : log_size(log);
  for (int i = argc - 1; i >= 3; --i) host.push(argv[i]);
  if (!host.call(argv[2], error)) {
    std::fprintf(stderr, "installer_host: %s\n", error.c_str());
    return 1;
  }
  if (!log.empty()) print_new_log_lines(log, logged);
  for (const std::string& text : host.stack()) std::printf("%s\n", text.c_str());
  return 0;
}
