#pragma once
// An op-list change as a server pushes it or answers a commit with: decoded from its packet, laid over the
// snapshot that committed it, over the session's copy of the list and over the live snapshots. The ban
// list's twin is ban_changes.h. Stateless; the caller holds the locks of what it changes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "console/client/ctrl_snapshot.h"
#include "console/client/packet_fields.h"
#include "console/client/payload_records.h"
#include "engine/packet.h"

namespace pls::client {

// An op-list change as a push or a commit's answer carries it; nicks in lower case.
struct oplist_change : list_change_head {
  oplist_changes changes;                                // what the server's list now holds
  std::vector<std::pair<std::string, uint32_t>> failed;  // a commit's nicks the server refused, with its codes

  bool changes_list() const { return !changes.set.empty() || !changes.removed.empty(); }
};

// Counts are trusted only as far as the packet's fields.
oplist_change decode_oplist_change(const packet& p);

// Lays the answer to its commit over the snapshot that committed it, under the snapshot's lock held by the
// caller: each refused nick that was edited is reported in `outcome`, and every edit ends with the entries
// as the server had them (an added nick goes); the change itself follows as for any live snapshot.
void settle_committed_oplist(oplist_snapshot& mine, const oplist_change& change, commit_result& outcome);

// The change laid over the session's copy of a room's list.
void apply_oplist_changes(oplist_map& list, const oplist_changes& changes);
// The change laid over a live snapshot under its lock: an entry with an edit keeps the edit over the
// server's new role, and an edit of a nick the server removed becomes an addition.
void apply_oplist_changes(oplist_snapshot& snapshot, const oplist_changes& changes);

}  // namespace pls::client
