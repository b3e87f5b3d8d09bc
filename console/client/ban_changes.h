#pragma once
// A ban-list change as a server pushes it or answers a commit with: decoded from its packet, laid over the
// console's copy of the list in place (the copy keeps an index by id, so a change costs what it carries, not
// the length of the list) and over the snapshot that committed it. The op list's twin is oplist_changes.h.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/client/ctrl_snapshot.h"
#include "console/client/packet_fields.h"
#include "console/client/payload_decoders.h"
#include "console/client/payload_records.h"
#include "engine/packet.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

struct ban_change {
  uint32_t position = 0;
  uint64_t console_id = 0;
  ban_entry_ex data;  // with the server's id
};

// The most entries one change may carry: a console's own commit of a whole list holds no more, and a
// server that sends more ends its session.
inline constexpr size_t max_ban_changes_per_packet = control_frame::largest_ban_change;

// The most entries of one room's ban list the console keeps. The server sets no count of its own, but it
// hands a console the whole list in one frame, which holds no more than this; a server whose changes take
// the list past it follows no rules of its own, and its session ends.
inline constexpr size_t max_cached_bans = control_frame::largest_answer / min_ban_payload_bytes;

using ban_index = std::unordered_map<uint64_t, banlist::iterator>;

// Removes the ids in `removed`, then takes `changed` in order of position (a stable sort of the server's
// order): an entry whose id is present is replaced where it stands, any other is inserted at its position
// or appended. `index` maps the ids of `list` to their entries and is kept so. Linear in the change and in
// the list walked up to the last position inserted at; returns the list steps it walked (for tests).
size_t apply_ban_changes(banlist& list, ban_index& index, const std::vector<uint64_t>& removed,
                         const std::vector<ban_change>& changed);
// The same on a list without an index (one is built first, so linear in the list as well).
size_t apply_ban_changes(banlist& list, const std::vector<uint64_t>& removed, const std::vector<ban_change>& changed);

// One room's ban list as the console keeps it, with its index. The work thread replaces and changes it;
// the GUI thread copies it into snapshots. `mutex` guards the rest and is taken after any other lock.
struct ban_cache {
  std::mutex mutex;
  banlist list;
  ban_index index;

  // Takes a whole list (a fetch answer) and indexes it.
  void assign(banlist entries);
  // Lays the change over the list (`cleared`: it is emptied first); false when the list then holds more
  // than `limit` entries, which is at most one change's worth more (the caller ends the session).
  bool apply(bool cleared, const std::vector<uint64_t>& removed, const std::vector<ban_change>& changed, size_t limit);
};

// A ban-list change as a push or a commit's answer carries it.
struct banlist_change : list_change_head {
  std::vector<ban_change> changed;  // in order of position
  std::vector<uint64_t> removed;
  bool cleared = false;
  bool too_many = false;                              // more entries than a console takes in one change
  std::vector<std::pair<uint64_t, uint32_t>> failed;  // a commit's entries the server refused, with its codes
};

// Counts are trusted only as far as the packet's fields; a change longer than a console takes stops at
// `too_many`.
banlist_change decode_banlist_change(const packet& p);

// Lays the answer to its commit over the snapshot that committed it, under the snapshot's lock held by the
// caller: an entry the server refused goes back to what the server has (a new one goes) and is reported in
// `outcome`, a changed entry takes the server's values and id, a removed one goes; the edits end.
void settle_committed_banlist(full_banlist_snapshot& mine, const banlist_change& change, commit_result& outcome);

}  // namespace pls::client
