#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "engine/utils.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// Runs each test in a fixed time zone and on the hand-driven clock.
struct zone_test : ::testing::Test {
  std::optional<scoped_time_zone> zone;
  void use_zone(const char* tz) {
    zone.reset();
    zone.emplace(tz);
  }
  void TearDown() override {
    zone.reset();
    clock_set_real();
  }
};

TEST_F(zone_test, local_time_breaks_down_in_the_zone) {
  use_zone("UTC0");
  std::tm t{};
  local_time(1700000000, t);  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(t.tm_year, 123);
  EXPECT_EQ(t.tm_mon, 10);
  EXPECT_EQ(t.tm_mday, 14);
  EXPECT_EQ(t.tm_hour, 22);
  EXPECT_EQ(t.tm_min, 13);
  EXPECT_EQ(t.tm_sec, 20);
  use_zone("XST-3");
  local_time(1700000000, t);
  EXPECT_EQ(t.tm_mday, 15);
  EXPECT_EQ(t.tm_hour, 1);
}

TEST_F(zone_test, next_midnight_cases) {
  struct row {
    const char* name;
    const char* zone;
    int64_t now;
    int64_t midnight;
  };
  const row rows[] = {
      {"plain day", "UTC0", 1700000000, 1700006400},
      {"exactly at midnight goes to the next one", "UTC0", 1700006400, 1700092800},
      {"last day of the year", "UTC0", 1767225599, 1767225600},
      {"east of UTC", "XST-3", 1700000000, 1700082000},
      // 2026-03-28 12:00 CET; the clocks go forward in the night after the next midnight.
      {"before spring change", "CET-1CEST,M3.5.0,M10.5.0/3", 1774695600, 1774738800},
      // 2026-03-29 12:00 CEST: the next midnight is 22:00 UTC.
      {"spring change day", "CET-1CEST,M3.5.0,M10.5.0/3", 1774778400, 1774821600},
      // 2026-10-25 12:00 CET, after the clocks went back.
      {"autumn change day", "CET-1CEST,M3.5.0,M10.5.0/3", 1792926000, 1792969200},
      // A zone whose change happens at midnight: 2026-04-04 12:00 summer time (UTC-3); winter time
      // (UTC-4) starts at 24:00, so the next midnight is 04:00 UTC.
      {"change at midnight", "XST4XDT,M9.1.6/24,M4.1.6/24", 1775314800, 1775361600},
  };
  for (const row& r : rows) {
    use_zone(r.zone);
    clock_set_manual(0, r.now);
    EXPECT_EQ(next_midnight(), r.midnight) << r.name;
  }
}

TEST_F(zone_test, age_in_years_cases) {
  struct row {
    const char* name;
    const char* zone;
    int day, month, year;
    int age;
  };
  // Now: 2023-11-14 22:13:20 UTC, which is already 2023-11-15 east of UTC+2.
  const row rows[] = {
      {"on the birthday the new year counts", "UTC0", 14, 11, 1990, 33},
      {"the day before the birthday", "UTC0", 15, 11, 1990, 32},
      {"birthday passed this year", "UTC0", 13, 11, 1990, 33},
      {"birthday in a later month", "UTC0", 1, 12, 1990, 32},
      {"birthday in an earlier month", "UTC0", 31, 1, 1990, 33},
      {"local date decides, not UTC", "XST-3", 15, 11, 1990, 33},
      {"born today", "UTC0", 14, 11, 2023, 0},
      {"later this year: 0, not below", "UTC0", 20, 12, 2023, 0},
      {"future year", "UTC0", 1, 1, 2024, 0},
      {"too old for a byte stays at its top", "UTC0", 1, 1, 1767, 255},
      {"the lowest year does not overflow", "UTC0", 1, 1, INT_MIN, 255},
  };
  for (const row& r : rows) {
    use_zone(r.zone);
    clock_set_manual(0, 1700000000);
    EXPECT_EQ(age_in_years(r.day, r.month, r.year), r.age) << r.name;
  }
}

TEST(uptime_text, cases) {
  EXPECT_EQ(uptime_text(0), "0 day(s), 00:00:00");
  EXPECT_EQ(uptime_text(59), "0 day(s), 00:00:59");
  EXPECT_EQ(uptime_text(3661), "0 day(s), 01:01:01");
  EXPECT_EQ(uptime_text(86399), "0 day(s), 23:59:59");
  EXPECT_EQ(uptime_text(90061), "1 day(s), 01:01:01");
  EXPECT_EQ(uptime_text(400 * 86400LL), "400 day(s), 00:00:00");
}

// The descriptor slots the kernel's table for this process holds now ("FDSize"), 0 when unknown.
long descriptor_table_size() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("FDSize:", 0) == 0) return std::strtol(line.c_str() + 7, nullptr, 10);
  }
  return 0;
}

TEST(net_startup, raises_the_limit_and_grows_the_descriptor_table_at_once) {
  ASSERT_TRUE(net_startup());
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
  // Grown now, a burst of accepted connections never waits while the kernel grows the table.
  long wanted = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, reserved_descriptors));
  EXPECT_GE(descriptor_table_size(), wanted);
}

}  // namespace

}  // namespace pls
