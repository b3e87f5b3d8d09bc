#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "engine/utils.h"

namespace pls {

namespace {

// The kernel grows a process's descriptor table by doubling it, and in a process with threads each
// growth waits for a whole RCU grace period (tens of milliseconds on a busy machine), during which no
// accept() of the listener thread completes. A burst of connections then overflows the accept queue
// and its clients wait for their SYN retries. Asking for a high descriptor number once grows the table
// to its full size in one step; the table never shrinks.
void reserve_descriptor_table(rlim_t limit) {
  int highest = static_cast<int>(std::min<rlim_t>(limit, static_cast<rlim_t>(reserved_descriptors))) - 1;
  int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) return;
  if (highest > probe) {
    int high = ::fcntl(probe, F_DUPFD_CLOEXEC, highest);
    if (high >= 0) ::close(high);
  }
  ::close(probe);
}

}  // namespace

bool net_startup() {
  // Every connection is a descriptor; a server with many users needs more than the usual soft limit.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  bool raised = true;
  if (lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &lim) != 0) {
      raised = false;
      getrlimit(RLIMIT_NOFILE, &lim);
    }
  }
  reserve_descriptor_table(lim.rlim_cur);
  return raised;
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

uint8_t age_in_years(int day, int month, int year) {
  std::tm today{};
  local_time(calendar_now(), today);
  int this_year = today.tm_year + 1900;
  if (year > this_year) return 0;
  // 64-bit: a year far below zero must not overflow the difference.
  int64_t years = int64_t{this_year} - year;
  int this_month = today.tm_mon + 1;
  if (this_month < month || (this_month == month && today.tm_mday < day)) --years;
  // The result is one byte: a date centuries back must not wrap round to a small age.
  return static_cast<uint8_t>(years < 0 ? 0 : (years > 255 ? 255 : years));
}

}  // namespace pls
