#pragma once
// Tests that drive the clocks by hand hold them through this guard: the clocks go back to real time when the
// scope ends, however it ends (a failed ASSERT returns early), so one test's clock never leaks into the next.
#include <cstdint>

#include "engine/clock.h"

namespace pls {

class manual_clock_guard {
 public:
  explicit manual_clock_guard(uint64_t ms, int64_t seconds = 1700000000) { clock_set_manual(ms, seconds); }
  ~manual_clock_guard() { clock_set_real(); }
  manual_clock_guard(const manual_clock_guard&) = delete;
  manual_clock_guard& operator=(const manual_clock_guard&) = delete;
};

}  // namespace pls
