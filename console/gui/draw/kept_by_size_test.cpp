#include "console/gui/draw/kept_by_size.h"

#include <gtest/gtest.h>

namespace pls::gui {
namespace {

TEST(kept_by_size, gives_back_only_its_size_and_keeps_within_both_bounds_oldest_first) {
  kept_by_size<int> kept(3, 100);
  EXPECT_EQ(kept.take(2, 2), nullptr);
  kept.give(std::make_unique<int>(1), 2, 2);
  kept.give(std::make_unique<int>(2), 4, 1);
  // Same pixel count, other shape: not the same size.
  EXPECT_EQ(kept.take(1, 4), nullptr);
  auto two = kept.take(4, 1);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(*two, 2);
  EXPECT_EQ(kept.size(), 1u);

  // Past the count: the oldest goes.
  kept.give(std::make_unique<int>(3), 3, 3);
  kept.give(std::make_unique<int>(4), 5, 5);
  kept.give(std::make_unique<int>(5), 1, 1);
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept.take(2, 2), nullptr);

  // Past the pixels (9 + 25 + 70 > 100) with room in the count: the oldest go until the rest fit.
  EXPECT_NE(kept.take(1, 1), nullptr);
  kept.give(std::make_unique<int>(6), 7, 10);
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.take(3, 3), nullptr);

  // One past the pixel bound alone is not kept, and drops nothing.
  kept.give(std::make_unique<int>(7), 11, 10);
  EXPECT_EQ(kept.take(11, 10), nullptr);
  EXPECT_NE(kept.take(5, 5), nullptr);
  EXPECT_NE(kept.take(7, 10), nullptr);
}

}  // namespace
}  // namespace pls::gui
