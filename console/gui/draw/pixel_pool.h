#pragma once
// Pixel stores of large bitmaps deleted lately, kept for the next bitmap of the same pixel count. Layout
// passes and paints make and delete back buffers and scratch surfaces of the same few sizes again and
// again; a store of that size taken back costs neither a fresh mapping, its page faults and its unmapping
// nor, for a scratch surface that is written whole, any clearing. Bounded in stores and bytes, the oldest
// given back going first. Bitmaps live on any thread for a while, so the pool has a lock of its own.
// A program whose heap keeps freed blocks itself (PrepareSurfaceHeap) turns keeping off: the heap hands a
// freed store to the next block of any size, where the pool would hold it for one size and grow the heap.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pls::gui {

class pixel_pool {
 public:
  // Smaller stores come from the allocator as cheaply as from here.
  static constexpr size_t smallest_words = size_t{32} << 10;
  static constexpr size_t max_stores = 8;
  static constexpr size_t max_bytes = size_t{32} << 20;

  // Keeps stores from `smallest` words up, `stores` of them at most (max_bytes still holds). For a program
  // whose allocator holds freed blocks back for a while (a memory checker's): each fresh store is cold
  // memory to fault in and clear, where one kept here is warm. Stores held now that the new bounds leave
  // out are freed.
  void set_bounds(size_t smallest, size_t stores);

  // A store of exactly `words` words held here, or null. Its pixels are what its last bitmap left.
  std::unique_ptr<uint32_t[]> take(size_t words);
  // Keeps the store when it is large enough and fits the bounds, else frees it.
  void give(std::unique_ptr<uint32_t[]> store, size_t words);
  void clear();
  // Off: given stores are freed at once, and those held now too.
  void set_keeping(bool on);

  size_t stores() const;
  size_t bytes() const;
  uint64_t reused() const;  // stores taken back since the start

 private:
  struct entry {
    size_t words;
    std::unique_ptr<uint32_t[]> store;
  };
  mutable std::mutex lock_;
  std::vector<entry> entries_;  // oldest first
  size_t smallest_ = smallest_words;
  size_t max_stores_ = max_stores;
  size_t bytes_ = 0;
  uint64_t reused_ = 0;
  bool keeping_ = true;
};

// The bitmaps' pool; never destroyed, so bitmaps freed at exit still find it.
pixel_pool& shared_pixel_pool();

}  // namespace pls::gui
