#include "console/gui/draw/surface_heap.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/pixel_pool.h"
#include "console/gui/draw/win_draw.h"

namespace pls::gui {
namespace {

bool large_pages_possible() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  return std::getline(f, line) && line.find("[never]") == std::string::npos;
}

// A screen-sized surface freed and made again reuses the same memory instead of a fresh mapping that
// would fault in anew.
TEST(SurfaceHeap, FreedSurfacesAreReusedAndTheReserveIsAdvised) {
  const size_t reserve = size_t{16} << 20;
  const surface_heap heap = PrepareSurfaceHeap(reserve);
  ASSERT_TRUE(heap.tuned);
  const size_t screen = size_t{1280} * 1024 * 4;
  const size_t mapped_before = mallinfo2().hblkhd;
  void* first = std::malloc(screen);
  ASSERT_NE(first, nullptr);
  std::memset(first, 1, screen);
  EXPECT_EQ(mallinfo2().hblkhd, mapped_before) << "a mapping of its own";
  std::free(first);
  EXPECT_GE(mallinfo2().fordblks, screen) << "handed back to the system";
  void* again = std::malloc(screen);
  EXPECT_EQ(again, first);
  std::free(again);
  if (!large_pages_possible()) GTEST_SKIP() << "large pages are off on this host";
  // The pad less what alignment to large pages cuts off at both ends.
  EXPECT_GE(heap.large_page_bytes, reserve - (size_t{4} << 20));
}

// Building a window frees scratch surfaces and back buffers of one size and then makes others of another:
// the memory a deleted bitmap leaves must serve the next one whatever its size, not stay held for its own
// size while the heap grows (a grown heap costs a cleared large page per 2 MB at its first touch).
TEST(SurfaceHeap, ADeletedBitmapsMemoryServesTheNextOfAnotherSize) {
  ASSERT_TRUE(PrepareSurfaceHeap(size_t{16} << 20).tuned);
  HDC dc = CreateCompatibleDC(nullptr);
  struct size_case {
    int w, h;
    bool scratch;
  } cases[] = {{1000, 530, true}, {736, 530, false}, {736, 410, true}, {248, 434, false}};
  for (const auto& c : cases) {
    HBITMAP big = CreateCompatibleBitmap(dc, 1000, 530);
    ASSERT_NE(big, nullptr);
    const uint32_t* freed = bitmap_of(big)->px;
    DeleteObject(big);
    EXPECT_EQ(shared_pixel_pool().stores(), 0u);
    HBITMAP next = c.scratch ? CreateScratchBitmap(dc, c.w, c.h) : CreateCompatibleBitmap(dc, c.w, c.h);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(bitmap_of(next)->px, freed) << c.w << "x" << c.h;
    DeleteObject(next);
  }
  DeleteDC(dc);
}

long minor_faults() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  return use.ru_minflt;
}

// The start faults the heap's large-page part in on a helper thread: the program's own thread then touches
// that memory without a fault of its own, and what it had written there before stays as it was.
TEST(SurfaceHeap, PrefaultingSparesTheFirstTouchesAndKeepsWhatWasWritten) {
  const size_t populated = size_t{8} << 20;
  const surface_heap heap = PrepareSurfaceHeap(size_t{16} << 20);
  ASSERT_TRUE(heap.tuned);
  if (heap.large_page_bytes < populated) GTEST_SKIP() << "no large-page part on this host";
  // From the heap's free top, which the large-page part starts within the first large page of.
  const size_t size = size_t{8} << 20;
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  ASSERT_NE(block, nullptr);
  const auto part = reinterpret_cast<uintptr_t>(heap.large_pages);
  const auto at = reinterpret_cast<uintptr_t>(block);
  unsigned char* first = block + (std::max(at, part) - at);
  unsigned char* end = block + (std::min(at + size, part + populated) - at);
  ASSERT_GE(end - first, 4 << 20) << "the block lies in the large-page part";
  unsigned char* marked = first + (size_t{2} << 20);
  *marked = 0x5a;
  bool done = false;
  std::thread([&] { done = PrefaultSurfaceHeap(heap, populated); }).join();
  if (!done) GTEST_SKIP() << "this kernel cannot fault memory in ahead";
  const long before = minor_faults();
  for (unsigned char* p = first; p < end; p += 4096) *p = static_cast<unsigned char>(*p + 1);
  EXPECT_LE(minor_faults() - before, 2);
  EXPECT_EQ(*marked, 0x5a + 1);
  std::free(block);
}

// Nothing to fault in where the heap has no large-page part.
TEST(SurfaceHeap, PrefaultingWithoutALargePagePartDoesNothing) {
  EXPECT_FALSE(PrefaultSurfaceHeap(surface_heap{}, 1 << 20));
}

}  // namespace
}  // namespace pls::gui
