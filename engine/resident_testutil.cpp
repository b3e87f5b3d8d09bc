/*
 * Reads the process's resident memory from /proc and keeps its peak with a sampling thread.
 */
#include "engine/resident_testutil.h"

#include <unistd.h>

#include <chrono>
#include <fstream>

namespace pls {

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  // statm counts pages, so with 4096-byte pages 1000 pages give 4000 KB.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

resident_peak::resident_peak() : peak_(resident_kb()) {
  sampler_ = std::thread([this] {
    while (!done_) {
      long now = resident_kb();
      if (now > peak_) peak_ = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
}

resident_peak::~resident_peak() { stop(); }

long resident_peak::stop() {
  done_ = true;
  // After the join this thread alone writes peak_. The joinable test lets the destructor call
  // stop() again after an explicit call.
  if (sampler_.joinable()) sampler_.join();
  long now = resident_kb();
  if (now > peak_) peak_ = now;
  return peak_;
}

}  // namespace pls
