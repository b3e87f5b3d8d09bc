#pragma once
#include <cstddef>

namespace pls {

// How many places a table of waiting connections or logins holds, in all and for one address. The two
// counts are of one type: named fields keep a caller from passing one for the other
// (`{.total = 256, .per_address = 8}`).
struct place_caps {
  size_t total = 0;
  size_t per_address = 0;
};

}  // namespace pls
