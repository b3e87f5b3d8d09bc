// The reader of an op list file given to "plserver -o<file,room>".
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/rooms/config_params.h"
#include "server/rooms/oplist_import_file.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  import_oplist_map ops = parse_oplist_import_text(text);
  for (const auto& [name, role] : ops) {
    // Every name kept is one a user can have; every role one the list file can hold.
    if (name.empty() || name.size() > max_nick_length || role < 1 || role > 4) __builtin_trap();
    if (name.find_first_of(" \t\r\n#") != std::string::npos) __builtin_trap();
  }
  return 0;
}

}  // namespace pls
