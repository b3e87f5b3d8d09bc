#include "console/skin/stretch_cache.h"

#include <cstring>

#include "console/skin/image_pixels.h"

namespace pls {

namespace {

// Enough for the stretched backgrounds of a few full-screen windows; a larger one is never kept.
constexpr size_t shared_budget_bytes = size_t{48} << 20;

size_t bytes_of(int32_t width, int32_t height) { return static_cast<size_t>(width) * static_cast<size_t>(height) * 4; }

}  // namespace

bool StretchCache::Keeps(int32_t width, int32_t height) const {
  return width > 0 && height > 0 && static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= max_bytes_ / 4;
}

const ImageBuffer* StretchCache::Get(const void* picture, const ImageBuffer& pixels, int32_t width, int32_t height,
                                     bool smooth) {
  if (pixels.empty() || !Keeps(width, height)) return nullptr;
  const key k{picture, width, height, smooth};
  auto found = entries_.find(k);
  if (found != entries_.end()) {
    uses_.splice(uses_.begin(), uses_, found->second.use);
    return &found->second.pixels;
  }
  const size_t size = bytes_of(width, height);
  while (!uses_.empty() && bytes_ + size > max_bytes_) Drop(entries_.find(uses_.back()));
  entry made;
  made.pixels.recreate(width, height, 0);
  // Pixels that map outside the source stay transparent black, as in a stretch of the visible part.
  std::memset(made.pixels.bits, 0, static_cast<size_t>(made.pixels.stride) * made.pixels.height);
  if (smooth)
    StretchBilinear(pixels, made.pixels);
  else
    StretchNearest(pixels, made.pixels);
  ++made_;
  uses_.push_front(k);
  made.use = uses_.begin();
  bytes_ += size;
  return &entries_.emplace(k, std::move(made)).first->second.pixels;
}

void StretchCache::Drop(std::map<key, entry>::iterator it) {
  if (it == entries_.end()) return;
  bytes_ -= bytes_of(it->second.pixels.width, it->second.pixels.height);
  uses_.erase(it->second.use);
  entries_.erase(it);
}

void StretchCache::Forget(const void* picture) {
  auto it = entries_.lower_bound(key{picture, INT32_MIN, INT32_MIN, false});
  while (it != entries_.end() && std::get<0>(it->first) == picture) Drop(it++);
}

void StretchCache::Clear() {
  entries_.clear();
  uses_.clear();
  bytes_ = 0;
}

StretchCache& SharedStretchCache() {
  // Never destroyed: pictures held by other statics forget their stretches as they go at exit.
  static StretchCache* cache = new StretchCache(shared_budget_bytes);
  return *cache;
}

}  // namespace pls
