#pragma once
// The process's resident memory, for tests that bound what a flood costs the server they host.
#include <atomic>
#include <thread>

namespace pls {

// The resident memory of this process now, in KB.
long resident_kb();

// The highest resident memory seen from its construction until stop(), sampled on a thread of its own
// every few milliseconds.
class resident_peak {
 public:
  resident_peak();
  ~resident_peak();
  resident_peak(const resident_peak&) = delete;
  resident_peak& operator=(const resident_peak&) = delete;
  // Ends the sampling; the peak in KB.
  long stop();

 private:
  std::atomic<bool> done_{false};
  std::atomic<long> peak_;
  std::thread sampler_;
};

}  // namespace pls
