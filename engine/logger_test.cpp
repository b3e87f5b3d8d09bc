/*
 * Tests the logger through what it leaves behind: captured console output, text on stderr, and the
 * names, contents and modes of log files in temporary folders. The fixture runs them under a
 * manual clock in UTC, so stamps, file names and the flush interval can be checked exactly. A
 * typical test sets the masks, calls enable, logs, then drains the console or flushes before it
 * compares. Console lines and refusal notices come from threads of the logger's own, so they are
 * waited for with drain_console and drain_notices. File lines stay in memory until a flush or the
 * logger's destruction unless write-through is on, which is why many tests close the logger's
 * scope before reading a file.
 */
#include "engine/logger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "engine/clock.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {

namespace fs = std::filesystem;

namespace {

// 2023-11-14 22:13:20 UTC
constexpr int64_t t0 = 1700000000;

// Console lines are written by the logger's own thread: a test waits for them before it reads them.
constexpr std::chrono::seconds drain_limit{10};

std::string repeat_text(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// What the process writes on stderr while it lives goes to a file instead.
class stderr_capture {
 public:
  // stdio is flushed before the switch so that text already buffered goes to the old stderr and
  // not into the file. The descriptor itself is replaced, which also catches output that bypasses
  // stdio.
  explicit stderr_capture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    // A duplicate keeps the old stderr open while descriptor 2 points at the file; restore needs
    // it to undo the switch.
    saved_ = ::dup(2);
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~stderr_capture() { restore(); }
  std::string text() {
    // Text still held by stdio would not be in the file yet, so it is pushed out before the file
    // is read.
    std::fflush(stderr);
    return file_bytes(path_);
  }
  void restore() {
    // A test may call restore early to get its stderr back before its checks; the destructor's
    // second call then finds -1 and does nothing.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  std::string path_;
  // A value of -1 means there is nothing to put back.
  int saved_ = -1;
};

// The members are initialised in the order they are declared, so folder has to stand before root,
// which is cut from its path. TearDown runs before the members are destroyed.
struct logger_test : ::testing::Test {
  temp_folder folder;
  // Without the trailing "/", so tests write root + "/name".
  std::string root = folder.path().substr(0, folder.path().size() - 1);
  scoped_time_zone zone{"UTC0"};

  // The manual clock starts at 100000 ms and at t0 on the calendar; clock_advance moves both, so a
  // test that waits out an interval also sees later stamps.
  void SetUp() override { clock_set_manual(100000, t0); }
  void TearDown() override { clock_set_real(); }

  // The result of read_file is not looked at, so a test that must tell an absent file from an
  // empty one uses files_in or path_exists.
  static std::string slurp(const std::string& path) {
    std::string text;
    read_file(path, text, "rb");
    return text;
  }
  // Lists one level only, with subfolders under their own names. A folder that does not exist
  // gives an empty list because the error goes to ec, and sorting is needed because a directory is
  // read in no fixed order.
  std::vector<std::string> files_in(const std::string& dir) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(logger_test, nothing_happens_before_enable_or_outside_both_masks) {
  logger log;
  log.file_mask = 7;
  log.console_mask = 7;
  ::testing::internal::CaptureStdout();
  // The masks already allow this line, so only the lack of an enable call can keep it back. It
  // must not turn up later either: the capture and the folder checked further down have to stay
  // empty.
  log.log(LOG_MAIN, "before enable");
  EXPECT_TRUE(log.drain_console(drain_limit));
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "");

  log.enable((root + "/log").c_str(), false, false);
  ::testing::internal::CaptureStdout();
  log.log(LOG_ERRORS, "error outside the masks");
  log.log_channel(LOG_DEBUG, "Room", "debug outside the masks");
  EXPECT_TRUE(log.drain_console(drain_limit));
  printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "");
  // The first flush of a logger has no deadline to wait for, so any line wrongly buffered would
  // reach a file here.
  log.flush_buffer();
  EXPECT_TRUE(files_in(root + "/log").empty());
}

TEST_F(logger_test, console_line_has_local_time_stamp_and_channel_prefix) {
  logger log;
  log.console_mask = LOG_MAIN | LOG_CONNECTIONS;
  // With a null folder the logger serves the console only.
  log.enable(nullptr, false, false);
  ::testing::internal::CaptureStdout();
  log.log(LOG_MAIN, "hello %d", 5);
  log.log(LOG_COMMANDS, "not on the console");
  // The channel's name stands before the stamp and keeps its capitals on the console, while file
  // names use it in lower case.
  log.log_channel(LOG_CONNECTIONS, "My Room", "joined %s", "bob");
  EXPECT_TRUE(log.drain_console(drain_limit));
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "[2023/11/14 22:13:20] hello 5\n"
            ">> My Room: [2023/11/14 22:13:20] joined bob\n");
}

TEST_F(logger_test, message_of_999_characters_is_kept_and_1000_dropped) {
  logger log;
  log.console_mask = LOG_MAIN;
  log.enable(nullptr, false, false);
  // The two lengths sit on either side of the limit, which counts the formatted message without
  // its stamp. A message over it is dropped whole, not cut, by log and log_channel alike.
  std::string m999(999, 'x'), m1000(1000, 'y');
  ::testing::internal::CaptureStdout();
  log.log(LOG_MAIN, "%s", m999.c_str());
  log.log(LOG_MAIN, "%s", m1000.c_str());
  log.log_channel(LOG_MAIN, "r", "%s", m1000.c_str());
  EXPECT_TRUE(log.drain_console(drain_limit));
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "[2023/11/14 22:13:20] " + m999 + "\n");
}

