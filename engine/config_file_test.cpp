/*
 * Pins down how config_file2 reads a hand-edited settings file and how it writes one back without
 * disturbing what did not change. Most tests write a text, open it, change values, save and
 * compare the file's exact bytes or the values a second store reads. Changes stay in memory until
 * save(), an open with save_current or the destructor writes them. open() returns false for a
 * missing or empty file, yet the store is usable afterwards, so tests that start without a file
 * ignore that result. The last test covers the base store, which writes at once.
 */
#include "engine/config_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/password_hash.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// A result of 0 passes. A negative one fails the test without stopping it, so the caller still
// gets a string to compare.
std::string read_all(const std::string& path) {
  std::string out;
  EXPECT_GE(read_file(path, out, "rb"), 0) << path;
  return out;
}

// Names come in readdir's order, so a comparison with more than one expected name would need
// sorting first. A folder that cannot be opened gives an empty list.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

// GoogleTest builds a new fixture object for each test, so files are not shared between tests. The
// name is appended straight to dir.path(), which must therefore end in a slash.
class config_file_test : public testing::Test {
 protected:
  std::string file(const std::string& name = "pl_room.conf") const { return dir.path() + name; }
  temp_folder dir;
};

// A hand-edited file from Windows: CR LF line ends, comments, odd spacing, escapes and quotes.
const char* const windows_file =
    "# Room settings\r\n"
    "\r\n"
    "Topic_Text =  hello world   # set by admin\r\n"
    "motd= x\r\n"
    "path=C:\\\\logs\r\n"
    "key=value\\#1 # note\r\n"
    "# key=value\r\n"
    "room.name=x\r\n"
    "quoted = \"  padded  \"\r\n"
    "\tindented\t=\ttab\r\n"
    "gone=1   # removed below\r\n"
    "max=4294967295\r\n"
    "; the end\r\n";

TEST_F(config_file_test, reads_the_line_table) {
  write_text_file(file(), windows_file);
  config_file2 c;
  ASSERT_TRUE(c.open(file(), false));
  config_values v;
  c.export_values(v);
  const config_values expected = {
      {"Topic_Text", "hello world"}, {"motd", "x"},       {"path", "C:\\logs"}, {"key", "value#1"},
      {"quoted", "  padded  "},      {"indented", "tab"}, {"gone", "1"},        {"max", "4294967295"},
  };
  // Comparing the whole map also catches extra keys: the dotted "room.name", the commented
  // "key=value" and the ";" line must not appear.
  EXPECT_EQ(v, expected);
  // Keys match in any letter case. 4294967295 is taken as 32 unsigned bits and comes back as -1,
  // not as the fallback 7.
  EXPECT_EQ(c.get_int("MAX", 7), -1);
  EXPECT_TRUE(c.has_value("topic_text"));
  EXPECT_FALSE(c.has_value("room.name"));
}

TEST_F(config_file_test, writer_keeps_layout_changes_values_drops_removed_and_appends_new) {
  write_text_file(file(), windows_file);
  config_file2 c;
  ASSERT_TRUE(c.open(file(), false));
  c.set_value("topic_text", "a#b");  // different letter case: the file's spelling stays
  c.set_value("motd", " x ");        // blanks at the ends need quotes
  c.set_value("quoted", "plain");    // a quoted value stays quoted
  // The whole line goes, its trailing comment included.
  c.remove_value("gone");
  c.set_value("new_key", "v w");
  c.set_value("Another", "\"q\"\n");
  c.save();
  EXPECT_FALSE(c.dirty());
  // CR LF ends become LF, while blanks around "=", comments and lines that are not settings stay.
  // New keys follow the old text in key order, so "Another" precedes "new_key" although it was set
  // later. Its line feed is written as an escape, which keeps the value on one line.
  EXPECT_EQ(read_all(file()),
            "# Room settings\n"
            "\n"
            "Topic_Text =  a\\#b   # set by admin\n"
            "motd= \" x \"\n"
            "path=C:\\\\logs\n"
            "key=value\\#1 # note\n"
            "# key=value\n"
            "room.name=x\n"
            "quoted = \"plain\"\n"
            "\tindented\t=\ttab\n"
            "max=4294967295\n"
            "; the end\n"
            "Another=\\\"q\\\"\\n\n"
            "new_key=v w\n");

  // A second store reads the file from scratch, so these values come from the text and not from
  // the first store's memory.
  config_file2 again;
  ASSERT_TRUE(again.open(file(), false));
  EXPECT_EQ(again.get_value("topic_text"), "a#b");
  EXPECT_EQ(again.get_value("motd"), " x ");
  EXPECT_EQ(again.get_value("another"), "\"q\"\n");
  EXPECT_FALSE(again.has_value("gone"));
}

