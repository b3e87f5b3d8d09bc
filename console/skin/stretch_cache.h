#pragma once
// Skin pictures stretched to the sizes they are drawn at, so that a picture painted again at the size it
// had costs a copy instead of a new stretch. Bounded by bytes: the least recently used stretches go
// first, and a stretch larger than a quarter of the budget is never kept (a picture drawn huge is
// stretched per draw, for the part that is seen). A picture whose pixels change or which is destroyed
// forgets its stretches. GUI thread only, like the pictures.
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <tuple>

#include "console/skin/image_buffer.h"

namespace pls {

class StretchCache {
 public:
  explicit StretchCache(size_t max_bytes) : max_bytes_(max_bytes) {}
  StretchCache(const StretchCache&) = delete;
  StretchCache& operator=(const StretchCache&) = delete;

  // `pixels` of `picture` stretched to width x height (nearest or smooth), made now when not held; null
  // when such a stretch is too large to keep. The buffer stays valid until the next call on the cache.
  const ImageBuffer* Get(const void* picture, const ImageBuffer& pixels, int32_t width, int32_t height, bool smooth);
  // Drops every stretch of the picture: its pixels changed or it is gone.
  void Forget(const void* picture);
  void Clear();

  size_t Bytes() const { return bytes_; }
  size_t Entries() const { return entries_.size(); }
  // Stretches made since the cache was created: a draw that found its stretch made none.
  uint64_t Made() const { return made_; }

  // Whether a width x height stretch would be kept at all.
  bool Keeps(int32_t width, int32_t height) const;

 private:
  using key = std::tuple<const void*, int32_t, int32_t, bool>;
  struct entry {
    ImageBuffer pixels;
    std::list<key>::iterator use;  // its place in `uses_`
  };
  void Drop(std::map<key, entry>::iterator it);

  size_t max_bytes_;
  size_t bytes_ = 0;
  uint64_t made_ = 0;
  std::map<key, entry> entries_;
  std::list<key> uses_;  // most recently used first
};

// The pictures' shared cache.
StretchCache& SharedStretchCache();

}  // namespace pls