// No text a caller passes in can end its line: a forged line would read like the server's own.
TEST_F(logger_test, control_bytes_of_a_message_are_escaped_on_screen_and_in_files) {
  // Here written is the text that must follow the stamp, the same on the console and in both
  // files.
  struct escape_case {
    const char* name;
    std::string message;
    std::string written;
  };
  // Some literals are split before a letter or digit such as b or 2, because a hex escape takes in
  // all hex digits that follow it. The two cases at the limit show that length is judged before
  // escaping: 999 line feeds become 1998 characters, and 333 separators of 3 bytes each (999
  // bytes) become 333 times 6, also 1998, and neither is dropped.
  const std::vector<escape_case> cases = {
      {"line_feed", "/help\n[2026/12/15 09:00:00] Server: FAKE", "/help\\n[2026/12/15 09:00:00] Server: FAKE"},
      {"carriage_return", "a\rb", "a\\rb"},
      {"tab", "a\tb", "a\\tb"},
      {"other_controls", std::string("\x01\x1b[2J\x7f", 6), "\\x01\\x1B[2J\\x7F"},
      {"text_and_high_bytes_unchanged", "caf\xc3\xa9 \\n %", "caf\xc3\xa9 \\n %"},
      // Line breaks of Unicode that editors and log viewers split on; their neighbours stay as they are.
      {"next_line", "\xC2\x85[2026/01/01 00:00:00] X", "\\u0085[2026/01/01 00:00:00] X"},
      {"line_and_paragraph_separators",
       "a\xE2\x80\xA8[2026/01/01 00:00:00] X\xE2\x80\xA9"
       "b",
       "a\\u2028[2026/01/01 00:00:00] X\\u2029b"},
      // Code points that hide or reorder text in a viewer: C1 controls (U+009B is CSI to some terminals),
      // zero-width and direction marks, bidi embeddings, overrides and isolates.
      {"c1_controls",
       "a\xC2\x80"
       "b\xC2\x9B"
       "2Jc\xC2\x9F",
       "a\\u0080b\\u009B2Jc\\u009F"},
      {"zero_width_and_marks", "\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\x8E\xE2\x80\x8F",
       "\\u200B\\u200C\\u200D\\u200E\\u200F"},
      {"bidi_embeddings_and_overrides",
       "Rm\xE2\x80\xAA\xE2\x80\xABx\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE"
       "gnp.exe",
       "Rm\\u202A\\u202Bx\\u202C\\u202D\\u202Egnp.exe"},
      {"bidi_isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
      // The Arabic letter mark, the word joiner and the invisible operators, and the byte order mark.
      {"arabic_letter_mark",
       "ab\xD8\x9C"
       "c",
       "ab\\u061Cc"},
      {"word_joiner_and_invisible_operators", "\xE2\x81\xA0\xE2\x81\xA1\xE2\x81\xA2\xE2\x81\xA3\xE2\x81\xA4",
       "\\u2060\\u2061\\u2062\\u2063\\u2064"},
      {"byte_order_mark", "\xEF\xBB\xBF[2026/01/01 00:00:00] X", "\\uFEFF[2026/01/01 00:00:00] X"},
      // Their neighbours stay as they are: U+00A0, U+00A9, U+061B, U+061D, U+200A, U+2010, U+2027, U+202F,
      // U+205F, U+2065, U+206A, U+FEFE, U+FF00.
      {"other_sequences_unchanged",
       "\xC2\xA0\xC2\xA9 \xD8\x9B\xD8\x9D \xE2\x80\x8A\xE2\x80\x90 \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\x9F\xE2\x81\xA5"
       "\xE2\x81\xAA \xEF\xBB\xBE\xEF\xBC\x80 \xC2",
       "\xC2\xA0\xC2\xA9 \xD8\x9B\xD8\x9D \xE2\x80\x8A\xE2\x80\x90 \xE2\x80\xA7 \xE2\x80\xAF \xE2\x81\x9F\xE2\x81\xA5"
       "\xE2\x81\xAA \xEF\xBB\xBE\xEF\xBC\x80 \xC2"},
      {"a_cut_c1_sequence_at_the_end", "x\xC2", "x\xC2"},
      {"a_cut_sequence_at_the_end", "x\xE2\x80", "x\xE2\x80"},
      {"a_cut_byte_order_mark_at_the_end", "x\xEF\xBB", "x\xEF\xBB"},
      {"every_byte_escaped_at_the_limit", std::string(999, '\n'), repeat_text("\\n", 999)},
      {"separators_at_the_limit", repeat_text("\xE2\x80\xA8", 333), repeat_text("\\u2028", 333)},
  };
  const std::string dir = root + "/logs";
  for (const escape_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Files are appended to, so the lines of the case before would otherwise precede this one's.
    // The error code absorbs the first pass, when there is no folder yet.
    fs::remove_all(dir, ec);
    {
      logger log;
      log.file_mask = LOG_MAIN;
      log.console_mask = LOG_MAIN;
      log.enable(dir.c_str(), true, false);
      ::testing::internal::CaptureStdout();
      // The message goes in as an argument to "%s", since as the format itself the percent sign in
      // one of the cases would be read as a conversion.
      log.log(LOG_MAIN, "%s", c.message.c_str());
      log.log_channel(LOG_MAIN, "Lobby", "%s", c.message.c_str());
      EXPECT_TRUE(log.drain_console(drain_limit));
      EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                "[2023/11/14 22:13:20] " + c.written + "\n>> Lobby: [2023/11/14 22:13:20] " + c.written + "\n");
    }
    EXPECT_EQ(slurp(dir + "/20231114.log"), "[2023/11/14 22:13:20] " + c.written + "\n");
    // The channel's file carries no ">> Lobby:" prefix, because its name already tells the
    // channel.
    EXPECT_EQ(slurp(dir + "/20231114-lobby.log"), "[2023/11/14 22:13:20] " + c.written + "\n");
  }
}

TEST_F(logger_test, file_mask_selects_levels_and_flush_writes_daily_file) {
  logger log;
  log.file_mask = LOG_MAIN | LOG_CONNECTIONS;  // log_level 2
  // None of these three folders exists yet; enable has to make the whole chain.
  std::string dir = root + "/a/b/log";
  log.enable(dir.c_str(), false, false);
  // The directory is kept with a trailing slash, whether or not the caller gave one.
  EXPECT_EQ(log.directory(), dir + "/");
  log.log(LOG_MAIN, "main");
  log.log(LOG_CONNECTIONS, "conn");
  log.log(LOG_COMMANDS, "command");
  EXPECT_TRUE(files_in(dir).empty()) << "lines wait in memory until a flush";
  log.flush_buffer();
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"20231114.log"});
  EXPECT_EQ(slurp(dir + "/20231114.log"), "[2023/11/14 22:13:20] main\n[2023/11/14 22:13:20] conn\n");
}

