/*
 * Runs the address, number, date and time parsers over tables of accepted and refused texts. Two
 * things are checked for each: the result, and that a refused text leaves the outputs as they
 * were, which lets callers preset a default. The rows also fix how lenient the parsers are, since
 * a part without digits counts as 0.
 */
#include <gtest/gtest.h>

#include "engine/utils.h"

namespace pls {

namespace {

TEST(parse_ipv4, cases) {
  struct row {
    std::string text;
    bool ok;
    std::array<uint8_t, 4> ip;
  };
  // "4294967297.1.1." is exactly 15 characters, so it passes the length check; its first part is
  // then held at INT_MAX and fails the range of 0 to 255.
  const row rows[] = {
      {"1.2.3.4", true, {1, 2, 3, 4}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"...", true, {0, 0, 0, 0}},
      {"1.2.3.4.5", true, {1, 2, 3, 4}},
      {"256.1.1.1", false, {}},
      {"1.2.3.-1", false, {}},
      {"1.2.3", false, {}},
      {"", false, {}},
      {"1.2.3.4567890123", false, {}},  // 16 characters
      {"4294967297.1.1.", false, {}},   // 2^32 + 1: wraps to 1 with an overflowing atoi
      {"a.b.c.d", true, {0, 0, 0, 0}},
  };
  for (const row& r : rows) {
    std::array<uint8_t, 4> ip = {9, 9, 9, 9};
    EXPECT_EQ(parse_ipv4(r.text, ip), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(ip, r.ip) << r.text;
    } else {
      EXPECT_EQ(ip, (std::array<uint8_t, 4>{9, 9, 9, 9})) << r.text << ": output untouched";
    }
  }
  EXPECT_TRUE(is_ipv4_text("127.0.0.1"));
  EXPECT_FALSE(is_ipv4_text("localhost"));
  EXPECT_FALSE(is_ipv4_text(nullptr));
}

TEST(parse_decimal, cases) {
  struct row {
    std::string text;
    bool ok;
    int value;
  };
  // The character check allows "-" anywhere, so "12-3" passes and is read up to the second sign,
  // giving 12. A blank is refused by that check before the number is read.
  const row rows[] = {
      {"42", true, 42},
      {"-7", true, -7},
      {"12-3", true, 12},
      {"-", true, 0},
      {"", false, 0},
      {"1.5", false, 0},
      {" 1", false, 0},
      {"1a", false, 0},
      {"99999999999", true, 2147483647},
      {"-99999999999", true, -2147483647 - 1},
  };
  for (const row& r : rows) {
    // No row expects 555, so finding it afterwards proves that nothing was written.
    int v = 555;
    EXPECT_EQ(parse_decimal(r.text, v), r.ok) << r.text;
    EXPECT_EQ(v, r.ok ? r.value : 555) << r.text;
  }
}

TEST(parse_date, cases) {
  struct row {
    std::string text;
    bool ok;
    int day, month, year;
  };
  // The text is month/day/year, while the outputs follow std::tm: months from 0 and years since
  // 1900, so "12/31/2050" gives 31, 11, 150. A trailing "/" makes a fourth, empty part, and the
  // date is refused.
  const row rows[] = {
      {"2/29/2013", true, 29, 1, 113},
      {"12/31/2050", true, 31, 11, 150},
      {"1/1/1900", true, 1, 0, 0},
      {"13/1/2000", false, 0, 0, 0},
      {"1/1/1899", false, 0, 0, 0},
      {"1/32/2000", false, 0, 0, 0},
      {"0/1/2000", false, 0, 0, 0},
      {"1/1/2051", false, 0, 0, 0},
      {"1/1", false, 0, 0, 0},
      {"1/1/2000/", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const row& r : rows) {
    int d = -1, m = -1, y = -1;
    EXPECT_EQ(parse_date(r.text, d, m, y), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(d, r.day) << r.text;
      EXPECT_EQ(m, r.month) << r.text;
      EXPECT_EQ(y, r.year) << r.text;
    } else {
      EXPECT_EQ(d + m + y, -3) << r.text << ": outputs untouched";
    }
  }
}

TEST(parse_time, cases) {
  struct row {
    std::string text;
    bool ok;
  };
  // Exactly three parts are required, so both "12:00" and "1:2:3:4" fail.
  const row rows[] = {{"23:59:59", true},  {"0:0:0", true},  {"24:00:00", false}, {"12:60:00", false},
                      {"12:00:60", false}, {"12:00", false}, {"1:2:3:4", false},  {"-1:00:00", false}};
  for (const row& r : rows) {
    int h = -1, m = -1, s = -1;
    EXPECT_EQ(parse_time(r.text, h, m, s), r.ok) << r.text;
    if (!r.ok) {
      EXPECT_EQ(h + m + s, -3) << r.text;
    }
  }
  int h, m, s;
  // Leading zeros do not switch to octal: "08" is 8.
  ASSERT_TRUE(parse_time("7:08:09", h, m, s));
  EXPECT_EQ(h, 7);
  EXPECT_EQ(m, 8);
  EXPECT_EQ(s, 9);
}

}  // namespace

}  // namespace pls
