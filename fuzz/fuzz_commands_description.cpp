// The deciphered command description as the grammar reads it: whatever the text, every filed unit has a
// level, calls only known actions within their argument counts, and names only variables %0..%9.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/room_server/commands/commands_manager.h"
#include "server/rooms/roles_manager.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::map<std::string, int> levels = role_names();
  commands_manager manager("", levels, "");
  manager.register_actions();
  manager.parse_description(std::string(reinterpret_cast<const char*>(data), size));
  for (const auto& [name, entry] : manager.commands()) {
    if (entry.units.empty()) std::abort();
    for (const auto& [sub, unit] : entry.units) {
      if (unit.access_level < 0 || unit.actions.empty()) std::abort();
      for (const action_call& call : unit.actions) {
        if (call.action < 0 || call.action >= command_action_count) std::abort();
        const action_definition& def = manager.action_definitions().at(commands_manager::action_name(call.action));
        if (call.argument_count < def.min_args || call.argument_count > def.max_args) std::abort();
        for (const action_argument& a : call.arguments)
          if (a.is_variable != (a.variable >= 0) || a.variable > 9) std::abort();
      }
    }
  }
  return 0;
}

}  // namespace pls