TEST_F(config_file_test, unchanged_file_is_written_back_byte_for_byte) {
  std::string lf_file = windows_file;
  // Drops the CR of each CR LF pair. The writer ends lines with LF, so a file with CR LF could not
  // come back byte for byte.
  for (size_t p; (p = lf_file.find("\r\n")) != std::string::npos;) lf_file.erase(p, 1);
  write_text_file(file(), lf_file);
  config_file2 c;
  ASSERT_TRUE(c.open(file(), false));
  EXPECT_TRUE(c.dirty());  // a fresh open is rewritten at the next save
  c.save();
  EXPECT_EQ(read_all(file()), lf_file);
}

// Each row changes the value of "k" in a small file and gives the exact text expected. What
// surrounds the old value is kept: its quotes, the blanks before a comment and the comment itself.
// In the row with an empty old value a blank is added before the hash, because "new# why" would
// read back as one value.
TEST_F(config_file_test, line_rewrites) {
  const struct {
    const char* name;
    const char* line;
    const char* value;
    const char* written;
  } cases[] = {
      {"comment after the value stays", "k=old   # why\n", "new", "k=new   # why\n"},
      {"hash in the new value is escaped", "k = v\n", "a#b", "k = a\\#b\n"},
      {"quoted old value, new value without blanks", "k=\"old\"\n", "new", "k=\"new\"\n"},
      {"quoted old value, new value with a leading blank: one pair", "k=\"old\"\n", " new", "k=\" new\"\n"},
      {"quoted old value, empty new value", "k=\"old\"\n", "", "k=\"\"\n"},
      {"trailing tab quoted", "k=v\n", "v\t", "k=\"v\t\"\n"},
      {"backslash doubled", "k=v\n", "a\\b", "k=a\\\\b\n"},
      {"escaped hash before a comment", "k=a\\#b # c\n", "x", "k=x # c\n"},
      {"a file without a final line feed gets one", "k=v", "w", "k=w\n"},
      {"only the line feed is added", "k=v\n# note", "w", "k=w\n# note\n"},
      {"a comment after an empty value stays a comment", "k= # why\n", "new", "k= new # why\n"},
      {"a password with a hash is written escaped", "k=old # set by hand\n", "pa#ss", "k=pa\\#ss # set by hand\n"},
  };
  for (const auto& t : cases) {
    // The rows share one path. The previous row's store has saved and is already destroyed, so it
    // cannot write over this text.
    write_text_file(file(), t.line);
    config_file2 c;
    ASSERT_TRUE(c.open(file(), false)) << t.name;
    c.set_value("k", t.value);
    c.save();
    EXPECT_EQ(read_all(file()), t.written) << t.name;
  }
}

// The save must end its last line with a line feed. Without it the appended text would run on from
// "ABCDEF" and become part of that value.
TEST_F(config_file_test, line_appended_by_hand_after_a_save_is_its_own_key) {
  config_file2 c;
  c.open(file(), false);
  c.set_value("SSL_certificate_param", "ABCDEF");
  c.save();
  // What a person does with `echo key=value >> file`.
  std::string text = read_all(file()) + "server_port=7000\n";
  write_text_file(file(), text);
  config_file2 back;
  ASSERT_TRUE(back.open(file(), false));
  EXPECT_EQ(back.get_value("SSL_certificate_param"), "ABCDEF");
  EXPECT_EQ(back.get_value("server_port"), "7000");
}

