// The reader of an older installation's settings files ("settings.conf", "rooms.conf", the old room
// settings), which the installer plug-in migrates.
#include <cstddef>
#include <cstdint>
#include <string>

#include "migrate/old_config_file.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  config_values values;
  old_config_file::parse(text, values);
  for (const auto& [key, value] : values) {
    if (key.find_first_of("\r\n") != std::string::npos) __builtin_trap();  // lines were split at both
    (void)value;
  }
  unescape_old_value(text);
  return 0;
}

}  // namespace pls
