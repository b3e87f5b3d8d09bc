/*
 * Keeps the viewer counts sorted from greatest to least, so the most-watched user is always the
 * front entry.
 */
#include "server/room_server/room_media.h"

#include <algorithm>

namespace pls {

uint32_t room_media::viewer_count(uint64_t cid) const {
  for (const auto& [c, n] : viewer_counts)
    if (c == cid) return n;
  return 0;
}

void room_media::set_viewer_count(uint64_t cid, uint32_t count) {
  auto old = std::find_if(viewer_counts.begin(), viewer_counts.end(), [&](const auto& e) { return e.first == cid; });
  if (old != viewer_counts.end()) viewer_counts.erase(old);
  if (count == 0) return;
  // With counts 5, 3, 3 a new 3 stops at the end, behind its equals, while a 4 goes in right after
  // the 5.
  auto at = std::find_if(viewer_counts.begin(), viewer_counts.end(), [&](const auto& e) { return e.second < count; });
  viewer_counts.insert(at, {cid, count});
}

}  // namespace pls
