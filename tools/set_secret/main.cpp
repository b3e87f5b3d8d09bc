// set_secret FILE KEY: reads one line from standard input and stores it enciphered under KEY in the
// configuration file FILE, the way the server stores a room's logon password. The value never appears on
// the command line. Other lines and keys of the file stay as they are.
#include <cstdio>
#include <iostream>
#include <string>

#include "engine/config_file.h"
#include "engine/option_names.h"

namespace {

constexpr const char* usage = "usage: set_secret FILE KEY   (the value is read from standard input)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(usage, stdout);
    return 0;
  }
  // The program takes no options: a mistyped one taken as FILE would become a file of that name.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') continue;
    std::fprintf(stderr, "set_secret: %s\n", pls::unknown_option_text(argv[i], {"--help"}).c_str());
    std::fputs(usage, stderr);
    return 2;
  }
  if (argc != 3) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::string value;
  std::getline(std::cin, value);
  if (!value.empty() && value.back() == '\r') value.pop_back();
  pls::config_file2 store;
  store.open(argv[1], false);
  if (value.empty() || !store.set_secret(argv[2], value)) {
    std::fprintf(stderr, "set_secret: cannot store %s in %s\n", argv[2], argv[1]);
    return 1;
  }
  store.save();
  return 0;
}
