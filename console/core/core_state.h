#pragma once
// The core module's process-wide state and the threading rules around it. The GUI thread owns the state:
// it alone changes it, and it takes `lock` only to write what the control client's callbacks read (the
// current session id, the connection records, the registration password, the published slot values) and to
// take the changes the callbacks hand over. A callback never changes the state and never holds the lock
// while calling the control client: it queues the change (with any snapshot it took) before posting its
// notification, and the GUI thread applies queued changes first whenever it enters the module, so a view
// answering the notification finds the change made.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "console/client/ctrl_snapshot.h"
#include "console/core/room_reports.h"
#include "console/core/snapshot_slots.h"
#include "console/shell/engine.h"
#include "platform/registry.h"

namespace pls {

enum slot_id : int {
  slot_server_state,
  slot_server_config,
  slot_room_list,
  slot_room_config,
  slot_profile,
  slot_oplist,
  slot_banlist,
  slot_users,
  slot_statistics,
  slot_count
};

// A change a callback hands to the GUI thread; `carried` is a snapshot it took, released when the change
// is dropped unapplied.
struct state_change {
  uint64_t id = 0;
  std::function<void()> apply;
  client::ctrl_snapshot* carried = nullptr;
};

struct module_state {
  IPLSEngine* engine = nullptr;
  std::atomic<HWND> hidden{nullptr};
  int32_t log_level = 0;
  std::function<std::unique_ptr<registry>()> settings;

  // GUI thread only.
  snapshot_slot slots[slot_count] = {};
  std::map<int32_t, client::ctrl_snapshot*> remote_rooms;

  std::mutex lock;
  // Written by the GUI thread under `lock`; read by both.
  int32_t current = -1;
  std::map<std::string, remote_room_record> connections;
  // The password of each registration sent and not yet answered, by room name in lower case; taken
  // by its answer, so a result for a room nobody registered adds nothing.
  std::map<std::string, std::string> registration_passwords;
  client::ctrl_snapshot* published[slot_count] = {};
  // The room-list snapshot a callback is reading (an operation's extra value); the GUI thread leaves its
  // release to that callback.
  client::ctrl_snapshot* room_list_reader = nullptr;
  bool room_list_release_deferred = false;
  // Filled by callbacks under `lock`, emptied by the GUI thread.
  std::deque<state_change> changes;
  uint64_t next_change = 1;
};

module_state& state();

// GUI thread: applies the queued changes, then publishes the slots.
void ApplyQueuedChanges();
void PublishSlots();
// GUI thread: empties the room-list slot, leaving the release to a callback still reading it.
void ReleaseRoomListSlot();
// GUI thread: writes the current session id.
void SetCurrent(int32_t id);

// Any thread: a copy of the current session id.
int32_t CurrentCopy();

// Callbacks: queue a change, then post a notification (bag may be null). When the post fails a change that
// carries a snapshot is withdrawn and the snapshot released; others stay. Returns whether the post went.
bool PostWithChange(std::function<void()> apply, client::ctrl_snapshot* carried, int code,
                    std::unique_ptr<CParamBag> bag);
bool Post(int code, std::unique_ptr<CParamBag> bag);

// The three callbacks handed to the control client.
void OnSessionEvent(session_info* session);
void OnOperationResult(uint8_t operation, int32_t session_id, const char* room, uint32_t result);
void OnSnapshotEvent(client::ctrl_snapshot* snapshot, int32_t event, const void* data);

// Data requests (GUI thread); false when the code is no data request.
bool OnDataRequest(int code, CParamBag& bag);

}  // namespace pls
