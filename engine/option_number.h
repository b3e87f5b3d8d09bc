#pragma once
// Numbers typed on a tool's command line (ports, counts, seconds, codes). A value is taken whole or
// refused: it is never cut to fit its field, and a text that is not a number never reads as 0. Any thread.
#include <cstdint>
#include <string>

namespace pls {

// Decimal digits, with one "-" before them where `low` is below 0; with `hex` also "0x" (or "0X") and
// hexadecimal digits. True with `out` set when the value lies in [low, high]; else false, `out`
// untouched.
bool parse_option_number(const std::string& text, int64_t low, int64_t high, int64_t& out, bool hex = false);

// A TCP or UDP port: decimal digits only, 1 to 65535.
bool parse_port_text(const std::string& text, uint16_t& port);

// The refusal of an option's value, naming the option: `--auth-port: "70000" is not a number from 1 to 65535`.
std::string option_number_refusal(const std::string& option, const std::string& text, int64_t low, int64_t high);

// `text` as the value of `option` into `out` (an integer type that holds [low, high]); false with
// `error` set to the refusal.
template <class T>
bool read_option_number(const std::string& option, const std::string& text, int64_t low, int64_t high, T& out,
                        std::string& error, bool hex = false) {
  int64_t value = 0;
  if (!parse_option_number(text, low, high, value, hex)) {
    error = option_number_refusal(option, text, low, high);
    return false;
  }
  out = static_cast<T>(value);
  return true;
}

}  // namespace pls
