#include "console/gui/draw/surface_heap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

}  // namespace
}  // namespace pls::gui
