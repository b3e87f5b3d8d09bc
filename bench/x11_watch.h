#pragma once
// A connection of the console benchmark's own to its private X server: map events of top-level windows,
// the screen's pixels and pointer clicks sent through the XTEST extension (so a click's time is the time
// it reached the server). Kept apart from the console's headers, whose names Xlib's macros would clash
// with. Benchmark thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace pls::testing {

class watcher {
 public:
  explicit watcher(const std::string& display);
  ~watcher();
  watcher(const watcher&) = delete;
  watcher& operator=(const watcher&) = delete;

  bool ok() const { return display_ != nullptr; }
  // Drops the events received so far.
  void forget_events();
  // Waits up to `timeout_ms` for a top-level window to be mapped; true when one was.
  bool wait_map(int timeout_ms);
  // The screen's pixels (0xRRGGBB) in the rectangle, row by row; empty when they could not be read.
  std::vector<uint32_t> pixels(int x, int y, int width, int height);
  // Moves the pointer there and clicks button 1; false without the XTEST extension.
  bool click(int x, int y);

 private:
  void* display_ = nullptr;
  void* xtest_ = nullptr;
};

}  // namespace pls::testing