// A CR with no LF after it at the end of the file is a line end, not part of the value or comment.
// The rewritten line therefore ends in a plain LF with no CR left before it.
TEST_F(config_file_test, carriage_return_ending_the_file_ends_the_last_line) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"a=1\nk=v\r", "a=1\nk=w\n"},
      {"k=v\r", "k=w\n"},
      {"k=v\r\n", "k=w\n"},
      {"k=v # note\r", "k=w # note\n"},
  };
  for (const auto& t : cases) {
    write_text_file(file(), t.text);
    config_file2 c;
    ASSERT_TRUE(c.open(file(), false)) << t.text;
    EXPECT_EQ(c.get_value("k"), "v") << t.text;
    c.set_value("k", "w");
    c.save();
    EXPECT_EQ(read_all(file()), t.written) << t.text;
  }
}

// These escape rules differ from the base store's plain layout. Here an escaped "t" is a tab, an
// unknown escape such as "\q" loses its backslash and a last backslash stays; unescape_plain_value
// keeps both characters of "\t" and "\q" and drops a last lone backslash. A hash starts a comment
// only after a blank, so "pa#ss word" is read whole.
TEST_F(config_file_test, raw_values_read) {
  const struct {
    const char* line;
    const char* value;
  } cases[] = {
      {"k=value\\#1 # note", "value#1"},
      {"k=a\\\\ # comment", "a\\"},          // a hash after a blank starts a comment
      {"k=a\\\\# comment", "a\\# comment"},  // one right after the value belongs to it
      {"k=pa#ss word", "pa#ss word"},        // a password typed by hand
      {"k=pa#ss\t# typed by hand", "pa#ss"},
      {"k= #only a comment", ""},
      {"k=\t#only a comment", ""},
      {"k=#not a comment", "#not a comment"},
      {"k=a\\\\\\#b", "a\\#b"},  // three: escaped
      {"k=\"  x  \"  # c", "  x  "},
      {"k=\"", "\""},  // one quote is not a pair
      {"k=\"\"", ""},
      {"k=\\n\\r\\t\\q", "\n\r\tq"},
      {"k=end\\", "end\\"},  // a last backslash stays
      {"k   =   \t spaced \t ", "spaced"},
      {"k=a=b", "a=b"},
  };
  for (const auto& t : cases) {
    write_text_file(file(), std::string(t.line) + "\n");
    config_file2 c;
    ASSERT_TRUE(c.open(file(), false)) << t.line;
    EXPECT_EQ(c.get_value("k"), t.value) << t.line;
  }
}

// A line counts as a setting only if the text before "=" is a valid key: not empty, and without a
// dot, an inner blank, "#" or ";". Other lines are passed over and do not stop the reading of
// "ok=4" after them.
TEST_F(config_file_test, lines_that_are_not_settings) {
  write_text_file(file(),
                  "# k=1\n"
                  "room.name=x\n"
                  "no equals sign\n"
                  "=no key\n"
                  "k x=2\n"
                  " ;k=3\n"
                  "ok=4\n");
  config_file2 c;
  ASSERT_TRUE(c.open(file(), false));
  config_values v;
  c.export_values(v);
  EXPECT_EQ(v, (config_values{{"ok", "4"}}));
}

// "Port" and "PORT" are one key. Since the last line wins on reading, changing just the first
// would leave the old value in force; writing the value to both lines keeps them in agreement,
// each in its own spelling.
TEST_F(config_file_test, repeated_key_last_line_wins_and_every_line_gets_the_new_value) {
  write_text_file(file(), "Port=1\n# between\nPORT=2\n");
  config_file2 c;
  ASSERT_TRUE(c.open(file(), false));
  EXPECT_EQ(c.get_value("port"), "2");
  c.set_value("port", "3");
  c.save();
  EXPECT_EQ(read_all(file()), "Port=3\n# between\nPORT=3\n");
}

