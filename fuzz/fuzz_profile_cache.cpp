// "pl_cache.prm" as the profile cache reads it: whatever the bytes, what it keeps writes back to a file
// that reads again completely, undamaged and unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/central/central_messages.h"
#include "server/rooms/profile_manager.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const unsigned char key[16] = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,
                                        0xCC, 0xBB, 0xAA, 0x99, 0x00, 0xFF, 0xEE, 0xDD};
  std::string bytes(reinterpret_cast<const char*>(data), size);
  profile_manager::profile_map first;
  profile_manager::parse_file(bytes, key, central_message::server_profile, first);
  for (const auto& [name, profile] : first)
    if (profile.data.size() >= profile_manager::max_record) std::abort();
  profile_manager::profile_map second;
  if (profile_manager::parse_file(profile_manager::build_file(first, key), key, central_message::server_profile,
                                  second))
    std::abort();
  // Records whose data is empty are never written; every other one must come back.
  for (auto it = first.begin(); it != first.end();) it = it->second.data.empty() ? first.erase(it) : std::next(it);
  if (second != first) std::abort();
  return 0;
}

}  // namespace pls
