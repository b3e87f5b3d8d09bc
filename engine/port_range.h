#pragma once
#include <cstdint>
#include <mutex>
#include "platform/ranked_mutex.h"

namespace pls {

// Allocator of UDP ports shared by every socket of the media relay: hands out the ports of an inclusive
// range in turn, wrapping from the last to the first. Thread-safe: each operation takes its own mutex.
// Arithmetic runs in 32 bits, so a range ending at 65535 wraps to its first port, never to port 0.
class port_range {
 public:
  // A range whose last port lies below its first holds no port (port_count() 0).
  port_range(uint16_t first, uint16_t last);

  // The cursor's port; the cursor then moves on by one, back to `first` after `last`.
  uint16_t next_port();
  // Number of ports in the range (65536 for 0-65535, hence 32 bits).
  uint32_t port_count();
  // New bounds; the cursor moves to the new first port only when it lies outside them.
  void set_range(uint16_t first, uint16_t last);

  uint16_t first();
  uint16_t last();

 private:
  static uint32_t count_of(uint16_t first, uint16_t last);

  ranked_mutex mutex_{lock_rank::port_range};
  uint16_t first_;
  uint16_t last_;
  uint16_t next_;
  uint32_t count_;
};

}  // namespace pls
