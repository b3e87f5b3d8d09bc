#include "console/core/ban_expiry.h"

#include <ctime>

namespace pls {

int64_t BanExpiryTime(int64_t now, int32_t period) {
  const time_t start = static_cast<time_t>(now);
  struct tm local {};
  if (!localtime_r(&start, &local)) return now;
  switch (period) {
    case ban_period_hour: local.tm_hour += 1; break;
    case ban_period_day: local.tm_mday += 1; break;
    case ban_period_fifteen_days: local.tm_mday += 15; break;
    case ban_period_month: local.tm_mon += 1; break;
    case ban_period_year: local.tm_year += 1; break;
    default: return now;
  }
  // The daylight-saving flag of the start stays, so that an hour, a day or fifteen days are that many
  // seconds even across a change of the clock.
  const time_t end = mktime(&local);
  if (end == static_cast<time_t>(-1)) return now;
  return static_cast<int64_t>(end);
}

}  // namespace pls
