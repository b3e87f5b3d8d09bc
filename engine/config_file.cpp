#include "engine/config_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <set>
#include <vector>

#include "engine/password_hash.h"
#include "engine/secret_value.h"
#include "platform/atomic_file.h"
#include "platform/ranked_mutex.h"

namespace pls {

namespace {

// A new configuration file is readable by its owner only: it may hold enciphered secrets whose key is
// built into the program. An existing file keeps its mode unless the store holds a secret value.
constexpr unsigned owner_only_mode = 0600;
// What the log line of a kept hand edit tells: the ways of changing a setting that the server keeps.
constexpr const char* how_to_change_settings =
    "to change a setting so that it stays, stop the server and edit the file, or change it while the server "
    "runs with the console or plctl --local config set ROOM KEY VALUE (ROOM - for pl_server.conf)";
// Values longer than this are not numbers (a 32-bit number has at most 10 digits).
constexpr size_t max_number_length = 10;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One setting line: blanks, key, blanks "=" blanks, raw value to the end of the line.
struct setting_line {
  size_t begin = 0;      // first character of the line
  size_t key_begin = 0;  // the key
  size_t key_end = 0;
  size_t raw_begin = 0;  // the raw value (after "=" and the blanks that follow it)
  size_t end = 0;        // the line's end: its "\n", or the end of the text
};

// Matches one line [begin, end) against the setting grammar.
bool match_line(const std::string& text, size_t begin, size_t end, setting_line& m) {
  size_t i = begin;
  while (i < end && is_blank(text[i])) ++i;
  size_t key_begin = i;
  while (i < end && is_key_char(text[i])) ++i;
  if (i == key_begin) return false;
  size_t key_end = i;
  while (i < end && is_blank(text[i])) ++i;
  if (i == end || text[i] != '=') return false;
  ++i;
  while (i < end && is_blank(text[i])) ++i;
  m.begin = begin;
  m.key_begin = key_begin;
  m.key_end = key_end;
  m.raw_begin = i;
  m.end = end;
  return true;
}

// Every setting line of the text in file order. Other lines (comments, blank lines, lines whose key
// has other characters, lines without "=") are not settings.
std::vector<setting_line> find_settings(const std::string& text) {
  std::vector<setting_line> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    setting_line m;
    if (match_line(text, begin, end, m)) lines.push_back(m);
    begin = end + 1;
  }
  return lines;
}

bool starts_and_ends_with_quote(const std::string& s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; }

// The C atoi's reading of at most 10 characters (leading white space, a sign, digits; 0 without
// digits), taken modulo 2^32 so that "4294967295" reads as -1, the number set_int wrote it for.
int number_32(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  if (negative) v = -v;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

}  // namespace

// ------------------------------------------------------------------ line format

namespace {

std::string escape_chars(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 2);
  for (char c : value) {
    switch (c) {
      case '#': out += "\\#"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// Quotes keep leading and trailing blanks, which the reader would cut otherwise.
bool needs_quotes(const std::string& escaped) {
  return !escaped.empty() && (is_blank(escaped.front()) || is_blank(escaped.back()));
}

}  // namespace

std::string config_escape_value(const std::string& value) {
  std::string out = escape_chars(value);
  return needs_quotes(out) ? '"' + out + '"' : out;
}

std::string escape_plain_value(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '#': out += "\\#"; break;
      default: out += c;
    }
  }
  return out;
}

void config_split_comment(const std::string& raw, std::string& value_part, std::string& comment_part,
                          bool blank_before) {
  // A "#" starts a comment only after a blank: one typed inside a value (a password, say) stays in it.
  // What the writer writes for a "#" in a value, "\#", is never a comment either.
  size_t cut = raw.size();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && (i == 0 ? blank_before : is_blank(raw[i - 1]))) {
      cut = i;
      break;
    }
  }
  while (cut > 0 && is_blank(raw[cut - 1])) --cut;
  value_part = raw.substr(0, cut);
  comment_part = raw.substr(cut);
}

std::string config_unquote_unescape(const std::string& value_part) {
  std::string v = starts_and_ends_with_quote(value_part) ? value_part.substr(1, value_part.size() - 2) : value_part;
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    char next = v[++i];
    switch (next) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: out += next;
    }
  }
  return out;
}

