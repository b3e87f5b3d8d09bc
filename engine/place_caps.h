#pragma once
#include <cstddef>

#include "engine/fields_by_name.h"

namespace pls {

// How many places a table of waiting connections or logins holds, in all and for one address. Both are
// counts of one type, so they are given by name only: `{.total = 256, .per_address = 8}`.
struct place_caps {
  [[no_unique_address]] fields_by_name by_name{};
  size_t total = 0;
  size_t per_address = 0;
};

}  // namespace pls
