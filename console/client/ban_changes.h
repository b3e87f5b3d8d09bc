#pragma once
// A ban-list change as a server pushes it, laid over the console's copy of the list in one pass. Plain
// values; the caller owns the list and calls from one thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/client/payload_records.h"

namespace pls::client {

struct ban_change {
  uint32_t position = 0;
  uint64_t console_id = 0;
  ban_entry_ex data;  // with the server's id
};

// The most entries one change may carry: a console's own commit of a whole list holds no more, and a
// server that sends more ends its session.
inline constexpr size_t max_ban_changes_per_packet = 20000;

// Removes the ids in `removed`, then takes `changed` in order of position (a stable sort of the server's
// order): an entry whose id is present is replaced where it stands, any other is inserted at its position
// or appended. Linear in the list and the change; returns the list steps it walked (for tests).
size_t apply_ban_changes(banlist& list, const std::vector<uint64_t>& removed, const std::vector<ban_change>& changed);

}  // namespace pls::client