void config_parse_text(const std::string& text, config_values& values) {
  values.clear();
  for (const setting_line& m : find_settings(text)) {
    std::string value_part, comment_part;
    config_split_comment(text.substr(m.raw_begin, m.end - m.raw_begin), value_part, comment_part,
                         is_blank(text[m.raw_begin - 1]));
    values[text.substr(m.key_begin, m.key_end - m.key_begin)] = config_unquote_unescape(value_part);
  }
}

std::string config_text_fault(const std::string& text) {
  size_t begin = 0;
  size_t number = 1;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    for (size_t i = begin; i < end; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == 0) return "line " + std::to_string(number) + " holds a NUL byte";
      if ((c < 0x20 && c != '\t' && !(c == '\r' && i + 1 == end)) || c == 0x7f)
        return "line " + std::to_string(number) + " holds a control character";
    }
    size_t first = begin;
    while (first < end && (is_blank(text[first]) || text[first] == '\r')) ++first;
    setting_line m;
    if (first < end && text[first] != '#' && !match_line(text, begin, end, m))
      return "line " + std::to_string(number) + " is neither a setting (key=value), a comment nor blank";
    begin = end + 1;
    ++number;
  }
  return std::string();
}

std::string config_rebuild_text(const std::string& text, const config_values& values) {
  std::string out;
  out.reserve(text.size() + 64);
  std::set<std::string, nocase_compare> written;
  size_t copied = 0;
  for (const setting_line& m : find_settings(text)) {
    out.append(text, copied, m.begin - copied);
    copied = m.end;
    std::string key = text.substr(m.key_begin, m.key_end - m.key_begin);
    auto it = values.find(key);
    if (it == values.end()) {
      // Removed since the file was read: the line goes, with one line break.
      if (!out.empty() && out.back() == '\n') out.pop_back();
      continue;
    }
    std::string value_part, comment_part;
    config_split_comment(text.substr(m.raw_begin, m.end - m.raw_begin), value_part, comment_part,
                         is_blank(text[m.raw_begin - 1]));
    // A value that was quoted in the file stays quoted.
    std::string value = escape_chars(it->second);
    if (needs_quotes(value) || starts_and_ends_with_quote(value_part)) value = '"' + value + '"';
    out.append(text, m.begin, m.raw_begin - m.begin);  // blanks, key as spelled, "=" with its blanks
    out += value;
    // A comment that followed an empty value needs a blank before it to stay a comment.
    if (!value.empty() && !comment_part.empty() && comment_part[0] == '#') out += ' ';
    out += comment_part;
    written.insert(key);
  }
  out.append(text, copied, std::string::npos);
  for (const auto& [key, value] : values) {
    if (written.count(key)) continue;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out += key + "=" + config_escape_value(value);
  }
  // A line added by hand after the last one must not join its value.
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// ------------------------------------------------------------------ config_file

config_file::config_file(bool manual_save) : manual_save_(manual_save) {}

config_file::~config_file() {
  // A derived store has written already when it could; this catches what is still unsaved.
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (dirty_) config_file::write_file();
}

bool config_file::valid_key(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!is_key_char(c)) return false;
  return true;
}

void config_file::save() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  write_file();
}

bool config_file::has_value(const std::string& key) const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return values_.count(key) != 0;
}

std::string config_file::get_value(const std::string& key) const { return get_value_or(key, std::string()); }

std::string config_file::get_value_or(const std::string& key, const std::string& fallback) const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? fallback : it->second;
}

int config_file::get_int(const std::string& key, int fallback) const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end() || it->second.size() > max_number_length) return fallback;
  return number_32(it->second);
}

bool config_file::get_bool(const std::string& key, bool fallback) const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end() || it->second.size() > 3) return fallback;
  std::string v = to_lower_ascii(it->second);
  if (v == "on") return true;
  if (v == "off") return false;
  return fallback;
}

std::pair<int, int> config_file::get_range(const std::string& key, int fallback_low, int fallback_high) const {
  const std::pair<int, int> fallback(fallback_low, fallback_high);
  std::string value;
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    value = it->second;
  }
  size_t dash = value.find('-');
  if (dash == std::string::npos || value.find('-', dash + 1) != std::string::npos) return fallback;
  std::string low_text = value.substr(0, dash), high_text = value.substr(dash + 1);
  if (low_text.size() > max_number_length || high_text.size() > max_number_length) return fallback;
  int low = number_32(low_text), high = number_32(high_text);
  if (static_cast<uint32_t>(high) < static_cast<uint32_t>(low)) return fallback;
  return {low, high};
}

