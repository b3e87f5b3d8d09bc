#include "console/gui/draw/surface_heap.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

size_t resident_pages(uintptr_t start, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in(bytes / page);
  if (mincore(reinterpret_cast<void*>(start), bytes, in.data()) != 0) return 0;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

// The part faulted in ahead is in memory once the thread is done, and what the program wrote there
// before stays as it was.
TEST(SurfaceHeap, FaultingInAheadBringsThePagesInAndKeepsWhatIsThere) {
  const surface_heap heap = PrepareSurfaceHeap(size_t{16} << 20);
  if (!heap.large_page_start) GTEST_SKIP() << "large pages are off on this host";
  const size_t bytes = heap.large_page_bytes;
  // A surface made before the thread runs, reaching into the part it faults in.
  const size_t surface = size_t{4} << 20;
  char* block = static_cast<char*>(std::malloc(surface));
  ASSERT_NE(block, nullptr);
  const auto at = reinterpret_cast<uintptr_t>(block);
  ASSERT_TRUE(at + surface > heap.large_page_start + (size_t{2} << 20) &&
              at + surface <= heap.large_page_start + bytes);
  std::memset(block, 7, surface);
  std::thread ahead = FaultInSurfaceHeap(heap, bytes);
  ASSERT_TRUE(ahead.joinable());
  ahead.join();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(resident_pages(heap.large_page_start, bytes), bytes / page);
  for (size_t i = 0; i < surface; ++i) ASSERT_EQ(block[i], 7) << i;
  std::free(block);
  // Nothing to do without a large-page part.
  EXPECT_FALSE(FaultInSurfaceHeap(surface_heap{}, bytes).joinable());
}

}  // namespace
}  // namespace pls::gui
