/*
 * Adds up logins, quits and freed bytes until a quiet spell ends the burst, which is then reported
 * once.
 */
#include "engine/heap_trim.h"

#include <malloc.h>

namespace pls {

void heap_trim::note(uint64_t now_ms) {
  if (events_ < burst_events) ++events_;
  last_event_ms_ = now_ms;
}

void heap_trim::note_freed(uint64_t now_ms, size_t bytes) {
  if (bytes == 0) return;
  // Once at the mark, the sum stops growing.
  bytes_ = bytes_ < burst_bytes ? bytes_ + bytes : burst_bytes;
  last_event_ms_ = now_ms;
}

bool heap_trim::due(uint64_t now_ms) {
  if (!pending() || now_ms - last_event_ms_ < quiet_ms) return false;
  events_ = 0;
  bytes_ = 0;
  return true;
}

void heap_trim::return_free_pages() { malloc_trim(0); }

}  // namespace pls
