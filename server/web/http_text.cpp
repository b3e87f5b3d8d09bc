/*
 * Reads numbers, hexadecimal digits, trimmed text and word lists out of HTTP text with plain index
 * scans, keeping no state between calls and reporting bad digits and numbers through the return
 * value.
 */
#include "server/web/http_text.h"

namespace pls {

std::optional<int64_t> parse_number_in_range(const std::string& text, int64_t min, int64_t max) {
  size_t at = 0;
  bool negative = false;
  if (min < 0 && !text.empty() && text[0] == '-') {
    negative = true;
    at = 1;
  }
  if (at >= text.size()) return std::nullopt;
  // Magnitudes are gathered as unsigned so that the most negative value still fits.
  uint64_t limit = negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max < 0 ? 0 : max);
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests value * 10 + digit <= limit without computing it, so the multiplication cannot wrap.
    // With limit 127 and value 12, digit 7 passes since (127 - 7) / 10 is 12, while digit 8 gives
    // 11 and is refused. The digit > limit test keeps the subtraction from wrapping below zero.
    if (digit > limit || value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Unsigned negation wraps by definition, so the magnitude 2^63 turns into INT64_MIN without a
  // signed overflow.
  int64_t result = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  // The loop bounds only the magnitude: "3" with min 5 gets this far and is refused here.
  if (result < min || result > max) return std::nullopt;
  return result;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string trim_blanks(const std::string& text, size_t begin, size_t end) {
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::vector<std::string> list_words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t begin = text.find_first_not_of(", ", at);
    if (begin == std::string::npos) break;
    size_t end = text.find_first_of(", ", begin);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(begin, end - begin));
    at = end;
  }
  return words;
}

}  // namespace pls
