// A typed chat line against a command table with plain, augmented, default and many-argument commands:
// resolution never reads past the line, and a ready command's arguments are pieces of the line.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/room_server/commands/commands_manager.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

commands_manager& manager() {
  static std::unique_ptr<commands_manager> m = [] {
    auto made = std::make_unique<commands_manager>("", role_names(), "");
    made->register_actions();
    made->parse_description(
        "{\nCOMMAND kick\nNUMARGS 2\nREQUIRE_ARGS 1\nU_FIND %1\nU_KICK %2\n}\n"
        "{\nCOMMAND many\nNUMARGS 12\nREQUIRE_ARGS 3\nSHOW_TEXT %9\n}\n"
        "{\nCOMMAND one\nNUMARGS 1\nSHOW_TEXT %1\n}\n"
        "{\nCOMMAND set\nMODE COMMAND_ARG\nCOMMAND_ARG topic\nNUMARGS 1\nSHOW_TEXT %1\n}\n"
        "{\nCOMMAND set\nMODE COMMAND_ARG\nCOMMAND_ARG motd\nNUMARGS 2\nSHOW_TEXT %2\n}\n"
        "{\nCOMMAND .default\nSHOW_TEXT unknown\n}\n");
    return made;
  }();
  return *m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  command_unit unit;
  int32_t result = manager().resolve_command(line, unit);
  if (result < resolve_not_command || result > resolve_ready) std::abort();
  if (result == resolve_ready) {
    for (int32_t i = 0; i <= commands_manager_proto::max_variable; ++i) {
      std::string value = manager().get_variable(i);
      if (!value.empty() && line.find(value) == std::string::npos) std::abort();
    }
  }
  return 0;
}

}  // namespace pls
