#pragma once
// When a ban added from the console runs out: the local time now advanced by the ban's period. Computed in
// 64-bit time so that bans reaching past 2038 keep their date. Safe on any thread.
#include <cstdint>

namespace pls {

// Ban periods as the views send them; any other value (-1, no expiry, among them) adds nothing.
inline constexpr int32_t ban_period_hour = 0;
inline constexpr int32_t ban_period_day = 1;
inline constexpr int32_t ban_period_fifteen_days = 2;
inline constexpr int32_t ban_period_month = 3;
inline constexpr int32_t ban_period_year = 4;

// Seconds since 1970 of `now` (seconds since 1970) advanced by the period in local time; `now` itself for
// other periods or when the local time cannot be worked out.
int64_t BanExpiryTime(int64_t now, int32_t period);

}  // namespace pls
