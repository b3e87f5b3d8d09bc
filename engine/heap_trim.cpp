#include "engine/heap_trim.h"

#include <malloc.h>

namespace pls {

void heap_trim::note(uint64_t now_ms) {
  if (events_ < burst_events) ++events_;
  last_event_ms_ = now_ms;
}

bool heap_trim::due(uint64_t now_ms) {
  if (events_ < burst_events || now_ms - last_event_ms_ < quiet_ms) return false;
  events_ = 0;
  return true;
}

void heap_trim::return_free_pages() { malloc_trim(0); }

}  // namespace pls