TEST_F(config_file_test, removing_keys_removes_only_their_lines) {
  write_text_file(file(), "first=1\n# before\nmiddle=2\n# after\nlast=3\n");
  config_file2 c;
  ASSERT_TRUE(c.open(file(), false));
  c.remove_value("middle");
  // Removing a key that is not there is harmless and changes no line.
  c.remove_value("absent");
  c.save();
  EXPECT_EQ(read_all(file()), "first=1\n# before\n# after\nlast=3\n");
  // The same store goes on after its save, so these removals start from the text that save left.
  c.remove_value("first");  // the very first line leaves an empty first line
  c.remove_value("last");
  c.save();
  EXPECT_EQ(read_all(file()), "\n# before\n# after\n");
}

// Runs once with no file and once with an empty one; both must behave alike. open() returns false
// but still takes the path, and unlike a fresh open of a file with text the store is not dirty.
TEST_F(config_file_test, missing_or_empty_file_then_keys_one_per_line_in_key_order) {
  for (bool create_empty : {false, true}) {
    if (create_empty) write_text_file(file(), "");
    config_file2 c;
    EXPECT_FALSE(c.open(file(), false));
    EXPECT_EQ(c.path(), file());
    EXPECT_FALSE(c.dirty());
    c.set_value("zeta", "1");
    c.set_value("Alpha", "2");
    // Booleans are written as "on", which the Alpha, beta, zeta listing below shows.
    c.set_bool("beta", true);
    c.save();
    EXPECT_EQ(read_all(file()), "Alpha=2\nbeta=on\nzeta=1\n");
    ::unlink(file().c_str());
  }
}

TEST_F(config_file_test, typed_reads) {
  write_text_file(file(),
                  "i_trailing_letters=12abc\n"
                  "i_eleven_digits=12345678901\n"
                  "i_all_ones=4294967295\n"
                  "i_above_int=2147483648\n"
                  "i_negative=-5\n"
                  "i_text=abc\n"
                  "b_on=ON\n"
                  "b_off=Off\n"
                  "b_yes=yes\n"
                  "b_onn=onn\n"
                  "r_ports=5000-15000\n"
                  "r_reversed=10-5\n"
                  "r_leading_dash=-5\n"
                  "r_three=1-2-3\n"
                  "r_single=5\n"
                  "r_long=12345678901-1\n"
                  "r_unsigned=1-4294967295\n"
                  "r_negative_low=4294967295-1\n");
  config_file2 c;
  ASSERT_TRUE(c.open(file(), false));
  // The fallback 77 is used for an absent key and for the eleven-digit text. Text without leading
  // digits gives 0 instead, and trailing letters are ignored. 2147483648 is one above the largest
  // int and wraps to INT32_MIN.
  const struct {
    const char* key;
    int expected;
  } ints[] = {{"i_trailing_letters", 12}, {"i_eleven_digits", 77}, {"i_all_ones", -1}, {"i_above_int", INT32_MIN},
              {"i_negative", -5},         {"i_text", 0},           {"i_absent", 77}};
  for (const auto& t : ints) EXPECT_EQ(c.get_int(t.key, 77), t.expected) << t.key;

  // "on" and "off" count in any letter case. "yes" is neither, so it is asked with both fallbacks
  // to show that the fallback comes back and not a fixed answer.
  const struct {
    const char* key;
    bool fallback;
    bool expected;
  } bools[] = {{"b_on", false, true}, {"b_off", true, false},  {"b_yes", false, false},
               {"b_yes", true, true}, {"b_onn", false, false}, {"b_absent", true, true}};
  for (const auto& t : bools) EXPECT_EQ(c.get_bool(t.key, t.fallback), t.expected) << t.key;

  // The ends are compared as unsigned numbers: 1-4294967295 is in order and its high end returns
  // as -1, while 4294967295-1 is reversed and gives the fallback 1 and 2. A missing low end reads
  // as 0, so "-5" is the range 0 to 5.
  const struct {
    const char* key;
    std::pair<int, int> expected;
  } ranges[] = {{"r_ports", {5000, 15000}}, {"r_reversed", {1, 2}},     {"r_leading_dash", {0, 5}},
                {"r_three", {1, 2}},        {"r_single", {1, 2}},       {"r_long", {1, 2}},
                {"r_unsigned", {1, -1}},    {"r_negative_low", {1, 2}}, {"r_absent", {1, 2}}};
  for (const auto& t : ranges) EXPECT_EQ(c.get_range(t.key, 1, 2), t.expected) << t.key;
}

