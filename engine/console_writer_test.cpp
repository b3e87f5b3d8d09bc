#include "engine/console_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/net_testutil.h"

namespace pls {

namespace {

constexpr std::chrono::seconds patience{10};

// A pipe whose reading end nobody reads until the test says so.
struct unread_pipe {
  int read_end = -1;
  int write_end = -1;
  unread_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
      // One page, so that a few kilobytes fill it on any machine.
      ::fcntl(write_end, F_SETPIPE_SZ, 4096);
    }
  }
  ~unread_pipe() {
    close_write_end();
    if (read_end >= 0) ::close(read_end);
  }
  void close_write_end() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  // Everything until the writing end is closed.
  std::string read_all() const {
    std::string text;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(read_end, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return text;
      text.append(buffer, static_cast<size_t>(n));
    }
  }
};

std::string piece(size_t i) { return "line " + std::to_string(i) + " of the burst\n"; }

// What the reader got of pieces 0 .. total-1 and then `last_text`: the pieces shown in their order, each
// gap counted by notices where it stands, the lines refused after the last piece (`refused_after`) counted
// too. Empty when it is so, else what is wrong.
std::string transcript_error(const std::string& text, size_t total, size_t refused_after,
                             const std::string& last_text) {
  size_t next = 0, lost = 0, at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) return "a cut line at " + std::to_string(at);
    const std::string line = text.substr(at, end + 1 - at);
    at = end + 1;
    size_t number = 0;
    if (line == last_text) {
      if (at != text.size()) return "text after the last line";
      if (next + lost != total + refused_after)
        return std::to_string(total - next) + " + " + std::to_string(refused_after) + " left out, " +
               std::to_string(lost) + " counted";
      return "";
    }
    if (std::sscanf(line.c_str(), "... %zu console line", &number) == 1) {
      if (line != console_writer::lost_notice(number)) return "a notice of another form: " + line;
      lost += number;
    } else if (std::sscanf(line.c_str(), "line %zu of the burst", &number) == 1 && line == piece(number)) {
      if (number != next + lost)
        return "piece " + std::to_string(number) + " after " + std::to_string(lost) + " counted since piece " +
               std::to_string(next);
      next = number + 1;
      lost = 0;
    } else {
      return "a line of no piece: " + line;
    }
  }
  return "no last line";
}

TEST(console_writer, a_pipe_nobody_reads_holds_no_writer_and_the_loss_is_counted_where_it_happened) {
  unread_pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  constexpr size_t total = 20000;  // about 500 KB, far more than the pipe and the bound
  console_writer writer(pipe.write_end, 4096);
  std::atomic<bool> done{false};
  std::atomic<size_t> refused_in_burst{0};
  std::thread burst([&] {
    for (size_t i = 0; i < total; ++i)
      if (!writer.write(piece(i))) ++refused_in_burst;
    done = true;
  });
  bool in_time = wait_until([&] { return done.load(); }, 10000);
  std::string text;
  std::thread reader([&] { text = pipe.read_all(); });
  burst.join();
  EXPECT_TRUE(in_time) << "a writer waited on the pipe";
  EXPECT_GT(refused_in_burst.load(), 0u);
  // Text the writer refuses while it empties its queue is counted as well.
  size_t refused = 0;
  EXPECT_TRUE(wait_until([&] { return writer.write("after the reader came\n") || (++refused, false); }));
  EXPECT_TRUE(writer.drain(patience));
  pipe.close_write_end();
  reader.join();

  EXPECT_EQ(transcript_error(text, total, refused, "after the reader came\n"), "");
  EXPECT_EQ(writer.dropped(), 0u);
}

TEST(console_writer, drain_writes_a_count_no_text_followed_and_gives_up_in_its_time) {
  unread_pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  console_writer writer(pipe.write_end, 16384);
  size_t written = 0, refused = 0;
  // Far more than the pipe and the bound take: the writer is stuck with its batch and the queue full behind
  // it.
  for (size_t i = 0; i < 10000; ++i) (writer.write(piece(i)) ? written : refused)++;
  ASSERT_GT(refused, 0u);
  EXPECT_FALSE(writer.drain(std::chrono::milliseconds(50)));

  std::string text;
  std::thread reader([&] { text = pipe.read_all(); });
  ASSERT_TRUE(writer.drain(patience));
  pipe.close_write_end();
  reader.join();
  // The count of the last loss is the last line: with it every piece is shown or counted.
  EXPECT_EQ(transcript_error(text + "end\n", written + refused, 0, "end\n"), "");
}

TEST(console_writer, the_count_comes_once_the_descriptor_takes_text_again_without_a_later_line) {
  unread_pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  console_writer writer(pipe.write_end, 16384);
  size_t refused = 0;
  constexpr size_t total = 10000;
  for (size_t i = 0; i < total; ++i) refused += writer.write(piece(i)) ? 0 : 1;
  ASSERT_GT(refused, 0u);
  std::string text;
  std::thread reader([&] { text = pipe.read_all(); });
  // Nothing more is written and nobody drains: the writer's thread says it by itself.
  EXPECT_TRUE(wait_until([&] { return writer.dropped() == 0; }, 10000));
  EXPECT_TRUE(writer.drain(patience));
  pipe.close_write_end();
  reader.join();
  EXPECT_EQ(transcript_error(text + "end\n", total, 0, "end\n"), "");
}

// Someone else may have made the descriptor non-blocking (its file description is shared): the writer
// waits for room instead of losing what the pipe would not take at once.
TEST(console_writer, a_non_blocking_descriptor_loses_nothing_while_it_is_full) {
  unread_pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  ASSERT_EQ(::fcntl(pipe.write_end, F_SETFL, ::fcntl(pipe.write_end, F_GETFL) | O_NONBLOCK), 0);
  console_writer writer(pipe.write_end);
  constexpr size_t total = 10000;  // about 250 KB, far more than the pipe holds
  for (size_t i = 0; i < total; ++i) ASSERT_TRUE(writer.write(piece(i)));
  std::string text;
  // Read only once everything is queued: the writer has met the full pipe by then.
  std::thread reader([&] { text = pipe.read_all(); });
  ASSERT_TRUE(writer.drain(patience));
  pipe.close_write_end();
  reader.join();
  EXPECT_EQ(transcript_error(text + "end\n", total, 0, "end\n"), "");
  EXPECT_EQ(text.find("not shown"), std::string::npos);
}

}  // namespace

}  // namespace pls
