#include "engine/hand_edit_guard.h"

#include <ctime>
#include <optional>

#include "engine/logger.h"
#include "engine/utils.h"

namespace pls {

namespace {

std::string copy_name(const std::string& path, int64_t now, int attempt) {
  std::tm t{};
  local_time(now, t);
  std::string name = path + hand_edit_guard::copy_marker +
                     string_format("%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                                   t.tm_min, t.tm_sec);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name;
}

}  // namespace

void hand_edit_guard::note(const std::string& path, const std::string& text) {
  noted_path_ = path;
  stamp_ = stamp_file(path, text);
}

bool hand_edit_guard::keep_if_edited(const std::string& path, const std::string& how_to_change) {
  if (path.empty() || path != noted_path_) return true;
  const std::optional<std::string> edited = edited_text_since(path, stamp_);
  if (!edited) return true;
  const int64_t now = calendar_now();
  for (int attempt = 1; attempt <= max_copies_per_second; ++attempt) {
    const std::string copy = copy_name(path, now, attempt);
    if (path_exists(copy)) continue;
    // The text compared is the text kept: a later edit is compared again at the next replacement.
    if (!keep_text_as(copy, *edited)) break;
    // The version kept is the one now noted: should the replacement fail, the next try keeps no second copy.
    stamp_ = stamp_file(path, *edited);
    LOG(LOG_ERRORS,
        "\"%s\" was changed on disk since the server last read or wrote it: that version is kept as \"%s\", and "
        "the file now holds the server's own values with the latest change; %s",
        log_text(path, 400).c_str(), log_text(copy, 400).c_str(), how_to_change.c_str());
    return true;
  }
  LOG(LOG_ERRORS,
      "\"%s\" was changed on disk since the server last read or wrote it, and that version cannot be kept beside "
      "it: the file is not replaced, and the server's change stays in memory until it can be; %s",
      log_text(path, 400).c_str(), how_to_change.c_str());
  return false;
}

}  // namespace pls
