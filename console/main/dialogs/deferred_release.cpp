/*
 * Queues items per thread and empties the queue in one batch, from a one-shot timer or on demand.
 */
#include "console/main/dialogs/deferred_release.h"

#include <vector>

#include "console/gui/window/win_window.h"

namespace pls {

namespace {

// Timers and their procedures belong to the thread that set them.
thread_local std::vector<IDeferredRelease*> waiting;
thread_local UINT_PTR timer = 0;

void CALLBACK OnTurn(HWND, UINT, UINT_PTR, DWORD) {
  if (timer) ::KillTimer(nullptr, timer);
  timer = 0;
  std::vector<IDeferredRelease*> now;
  // Emptied before the loop, so an item queued during these calls joins a fresh list and, with
  // timer at 0, starts a new timer.
  now.swap(waiting);
  for (IDeferredRelease* item : now) {
    item->ReleaseGuiResources();
    item->HandOver();
  }
}

}  // namespace

void ReleaseOnNextTurn(IDeferredRelease* item) {
  if (!item) return;
  waiting.push_back(item);
  if (!timer) timer = ::SetTimer(nullptr, 0, USER_TIMER_MINIMUM, &OnTurn);
}

void ReleaseWaitingNow() {
  // Left running, the timer would still fire later, on an empty or newer list.
  if (timer) ::KillTimer(nullptr, timer);
  timer = 0;
  std::vector<IDeferredRelease*> now;
  now.swap(waiting);
  for (IDeferredRelease* item : now) {
    item->ReleaseGuiResources();
    item->DeleteNow();
  }
}

int WaitingForRelease() { return static_cast<int>(waiting.size()); }

}  // namespace pls
