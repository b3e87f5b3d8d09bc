#include "console/core/ban_expiry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace pls {
namespace {

// Runs a test in a given time zone (POSIX rule strings need no zone files) and puts the old one back.
class in_time_zone {
 public:
  explicit in_time_zone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~in_time_zone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

constexpr int64_t hour = 3600;
constexpr int64_t day = 24 * hour;

TEST(ban_expiry, each_period_advances_the_local_time) {
  in_time_zone utc("UTC0");
  const int64_t now = 1700000000;  // 2023-11-14 22:13:20, a month of 30 days follows
  struct row {
    int32_t period;
    int64_t expiry;
  };
  const row rows[] = {
      {0, now + hour},
      {1, now + day},
      {2, now + 15 * day},
      {3, now + 30 * day},
      {4, now + 366 * day},  // 2024 is a leap year and its 29 February lies ahead
      {-1, now},
      {5, now},
      {-2, now},
  };
  for (const row& r : rows) EXPECT_EQ(BanExpiryTime(now, r.period), r.expiry) << "period " << r.period;
}

TEST(ban_expiry, expiry_past_2038_keeps_its_date) {
  in_time_zone utc("UTC0");
  const int64_t now = 2145916800;                              // 2038-01-01 00:00:00
  EXPECT_EQ(BanExpiryTime(now, ban_period_year), 2177452800);  // 2039-01-01
  EXPECT_EQ(BanExpiryTime(now, ban_period_fifteen_days), now + 15 * day);
  const int64_t later = 2208988800;  // 2040-01-01
  EXPECT_EQ(BanExpiryTime(later, ban_period_month), later + 31 * day);
}

TEST(ban_expiry, fifteen_days_across_the_change_to_summer_time_are_fifteen_days) {
  in_time_zone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  const int64_t now = 1711000000;  // 2024-03-21, summer time starts 31 March
  EXPECT_EQ(BanExpiryTime(now, ban_period_fifteen_days), now + 15 * day);
  EXPECT_EQ(BanExpiryTime(now, ban_period_hour), now + hour);
  const int64_t autumn = 1729800000;  // 2024-10-24, summer time ends 27 October
  EXPECT_EQ(BanExpiryTime(autumn, ban_period_fifteen_days), autumn + 15 * day);
}

}  // namespace
}  // namespace pls