TEST_F(config_file_test, typed_writes_read_back) {
  config_file2 c;
  c.open(file(), false);
  c.set_int("neg", -1);
  c.set_int("big", INT32_MIN);
  c.set_bool("yes", true);
  c.set_bool("no", false);
  // Negative numbers are stored as their unsigned 32-bit form, without a sign: -1 becomes
  // 4294967295. get_int turns it back.
  EXPECT_EQ(c.get_value("neg"), "4294967295");
  EXPECT_EQ(c.get_value("big"), "2147483648");
  c.save();
  config_file2 again;
  ASSERT_TRUE(again.open(file(), false));
  EXPECT_EQ(again.get_int("neg", 0), -1);
  EXPECT_EQ(again.get_int("big", 0), INT32_MIN);
  // Each fallback is the opposite of the stored value, so a key that failed to read would show.
  EXPECT_TRUE(again.get_bool("yes", false));
  EXPECT_FALSE(again.get_bool("no", true));
}

TEST_F(config_file_test, any_value_survives_a_save_and_a_read) {
  // Edge cases for quoting and escaping: blanks at the ends, lone quotes, backslashes before a
  // hash or a blank. The explicit length 7 keeps the NUL in the middle and the literal's closing
  // NUL as well; without it the string would stop after "nul".
  std::vector<std::string> values = {"",      " ",     "\t",    "a\\",        "\\",    "\"",
                                     "\"x\"", "#",     "a # b", "l1\nl2\r\n", " lead", "trail\t",
                                     "\\#",   "\\\\#", "\" ",   " \\",        "x\\ ",  std::string("nul\0in", 7)};
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 gen(12345);
  for (int i = 0; i < 200; ++i) {
    std::string v;
    // Lengths run from 0 to 23 and the bytes over all 256 values, control characters and invalid
    // UTF-8 included.
    size_t n = gen() % 24;
    for (size_t j = 0; j < n; ++j) v += static_cast<char>(gen() % 256);
    values.push_back(v);
  }
  // Once as new keys, once over lines whose old values were quoted.
  for (const char* old_value : {"", "\"was quoted\""}) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) text += "k" + std::to_string(i) + "=" + old_value + "\n";
    // For the empty old value the file starts empty and the keys are appended. Otherwise each key
    // already has a line with a quoted value to be replaced.
    write_text_file(file(), old_value[0] ? text : "");
    {
      config_file2 c;
      c.open(file(), false);
      for (size_t i = 0; i < values.size(); ++i) c.set_value("k" + std::to_string(i), values[i]);
      c.save();
    }
    config_file2 back;
    ASSERT_TRUE(back.open(file(), false));
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(back.get_value("k" + std::to_string(i)), values[i]) << "value " << i << " over " << old_value;
  }
}

