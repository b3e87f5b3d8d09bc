#pragma once
#include <string>

namespace pls {

// A create-only marker that says "a process of this kind is running": a lock file (mode 0600, where
// ipc_name.h puts it) held with flock. The hold goes with its holder, even one killed outright, so a dead process never
// blocks the next one. Owned by one thread.
class named_marker {
 public:
  // untrusted: a file of that name is another account's or open to others, or the account's folder of
  // objects is not its own (refusal() says which).
  enum class result { created, exists, untrusted, failed };

  named_marker() = default;
  ~named_marker() { close(); }
  named_marker(const named_marker&) = delete;
  named_marker& operator=(const named_marker&) = delete;

  // `exists` while another holder (another process or another marker in this one) has the name.
  result create(const std::string& name);
  // Lets go and removes the file.
  void close();
  // Whether a holder has the name now, asked without taking it: a file left behind without a holder
  // counts as free, and a taker at this moment is never turned away for good (it may find the name busy
  // once and try again, as it would with another holder). A file that fails the owner check
  // (ipc_object_distrust) is never held, whoever locks it.
  static bool is_held(const std::string& name);
  bool held() const { return fd_ >= 0; }
  // Why the last create refused the file it found; empty after any other outcome.
  const std::string& refusal() const { return refusal_; }

  // The holder's note in the file: a few lines that say who holds the name, for the next taker to name
  // it. Replaces the earlier note; false when nothing is held or it cannot be written.
  bool write_note(const std::string& note);
  // The note of the holder that has the name now: false (and `note` empty) when nobody holds it or the
  // file fails the owner check. Reading never takes the name, even for a moment.
  static bool read_note(const std::string& name, std::string& note);

 private:
  int fd_ = -1;
  std::string object_;
  std::string refusal_;
};

}  // namespace pls
