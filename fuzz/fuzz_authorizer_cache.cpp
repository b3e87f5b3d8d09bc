// "pl_cache.ahc" as the rooms manager reads it: whatever the bytes, the cache it yields writes back to
// a file that reads again to the same cache.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "server/rooms/server_manager.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::map<int32_t, uint32_t> cache;
  server_manager::parse_authorizer_cache(text, cache);
  std::map<int32_t, uint32_t> again;
  server_manager::parse_authorizer_cache(server_manager::format_authorizer_cache(cache), again);
  if (again != cache) std::abort();
  return 0;
}

}  // namespace pls