TEST_F(logger_test, flush_waits_for_its_interval_unless_a_buffer_passes_10_mb) {
  logger log;
  log.file_mask = LOG_MAIN;
  std::string dir = root + "/log";
  log.enable(dir.c_str(), false, false);
  log.flush_buffer();  // sets the next deadline
  log.log(LOG_MAIN, "early");
  // The deadline lies 5000 ms after the last flush and must be passed, not just reached: at
  // exactly 5000 nothing is written, and one millisecond later the line is.
  clock_advance(5000);
  log.flush_buffer();
  EXPECT_TRUE(files_in(dir).empty()) << "deadline not yet passed";
  clock_advance(1);
  log.flush_buffer();
  EXPECT_EQ(slurp(dir + "/20231114.log"), "[2023/11/14 22:13:20] early\n");

  // A buffer of exactly 10485760 bytes does not force a flush; one more byte does.
  std::string line(999, 'z');
  // A stamp with its brackets and the space after it takes 22 bytes, then come the message and the
  // line feed: 1022 bytes in all.
  const size_t line_size = 22 + 999 + 1;
  // 10485760 / 1022 gives 10260 whole lines, or 10485720 bytes, which leaves a rest of 40.
  size_t lines = 10485760 / line_size;
  for (size_t i = 0; i < lines; ++i) log.log(LOG_MAIN, "%s", line.c_str());
  size_t rest = 10485760 - lines * line_size;  // fill up to exactly 10 MB
  ASSERT_GT(rest, 23u);
  // An empty message still costs 23 bytes (stamp and line feed), so the last line gets 40 - 23 =
  // 17 letters and fills the buffer to exactly 10485760.
  log.log(LOG_MAIN, "%s", std::string(rest - 23, 'r').c_str());
  log.flush_buffer();
  // The file still holds only "early": 22 + 5 + 1 = 28 bytes. The clock has not moved since that
  // flush, so size alone can trigger the next one.
  EXPECT_EQ(fs::file_size(dir + "/20231114.log"), 28u) << "exactly 10 MB waits";
  // The shortest possible line, 23 bytes, takes the buffer over the limit.
  log.log(LOG_MAIN, "%s", "");
  log.flush_buffer();
  EXPECT_EQ(fs::file_size(dir + "/20231114.log"), 28u + 10485760u + 23u);
}

TEST_F(logger_test, lines_land_in_the_file_of_the_day_they_are_written) {
  logger log;
  log.file_mask = LOG_MAIN;
  std::string dir = root + "/log";
  log.enable(dir.c_str(), false, false);
  clock_set_manual(100000, 1700006398);  // 23:59:58
  log.log(LOG_MAIN, "late");
  // The file's name comes from the date at the flush, while the stamp keeps the moment of logging.
  // The line of 23:59:58 therefore stands in the file of the 15th with a stamp of the 14th.
  clock_advance(5000);  // 00:00:03
  log.flush_buffer();
  EXPECT_EQ(files_in(dir), std::vector<std::string>{"20231115.log"});
  EXPECT_EQ(slurp(dir + "/20231115.log"), "[2023/11/14 23:59:58] late\n");
}

TEST_F(logger_test, channel_files_use_lower_cased_names) {
  // top is the sorted listing of the log folder after the run, and channel_file is the path within
  // it where both channel lines must be. In the first row the channel's file sorts before the main
  // one because '-' comes before '.' in ASCII.
  struct row {
    const char* name;
    bool fixed;
    bool subdirs;
    std::vector<std::string> top;
    std::string channel_file;
  };
  const row rows[] = {
      {"daily", false, false, {"20231114-my room.log", "20231114.log"}, "20231114-my room.log"},
      {"fixed", true, false, {"my room.log", "vovorezavoziv.log"}, "my room.log"},
      {"daily in subdirs", false, true, {"20231114.log", "my room"}, "my room/20231114.log"},
      {"fixed in subdirs", true, true, {"my room", "vovorezavoziv.log"}, "my room/vovorezavoziv.log"},
  };
  for (const row& r : rows) {
    std::string dir = root + "/" + r.name;
    {
      logger log;
      log.file_mask = 7;
      // The fixed name replaces the date in the main log's name. A channel's file then has just
      // the channel's name, or the fixed name inside the channel's folder when subfolders are on.
      if (r.fixed) log.set_fixed_name("vovorezavoziv");
      log.enable(dir.c_str(), false, r.subdirs);
      log.log(LOG_MAIN, "main line");
      log.log_channel(LOG_COMMANDS, "My ROOM", "command line");
      // A second spelling of the same channel must end up in the same file, after the first line.
      log.log_channel(LOG_COMMANDS, "my room", "second line");
      log.flush_buffer();
    }
    EXPECT_EQ(files_in(dir), r.top) << r.name;
    EXPECT_EQ(slurp(dir + "/" + r.channel_file),
              "[2023/11/14 22:13:20] command line\n[2023/11/14 22:13:20] second line\n")
        << r.name;
  }
}

TEST_F(logger_test, write_through_writes_every_line_at_once) {
  logger log;
  log.file_mask = 7;
  std::string dir = root + "/log";
  log.enable(dir.c_str(), true, false);
  // There is no flush_buffer in this test: each line has to be in its file as soon as the logging
  // call returns.
  log.log(LOG_MAIN, "one");
  EXPECT_EQ(slurp(dir + "/20231114.log"), "[2023/11/14 22:13:20] one\n");
  log.log_channel(LOG_MAIN, "Lobby", "two");
  EXPECT_EQ(slurp(dir + "/20231114-lobby.log"), "[2023/11/14 22:13:20] two\n");
}

