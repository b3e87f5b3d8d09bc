// installer_host <plug-in> <export> [argument...]
// Pushes the arguments so that the first one is on top (the order the export pops them), calls the
// export as the installer would, and prints the stack afterwards, top first, one text per line.
#include <cstdio>
#include <string>

#include "engine/option_names.h"
#include "tools/installer_host/installer_host.h"

using namespace pls;

namespace {

constexpr const char* usage = "usage: installer_host <plug-in.so> <export> [argument...]\n";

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
  installer_host host;
  std::string error;
  if (!host.load(argv[1], error)) {
    std::fprintf(stderr, "installer_host: %s\n", error.c_str());
    return 1;
  }
  for (int i = argc - 1; i >= 3; --i) host.push(argv[i]);
  if (!host.call(argv[2], error)) {
    std::fprintf(stderr, "installer_host: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& text : host.stack()) std::printf("%s\n", text.c_str());
  return 0;
}
