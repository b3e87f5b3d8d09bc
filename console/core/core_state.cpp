#include "console/core/core_state.h"

#include <algorithm>
#include <vector>

#include "console/client/sdk.h"
#include "console/gui/window/win_window.h"
#include "console/shell/param_bag.h"
#include "console/shell/registered_messages.h"

namespace pls {

module_state& state() {
  static module_state* s = new module_state();  // callbacks may run until the process ends
  return *s;
}

void ApplyQueuedChanges() {
  module_state& s = state();
  std::deque<state_change> taken;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    taken.swap(s.changes);
  }
  for (state_change& c : taken) c.apply();
  if (!taken.empty()) PublishSlots();
}

void PublishSlots() {
  module_state& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  std::copy(std::begin(s.slots), std::end(s.slots), std::begin(s.published));
}

void ReleaseRoomListSlot() {
  module_state& s = state();
  client::ctrl_snapshot* snapshot = s.slots[slot_room_list];
  if (!snapshot) return;
  s.slots[slot_room_list] = nullptr;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.published[slot_room_list] = nullptr;
    if (s.room_list_reader == snapshot) {
      s.room_list_release_deferred = true;
      return;
    }
  }
  client::sdk_release_snapshot(snapshot);
}

void SetCurrent(int32_t id) {
  module_state& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.current = id;
}

int32_t CurrentCopy() {
  module_state& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.current;
}

bool Post(int code, std::unique_ptr<CParamBag> bag) {
  HWND window = state().hidden.load();
  if (window && PostMessageW(window, WM_NETWORK_MESSAGE_TREADSWITCH, static_cast<WPARAM>(code),
                             reinterpret_cast<LPARAM>(bag.get()))) {
    bag.release();  // the shell owns it now
    return true;
  }
  return false;
}

bool PostWithChange(std::function<void()> apply, client::ctrl_snapshot* carried, int code,
                    std::unique_ptr<CParamBag> bag) {
  module_state& s = state();
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    id = s.next_change++;
    s.changes.push_back({id, std::move(apply), carried});
  }
  if (Post(code, std::move(bag))) return true;
  // A change without a snapshot stays: the module's state follows the session whether or not the views
  // hear of it. One that carries a snapshot is withdrawn and the snapshot given back.
  if (!carried) return false;
  bool withdrawn = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    auto it = std::find_if(s.changes.begin(), s.changes.end(), [id](const state_change& c) { return c.id == id; });
    if (it != s.changes.end()) {
      s.changes.erase(it);
      withdrawn = true;
    }
  }
  // A change the GUI thread already took keeps its snapshot.
  if (withdrawn) client::sdk_release_snapshot(carried);
  return false;
}

}  // namespace pls