std::string config_file::get_secret(const std::string& key) const {
  std::string stored;
  {
    std::lock_guard<ranked_mutex> lock(mutex_);
    secret_keys_.insert(key);
    auto it = values_.find(key);
    if (it == values_.end()) return std::string();
    stored = it->second;
  }
  std::string plain;
  if (!secret_decrypt(stored, plain)) return std::string();
  return plain;
}

void config_file::store_value(const std::string& key, const std::string& value) {
  values_[key] = value;
  dirty_ = true;
  if (!manual_save_) write_file();
}

bool config_file::set_value(const std::string& key, const std::string& value) {
  if (!valid_key(key)) return false;
  std::lock_guard<ranked_mutex> lock(mutex_);
  store_value(key, value);
  return true;
}

bool config_file::set_int(const std::string& key, int value) {
  return set_value(key, std::to_string(static_cast<uint32_t>(value)));
}

bool config_file::set_bool(const std::string& key, bool value) { return set_value(key, value ? "on" : "off"); }

bool config_file::set_secret(const std::string& key, const std::string& plain) {
  if (!valid_key(key)) return false;
  std::string hex;
  if (!secret_encrypt(plain, hex)) return false;
  std::lock_guard<ranked_mutex> lock(mutex_);
  secret_keys_.insert(key);
  store_value(key, hex);
  return true;
}

void config_file::remove_value(const std::string& key) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (values_.erase(key) == 0) return;
  dirty_ = true;
  if (!manual_save_) write_file();
}

void config_file::export_values(config_values& destination) const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  destination = values_;
}

std::string config_file::path() const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return path_;
}

bool config_file::dirty() const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return dirty_;
}

bool config_file::holds_secret() const {
  for (const std::string& key : secret_keys_) {
    auto it = values_.find(key);
    if (it != values_.end() && !it->second.empty()) return true;
  }
  // A stored password hash lets whoever reads it try passwords at leisure: it is kept as close.
  for (const auto& [key, value] : values_)
    if (password_is_hashed(value)) return true;
  return false;
}

bool config_file::replace_file(const std::string& text) {
  if (!edits_.keep_if_edited(path_, how_to_change_settings)) return false;
  unsigned mode = owner_only_mode;
  struct stat st {};
  // An enciphered value is only as safe as the file's mode: such a file is narrowed to its owner.
  if (!holds_secret() && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  if (!write_file_atomic(path_, text, mode)) return false;
  edits_.note(path_, text);
  return true;
}

std::string config_file::rendered_text() const {
  std::string text;
  for (const auto& [key, value] : values_) text += key + "=" + escape_plain_value(value) + "\n";
  return text;
}

void config_file::write_file() {
  if (!dirty_ || path_.empty()) return;
  if (replace_file(rendered_text())) dirty_ = false;
}

bool config_file::save_copy(const std::string& path) const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return write_file_atomic(path, rendered_text(), owner_only_mode);
}

// ------------------------------------------------------------------ config_file2

config_file2::config_file2() : config_file(true) {}

config_file2::~config_file2() {
  std::lock_guard<ranked_mutex> lock(mutex_);
  config_file2::write_file();
}

bool config_read_file(const std::string& path, std::string& text, config_values& values) {
  if (read_file(path, text, "r") <= 0) {
    text.clear();
    return false;
  }
  // A CR that ends the file ends its last line, as CR LF does; it must not stay in the last value.
  if (text.back() == '\r') text.back() = '\n';
  config_parse_text(text, values);
  return true;
}

bool config_file2::open(const std::string& path, bool save_current) {
  std::lock_guard<ranked_mutex> lock(mutex_);
  if (save_current) write_file();
  path_ = path;
  values_.clear();
  text_.clear();
  dirty_ = false;
  const bool read = config_read_file(path, text_, values_);
  // The bytes as they are on disk (the reader turns a last CR into a line feed).
  edits_.note(path, read ? read_whole_file(path).value_or(std::string()) : std::string());
  if (!read) return false;
  dirty_ = true;
  if (!manual_save_) write_file();
  return true;
}

std::string config_file2::text() const {
  std::lock_guard<ranked_mutex> lock(mutex_);
  return text_;
}

std::string config_file2::rendered_text() const { return config_rebuild_text(text_, values_); }

void config_file2::write_file() {
  if (!dirty_ || path_.empty()) return;
  text_ = rendered_text();
  if (replace_file(text_)) dirty_ = false;
}

}  // namespace pls
