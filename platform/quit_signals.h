#pragma once

namespace pls {

// Turns SIGTERM, SIGINT and SIGHUP into a readable descriptor, so a waiting loop can treat them like the quit message
// instead of the process dying with its files half written. Process-wide: one watch at a time; the previous
// handlers come back when it goes. Create and destroy it on one thread; fd() and pending() from any.
class quit_signal_watch {
 public:
  quit_signal_watch();
  ~quit_signal_watch();
  quit_signal_watch(const quit_signal_watch&) = delete;
  quit_signal_watch& operator=(const quit_signal_watch&) = delete;

  // False when another watch is active or the pipe could not be made; the handlers are then untouched.
  bool active() const { return active_; }
  // Readable once a signal has arrived; -1 when not active.
  int fd() const;
  // True once SIGTERM, SIGINT or SIGHUP has arrived since the watch began (stays true).
  bool pending() const;
  // Empties the descriptor; true when a signal had arrived since the last call. For loops that answer
  // each signal separately instead of stopping at the first.
  bool consume();
  // The signal that arrived first, 0 when none.
  int signal_number() const;

 private:
  bool active_ = false;
};

}  // namespace pls
