/*
 * Formats, splits, folds, compares, decodes and clips strings for the rest of the engine. The
 * functions keep no state between calls and work in local buffers, so threads can call them at the
 * same time on their own strings. Letters, blanks and hex digits are recognised by plain ASCII
 * ranges, which keeps results independent of the locale and leaves UTF-8 bytes alone.
 */
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "engine/utils.h"

namespace pls {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_break(char c) { return c == '\r' || c == '\n'; }

// The -1 for other characters is how url_decode tells a real escape from a stray "%".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string string_format(const char* format, ...) {
  std::vector<char> buffer(256);
  for (;;) {
    va_list args;
    // The list is started afresh on each pass, because vsnprintf uses it up.
    va_start(args, format);
    int n = vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (n < 0) {
      // A formatter that reports failure gets twice the room; give up long before memory runs out.
      if (buffer.size() >= (size_t{1} << 26)) return std::string();
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // n does not count the closing NUL, so n equal to the buffer size means the last character was
    // lost: 256 characters need 257 bytes, which the resize below provides.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(static_cast<size_t>(n) + 1);
  }
}

// Splits at the first space only, so "a  b" leaves " b" as the rest. The outputs are cleared
// before text is read, so neither may be the same string as text.
void split_first_word(const std::string& text, std::string& first, std::string& rest) {
  first.clear();
  rest.clear();
  size_t space = text.find(' ');
  if (space == std::string::npos) {
    first = text;
    return;
  }
  first = text.substr(0, space);
  rest = text.substr(space + 1);
}

// Words are stored in upper case, so a lookup has to use the upper-case form too.
std::set<std::string> split_to_set(const std::string& list) {
  std::set<std::string> words;
  std::string word;
  for (char c : list) {
    if (c == ',' || c == ' ') {
      if (!word.empty()) words.insert(word);
      word.clear();
    } else {
      word += upper(c);
    }
  }
  // The last word has no separator after it to trigger the insert.
  if (!word.empty()) words.insert(word);
  return words;
}

std::string trim_line(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (is_space(text[b]) || is_break(text[b]))) ++b;
  while (e > b && (is_space(text[e - 1]) || is_break(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

std::string to_upper_ascii(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

std::string to_lower_ascii(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool nocase_less(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes above 0x7F sort after ASCII even where char is signed.
    auto x = static_cast<unsigned char>(upper(a[i]));
    auto y = static_cast<unsigned char>(upper(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

int count_lines(const char* text) {
  if (text == nullptr) return 0;
  int lines = 0;
  for (const char* p = text; *p; ++p) {
    if (!is_break(*p)) continue;
    ++lines;
    // Two break characters in a row count as one line end, whichever they are. Looking at p[1] is
    // within bounds, as it is at worst the closing NUL.
    if (is_break(p[1])) ++p;
  }
  return lines;
}

// Decodes in a single pass, so decoded characters are not read again: "%2541" becomes "%41", not
// "A". A "+" stays a "+".
void url_decode(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  text.swap(out);
}

std::string utf8_clip(const std::string& text, size_t max_chars, bool& cut) {
  std::string out;
  size_t count = 0;
  size_t i = 0;
  // Assumed cut until the loop reaches the end of the text, so each early return reports it
  // without further code.
  cut = true;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t len = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (len == 0) return out;               // not a lead byte: the rest is not text we pass on
    if (len > text.size() - i) return out;  // a character cut off by the end of the text
    for (size_t k = 0; k < len; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      out.push_back(b <= 0x20 ? ' ' : static_cast<char>(b));
    }
    i += len;
    // Tested after the copy, so a longer text comes back with max_chars + 1 characters: a limit of
    // 250 gives 251 and cut set. A text of exactly 250 leaves the loop normally.
    if (++count > max_chars) return out;
  }
  cut = false;
  return out;
}

std::string byte_size_text(int64_t count) {
  char text[64];
  // Negative counts end here too and are printed as plain bytes.
  if (count < 1024) {
    snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(count));
    return text;
  }
  static const char* const units[] = {"KB", "MB", "GB", "TB"};
  int unit = 0;
  double scale = 1024.0;
  // Moves up a unit once the count reaches 1024 of the current one, with thresholds of 2^20, 2^30
  // and 2^40. TB is the last unit, so larger counts just grow in front of it.
  while (unit < 3 && count >= static_cast<int64_t>(1) << (10 * (unit + 2))) {
    ++unit;
    scale *= 1024.0;
  }
  snprintf(text, sizeof text, "%.2f %s", static_cast<double>(count) / scale, units[unit]);
  return text;
}

}  // namespace pls
