#pragma once
// The ranges of the configuration's number values: the key schema's validators refuse a value outside
// them, and the console checks a page against the same ranges before it sends it. Constants only.
#include <cstddef>
#include <cstdint>

#include "engine/fields_by_name.h"

namespace pls {

// A number value is 1 to this many ASCII digits, leading zeros counted.
inline constexpr size_t max_decimal_digits = 10;

struct number_bounds {
  [[no_unique_address]] fields_by_name by_name{};
  uint32_t least = 0;
  uint32_t most = 0;
};

inline constexpr number_bounds port_bounds{.least = 2, .most = 65535};
inline constexpr number_bounds log_level_bounds{.least = 0, .most = 3};
// A talk time limit of 0 means none; any other is within these bounds.
inline constexpr number_bounds talk_time_limit_bounds{.least = 10, .most = 120};
inline constexpr number_bounds block_mic_time_bounds{.least = 60, .most = 86400};
inline constexpr number_bounds punish_expire_time_bounds{.least = 60, .most = 259200};
inline constexpr number_bounds max_connections_bounds{.least = 1, .most = 2000};
inline constexpr number_bounds line_breaks_count_bounds{.least = 3, .most = 20};
// The longest message of the day, in bytes.
inline constexpr size_t max_motd_bytes = 16000;

}  // namespace pls
