#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "engine/hand_edit_guard.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"

namespace pls {

// Key/value pairs ordered by nocase_less: keys that differ only in letter case are the same key.
using config_values = std::map<std::string, std::string, nocase_compare>;

// A settings file of key=value lines held as a case-insensitive map, with typed reads and writes.
// Any thread may use a store: every public operation, the write to disk included, takes its mutex.
// With manual_save false every setter writes the file at once; with true setters only mark it dirty.
// Files are replaced through a temporary file and a rename, so a crash never leaves half a file; a file
// changed on disk since the store last read or wrote it is kept beside it first (hand_edit_guard).
class config_file {
 public:
  explicit config_file(bool manual_save);
  // Reads the file at `path` in the plain layout the base store writes: lines split at CR and LF and
  // trimmed; empty lines, lines of more than max_plain_line characters and lines that begin with "#"
  // are skipped; any other line is the key up to its first "=" and the value after it, unescaped
  // (unescape_plain_value); a line without "=" or with an empty key is skipped. A missing or unreadable
  // file leaves the store empty. Either way the store keeps the path and is clean afterwards.
  config_file(const std::string& path, bool manual_save);
  virtual ~config_file();
  config_file(const config_file&) = delete;
  config_file& operator=(const config_file&) = delete;

  // Writes the file when the store is dirty and has a path.
  void save();

  bool has_value(const std::string& key) const;
  // The value, or the empty text when absent.
  std::string get_value(const std::string& key) const;
  std::string get_value_or(const std::string& key, const std::string& fallback) const;
  // Absent or longer than 10 characters: the fallback; else the leading decimal number of the value
  // (0 without digits) taken modulo 2^32, so the text set_int wrote for a negative number reads back.
  int get_int(const std::string& key, int fallback) const;
  // "on" or "off" in any letter case; anything else or absent gives the fallback.
  bool get_bool(const std::string& key, bool fallback) const;
  // "low-high" as two numbers of at most 10 characters with high >= low (unsigned); anything else
  // gives (fallback_low, fallback_high).
  std::pair<int, int> get_range(const std::string& key, int fallback_low, int fallback_high) const;
  // The deciphered value stored by set_secret; the empty text when absent or not decipherable.
  std::string get_secret(const std::string& key) const;

  // Setters refuse (false, nothing changes) a key that is empty or holds a character other than an
  // ASCII letter, digit or underscore: the file format cannot hold such a key.
  bool set_value(const std::string& key, const std::string& value);
  // Stores the unsigned 32-bit decimal text of the number.
  bool set_int(const std::string& key, int value);
  // Stores "on" or "off".
  bool set_bool(const std::string& key, bool value);
  // Stores "low-high" (both decimal), the form get_range reads.
  bool set_range(const std::string& key, int low, int high);
  // Stores the enciphered form of `plain` (engine/secret_value.h); false and no change when enciphering fails.
  bool set_secret(const std::string& key, const std::string& plain);
  void remove_value(const std::string& key);

  // Replaces `destination` with a copy of every pair, taken under one lock.
  void export_values(config_values& destination) const;

  std::string path() const;
  bool dirty() const;

  // Writes what a save would write to `path` instead (owner-only), leaving the store and its file as
  // they are: the copy a caller keeps before it changes values a person wrote. False when it fails.
  bool save_copy(const std::string& path) const;

  // True when the file format can hold `key` (letters, digits, underscore; at least one).
  static bool valid_key(const std::string& key);
  // The longest line the reading constructor takes.
  static constexpr size_t max_plain_line = 8096;

 protected:
  // Writes rendered_text() to `path_` when dirty; called with `mutex_` held.
  virtual void write_file();
  // The file's text as a save would write it; called with `mutex_` held. The base form: every pair in
  // key order, one "key=value" line each, with the value escaped.
  virtual std::string rendered_text() const;
  // Replaces the file at `path_` with `text`; false when it cannot be written (the store stays dirty).
  // A new file, and any file while the store holds a secret value, is written owner-only; other
  // existing files keep their mode. A file a person changed since the last read or write is kept
  // beside it first; false, and nothing written, when it cannot be kept.
  bool replace_file(const std::string& text);
  // Stores a value and writes at once unless saving is manual; called with `mutex_` held.
  void store_value(const std::string& key, const std::string& value);