// While it lives the process can open no descriptor at all, as a server that ran out of them.
struct descriptors_exhausted {
  rlimit saved{};
  descriptors_exhausted() {
    getrlimit(RLIMIT_NOFILE, &saved);
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges. Descriptors already open go on working; only new ones
    // are denied.
    rlimit none = saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_NOFILE, &none);
  }
  ~descriptors_exhausted() { setrlimit(RLIMIT_NOFILE, &saved); }
};

TEST_F(logger_test, a_line_logged_while_no_descriptor_is_free_is_written_once_one_is) {
  // The line meets the failure at different points: with write-through in the logging call itself,
  // otherwise in flush_buffer. In both modes the logger has to keep the line and try again.
  for (bool write_through : {false, true}) {
    SCOPED_TRACE(write_through ? "write-through" : "buffered");
    logger log;
    log.file_mask = 7;
    std::string dir = root + (write_through ? "/through" : "/buffered");
    log.enable(dir.c_str(), write_through, false);
    {
      descriptors_exhausted out;
      log.log(LOG_MAIN, "port 5222 cannot accept connections: out of descriptors");
      log.flush_buffer();
    }
    // Listing a folder needs a descriptor as well, so this check waits until the limit is lifted.
    EXPECT_TRUE(files_in(dir).empty());
    // The failed flush may have set a new deadline; 6000 ms is past the 5000 ms interval.
    clock_advance(6000);
    log.log(LOG_MAIN, "later");
    log.flush_buffer();
    std::string text = slurp(dir + "/20231114.log");
    // "[2023/11/14 22:13:20" is 20 characters long, so a match at index 20 means that the kept
    // line is the first in the file. The "[" after the line feed shows that another stamped line
    // follows it directly.
    EXPECT_EQ(text.find("] port 5222 cannot accept connections: out of descriptors\n["), 20u) << text;
    EXPECT_NE(text.find("] later\n"), std::string::npos) << text;
  }
}

TEST_F(logger_test, destruction_writes_pending_lines_whatever_the_deadline) {
  std::string dir = root + "/log";
  {
    logger log;
    log.file_mask = 7;
    log.enable(dir.c_str(), false, false);
    // This first flush only sets the deadline. The one 1000 ms later comes too early and writes
    // nothing, so the lines can reach the files through the destructor alone.
    log.flush_buffer();
    log.log(LOG_MAIN, "pending");
    log.log_channel(LOG_MAIN, "Room", "pending too");
    clock_advance(1000);
    log.flush_buffer();
    EXPECT_TRUE(files_in(dir).empty());
  }
  EXPECT_EQ(slurp(dir + "/20231114.log"), "[2023/11/14 22:13:20] pending\n");
  EXPECT_EQ(slurp(dir + "/20231114-room.log"), "[2023/11/14 22:13:20] pending too\n");
}

// Log lines name users and their addresses: only the owner may read them, whatever the umask.
TEST_F(logger_test, log_files_and_folders_are_owner_only) {
  // With an umask of 0 nothing is taken away from the modes the logger asks for, so a folder made
  // with 0777 would show up as 0777 below. The umask belongs to the whole process and is put back
  // before the checks.
  mode_t old_mask = ::umask(0);
  std::string dir = root + "/logs/nested";
  {
    logger log;
    log.file_mask = 7;
    log.enable(dir.c_str(), false, true);
    log.log(LOG_MAIN, "main");
    log.log_channel(LOG_MAIN, "Lobby", "room");
    log.flush_buffer();
  }
  ::umask(old_mask);
  auto mode = [](const std::string& path) {
    struct stat st {};
    // This has to be an EXPECT: an ASSERT returns without a value, which a lambda that returns a
    // mode cannot do.
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type but keeps the set-id and sticky bits, so an unexpected one of
    // those would fail the comparison too.
    return st.st_mode & 07777;
  };
  // The folders made on the way to the log folder are held to the same mode as the log folder
  // itself.
  EXPECT_EQ(mode(root + "/logs"), 0700u);
  EXPECT_EQ(mode(dir), 0700u);
  EXPECT_EQ(mode(dir + "/lobby"), 0700u);
  EXPECT_EQ(mode(dir + "/20231114.log"), 0600u);
  EXPECT_EQ(mode(dir + "/lobby/20231114.log"), 0600u);
  EXPECT_EQ(slurp(dir + "/lobby/20231114.log"), "[2023/11/14 22:13:20] room\n");
}

// Another account that may write the log folder could put a link in place of a day's file, to have the
// server append to any file its account may write: the line is not written through it.
TEST_F(logger_test, a_link_in_place_of_a_log_file_is_not_written_through) {
  temp_folder elsewhere;  // another account's choice of target
  const std::string dir = root + "/logs";
  ASSERT_TRUE(make_folders(dir));
  struct row {
    const char* what;
    std::string file;  // the link's name in the log folder
    std::string target;
  } rows[] = {
      {"the day's file", "20231114.log", elsewhere.file("precious")},
      {"a channel's file", "lobby/20231114.log", elsewhere.file("channel")},
      {"a file still to be made", "20231114.log", elsewhere.file("missing")},
  };
  ASSERT_TRUE(make_folders(dir + "/lobby"));
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // The third row links to a target that does not exist. Opening such a link with O_CREAT would
    // make the target, so there the check is that no file appears.
    const bool existed = r.target != elsewhere.file("missing");
    if (existed) {
      ASSERT_TRUE(write_text_file(r.target, "keep me\n"));
    }
    // symlink fails when the name is taken. The first row logs to the lobby's real file, which the
    // second row has to replace, and the third finds the first row's link still there; remove
    // takes away the link and not its target.
    std::filesystem::remove(dir + "/" + r.file);
    ASSERT_EQ(::symlink(r.target.c_str(), (dir + "/" + r.file).c_str()), 0);
    logger log;
    log.file_mask = 7;
    log.enable(dir.c_str(), false, true);
    log.log(LOG_MAIN, "main");
    log.log_channel(LOG_MAIN, "Lobby", "room");
    log.flush_buffer();
    if (existed) {
      EXPECT_EQ(slurp(r.target), "keep me\n");
    } else {
      EXPECT_FALSE(path_exists(r.target));
    }
  }
}

