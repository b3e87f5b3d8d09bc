#pragma once
// A target's long-lived windows must close before the process ends, or the leak check at exit finds every
// control's state still held. Closing them in an atexit handler is too late: the GUI layer's message queue
// lives in per-thread state, which the thread's end destroys first. Per-thread state made after the queue
// goes before it, so the closing is kept in such state.
#include <functional>
#include <utility>

namespace pls::fuzzing {

// Runs `done` as the calling thread ends (for the fuzzing thread: the process's exit). Call it after the
// windows exist; a later call replaces the earlier function.
inline void when_thread_ends(std::function<void()> done) {
  struct runner {
    std::function<void()> run;
    ~runner() {
      if (run) run();
    }
  };
  thread_local runner at_end;
  at_end.run = std::move(done);
}

}  // namespace pls::fuzzing
