/*
 * Points the process logger at a folder, then joins that folder's files into one string whose
 * lines can be counted.
 */
#include "engine/logger_testutil.h"

#include <filesystem>

#include "engine/logger.h"
#include "engine/utils.h"

namespace pls {

void log_to_folder(const std::string& folder, uint32_t mask) {
  the_logger().file_mask = mask;
  the_logger().enable(folder.c_str(), true, false);  // effective once per process
  the_logger().configure(folder.c_str(), mask, 0, true, false);
}

void stop_logging_to_files() { the_logger().configure(nullptr, 0, 0, false, false); }

std::string logged_text(const std::string& folder) {
  std::string all;
  std::error_code ec;
  // With the error code, a missing folder gives an empty text instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::string text;
    if (e.is_regular_file() && read_file(e.path().string(), text, "rb") > 0) all += text;
  }
  return all;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Matches do not overlap: "aa" occurs twice in "aaaa". An empty `what` would match without
  // advancing, so it counts as 0.
  for (size_t at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

}  // namespace pls
