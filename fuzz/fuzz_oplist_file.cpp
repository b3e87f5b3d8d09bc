// "oplist.adv" as the op list reader sees it: whatever the bytes, the list it yields holds only real
// roles and nicks that fit the nick limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  oplist_file_content content;
  content.require_cache = size % 2 == 0;
  parse_oplist_text(text, content);
  for (const auto& [nick, role] : content.oplist) {
    if (nick.empty() || nick.size() > max_nick_length || role < ROLE_FRIEND || role > ROLE_OWNER) std::abort();
  }
  oplist_hash_of(content.oplist, content.revision);
  return 0;
}

}  // namespace pls
