#pragma once
#include <termios.h>

namespace pls {

// Polls an input descriptor (standard input by default) for single key presses, as a console program's
// "press Esc to stop" loop needs. While the object lives a terminal reads keys one by one without echo;
// its previous mode comes back when the object goes. Input that is not a terminal (a pipe, /dev/null) is
// read as it is; its end is reported once and is never taken for a key. A terminal owned by another
// process group (a program started in the background) is left alone: reading it would stop the program.
// Owned and used by one thread.
class console_keyboard {
 public:
  static constexpr int escape = 27;
  // Code of a key that sends an escape sequence (arrows, function keys, Alt with a key).
  static constexpr int extended_key = 0x100;

  enum class kind { none, key, end_of_input, woken };
  struct event {
    kind what = kind::none;
    int code = 0;  // the key's byte, or extended_key
    bool is_escape() const { return what == kind::key && code == escape; }
  };

  explicit console_keyboard(int fd = 0);
  ~console_keyboard();
  console_keyboard(const console_keyboard&) = delete;
  console_keyboard& operator=(const console_keyboard&) = delete;

  // The next key, waiting up to `timeout_ms` (negative: no limit). A readable `wake_fd` (when >= 0) ends
  // the wait early with kind::woken (the descriptor is not read). After the end of input, every call just
  // waits for the time-out or the wake descriptor.
  event poll_key(int timeout_ms, int wake_fd = -1);

  bool is_terminal() const { return is_tty_; }
  bool at_end() const { return at_end_; }

 private:
  bool may_read() const;
  int fill(int timeout_ms);  // reads what is waiting into the buffer: >0 bytes, 0 end, -1 nothing
  event take_key();

  int fd_;
  bool is_tty_ = false;
  bool mode_changed_ = false;
  bool at_end_ = false;
  termios saved_{};
  unsigned char buf_[64];
  int len_ = 0;
  int pos_ = 0;
};

}  // namespace pls