TEST_F(config_file_test, keys_the_format_cannot_hold_are_refused) {
  config_file2 c;
  c.open(file(), false);
  // Both setters must refuse these keys before storing anything, which is why the store is still
  // not dirty at the end. The last key is made of accented letters in UTF-8.
  for (const char* key : {"", "room.name", "a b", "a=b", "k#", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_FALSE(c.set_value(key, "v")) << key;
    EXPECT_FALSE(c.set_secret(key, "v")) << key;
    EXPECT_FALSE(c.has_value(key)) << key;
  }
  EXPECT_FALSE(c.dirty());
}

TEST_F(config_file_test, secrets_are_stored_enciphered) {
  config_file2 c;
  c.open(file(), false);
  ASSERT_TRUE(c.set_secret("logon_password", "s3cret pass"));
  // get_value returns the stored form of a secret; get_secret is needed for the clear text.
  std::string stored = c.get_value("logon_password");
  EXPECT_EQ(stored.size(), 32u);
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_EQ(c.get_secret("LOGON_PASSWORD"), "s3cret pass");
  c.save();
  EXPECT_EQ(read_all(file()).find("s3cret"), std::string::npos);

  // Text that does not decipher gives an empty string, the same answer as an absent key or an
  // empty secret, so a caller cannot tell these apart.
  c.set_value("damaged", std::string(48, 'A'));
  EXPECT_EQ(c.get_secret("damaged"), "");
  EXPECT_EQ(c.get_secret("absent"), "");
  // An empty secret is stored as empty text and not enciphered.
  ASSERT_TRUE(c.set_secret("empty", ""));
  EXPECT_EQ(c.get_value("empty"), "");
  EXPECT_EQ(c.get_secret("empty"), "");
}

TEST_F(config_file_test, failed_write_stays_dirty_and_retries) {
  std::string sub = dir.path() + "later/";
  config_file2 c;
  // The folder does not exist yet, so the first save has nowhere to write. The store must keep its
  // pending value.
  EXPECT_FALSE(c.open(sub + "pl_room.conf", false));
  c.set_value("k", "v");
  c.save();
  EXPECT_TRUE(c.dirty());
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  // No value is set in between: the retry works because the failed save left the store dirty.
  c.save();
  EXPECT_FALSE(c.dirty());
  EXPECT_EQ(read_all(sub + "pl_room.conf"), "k=v\n");
}

TEST_F(config_file_test, save_replaces_the_file_without_leftovers_and_keeps_its_mode) {
  write_text_file(file(), "k=1\n");
  ::chmod(file().c_str(), 0640);
  {
    config_file2 c;
    ASSERT_TRUE(c.open(file(), false));
    c.set_value("k", "2");
    c.save();
  }
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // One entry means that no temporary file was left beside the target.
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"pl_room.conf"});

  // A new file holds enciphered secrets: owner only.
  config_file2 fresh;
  fresh.open(file("new.conf"), false);
  fresh.set_value("k", "v");
  fresh.save();
  ASSERT_EQ(::stat(file("new.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(config_file_test, a_save_holding_a_secret_leaves_the_file_owner_only) {
  auto mode_of = [](const std::string& path) {
    // The mask leaves the permission bits and drops the file type that st_mode also holds.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  // Written with set_secret in this run.
  write_text_file(file(), "topic=x\n");
  ::chmod(file().c_str(), 0644);
  {
    config_file2 c;
    ASSERT_TRUE(c.open(file(), false));
    ASSERT_TRUE(c.set_secret("logon_password", "pass phrase"));
    c.save();
  }
  EXPECT_EQ(mode_of(file()), 0600u);

  // Stored by an earlier run and read back with get_secret in this one.
  std::string stored = read_all(file());
  write_text_file(file("earlier.conf"), stored);
  ::chmod(file("earlier.conf").c_str(), 0644);
  {
    config_file2 c;
    ASSERT_TRUE(c.open(file("earlier.conf"), false));
    EXPECT_EQ(c.get_secret("logon_password"), "pass phrase");
    // No value was changed in this run. The save still rewrites the file because a fresh open of a
    // file with text is dirty, and that is when the mode is tightened from 0644.
    c.save();
  }
  EXPECT_EQ(mode_of(file("earlier.conf")), 0600u);

  // An empty secret holds nothing: the file keeps its mode.
  write_text_file(file("plain.conf"), "topic=x\n");
  ::chmod(file("plain.conf").c_str(), 0644);
  {
    config_file2 c;
    ASSERT_TRUE(c.open(file("plain.conf"), false));
    ASSERT_TRUE(c.set_secret("logon_password", ""));
    c.save();
  }
  EXPECT_EQ(mode_of(file("plain.conf")), 0644u);

  // A password stored as its hash (a console's remote access password) lets a reader try passwords
  // offline: owner only as well.
  write_text_file(file("hashed.conf"), "topic=x\n");
  ::chmod(file("hashed.conf").c_str(), 0644);
  {
    config_file2 c;
    ASSERT_TRUE(c.open(file("hashed.conf"), false));
    // The hash goes in through set_value, not set_secret, so the mode must be tightened for an
    // ordinary value too.
    ASSERT_TRUE(c.set_value("remote_access_password", password_hash("pass phrase", 1000)));
    c.save();
  }
  EXPECT_EQ(mode_of(file("hashed.conf")), 0600u);
}

TEST_F(config_file_test, save_copy_writes_the_next_save_elsewhere_and_changes_nothing) {
  write_text_file(file(), "# kept\nk=1\n");
  config_file2 c;
  ASSERT_TRUE(c.open(file(), false));
  c.set_value("k", "2");
  // The copy holds the pending change in the file's own layout. The original keeps its old text
  // and the store stays dirty, so a later save() is still due.
  ASSERT_TRUE(c.save_copy(file("pl_room.conf.bak")));
  EXPECT_EQ(read_all(file("pl_room.conf.bak")), "# kept\nk=2\n");
  EXPECT_EQ(read_all(file()), "# kept\nk=1\n");
  EXPECT_TRUE(c.dirty());
  struct stat st {};
  ASSERT_EQ(::stat(file("pl_room.conf.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The folder "missing" does not exist; the failure is reported by the return value.
  EXPECT_FALSE(c.save_copy(file("missing/folder.bak")));
}

TEST_F(config_file_test, destruction_and_reopen_save_what_is_pending) {
  {
    config_file2 c;
    c.open(file("a.conf"), false);
    c.set_value("k", "a");
    // Opening the next file with save_current writes this one first.
    c.open(file("b.conf"), true);
    // No save() follows: the destructor at the end of this block writes b.conf.
    c.set_value("k", "b");
  }
  EXPECT_EQ(read_all(file("a.conf")), "k=a\n");
  EXPECT_EQ(read_all(file("b.conf")), "k=b\n");
}

TEST_F(config_file_test, open_starts_from_the_new_file_only) {
  write_text_file(file("a.conf"), "# a's comment\nka=1\n");
  config_file2 c;
  ASSERT_TRUE(c.open(file("a.conf"), false));
  // Opening a missing file still switches the store to it. Values and remembered lines of a.conf
  // must both go, or its comment would turn up in the file saved below.
  EXPECT_FALSE(c.open(file("missing.conf"), false));
  EXPECT_FALSE(c.has_value("ka"));
  c.set_value("kb", "2");
  c.save();
  EXPECT_EQ(read_all(file("missing.conf")), "kb=2\n");
}

// Four threads set 100 different keys each while a fifth saves the same store. The snapshots are
// not checked; they read the whole map while other threads add to it.
TEST_F(config_file_test, setters_and_saves_from_several_threads) {
  config_file2 c;
  c.open(file(), false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&c, t] {
      for (int i = 0; i < 100; ++i) {
        c.set_int("t" + std::to_string(t) + "_" + std::to_string(i), i);
        config_values snapshot;
        c.export_values(snapshot);
      }
    });
  threads.emplace_back([&c] {
    for (int i = 0; i < 50; ++i) c.save();
  });
  for (auto& th : threads) th.join();
  // The saving thread may finish before the setters do, so this save is what guarantees that all
  // 400 keys are in the file.
  c.save();
  config_file2 back;
  ASSERT_TRUE(back.open(file(), false));
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 100; ++i) EXPECT_EQ(back.get_int("t" + std::to_string(t) + "_" + std::to_string(i), -1), i);
}

// The base store writes every pair on its own line, at once when saving is not manual.
class plain_store : public config_file {
 public:
  // Uses the base constructor that takes no path and sets the path afterwards, so nothing is read
  // from the file and the store starts empty.
  explicit plain_store(const std::string& path) : config_file(false) { path_ = path; }
};

TEST_F(config_file_test, base_store_writes_at_once_in_key_order) {
  plain_store s(file());
  s.set_value("b", "x#y\\z\r\n");
  // The set has already written the file, so nothing is pending.
  EXPECT_FALSE(s.dirty());
  EXPECT_EQ(read_all(file()), "b=x\\#y\\\\z\\r\\n\n");
  s.set_value("A", "1");
  // Removing writes at once too, and the file is written anew from the remaining pairs: the line
  // of "b" is gone without a save().
  s.remove_value("b");
  EXPECT_EQ(read_all(file()), "A=1\n");
}

}  // namespace

}  // namespace pls
