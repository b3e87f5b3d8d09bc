#include "console/gui/draw/surface_heap.h"

#include "console/gui/draw/pixel_pool.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace pls::gui {

namespace {

constexpr size_t large_page = size_t{2} << 20;
// The allocator's ceiling for its mapping threshold on 64-bit hosts.
constexpr int largest_heap_block = 32 << 20;
// The allocator's own default growth step.
constexpr int usual_top_pad = 128 << 10;

}  // namespace

surface_heap PrepareSurfaceHeap(size_t reserve) {
  surface_heap result;
  result.tuned = mallopt(M_MMAP_THRESHOLD, largest_heap_block) == 1 &&
                 mallopt(M_TRIM_THRESHOLD, static_cast<int>(reserve * 2)) == 1 &&
                 mallopt(M_TOP_PAD, static_cast<int>(reserve)) == 1;
  if (!result.tuned) return result;
  // Freed surfaces now stay in the heap for the next block of any size: held back by size in the pool
  // they would only make the heap, and the large pages it clears at their first touch, grow.
  shared_pixel_pool().set_keeping(false);
  // A block larger than the start-up heap's free top grows the heap by itself and the whole pad; freed, it
  // leaves all of it as the heap's free top.
  void* probe = std::malloc(large_page);
  if (!probe) return result;
  const auto from = (reinterpret_cast<uintptr_t>(probe) + large_page - 1) & ~(large_page - 1);
  std::free(probe);
  // Later growth, and the heaps of other threads, in the usual steps.
  mallopt(M_TOP_PAD, usual_top_pad);
  const auto to = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(large_page - 1);
  if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0) {
    result.large_page_bytes = to - from;
    result.large_pages = reinterpret_cast<void*>(from);
  }
  return result;
}

bool PrefaultSurfaceHeap(const surface_heap& heap, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const size_t length = std::min(bytes, heap.large_page_bytes) & ~(large_page - 1);
  return length > 0 && madvise(heap.large_pages, length, MADV_POPULATE_WRITE) == 0;
#else
  (void)heap;
  (void)bytes;
  return false;
#endif
}

}  // namespace pls::gui
