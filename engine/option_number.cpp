/*
 * Turns typed text into an integer within a range, or refuses it. The sign or prefix is settled
 * first, the digits are gathered as an unsigned magnitude under a bound, and the output is written
 * only after the last range check.
 */
#include "engine/option_number.h"

namespace pls {

namespace {

int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

}  // namespace

bool parse_option_number(const std::string& text, int64_t low, int64_t high, int64_t& out, bool hex) {
  if (low > high) return false;
  size_t at = 0;
  int base = 10;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) {
    if (low >= 0) return false;
    at = 1;
  } else if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  // Refuses an empty text and a lone "-". A lone "0x" is too short for the hexadecimal branch and
  // fails later, on its x.
  if (at >= text.size()) return false;
  // The magnitude may not pass the bound on its side: checked before each step, so it never wraps.
  const uint64_t bound = negative ? uint64_t{0} - static_cast<uint64_t>(low) : static_cast<uint64_t>(high);
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const int d = digit_value(text[at], base);
    if (d < 0) return false;
    // With bound 65535, "70000" stops at its last digit because 7000 is over 6553. The second test
    // covers a digit above the bound itself, where the subtraction wraps: 7 against 6.
    if (magnitude > (bound - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base) ||
        bound < static_cast<uint64_t>(d))
      return false;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  // The magnitude of INT64_MIN does not fit int64_t, so one is taken off before the cast and again
  // after it. Zero is handled apart because 0 - 1 would wrap.
  const int64_t value =
      negative ? (magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1) : static_cast<int64_t>(magnitude);
  // The loop bounds one side only; this refuses port "0", which is below the low end of 1.
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool parse_port_text(const std::string& text, uint16_t& port) {
  int64_t value = 0;
  if (!parse_option_number(text, 1, 65535, value)) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

std::string option_number_refusal(const std::string& option, const std::string& text, int64_t low, int64_t high) {
  return option + ": \"" + text + "\" is not a number from " + std::to_string(low) + " to " + std::to_string(high);
}

}  // namespace pls
