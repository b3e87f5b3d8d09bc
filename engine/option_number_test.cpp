/*
 * Exercises number parsing at the edges of its ranges and of 64 bits, then the port form and the
 * wording of a refusal. The first two tests run tables of texts through a loop and print the text
 * of a failing row; the last goes through the read_option_number template with two different
 * output types.
 */
#include "engine/option_number.h"

#include <gtest/gtest.h>

#include <climits>

namespace pls {
namespace {

// Accepted and refused neighbours stand together, such as 6 and 7 for the range 0 to 6, so a bound
// that is off by one shows up. The INT64_MIN row reaches the conversion whose magnitude has no
// positive int64_t.
TEST(option_number, values_are_taken_whole_or_refused) {
  struct row {
    const char* text;
    int64_t low, high;
    bool hex;
    bool ok;
    int64_t value;
  };
  const row rows[] = {
      {"0", 0, 6, false, true, 0},
      {"6", 0, 6, false, true, 6},
      {"7", 0, 6, false, false, 0},
      {"00012", 0, 100, false, true, 12},
      {"-1", -1, 4, false, true, -1},
      {"-2", -1, 4, false, false, 0},
      {"-1", 0, 4, false, false, 0},  // no sign where the range has no negative values
      {"-", -1, 4, false, false, 0},
      {"", 0, 4, false, false, 0},
      {"abc", 0, 65535, false, false, 0},
      {"12abc", 0, 65535, false, false, 0},
      {" 12", 0, 65535, false, false, 0},
      {"12 ", 0, 65535, false, false, 0},
      {"+12", 0, 65535, false, false, 0},
      {"1e3", 0, 65535, false, false, 0},
      {"4294967296", 0, UINT32_MAX, false, false, 0},  // one past 32 bits: not cut to 0
      {"4294967295", 0, UINT32_MAX, false, true, 4294967295},
      {"99999999999999999999999", 0, INT64_MAX, false, false, 0},  // past 64 bits: no wrap
      {"9223372036854775807", 0, INT64_MAX, false, true, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, 0, false, true, INT64_MIN},
      {"-9223372036854775809", INT64_MIN, 0, false, false, 0},
      {"0x5E55", 0, UINT32_MAX, true, true, 0x5E55},
      {"0XfF", 0, UINT32_MAX, true, true, 255},
      {"0x", 0, UINT32_MAX, true, false, 0},
      {"0x1g", 0, UINT32_MAX, true, false, 0},
      {"0x100000000", 0, UINT32_MAX, true, false, 0},
      {"0x10", 0, UINT32_MAX, false, false, 0},  // hexadecimal only where asked for
      {"5", 6, 1, false, false, 0},              // an empty range takes nothing
  };
  for (const row& r : rows) {
    // No row expects 77, so a refused text that still wrote its output, even a 0, would be
    // noticed.
    int64_t value = 77;
    EXPECT_EQ(parse_option_number(r.text, r.low, r.high, value, r.hex), r.ok) << r.text;
    EXPECT_EQ(value, r.ok ? r.value : 77) << r.text;
  }
}

TEST(option_number, port_texts) {
  struct row {
    const char* text;
    bool ok;
    uint16_t port;
  };
  // "00080" reads as 80 because leading zeros add nothing to the magnitude; there is no octal
  // form. "0x50" is refused because ports are parsed without the hexadecimal option.
  const row rows[] = {{"1", true, 1},    {"65535", true, 65535}, {"65536", false, 0}, {"70000", false, 0},
                      {"0", false, 0},   {"", false, 0},         {"-1", false, 0},    {"99999999999", false, 0},
                      {" 80", false, 0}, {"00080", true, 80},    {"0x50", false, 0}};
  for (const row& r : rows) {
    uint16_t port = 0;
    EXPECT_EQ(parse_port_text(r.text, port), r.ok) << r.text;
    // The port column counts only for accepted texts; the 0 in refused rows is filler.
    if (r.ok) {
      EXPECT_EQ(port, r.port) << r.text;
    }
  }
}

TEST(option_number, a_refusal_names_the_option_the_text_and_the_range) {
  uint16_t port = 4464;
  std::string error;
  EXPECT_FALSE(read_option_number("--auth-port", "70000", 1, 65535, port, error));
  EXPECT_EQ(port, 4464);
  EXPECT_EQ(error, "--auth-port: \"70000\" is not a number from 1 to 65535");
  // An int this time, so the template's cast from int64_t is tried with a signed type, and 6 shows
  // that the upper end is included.
  int stage = -1;
  EXPECT_TRUE(read_option_number("--close-stage", "6", 0, 6, stage, error));
  EXPECT_EQ(stage, 6);
}

}  // namespace
}  // namespace pls
