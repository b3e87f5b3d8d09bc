// room_name NAME: exits 0 when NAME can be a room's name, by the rule the server loads and adds rooms
// with; else exits 1 and prints that rule on stderr, so that a script refuses the name before it makes a
// folder the server would then not load. The name itself is not printed: the caller names it as it was
// given.
#include <cstdio>
#include <string>

#include "server/rooms/config_params.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: room_name NAME   (exit 0: NAME can be a room's name)\n");
    return 2;
  }
  if (pls::is_valid_room_name(argv[1])) return 0;
  std::fprintf(stderr, "%s\n", pls::room_name_rule().c_str());
  return 1;
}
