/*
 * Charges and refunds a shared byte count with lock-free atomics.
 */
#include "engine/byte_budget.h"

namespace pls {

bool byte_budget::take(size_t bytes) {
  size_t held = held_.load(std::memory_order_relaxed);
  do {
    // Subtracting avoids overflow: with limit 100 and 90 held, 11 is refused.
    if (held > limit_ || bytes > limit_ - held) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void byte_budget::give_back(size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace pls
