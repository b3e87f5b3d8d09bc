/*
 * Hands the pixel memory of a deleted bitmap to the next request for exactly the same number of
 * words. Stores are added at the back of one vector and evicted from the front, while take
 * searches from the back, so position is age. The byte total is adjusted with every store that
 * enters or leaves, under the same lock as the vector.
 */
#include "console/gui/draw/pixel_pool.h"

#include <algorithm>

namespace pls::gui {

std::unique_ptr<uint32_t[]> pixel_pool::take(size_t words) {
  std::lock_guard g(lock_);
  if (words < smallest_) return nullptr;
  // The newest first: its memory is the likeliest still in the caches.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->words != words) continue;
    auto store = std::move(it->store);
    bytes_ -= words * sizeof(uint32_t);
    // A reverse iterator's base is one element further on, so the next one's base is the entry
    // itself.
    entries_.erase(std::next(it).base());
    ++reused_;
    return store;
  }
  return nullptr;
}

void pixel_pool::give(std::unique_ptr<uint32_t[]> store, size_t words) {
  const size_t size = words * sizeof(uint32_t);
  if (!store || size > max_bytes) return;
  std::vector<entry> dropped;  // freed outside the lock
  {
    std::lock_guard g(lock_);
    if (!keeping_ || words < smallest_) return;
    // Ends with room for the store, as its size alone is within max_bytes.
    while (!entries_.empty() && (entries_.size() >= max_stores_ || bytes_ + size > max_bytes)) {
      bytes_ -= entries_.front().words * sizeof(uint32_t);
      dropped.push_back(std::move(entries_.front()));
      entries_.erase(entries_.begin());
    }
    entries_.push_back(entry{words, std::move(store)});
    bytes_ += size;
  }
}

void pixel_pool::set_bounds(size_t smallest, size_t stores) {
  std::vector<entry> dropped;  // freed outside the lock
  std::lock_guard g(lock_);
  smallest_ = smallest;
  max_stores_ = stores;
  for (auto it = entries_.begin(); it != entries_.end();) {
    // The distance to the end counts this entry and the newer ones: with 5 large enough stores and
    // a limit of 3, the oldest two go.
    if (it->words >= smallest_ && static_cast<size_t>(entries_.end() - it) <= max_stores_) {
      ++it;
      continue;
    }
    bytes_ -= it->words * sizeof(uint32_t);
    dropped.push_back(std::move(*it));
    it = entries_.erase(it);
  }
}

void pixel_pool::clear() {
  // Declared before the guard, so the stores are freed after the lock is released.
  std::vector<entry> dropped;
  std::lock_guard g(lock_);
  dropped.swap(entries_);
  bytes_ = 0;
}

void pixel_pool::set_keeping(bool on) {
  std::vector<entry> dropped;
  std::lock_guard g(lock_);
  keeping_ = on;
  if (on) return;
  dropped.swap(entries_);
  bytes_ = 0;
}

size_t pixel_pool::stores() const {
  std::lock_guard g(lock_);
  return entries_.size();
}

size_t pixel_pool::bytes() const {
  std::lock_guard g(lock_);
  return bytes_;
}

uint64_t pixel_pool::reused() const {
  std::lock_guard g(lock_);
  return reused_;
}

pixel_pool& shared_pixel_pool() {
  static pixel_pool* pool = new pixel_pool;
  return *pool;
}

}  // namespace pls::gui
