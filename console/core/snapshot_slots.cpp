/*
 * Keeps the snapshot in a slot in step with the session and room asked for. AcquireSnapshot lets
 * ReuseSnapshot try what the slot holds and takes a new snapshot only if that leaves the slot
 * empty; RequestEditSnapshot goes straight to a new one. Both pass a new snapshot through
 * update_new, so the two paths end alike.
 */
#include "console/core/snapshot_slots.h"

#include "console/client/sdk.h"

namespace pls {
namespace {

using namespace client;

// Updates a new snapshot in the slot; one that neither answered nor asked the server goes.
int32_t update_new(snapshot_slot& slot) {
  const int32_t r = sdk_update_snapshot(slot);
  if (r != sdk_ok && r != sdk_data_requested) ReleaseSnapshotSlot(slot);
  return r;
}

}  // namespace

void ReleaseSnapshotSlot(snapshot_slot& slot) {
  if (slot) sdk_release_snapshot(slot);
  slot = nullptr;
}

int32_t ReuseSnapshot(snapshot_slot& slot, int32_t session_id, const std::string& room, bool update,
                      bool discard_edits) {
  if (!slot) return sdk_ok;
  snapshot_info info;
  int32_t r = sdk_get_snapshot_info(slot, &info);
  if (r == sdk_ok && info.session_id == session_id && info.room == room) {
    int32_t state = 0;
    r = sdk_get_snapshot_state(slot, &state);
    if (r == sdk_ok && (state & snapshot_state_filled) != 0) {
      if (!update) return sdk_ok;
      if (discard_edits) sdk_reset_snapshot(slot);
      return sdk_update_snapshot(slot);
    }
  }
  // A mismatch or a snapshot not yet filled arrives here with r still sdk_ok, so sdk_failed is
  // returned instead: an emptied slot must not look like success.
  ReleaseSnapshotSlot(slot);
  return r != sdk_ok ? r : sdk_failed;
}

int32_t AcquireSnapshot(int32_t session_id, int32_t kind, snapshot_slot& slot, const std::string& room, int32_t flags,
                        bool discard_edits) {
  const int32_t reused = ReuseSnapshot(slot, session_id, room, true, discard_edits);
  // ReuseSnapshot gives sdk_ok for an empty slot too, so the slot, not that result, tells whether
  // a new snapshot is needed.
  if (reused == sdk_data_requested || slot) return reused;
  const int32_t r = sdk_get_snapshot(session_id, kind, room.c_str(), flags, &slot);
  if (r != sdk_ok) {
    slot = nullptr;
    return r;
  }
  return update_new(slot);
}

int32_t RequestEditSnapshot(snapshot_slot& slot, int32_t kind, int32_t session_id, const std::string& room) {
  if (slot) return sdk_failed;
  const int32_t r = sdk_get_snapshot(session_id, kind, room.c_str(), 0, &slot);
  if (r != sdk_ok) {
    slot = nullptr;
    return r;
  }
  return update_new(slot);
}

}  // namespace pls