// A day's file that another account put there, or that other accounts may write, gets none of the lines
// (which name users and their addresses), and the server says so once, on stderr and, when the refused
// file is not the main log itself, in the main log.
TEST_F(logger_test, a_log_file_that_is_not_this_accounts_alone_is_not_written_and_is_said_once) {
  temp_folder elsewhere;
  // plant puts the unwanted file in place under the path it is given, and said is the part of the
  // notice that gives the reason for the refusal.
  struct row {
    const char* what;
    std::string file;  // in the log folder
    std::function<bool(const std::string&)> plant;
    const char* said;
  } rows[] = {
      {"the day's file is a link", "20231114.log",
       [&](const std::string& p) {
         // The target gets known text, so that a single byte appended through the link would show.
         return write_text_file(elsewhere.file("target"), "keep me\n") &&
                ::symlink(elsewhere.file("target").c_str(), p.c_str()) == 0;
       },
       "is a symbolic link"},
      {"a channel's file is a link", "20231114-lobby.log",
       [&](const std::string& p) {
         return write_text_file(elsewhere.file("target"), "keep me\n") &&
                ::symlink(elsewhere.file("target").c_str(), p.c_str()) == 0;
       },
       "is a symbolic link"},
      {"the day's file is ours at 0666", "20231114.log",
       [](const std::string& p) { return write_text_file(p, "keep me\n") && ::chmod(p.c_str(), 0666) == 0; },
       "may be written by other accounts (mode 0666)"},
      {"the day's file is ours at 0620", "20231114.log",
       [](const std::string& p) { return write_text_file(p, "keep me\n") && ::chmod(p.c_str(), 0620) == 0; },
       "may be written by other accounts (mode 0620)"},
      {"the day's file is a FIFO nobody reads", "20231114.log",
       [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "is no regular file"},
      {"the day's file is another account's", "20231114.log",
       [](const std::string& p) {
         return write_text_file(p, "keep me\n") && ::chmod(p.c_str(), 0600) == 0 &&
                ::chown(p.c_str(), other_account, other_account) == 0;
       },
       "belongs to another account"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Only root may give a file to another user, so without root this row is left out and the
    // others still run.
    if (std::string(r.said) == "belongs to another account" && ::geteuid() != 0) {
      std::printf("skipped: \"%s\" needs root to hand a file to another account\n", r.what);
      continue;
    }
    temp_folder logs;
    const std::string dir = logs.path() + "log";
    ASSERT_TRUE(make_folders(dir));
    const std::string planted = dir + "/" + r.file;
    ASSERT_TRUE(r.plant(planted));
    // The capture file lies beside the log folder and not in it, so the logger never meets it
    // among its own files.
    stderr_capture err(logs.file("stderr"));
    {
      logger log;
      log.file_mask = 7;
      log.enable(dir.c_str(), false, false);
      // Each round advances the clock past the interval, so all three flushes really try the file.
      // One notice for three refusals is what is being tested; the few seconds that pass keep the
      // date, and so the file name, the same.
      for (int round = 0; round < 3; ++round) {
        log.log(LOG_MAIN, "user joe from 10.1.2.3");
        log.log_channel(LOG_MAIN, "Lobby", "joe: hello");
        clock_advance(5001);
        log.flush_buffer();
      }
      // Notices are written by another thread, and the captured text is complete only once they
      // are drained.
      EXPECT_TRUE(log.drain_notices(drain_limit));
    }
    const std::string said = err.text();
    err.restore();
    EXPECT_EQ(occurrences(said, r.said), 1u) << said;
    EXPECT_EQ(occurrences(said, planted), 1u) << said;
    struct stat st {};
    // lstat looks at the planted entry itself, where stat would follow a link to its target. A
    // FIFO takes neither branch below: reading one that has no writer could block the test.
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    if (S_ISLNK(st.st_mode)) {
      EXPECT_EQ(slurp(elsewhere.file("target")), "keep me\n");
    } else if (S_ISREG(st.st_mode)) {
      EXPECT_EQ(slurp(planted), "keep me\n");
    }
    if (r.file != "20231114.log") {
      // The main log has the notice, once, beside its own lines.
      const std::string main_log = slurp(dir + "/20231114.log");
      EXPECT_EQ(occurrences(main_log, r.said), 1u) << main_log;
      // Refusing the channel's file must not cost the main log its own lines, one from each round.
      EXPECT_EQ(occurrences(main_log, "user joe from 10.1.2.3"), 3u);
    }
  }
}

// The notice of a refused file is handed to a writer of its own: a stderr nobody reads (a pipe already full)
// holds no thread that logs, and the notice comes out once the pipe is read.
TEST_F(logger_test, a_refused_file_is_said_without_waiting_on_a_stderr_nobody_reads) {
  temp_folder elsewhere;
  const std::string dir = root + "/log";
  ASSERT_TRUE(make_folders(dir));
  const std::string planted = dir + "/20231114.log";
  ASSERT_TRUE(write_text_file(elsewhere.file("target"), "keep me\n"));
  ASSERT_EQ(::symlink(elsewhere.file("target").c_str(), planted.c_str()), 0);
  // The pipe stands in for stderr: ends[0] is the side the test reads and ends[1] the side that
  // becomes descriptor 2.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // Filled while non-blocking, then left blocking as a terminal's descriptor is: the next write would wait.
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, 'x');
  size_t filled = 0;
  // Writes until the pipe takes no more. The sum is needed at the end to tell the filler from the
  // notice.
  for (ssize_t n; (n = ::write(ends[1], filler.data(), filler.size())) > 0;) filled += static_cast<size_t>(n);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
  std::fflush(stderr);
  // The real stderr is kept for the end of the test, since the pipe's write end takes over
  // descriptor 2.
  const int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  ::dup2(ends[1], 2);
  ::close(ends[1]);

  logger log;
  log.file_mask = 7;
  log.enable(dir.c_str(), false, false);
  std::promise<void> logged;
  // The logging runs on a thread of its own, so if it did block on stderr, the test could still go
  // on, empty the pipe and report the failure instead of hanging.
  std::thread caller([&] {
    log.log(LOG_MAIN, "user joe from 10.1.2.3");
    log.flush_buffer();
    logged.set_value();
  });
  // Nothing has been read from the pipe at this point, so a caller that is done within 5 seconds
  // cannot have waited for room in it.
  const bool returned = logged.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Read what the pipe holds until the notice shows (which also frees a caller stuck in the write).
  std::string read_back;
  // The limit uses the real steady clock, because the fixture's manual clock does not move by
  // itself.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (read_back.find("is a symbolic link") == std::string::npos && std::chrono::steady_clock::now() < until) {
    // Polling for 100 ms at a time lets the loop look at its time limit even when nothing arrives,
    // where a plain read would block.
    pollfd p{ends[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char chunk[65536];
    ssize_t n = ::read(ends[0], chunk, sizeof chunk);
    if (n > 0) read_back.append(chunk, static_cast<size_t>(n));
  }
  caller.join();
  // The notice writer must be done with descriptor 2 before the real stderr is put back there.
  EXPECT_TRUE(log.drain_notices(drain_limit));
  ::dup2(saved, 2);
  ::close(saved);
  ::close(ends[0]);

  EXPECT_TRUE(returned) << "the logging call waited on stderr";
  // substr throws when its start lies beyond the end, so the length is asserted first.
  ASSERT_GE(read_back.size(), filled);
  const std::string said = read_back.substr(filled);
  EXPECT_EQ(said, "Error: the log file \"" + planted +
                      "\" is a symbolic link, which the server does not follow; the lines meant for it are lost until "
                      "it is removed or made the server account's alone\n");
  EXPECT_EQ(slurp(elsewhere.file("target")), "keep me\n");
}

// With a folder per channel, a link in place of a channel's folder is not followed either, and said once.
TEST_F(logger_test, a_link_in_place_of_a_channel_folder_is_not_followed_and_is_said_once) {
  temp_folder elsewhere;
  const std::string dir = root + "/log";
  ASSERT_TRUE(make_folders(dir));
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), (dir + "/lobby").c_str()), 0);
  stderr_capture err(folder.file("stderr"));
  {
    logger log;
    // No line is logged outside the channel, so the main log checked at the end of this test can
    // only come from the notice.
    log.file_mask = LOG_MAIN | LOG_ERRORS;
    log.enable(dir.c_str(), false, true);
    for (int round = 0; round < 2; ++round) {
      log.log_channel(LOG_MAIN, "Lobby", "joe: hello");
      clock_advance(5001);
      log.flush_buffer();
    }
    EXPECT_TRUE(log.drain_notices(drain_limit));
  }
  const std::string said = err.text();
  err.restore();
  // Had the link been followed, the channel's file would have been made in the folder it points
  // to.
  EXPECT_TRUE(files_in(elsewhere.path()).empty());
  EXPECT_EQ(occurrences(said, "\"" + dir + "/lobby\" is a symbolic link"), 1u) << said;
  EXPECT_EQ(occurrences(slurp(dir + "/20231114.log"), "\"" + dir + "/lobby\" is a symbolic link"), 1u);
}

