#pragma once
// The memory a piece of work costs at its peak, measured in a child process of its own so that what the
// test process reached before does not hide it. Test thread only.
#include <cstdint>
#include <functional>
#include <optional>

namespace pls::testing {

struct peak_cost {
  bool result = false;      // what the work answered
  uint64_t growth_kib = 0;  // how far the peak resident size rose above where the child started
};

// Runs `work` in a forked child and reports its answer and the rise of its peak resident size (getrusage);
// nothing when the child did not report (it crashed or could not be started).
std::optional<peak_cost> measure_peak(const std::function<bool()>& work);

}  // namespace pls::testing
