// mkcommands DESCRIPTION PRIVATE_KEY OUTPUT: enciphers a readable command description into commands.inc.
#include <cstdio>
#include <string>

#include "engine/utils.h"
#include "server/room_server/commands/commands_file.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkcommands DESCRIPTION PRIVATE_KEY OUTPUT\n");
    return 2;
  }
  std::string text, key, bytes;
  if (pls::read_file(argv[1], text, "rb") <= 0) {
    std::fprintf(stderr, "mkcommands: cannot read the description %s\n", argv[1]);
    return 1;
  }
  if (pls::read_file(argv[2], key, "rb") <= 0) {
    std::fprintf(stderr, "mkcommands: cannot read the private key %s\n", argv[2]);
    return 1;
  }
  if (!pls::encipher_commands(text, key, bytes)) {
    std::fprintf(stderr, "mkcommands: %s is no RSA private key\n", argv[2]);
    return 1;
  }
  // Written under a temporary name first, so a failed run leaves the old file whole.
  std::string temp = std::string(argv[3]) + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0 ||
      std::rename(temp.c_str(), argv[3]) != 0) {
    std::fprintf(stderr, "mkcommands: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