// A log file of this account that only its owner may write is appended to; its read bits are its
// owner's choice (a group that reads the logs) and stay as they are.
TEST_F(logger_test, an_existing_log_file_of_ours_keeps_its_read_bits) {
  const std::string dir = root + "/log";
  ASSERT_TRUE(make_folders(dir));
  const std::string file = dir + "/20231114.log";
  // The earlier line has to stay in front of the new one, which shows that the file is opened for
  // appending and not cut to nothing.
  ASSERT_TRUE(write_text_file(file, "earlier\n"));
  // Mode 0640 lets the group read but not write. This is what separates it from the refused 0620
  // in the test above.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  {
    logger log;
    log.file_mask = 7;
    log.enable(dir.c_str(), true, false);
    log.log(LOG_MAIN, "now");
  }
  EXPECT_EQ(slurp(file), "earlier\n[2023/11/14 22:13:20] now\n");
  EXPECT_EQ(file_mode(file), 0640);
}

// A log folder that is a link, or that another account may fill, gets no file at all; the refusal names
// the folder on stderr. One every account may only add to (sticky) is used: the start warns of it.
TEST_F(logger_test, a_log_folder_that_is_a_link_or_open_to_every_account_is_refused) {
  // A row without said expects the folder to be used: the line gets written and the logger prints
  // nothing on stderr.
  struct row {
    const char* what;
    std::function<bool(const std::string&, const std::string&)> plant;  // (folder, a folder elsewhere)
    const char* said;                                                   // nothing: used
  } rows[] = {
      {"a link to a folder",
       [](const std::string& f, const std::string& other) { return ::symlink(other.c_str(), f.c_str()) == 0; },
       "is a symbolic link"},
      {"mode 0777",
       [](const std::string& f, const std::string&) { return make_folders(f) && ::chmod(f.c_str(), 0777) == 0; },
       "every account may write"},
      {"another account's",
       [](const std::string& f, const std::string&) {
         return make_folders(f) && ::chown(f.c_str(), other_account, other_account) == 0;
       },
       "belongs to another account"},
      {"mode 1777",
       [](const std::string& f, const std::string&) { return make_folders(f) && ::chmod(f.c_str(), 01777) == 0; },
       nullptr},
      {"yet to be made in a folder every account may write",
       [](const std::string& f, const std::string&) {
         // The last four characters are "/log", so what remains is the temporary folder that would
         // hold the log folder. The log folder itself is not made here, which leaves enable to
         // judge the folder above it.
         const std::string above = f.substr(0, f.size() - 4);  // the place's own folder
         return ::chmod(above.c_str(), 0777) == 0;
       },
       "which every account may write"},
      {"yet to be made in a sticky folder every account may add to",
       [](const std::string& f, const std::string&) {
         const std::string above = f.substr(0, f.size() - 4);
         // The sticky bit lets only the owner of an entry, of the folder, or root rename or delete
         // it, so others cannot swap the log folder. That makes this row pass where plain 0777 is
         // refused.
         return ::chmod(above.c_str(), 01777) == 0;
       },
       nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    if (std::string(r.what) == "another account's" && ::geteuid() != 0) {
      std::printf("skipped: \"%s\" needs root to hand a folder to another account\n", r.what);
      continue;
    }
    temp_folder place;
    temp_folder other;
    const std::string dir = place.path() + "log";
    ASSERT_TRUE(r.plant(dir, other.path()));
    stderr_capture err(place.file("stderr"));
    {
      logger log;
      log.file_mask = 7;
      log.enable(dir.c_str(), true, false);
      log.log(LOG_MAIN, "user joe from 10.1.2.3");
      // A refusal shows in the public mask: enable sets it to 0, which turns file logging off as a
      // whole, and leaves it at 7 for a folder it accepts.
      EXPECT_EQ(log.file_mask, r.said ? 0u : 7u);
      EXPECT_TRUE(log.drain_notices(drain_limit));
    }
    const std::string said = err.text();
    err.restore();
    if (r.said) {
      EXPECT_EQ(occurrences(said, r.said), 1u) << said;
      EXPECT_NE(said.find(dir), std::string::npos) << said;
      EXPECT_TRUE(files_in(other.path()).empty());
      // rfind with position 0 asks whether the name starts with these words. For such rows the
      // refusal has to come before the folder is made; in the other refused rows plant has already
      // put something at that path.
      EXPECT_FALSE(std::string(r.what).rfind("yet to be made", 0) == 0 && path_exists(dir)) << "nothing made";
    } else {
      EXPECT_EQ(said, "");
      EXPECT_EQ(slurp(dir + "/20231114.log"), "[2023/11/14 22:13:20] user joe from 10.1.2.3\n");
    }
  }
}

TEST_F(logger_test, folder_is_created_only_with_a_file_mask) {
  logger log;
  std::string dir = root + "/later";
  // With a file mask of 0 the path is only remembered. It is made when a later configure asks for
  // files.
  log.enable(dir.c_str(), false, false);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(log.directory(), dir + "/");
  // A null folder here means "keep the one you have", unlike in enable, where null switches files
  // off.
  log.configure(nullptr, 1, 0, false, false);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(log.directory(), dir + "/");
  log.log(LOG_MAIN, "now");
  log.flush_buffer();
  EXPECT_EQ(slurp(dir + "/20231114.log"), "[2023/11/14 22:13:20] now\n");
}

TEST_F(logger_test, unusable_folder_turns_file_logging_off) {
  logger log;
  std::string file = root + "/plain_file";
  // The temporary stream is destroyed at the end of the statement, so the file is on disk before
  // the logger looks at the path.
  std::ofstream(file) << "x";
  log.file_mask = 7;
  log.enable(file.c_str(), false, false);
  EXPECT_EQ(log.file_mask, 0u);
  EXPECT_EQ(log.directory(), "");

  // A folder cannot be made below a regular file, so this path fails while being created, where
  // the one above failed because it already exists as a file.
  log.configure((root + "/plain_file/sub").c_str(), 7, 0, false, false);
  EXPECT_EQ(log.file_mask, 0u);

  // A usable folder in a later configure switches it back on.
  log.configure((root + "/ok").c_str(), 7, 0, false, false);
  EXPECT_EQ(log.file_mask, 7u);
  EXPECT_EQ(log.directory(), root + "/ok/");
}

TEST_F(logger_test, enable_applies_only_once_and_separators_are_normalised) {
  logger log;
  log.file_mask = 1;
  // Backslashes are turned into slashes, and the one at the end does not lead to a doubled
  // separator.
  std::string dir = root + "\\logs\\";
  log.enable(dir.c_str(), false, false);
  EXPECT_EQ(log.directory(), root + "/logs/");
  // The second enable is ignored entirely: the directory stays as it is and the other folder is
  // not even made.
  log.enable((root + "/other").c_str(), false, false);
  EXPECT_EQ(log.directory(), root + "/logs/");
  EXPECT_FALSE(fs::exists(root + "/other"));
  // Turning files off through the mask keeps the directory, so the next configure can turn them on
  // again without naming it.
  log.configure(nullptr, 0, 0, false, false);
  EXPECT_EQ(log.directory(), root + "/logs/");
  log.configure(nullptr, 1, 0, false, false);
  EXPECT_EQ(log.directory(), root + "/logs/");
}

TEST_F(logger_test, null_directory_switches_files_off) {
  logger log;
  log.file_mask = 7;
  log.enable(nullptr, true, false);
  EXPECT_EQ(log.file_mask, 0u);
  EXPECT_EQ(log.directory(), "");
}

TEST_F(logger_test, idle_channel_is_forgotten_but_still_written) {
  logger log;
  log.file_mask = 1;
  std::string dir = root + "/log";
  log.enable(dir.c_str(), false, false);
  log.log_channel(LOG_MAIN, "Quiet", "one");
  // This is 15 minutes and 1 ms. The wall clock moves along with it, from 22:13:20 to 22:28:20,
  // which is the stamp of the second line.
  clock_advance(900001);
  log.flush_buffer();
  EXPECT_EQ(slurp(dir + "/20231114-quiet.log"), "[2023/11/14 22:13:20] one\n");
  // Whatever the logger dropped about the channel in the meantime, a new line must find the same
  // file and be appended to it.
  log.log_channel(LOG_MAIN, "Quiet", "two");
  clock_advance(5001);
  log.flush_buffer();
  EXPECT_EQ(slurp(dir + "/20231114-quiet.log"), "[2023/11/14 22:13:20] one\n[2023/11/14 22:28:20] two\n");
}

TEST_F(logger_test, concurrent_logging_and_flushing_lose_no_line) {
  std::string dir = root + "/log";
  constexpr int threads = 4, lines = 2000;
  {
    logger log;
    log.file_mask = 7;
    log.enable(dir.c_str(), false, false);
    std::atomic<bool> done{false};
    // Each pass moves the clock beyond the interval, so each flush is due and the buffers are
    // emptied while the writers are still adding to them.
    std::thread flusher([&] {
      while (!done) {
        clock_advance(5001);
        log.flush_buffer();
      }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < lines; ++i) {
          // Odd lines go to the main log and even ones to one of two channels, each shared by two
          // threads, so both kinds of buffer see several writers at once.
          if (i % 2)
            log.log(LOG_MAIN, "thread %d line %d", t, i);
          else
            log.log_channel(LOG_CONNECTIONS, t % 2 ? "Odd" : "Even", "thread %d line %d", t, i);
        }
      });
    }
    for (auto& w : writers) w.join();
    // The flusher is stopped only after the writers are joined. Lines logged after its last flush
    // are written by the logger's destructor at the end of this scope, before the files are
    // counted.
    done = true;
    flusher.join();
  }
  // The calendar moved with the clock, so lines may spread over several days' files.
  size_t total = 0;
  for (const auto& name : files_in(dir)) total += static_cast<size_t>(count_lines(slurp(dir + "/" + name).c_str()));
  // 4 threads of 2000 lines make 8000: fewer would be a lost line, more a line written twice.
  EXPECT_EQ(total, size_t{threads} * lines);
}

