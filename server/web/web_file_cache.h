#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace pls {

// A file's identity for the cache: a rewritten file (new size or modification time) is a new key, so a
// stale entry is never served; it stays until evicted.
struct file_cache_key {
  std::string path;
  int64_t modified_ns = 0;
  uint64_t size = 0;

  bool operator<(const file_cache_key& other) const {
    return std::tie(path, modified_ns, size) < std::tie(other.path, other.modified_ns, other.size);
  }
};

// Recently served file contents, bounded by a capacity; eviction removes the entries with the lowest
// rate of hits first, favouring those used in the last minute. Calendar seconds (calendar_now).
// Used only by the web server's work thread; no locks.
class web_file_cache {
 public:
  static constexpr int64_t recent_window_s = 60;

  // max_item 0: a tenth of the capacity; otherwise limited to the capacity.
  web_file_cache(uint32_t capacity, uint32_t max_item);

  // Empties `out`; true (and the hit counted) when the key is present.
  bool get(const file_cache_key& key, std::string& out);
  // False (nothing stored) when the data is larger than max_item; makes room first when needed.
  bool put(const file_cache_key& key, const std::string& data);
  // Removes the lowest-scoring entries until at least `needed` bytes were freed (one entry at least).
  void evict(uint64_t needed);

  uint64_t used() const { return used_; }
  size_t size() const { return entries_.size(); }
  uint32_t max_item() const { return max_item_; }
  bool contains(const file_cache_key& key) const { return entries_.count(key) != 0; }

 private:
  struct entry {
    std::string data;
    int64_t inserted = 0;
    int64_t last_used = 0;
    uint32_t hits = 0;
  };

  uint32_t capacity_;
  uint32_t max_item_;
  uint64_t used_ = 0;
  std::map<file_cache_key, entry> entries_;
};

}  // namespace pls
