#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pls {

// Hands text to a terminal or a pipe from a thread of its own, so that a caller never waits on it: a
// terminal stopped by Ctrl+S or a pipe nobody reads holds only that thread. What waits is bounded; past
// the bound new text is dropped and counted, and the count is written where the lost text would have
// stood, once the descriptor takes text again. Order is kept.
// Thread-safe; the thread starts with the first text queued. The descriptor is never made non-blocking
// (its file description may be shared with the shell that started the program).
class console_writer {
 public:
  // Some two thousand lines of a burst while the terminal is slow; past it a stopped terminal would only
  // show stale lines once it takes text again.
  static constexpr size_t default_bound = 256 * 1024;

  explicit console_writer(int fd, size_t bound = default_bound);
  // Waits up to `exit_drain` for the queued text to be written, then leaves the thread to end alone.
  ~console_writer();
  console_writer(const console_writer&) = delete;
  console_writer& operator=(const console_writer&) = delete;

  // Queues `first` followed by `second` as one piece; false when there was no room and both were dropped.
  // Never waits on the descriptor.
  bool write(std::string_view first, std::string_view second = {});
  // Waits until everything queued so far, and the count of what was dropped, is written, or the time is
  // up; true when all was written.
  bool drain(std::chrono::milliseconds limit);
  // How many pieces were dropped since the last count was queued for writing.
  size_t dropped() const;

  // What stands in place of `count` dropped pieces.
  static std::string lost_notice(size_t count);

  // How long a clean exit waits for a descriptor that takes nothing.
  static constexpr std::chrono::milliseconds exit_drain{1000};

 private:
  struct state;
  static void run(std::shared_ptr<state> s);
  // Shared with the thread, which may outlive this object when the descriptor never takes its text.
  std::shared_ptr<state> state_;
};

}  // namespace pls