// A terminal stopped by Ctrl+S or a pipe nobody reads: every thread that logs goes on, the files keep every
// line, and the console says how many lines it missed once it takes lines again.
TEST_F(logger_test, a_console_nobody_reads_holds_no_logging_thread_and_files_keep_every_line) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::string dir = root + "/stalled";
  constexpr int threads = 3, lines = 1000;
  std::string shown;
  {
    // The write end of the pipe takes the place of the terminal. 3000 lines of about 100 bytes
    // come to some 300 KB, well over the 64 KB a Linux pipe holds by default.
    logger log(fds[1], 8192);
    log.file_mask = LOG_MAIN;
    log.console_mask = LOG_MAIN;
    log.enable(dir.c_str(), false, false);
    std::atomic<int> finished{0};
    std::vector<std::thread> loggers;
    for (int t = 0; t < threads; ++t)
      loggers.emplace_back([&, t] {
        for (int i = 0; i < lines; ++i) log.log(LOG_MAIN, "thread %d line %d %s", t, i, std::string(60, 'x').c_str());
        ++finished;
      });
    // The wait ends before the reader starts, so the logging threads must finish with nobody
    // emptying the pipe.
    bool in_time = wait_until([&] { return finished.load() == threads; }, 10000);
    // The reader is started even if the wait failed, because threads stuck on the console could
    // otherwise never be joined.
    std::thread reader([&] {
      char buffer[65536];
      // read returns 0 only when no write end is open any more, so this loop ends with the close
      // of fds[1] below. That close has to come after drain_console, or lines still queued would
      // have no pipe to go to.
      for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
    });
    for (auto& t : loggers) t.join();
    EXPECT_TRUE(in_time) << "a logging thread waited on the console";
    EXPECT_TRUE(log.drain_console(drain_limit));
    ::close(fds[1]);
    // Only the reader thread touches the shown text until this join; after it the test may read it
    // without a lock.
    reader.join();
    log.flush_buffer();
  }
  ::close(fds[0]);
  EXPECT_EQ(count_lines(slurp(dir + "/20231114.log").c_str()), threads * lines);
  // Every line is either shown or counted in a notice where it would have stood.
  const std::string said = " console lines were not shown: the terminal took nothing\n";
  int notices = 0, lost = 0;
  // A notice reads "... 12 console lines were not shown: ...". The search finds the part after the
  // number, rfind goes back to the start of that line, and atoi reads the count behind the four
  // characters "... ".
  for (size_t at = shown.find(said); at != std::string::npos; at = shown.find(said, at + 1)) {
    size_t start = shown.rfind('\n', at) + 1;  // 0 when the notice is the first line
    ASSERT_EQ(shown.compare(start, 4, "... "), 0);
    lost += std::atoi(shown.c_str() + start + 4);
    ++notices;
  }
  EXPECT_GT(lost, 0);
  // Notices are lines too, so they are taken off before the sum. For example, 900 lines on the
  // console with one notice of 2101 lost give 900 - 1 + 2101 = 3000.
  EXPECT_EQ(count_lines(shown.c_str()) - notices + lost, threads * lines);
}

