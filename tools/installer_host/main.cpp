// installer_host <plug-in> <export> [argument...]
// Pushes the arguments so that the first one is on top (the order the export pops them), calls the
// export as the installer would, and prints the stack afterwards, top first, one text per line.
#include <cstdio>
#include <string>

#include "tools/installer_host/installer_host.h"

using namespace pls;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: installer_host <plug-in.so> <export> [argument...]\n");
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
