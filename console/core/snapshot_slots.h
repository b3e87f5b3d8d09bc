#pragma once
// The core module keeps one snapshot per kind of data in a slot (a pointer, null when empty) and reuses it
// while it belongs to the same session and room. These helpers fill, reuse and empty a slot through the
// flat interface and return its results (0 done, 16 the data follows as a notification, anything else a
// failure). A slot belongs to its caller, who keeps it on one thread.
#include <cstdint>
#include <string>

#include "console/client/ctrl_snapshot.h"

namespace pls {

using snapshot_slot = client::ctrl_snapshot*;

// Gives the slot's snapshot back and empties the slot.
void ReleaseSnapshotSlot(snapshot_slot& slot);

// An empty slot gives 0. A filled snapshot of the same session and room stays: with `update` its edits are
// dropped first when `discard_edits` says so, and the result is that of updating it; without, 0. Any other
// snapshot is released and the result is that of the failing call, or 2.
int32_t ReuseSnapshot(snapshot_slot& slot, int32_t session_id, const std::string& room, bool update,
                      bool discard_edits);

// The slot's snapshot reused and updated, or a new one of the kind taken and updated. Results other than 0
// and 16 leave the slot empty.
int32_t AcquireSnapshot(int32_t session_id, int32_t kind, snapshot_slot& slot, const std::string& room, int32_t flags,
                        bool discard_edits);

// A new editable snapshot (flags 0) for an empty slot; a filled slot gives 2. Results other than 0 and 16
// leave the slot empty.
int32_t RequestEditSnapshot(snapshot_slot& slot, int32_t kind, int32_t session_id, const std::string& room);

}  // namespace pls
