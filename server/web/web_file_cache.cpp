/*
 * Keeps copies of file contents in memory within a byte limit. A lookup counts a hit and renews
 * the time of last use, and storing evicts first when space is short. Eviction weighs hits, age,
 * size and recent use.
 */
#include "server/web/web_file_cache.h"

#include <algorithm>
#include <vector>

#include "engine/clock.h"

namespace pls {

namespace {

constexpr double recent_bonus = 0.25;
// The two adjustments cancel out when an entry is both recent and a close fit.
constexpr double fit_penalty = 0.25;

}  // namespace

web_file_cache::web_file_cache(uint32_t capacity, uint32_t max_item)
    : capacity_(capacity), max_item_(max_item == 0 ? capacity / 10 : std::min(max_item, capacity)) {}

bool web_file_cache::get(const file_cache_key& key, std::string& out) {
  out.clear();
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  it->second.last_used = calendar_now();
  ++it->second.hits;
  out = it->second.data;
  return true;
}

bool web_file_cache::put(const file_cache_key& key, const std::string& data) {
  if (data.size() > max_item_) return false;
  auto old = entries_.find(key);
  if (old != entries_.end()) {
    // The old size must leave the total before the space check, or replacing an entry would evict
    // others needlessly.
    used_ -= old->second.data.size();
    entries_.erase(old);
  }
  // With 90 of 100 bytes used, 45 new ones need 35 freed. No item exceeds the capacity, so
  // eviction can always free enough.
  if (capacity_ - used_ < data.size()) evict(used_ + data.size() - capacity_);
  int64_t now = calendar_now();
  entries_[key] = entry{data, now, now, 1};
  used_ += data.size();
  return true;
}

void web_file_cache::evict(uint64_t needed) {
  int64_t now = calendar_now();
  struct scored {
    double score;
    std::map<file_cache_key, entry>::iterator it;
  };
  std::vector<scored> order;
  order.reserve(entries_.size());
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const entry& e = it->second;
    int64_t age = now - e.inserted;
    // Six hits in 120 seconds give 0.05; an age of zero counts as one second.
    double rate = static_cast<double>(e.hits) / static_cast<double>(age > 0 ? age : 1);
    double size = static_cast<double>(e.data.size());
    double adjust =
        (size >= 0.9 * static_cast<double>(needed) && size <= 1.2 * static_cast<double>(needed)) ? -fit_penalty : 0.0;
    if (now < e.last_used + recent_window_s) adjust += recent_bonus;
    order.push_back({rate * (1.0 + adjust), it});
  }
  // Equal scores keep the order of their keys.
  std::stable_sort(order.begin(), order.end(), [](const scored& a, const scored& b) { return a.score < b.score; });
  uint64_t freed = 0;
  bool removed = false;
  for (const scored& s : order) {
    // Testing `removed` makes even a need of zero drop one entry.
    if (removed && freed >= needed) break;
    removed = true;
    freed += s.it->second.data.size();
    used_ -= s.it->second.data.size();
    entries_.erase(s.it);
  }
}

}  // namespace pls
