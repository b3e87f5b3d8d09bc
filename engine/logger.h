#pragma once
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console_writer.h"
#include "platform/ranked_mutex.h"

namespace pls {

// Level bits: a caller passes exactly one. The masks the settings give always hold LOG_ERRORS when
// they are not empty, so a failure is written wherever anything is.
enum log_level_bits : uint32_t {
  LOG_MAIN = 1,
  LOG_CONNECTIONS = 2,
  LOG_COMMANDS = 4,
  LOG_ERRORS = 16,
  LOG_DEBUG = 32,
};

// The process-wide logger: formats each line with a local time stamp, prints it when its level is in
// console_mask, and buffers it for the log file when its level is in file_mask. Room messages go to
// per-channel buffers and files. Buffers are written by flush_buffer (the rooms manager calls it every 5 s).
// Console lines go through a console_writer, so that a terminal that takes nothing (stopped by Ctrl+S, a
// pipe nobody reads) holds none of the threads that log: it may lose console lines, never file lines. The
// notices of refused log files go to stderr through a writer of their own in the same way.
// Thread-safe: every public operation takes the one mutex; the periodic flush writes files outside it, and
// only the writers' threads write to the terminal.
class logger {
 public:
  // `console_fd` and `console_bound`: where console lines go and how much of them may wait there.
  explicit logger(int console_fd = STDOUT_FILENO, size_t console_bound = console_writer::default_bound);
  // Writes everything still buffered when enabled.
  ~logger();
  logger(const logger&) = delete;
  logger& operator=(const logger&) = delete;

  void log(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void log_channel(uint32_t level, const char* channel, const char* format, ...) __attribute__((format(printf, 4, 5)));

  // First call applies the directory (null: none) and enables output; later calls do nothing.
  void enable(const char* directory, bool write_through, bool channel_subdirs);
  void configure(const char* directory, uint32_t file_mask, uint32_t console_mask, bool write_through,
                 bool channel_subdirs);
  // At most 999 characters; the empty text selects daily file names.
  void set_fixed_name(const std::string& name);
  // Writes what is buffered when the flush deadline has passed.
  void flush_buffer();
  // Queues a program's own text for the console whatever the masks (its closing line), after the lines
  // before it, without waiting on the terminal.
  void print(std::string_view text);
  // Waits up to `limit` for the console lines queued so far to be written; true when they were.
  bool drain_console(std::chrono::milliseconds limit);
  // The same for the notices queued for stderr so far.
  bool drain_notices(std::chrono::milliseconds limit);

  // Public as in the design: the rooms manager assigns them before enable(). Atomic because a
  // configuration change rewrites them while other threads are logging.
  std::atomic<uint32_t> file_mask{0};
  std::atomic<uint32_t> console_mask{0};

  // For tests and the rooms manager: the current log folder ("" when none), with one trailing "/".
  std::string directory() const;

 private:
  struct channel_entry {
    std::string text;
    uint64_t expiry = 0;
  };

  // Where files go, copied under the mutex so that a flush can write after releasing it.
  struct file_target {
    std::string directory;
    std::string fixed_name;
    bool channel_subdirs = false;
  };

  friend logger& the_logger();
  // Writes every buffer whatever the deadline and disables the logger; later messages are dropped.
  void shutdown();
  void set_directory(const char* directory, bool write_through, bool channel_subdirs);
  file_target target() const;
  static bool make_channel_dir(const std::string& directory, const std::string& channel, std::string& folder);
  // False only when no descriptor was free to open the file: the text is worth keeping for a later try.
  // A file that is not this account's alone is not written, and said once (notices_).
  bool write_file(const file_target& where, const std::string* channel, const std::string& text);
  // Queues `text` for stderr and the main log, once for each `key` (empty: every time).
  void add_notice(const std::string& key, const std::string& text);
  // Says the queued notices: on stderr (through notices_out_, never waiting on it), and in the main log file.
  // Called without mutex_.
  void report_notices();
  void file_only_line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Puts main-log text that could not be written back in front of the buffer, within its limit.
  void keep_unwritten(std::string&& text);
  void flush_channels();
  // Formats the message and its time stamp into line_, its control bytes escaped as "\r", "\n", "\t" or
  // "\xNN"; false when the message is over 999 characters.
  bool format_line(const char* format, va_list args);
  bool wants(uint32_t level) const;
  // Formats one line and hands it on, under the lock; a null channel is the main log.
  void write_line(uint32_t level, const char* channel, const char* format, va_list args);
  // Where the formatted line_ goes; called under the lock.
  void to_main_log(uint32_t level);
  void to_channel(uint32_t level, const char* channel);

  static constexpr uint64_t flush_interval_ms = 5000;
  static constexpr size_t max_buffer = 10485760;
  static constexpr size_t max_message = 999;
  // A message whose every byte is escaped as "\xNN".
  static constexpr size_t max_escaped = 4 * max_message;

  mutable ranked_mutex mutex_{lock_rank::logger};
  std::string fixed_name_;
  bool enabled_ = false;
  bool write_through_ = false;
  bool channel_subdirs_ = false;
  std::string directory_;
  // Read without the mutex by flush_buffer's first test.
  std::atomic<uint64_t> flush_deadline_{0};
  // Scratch buffers, used only under the mutex: formatting allocates nothing.
  char message_[max_message + 1];
  char line_[89 + max_escaped + 1];  // time stamp (room for any year the clock can give) + escaped message
  std::string main_buffer_;
  std::map<std::string, channel_entry> channels_;

  // Log files and folders refused and not yet said, and those said already. A leaf: taken under mutex_ by
  // a write-through, and never held while anything else is.
  ranked_mutex notices_mutex_{lock_rank::logger_notices};
  std::vector<std::string> notices_;
  std::set<std::string> noticed_;
  std::atomic<bool> notices_pending_{false};
  console_writer console_;
  // Its thread starts with the first notice: a server that refuses no file has none.
  console_writer notices_out_{STDERR_FILENO};
};

// Outside text as it may stand in a log line: control bytes become "?", and text longer than
// `max_chars` is cut there with "..." after it, so a line never exceeds the logger's limit.
std::string log_text(const std::string& text, size_t max_chars = 64);

// The one logger of the process; exists from first use until exit (it is never destroyed, so objects
// destroyed late may still call it; what they log after the exit-time flush is dropped).
logger& the_logger();

// Shorthands used across the code base.
#define LOG(level, ...) the_logger().log((level), __VA_ARGS__)
#define LOG_CHANNEL(level, channel, ...) the_logger().log_channel((level), (channel), __VA_ARGS__)

}  // namespace pls
