#pragma once
#include <cstdint>
#include <string>

namespace pls {

// One user's entry in a room's change table for the control server, as the room server reports it and
// the consoles receive it; nick empty when the user left.
struct user_record {
  std::string nick;
  uint8_t age = 0;
  uint32_t flags = 0;
  uint32_t value = 0;

  bool operator==(const user_record&) const = default;
};

}  // namespace pls
