#pragma once
// Objects of a few sizes that are not in use, kept for the next use of their size: surfaces and buffers
// drawn on at every paint, mostly at sizes drawn before, each of which is a bitmap and a DC made, cleared
// and freed when new. Bounded in objects and in pixels, the oldest given up first. Not locked: each user
// keeps one per GUI thread.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pls::gui {

template <class T>
class kept_by_size {
 public:
  kept_by_size(size_t limit, int64_t pixels_limit) : limit_(limit), pixels_limit_(pixels_limit) {
    kept_.reserve(limit + 1);
  }

  // The kept object of width x height, no longer kept; null when there is none.
  std::unique_ptr<T> take(int width, int height) {
    const auto same = std::find_if(kept_.begin(), kept_.end(),
                                   [&](const entry& e) { return e.width == width && e.height == height; });
    if (same == kept_.end()) return nullptr;
    std::unique_ptr<T> item = std::move(same->item);
    pixels_ -= pixels_of(*same);
    kept_.erase(same);
    return item;
  }

  // Keeps `item` of width x height, unless it alone is past the pixel bound; the oldest go while the
  // bounds are passed.
  void give(std::unique_ptr<T> item, int width, int height) {
    entry e{width, height, std::move(item)};
    if (pixels_of(e) > pixels_limit_) return;
    pixels_ += pixels_of(e);
    kept_.push_back(std::move(e));
    while (kept_.size() > limit_ || pixels_ > pixels_limit_) {
      pixels_ -= pixels_of(kept_.front());
      kept_.erase(kept_.begin());
    }
  }

  size_t size() const { return kept_.size(); }

 private:
  struct entry {
    int width;
    int height;
    std::unique_ptr<T> item;
  };
  static int64_t pixels_of(const entry& e) { return int64_t{e.width} * e.height; }

  size_t limit_;
  int64_t pixels_limit_;
  std::vector<entry> kept_;
  int64_t pixels_ = 0;
};

}  // namespace pls::gui
