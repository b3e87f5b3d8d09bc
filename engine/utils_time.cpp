#include <sys/resource.h>

#include <cstdio>
#include <mutex>

#include "engine/utils.h"

namespace pls {

bool net_startup() {
  // Every connection is a descriptor; a server with many users needs more than the usual soft limit.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  if (lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  }
  return true;
}

void local_time(int64_t t, std::tm& out) {
  time_t tt = static_cast<time_t>(t);
  std::tm result{};
  if (localtime_r(&tt, &result) == nullptr) result = std::tm{};
  out = result;
}

int64_t next_midnight() {
  std::tm t{};
  local_time(calendar_now(), t);
  t.tm_mday += 1;
  t.tm_hour = 0;
  t.tm_min = 0;
  t.tm_sec = 0;
  // Let the conversion find the daylight-saving flag of midnight itself: a zone that changes at
  // midnight would otherwise be an hour off.
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t));
}

std::string uptime_text(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t days = seconds / 86400;
  int hours = static_cast<int>(seconds / 3600 % 24);
  int minutes = static_cast<int>(seconds / 60 % 60);
  int secs = static_cast<int>(seconds % 60);
  char text[64];
  snprintf(text, sizeof text, "%lld day(s), %02d:%02d:%02d", static_cast<long long>(days), hours, minutes, secs);
  return text;
}

}  // namespace pls