TEST_F(logger_test, process_logger_writes_pending_lines_at_exit) {
  std::string dir = root + "/exit";
  // The statement runs in a child process, so enabling the process-wide logger there leaves it
  // disabled in the test process, as the next test expects. std::exit still runs the exit handlers
  // and static destructors, and as nothing flushes explicitly, the lines can only be written on
  // that way out.
  EXPECT_EXIT(
      {
        the_logger().file_mask = LOG_MAIN;
        the_logger().enable(dir.c_str(), false, false);
        LOG(LOG_MAIN, "bye %d", 1);
        LOG_CHANNEL(LOG_MAIN, "Room", "bye %d", 2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp(dir + "/20231114.log"), "[2023/11/14 22:13:20] bye 1\n");
  EXPECT_EQ(slurp(dir + "/20231114-room.log"), "[2023/11/14 22:13:20] bye 2\n");
}

TEST_F(logger_test, global_logger_and_macros) {
  // The process-wide logger starts disabled; the macros must simply compile and do nothing here.
  LOG(LOG_MAIN, "nothing %d", 1);
  LOG_CHANNEL(LOG_MAIN, "room", "nothing %s", "x");
  // Both calls must give the same object, or a mask set through one call would not apply to the
  // next.
  EXPECT_EQ(&the_logger(), &the_logger());
}

}  // namespace

TEST(log_text, control_bytes_are_masked_and_long_text_is_cut) {
  // Here a control byte becomes a single '?' and is not spelled out as in the logger's own lines,
  // so the text does not grow.
  EXPECT_EQ(log_text("a\nb\rc\x7f\x01"), "a?b?c??");
  EXPECT_EQ(log_text("short", 5), "short");
  // The limit counts the characters kept, and the three dots come on top: 5 + 3 = 8 characters. A
  // text of exactly 5 is left alone.
  EXPECT_EQ(log_text("longer", 5), "longe...");
  // Outside text of any length stays within one line's limit.
  EXPECT_EQ(log_text(std::string(20000, 'm')).size(), 67u);
}

}  // namespace pls