  mutable ranked_mutex mutex_{lock_rank::config_file};
  std::string path_;
  // The file as the store last read or wrote it.
  hand_edit_guard edits_;
  config_values values_;
  const bool manual_save_;
  bool dirty_ = false;

 private:
  // True when a non-empty value of a key in `secret_keys_`, or a password hash, is stored; called with
  // `mutex_` held.
  bool holds_secret() const;

  // Keys written with set_secret or read with get_secret: their values are enciphered.
  mutable std::set<std::string, nocase_compare> secret_keys_;
};

// The store the engine creates for every configuration file: reads the file and writes it back in its
// own layout. Comments, blank lines, spacing, line order, the letter case of keys and the quoting of
// values survive a save; removed keys lose their line and new keys are appended at the end.
// Reads accept LF and CR LF line ends (and a CR that ends the file); writes use LF and end the file
// with one.
class config_file2 : public config_file {
 public:
  config_file2();
  ~config_file2() override;

  // When save_current: writes the current store first. Then takes the new path, clears the values and
  // reads the file. False for a missing, unreadable or empty file (the store stays empty, with the
  // path). After a successful read the store is dirty, so the next save rewrites the file.
  bool open(const std::string& path, bool save_current);

  // The text the next write starts from (the file as last read or written).
  std::string text() const;

 protected:
  std::string rendered_text() const override;
  void write_file() override;

 private:
  std::string text_;
};

// --- the file format, shared by the reader and the writer (exposed for tests and the fuzzer) ---

// Escapes a value for a file line: "#", '"', CR, LF and backslash get a backslash (CR and LF as \r and \n);
// the result is wrapped in double quotes when it starts or ends with a space or a tab.
std::string config_escape_value(const std::string& value);
// The base store's escaping: backslash, CR, LF and "#" only, never quoted.
std::string escape_plain_value(const std::string& value);
// Its inverse: "\\" gives "\", "\n" a line feed, "\r" a carriage return, "\#" "#"; a backslash before
// any other character stays with it; a single backslash at the end is dropped. `hash_stands_for` is what
// "\#" gives: the older version's files put it for "=" (migrate/old_config_file.h).
std::string unescape_plain_value(const std::string& text, char hash_stands_for = '#');
// Splits the raw text after "=" into the value part and the comment part (the blanks before the first
// "#" that follows a space or a tab, and everything after; or the trailing blanks). `blank_before`: the
// raw text follows a blank, so a "#" that starts it starts a comment. A "#" right after other text, or
// escaped as "\#", belongs to the value.
void config_split_comment(const std::string& raw, std::string& value_part, std::string& comment_part,
                          bool blank_before = false);
// Value part -> value: one pair of surrounding double quotes removed, then backslash escapes undone: "\n"
// a line feed, "\r" a carriage return, "\t" a tab, and a backslash before any other character is dropped
// ("\#" gives "#", "\\" "\", "\x" "x"); a single backslash at the end stays. Not the rules of
// unescape_plain_value, which knows no "\t", keeps the backslash of an unknown escape and drops a trailing
// one: each reads the files its own escaper writes.
std::string config_unquote_unescape(const std::string& value_part);

// Why `text` (LF line ends) cannot be taken for a configuration file that a person or this program
// wrote, naming the first bad line; empty when every line is blank, a comment or a setting and no line
// holds a NUL or another control character (tab, and a CR ending a line, are fine). The reader itself
// ignores such lines; this is for a caller that must not run on a damaged file.
std::string config_text_fault(const std::string& text);

// The reader: `values` becomes the settings of `text` (LF line ends); the last line of a key wins.
void config_parse_text(const std::string& text, config_values& values);
// Reads the file at `path` into `text` and its settings into `values`, writing nothing; false (and `text`
// empty) when it is missing, unreadable or empty.
bool config_read_file(const std::string& path, std::string& text, config_values& values);
// The writer: `text` with each setting line carrying its key's current value (layout and comment kept),
// the lines of keys no longer in `values` removed, and the other keys appended in key order. A text
// that is not empty ends with a line feed.
std::string config_rebuild_text(const std::string& text, const config_values& values);

}  // namespace pls
