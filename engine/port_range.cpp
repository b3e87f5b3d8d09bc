/*
 * Hands out the ports of an inclusive range in turn, with the bounds, the cursor next_ and the
 * cached count_ all guarded by one mutex.
 */
#include "engine/port_range.h"
#include "platform/ranked_mutex.h"

namespace pls {

uint32_t port_range::count_of(uint16_t first, uint16_t last) {
  // The order is tested first because the unsigned subtraction would wrap; 6000 to 6002 gives 3.
  return last < first ? 0u : static_cast<uint32_t>(last) - first + 1u;
}

port_range::port_range(uint16_t first, uint16_t last)
    : first_(first), last_(last), next_(first), count_(count_of(first, last)) {}

uint16_t port_range::next_port() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  uint16_t port = next_;
  uint32_t advanced = static_cast<uint32_t>(next_) + 1u;
  // With last_ at 65535 the sum is 65536, which still compares as greater; in 16 bits it would be
  // 0.
  next_ = advanced > last_ ? first_ : static_cast<uint16_t>(advanced);
  return port;
}

uint32_t port_range::port_count() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return count_;
}

void port_range::set_range(uint16_t first, uint16_t last) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  first_ = first;
  last_ = last;
  if (next_ < first_ || next_ > last_) next_ = first_;
  count_ = count_of(first, last);
}

uint16_t port_range::first() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return first_;
}

uint16_t port_range::last() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return last_;
}

}  // namespace pls
