#include "console/gui/draw/surface_heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

}  // namespace
}  // namespace pls::gui
