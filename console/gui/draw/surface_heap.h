#pragma once
// The heap the drawing surfaces live on. Every container keeps a back buffer and paints through scratch
// surfaces of its own size, so building a window allocates and frees tens of megabytes in blocks of one to
// a few megabytes. Left to the allocator's defaults, those blocks come as fresh mappings or from a heap that
// is trimmed again, and each use faults its memory in one small page at a time.
#include <cstddef>

namespace pls::gui {

// What PrepareSurfaceHeap did.
struct surface_heap {
  bool tuned = false;           // freed surfaces stay in the heap for the next one
  size_t large_page_bytes = 0;  // heap advised for large pages (0: not available)
  void* large_pages = nullptr;  // where that part starts
};

// Keeps blocks up to 32 MB on the heap and freed memory there, grows the heap once by `reserve` bytes and
// advises that part for large pages. The bitmaps' pixel pool then keeps nothing: the heap reuses a freed
// store for a block of any size. Called once at the start of a program, before its windows are made;
// process-wide. Costs no memory until the heap is used.
surface_heap PrepareSurfaceHeap(size_t reserve = size_t{64} << 20);

// Faults in the first `bytes` of the heap's large-page part (no more than it has) without changing a byte of
// it, so that the program's later first touches find the pages there: clearing a large page is the dearest
// fault there is. Safe beside the allocator's use of the same memory on other threads; meant for a helper
// thread at start, and for no more than the start goes on to touch anyway. False when the system cannot.
bool PrefaultSurfaceHeap(const surface_heap& heap, size_t bytes);

}  // namespace pls::gui
