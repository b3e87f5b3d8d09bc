// "banlist.adv" as the ban list reader sees it: arbitrary bytes cut into lines, each line parsed; a
// rule that is kept must survive being written and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/rooms/ban_list.h"
#include "server/rooms/list_file.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool zone_set = [] {
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    return true;
  }();
  (void)zone_set;
  std::string text(reinterpret_cast<const char*>(data), size);
  ban_list list;
  for_each_list_line(text, [&](const std::string& line) {
    if (line.size() > list_line_max) std::abort();
    ban_record record;
    if (parse_ban_line(line, 0, record) != ban_line_result::kept) return;
    list.push_back(ban_list_item{list.size() + 1, record});
    std::string first;
    if (!ban_file_line(record, first)) return;
    ban_record again;
    if (parse_ban_line(first, 0, again) != ban_line_result::kept) std::abort();
    std::string second;
    if (!ban_file_line(again, second) || second != first) std::abort();
  });
  ban_matcher matcher;
  matcher.build(list);
  matcher.is_banned("fuzz", 0x0A000001u);
  matcher.allows_nick("fuzz");
  return 0;
}

}  // namespace pls
