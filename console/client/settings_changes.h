#pragma once
// A room profile or configuration change as a server pushes it or answers a commit with, decoded from its
// packet before the handler locks anything. The list twins are oplist_changes.h and ban_changes.h.
// Stateless; any thread.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/client/ctrl_snapshot.h"
#include "console/client/packet_fields.h"
#include "engine/packet.h"

namespace pls::client {

// The profile fields the server now holds (only the known field ids), and in a taken commit's answer the
// field ids it refused, with its codes.
struct profile_fields_change : list_change_head {
  std::vector<profile_field> changes;
  std::vector<std::pair<uint32_t, uint32_t>> failed;
};

// The configuration keys and values the server now holds, and in a taken commit's answer the keys it
// refused, with its codes, and those it stored but cannot put in effect now, with its texts (none from a
// server that does not say).
struct config_values_change : list_change_head {
  std::vector<std::pair<std::string, std::string>> changes;
  std::vector<std::pair<std::string, uint32_t>> failed;
  std::vector<commit_notice> not_in_effect;
};

// Counts are trusted only as far as the packet's fields; texts are bounded as every server text is.
profile_fields_change decode_profile_change(const packet& p);
config_values_change decode_config_change(const packet& p);

}  // namespace pls::client
