/*
 * Runs the keyboard reader on real descriptors: a pseudo-terminal for modes and key sequences, and
 * pipes for the end of input and for waking. Each pty is declared before the keyboard that uses
 * it, because the keyboard's destructor still writes the saved mode to the slave.
 */
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace pls {

namespace {

using kind = console_keyboard::kind;

// A pseudo-terminal: the test types on the master side, the keyboard reads the slave side.
struct pty {
  int master = -1;
  int slave = -1;
  pty() {
    // O_NOCTTY keeps this from becoming the test's controlling terminal. tcgetpgrp then fails on
    // the slave, which may_read takes as leave to read, even when the tests run in the background.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  void type(const std::string& s) { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
  tcflag_t lflag() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t.c_lflag;
  }
};

TEST(Keyboard, terminal_reads_keys_without_echo_and_gets_its_mode_back) {
  pty t;
  ASSERT_GE(t.slave, 0);
  ASSERT_TRUE(t.lflag() & ECHO);
  ASSERT_TRUE(t.lflag() & ICANON);
  {
    // The inner block ends the keyboard's life, so the checks after it see the restored mode.
    console_keyboard kb(t.slave);
    EXPECT_TRUE(kb.is_terminal());
    EXPECT_FALSE(t.lflag() & ECHO);
    EXPECT_FALSE(t.lflag() & ICANON);
    EXPECT_TRUE(t.lflag() & ISIG);  // Ctrl-C still stops the program
    t.type("a");
    auto e = kb.poll_key(1000);
    EXPECT_EQ(e.what, kind::key);
    EXPECT_EQ(e.code, 'a');
    EXPECT_FALSE(e.is_escape());
  }
  EXPECT_TRUE(t.lflag() & ECHO);
  EXPECT_TRUE(t.lflag() & ICANON);
}

TEST(Keyboard, lone_escape_is_told_from_escape_sequences) {
  struct row {
    const char* name;
    std::string typed;
    std::vector<int> keys;
  } rows[] = {
      {"lone Esc", "\x1b", {27}},
      {"up arrow", "\x1b[A", {console_keyboard::extended_key}},
      {"F5", "\x1b[15~", {console_keyboard::extended_key}},
      {"F1 (SS3)", "\x1bOP", {console_keyboard::extended_key}},
      {"Alt-x", "\x1bx", {console_keyboard::extended_key}},
      {"key then Esc", "q\x1b", {'q', 27}},
      {"arrow then key", "\x1b[Bz", {console_keyboard::extended_key, 'z'}},
  };
  // In "ESC [ 1 5 ~" the digits are skipped up to "~" (0x7e), the final byte, giving one key. In
  // "ESC [ B z" the sequence ends at "B" and "z" stays for the next call.
  for (const auto& r : rows) {
    pty t;
    ASSERT_GE(t.slave, 0);
    console_keyboard kb(t.slave);
    // Typed only once the keyboard has left line mode, in which bytes without a newline would not
    // be readable.
    t.type(r.typed);
    std::vector<int> got;
    for (;;) {
      // The wait of 100 ms is longer than the 30 ms gap allowed after an Esc, so running out of
      // time means no key is left.
      auto e = kb.poll_key(100);
      if (e.what != kind::key) break;
      got.push_back(e.code);
    }
    EXPECT_EQ(got, r.keys) << r.name;
  }
}

TEST(Keyboard, end_of_piped_input_is_reported_once_and_is_no_key) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::write(p[1], "k", 1), 1);
  ::close(p[1]);
  console_keyboard kb(p[0]);
  EXPECT_FALSE(kb.is_terminal());
  auto e = kb.poll_key(1000);
  EXPECT_EQ(e.what, kind::key);
  EXPECT_EQ(e.code, 'k');
  // The closed pipe still delivers its byte first, and only the next read returns 0.
  EXPECT_EQ(kb.poll_key(1000).what, kind::end_of_input);
  EXPECT_TRUE(kb.at_end());
  // Afterwards a poll waits out its time instead of spinning on the closed input.
  EXPECT_EQ(kb.poll_key(30).what, kind::none);
  ::close(p[0]);
}

TEST(Keyboard, wake_descriptor_ends_the_wait_and_time_out_gives_none) {
  pty t;
  ASSERT_GE(t.slave, 0);
  console_keyboard kb(t.slave);
  EXPECT_EQ(kb.poll_key(20).what, kind::none);
  int w[2];
  ASSERT_EQ(::pipe(w), 0);
  ASSERT_EQ(::write(w[1], "x", 1), 1);
  // With no time limit, only the wake descriptor can end this call.
  EXPECT_EQ(kb.poll_key(-1, w[0]).what, kind::woken);
  ::close(w[0]);
  ::close(w[1]);
}

}  // namespace

}  // namespace pls
