/*
 * Checks the position rule from the bottom up: the bare rectangle arithmetic, the width change
 * that edits offsets, the one-time fit to a natural size, and the cut made at a sibling's edge.
 * The first groups drive a lone CPlacementTS or element directly, while the sibling tests place a
 * whole pane and look at what its children received. Expected rectangles are written as edges, but
 * offsets hold a position and a size, or two margins when the axis resizes.
 */
#include "console/toolkit/core/placement.h"

#include <gtest/gtest.h>

#include <climits>

#include "console/toolkit/core/object.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls {
namespace {

using testing::desc;

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string show(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// An element that answers a natural size and counts the questions.
class sized_element : public CObjectTS {
 public:
  sized_element(IContainerTS* parent, int cx) : CObjectTS(parent), cx_(cx) {}
  BOOL GetAutoSize(int* cx, int* cy) override {
    // Counts calls so a test can tell a fit that was skipped from one that changed nothing.
    ++asked;
    *cx = cx_;
    *cy = 12;
    return TRUE;
  }
  int asked = 0;

 private:
  int cx_;
};

struct rule_case {
  const char* what;
  RECT parent;
  DWORD align;
  RECT offsets;
  RECT placed;
};

TEST(placement_rule, worked_cases) {
  // q starts at 100 rather than 0, so a middle taken from the width alone, 100, would differ from
  // the true middle, 200.
  const RECT p{0, 0, 200, 100}, q{100, 0, 300, 100};
  // The limit rows need 64-bit sums. With left INT_MIN and right INT_MAX the edges are INT_MIN and
  // -1, clamped to -32767 and -1. With top INT_MAX and bottom INT_MIN the lower edge is first
  // raised to the upper one, then both clamp to 32767.
  const rule_case cases[] = {
      {"left top", p, 0x3, {10, 5, 50, 20}, {10, 5, 60, 25}},
      {"right bottom", p, 0xC, {110, 34, 100, 24}, {90, 66, 190, 90}},
      {"both resizes", p, 0x30, {4, 22, 4, 4}, {4, 22, 196, 96}},
      {"both centres truncate", p, 0xC0, {0, 0, 50, 21}, {75, 39, 125, 60}},
      {"from the middle", q, 0x43, {-90, 10, 180, 20}, {110, 10, 290, 30}},
      {"left half", q, 0x53, {5, 0, 5, 10}, {105, 0, 195, 10}},
      {"right half", q, 0x56, {5, 0, 5, 10}, {205, 0, 295, 10}},
      {"margins wider than the parent", p, 0x12, {150, 0, 150, 10}, {150, 0, 150, 10}},
      {"empty parent", RECT{0, 0, 0, 100}, 0x3, {10, 5, 50, 20}, {0, 0, 0, 0}},
      {"no bits is left top", p, 0x0, {10, 5, 50, 20}, {10, 5, 60, 25}},
      {"left wins over right", p, 0x5, {10, 5, 50, 20}, {10, 5, 60, 25}},
      {"left with hresize without hcenter is plain left", p, 0x13, {10, 0, 50, 10}, {10, 0, 60, 10}},
      {"right with hcenter without hresize is plain right", p, 0x46, {60, 0, 50, 10}, {140, 0, 190, 10}},
      {"all four: the right half wins", q, 0x57, {5, 0, 5, 10}, {205, 0, 295, 10}},
      {"top wins over bottom", p, 0xA, {0, 5, 10, 20}, {0, 5, 10, 25}},
      {"bottom negative height raised", p, 0x9, {0, 10, 10, -30}, {0, 90, 10, 90}},
      {"vcenter with vresize: vresize decides", p, 0xA1, {0, 10, 10, 10}, {0, 10, 10, 90}},
      {"offsets at the int limits", p, 0x3, {INT_MIN, INT_MAX, INT_MAX, INT_MIN}, {-32767, 32767, -1, 32767}},
      {"right from INT_MIN", p, 0xC, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {32767, 32767, 32767, 32767}},
      {"centred at the limits", p, 0xC0, {INT_MAX, INT_MIN, INT_MIN, INT_MAX}, {32767, -32767, 32767, -32767}},
      {"halves at the limits", q, 0x53, {INT_MIN, 0, INT_MIN, 10}, {-32767, 0, 32767, 10}},
  };
  for (const auto& c : cases) {
    CPlacementTS placement;
    placement.SetAlign(c.align);
    placement.SetOffsets(c.offsets);
    placement.Place(c.parent, FALSE);
    EXPECT_TRUE(same(placement.GetPlacedRect(), c.placed))
        << c.what << ": " << show(placement.GetPlacedRect()) << " expected " << show(c.placed);
  }
}

struct width_case {
  const char* what;
  DWORD align;
  RECT offsets;
  int width;
  RECT after;
};

TEST(placement_rule, set_width_keeps_the_anchor) {
  // The right-anchored row turns 110 and 100 into 130 and 120. Under hresize the third offset is a
  // margin, not a width, so it must not be overwritten. With no horizontal bit SetWidth does
  // nothing, though PlaceRect places such an element like left. At the limits the new left offset
  // is clamped instead of wrapping.
  const width_case cases[] = {
      {"left", 0x3, {10, 0, 50, 20}, 80, {10, 0, 80, 20}},
      {"right keeps its right edge", 0x6, {110, 0, 100, 20}, 120, {130, 0, 120, 20}},
      {"hcenter", 0x42, {3, 0, 50, 20}, 70, {3, 0, 70, 20}},
      {"hresize ignores it", 0x12, {4, 0, 4, 20}, 70, {4, 0, 4, 20}},
      {"no horizontal bit ignores it", 0x2, {4, 0, 40, 20}, 70, {4, 0, 40, 20}},
      {"right at the int limits stays in range", 0x6, {INT_MAX, 0, INT_MIN, 20}, INT_MAX, {INT_MAX, 0, INT_MAX, 20}},
  };
  for (const auto& c : cases) {
    CPlacementTS placement;
    placement.SetAlign(c.align);
    placement.SetOffsets(c.offsets);
    placement.SetWidth(c.width);
    EXPECT_TRUE(same(placement.GetOffsets(), c.after)) << c.what << ": " << show(placement.GetOffsets());
  }
  // The right edge stays where it was: R - 10 before and after.
  CPlacementTS right;
  // Follows the right-anchored change through two placements: 200 - 110 = 90 to 190 at first, then
  // 200 - 130 = 70 to 190, so the growth goes to the left.
  right.SetAlign(0x6);
  right.SetOffsets({110, 0, 100, 20});
  right.Place({0, 0, 200, 100}, FALSE);
  EXPECT_EQ(right.GetPlacedRect().right, 190);
  right.SetWidth(120);
  right.Place({0, 0, 200, 100}, FALSE);
  EXPECT_EQ(right.GetPlacedRect().right, 190);
  EXPECT_EQ(right.GetPlacedRect().left, 70);
}

TEST(placement_rule, set_height_and_set_offsets) {
  CPlacementTS placement;
  placement.SetOffsets({10, 5, 50, 20});
  placement.Place({0, 0, 200, 100}, FALSE);
  placement.SetHeight(70);
  EXPECT_TRUE(same(placement.GetOffsets(), {10, 5, 50, 20}));
  EXPECT_TRUE(same(placement.GetPlacedRect(), {10, 5, 60, 25}));
  EXPECT_EQ(placement.GetPlacedHeight(), 20);
  // New offsets void the last placement at once, so the element reads as empty until the next
  // Place.
  placement.SetOffsets({1, 1, 2, 2});
  EXPECT_TRUE(same(placement.GetPlacedRect(), {0, 0, 0, 0}));
  EXPECT_EQ(placement.GetAlign(), 3u);
}

TEST(size_pending, fits_once_and_waits_for_a_real_parent) {
  sized_element e(nullptr, 77);
  e.SetAlign(0x103);
  e.SetOffsets({10, 5, 50, 20});
  EXPECT_TRUE(e.IsSizePending());
  e.Place({0, 0, 0, 0}, FALSE);  // empty parent: nothing asked, bit kept
  EXPECT_EQ(e.asked, 0);
  EXPECT_TRUE(e.IsSizePending());
  EXPECT_TRUE(same(e.GetPlacedRect(), {0, 0, 0, 0}));
  // The first real parent: the width 77 replaces 50, so the right edge is 10 + 77 = 87, and the
  // pending bit is dropped. The same placement repeated must not ask again.
  e.Place({0, 0, 200, 100}, FALSE);
  EXPECT_EQ(e.asked, 1);
  EXPECT_FALSE(e.IsSizePending());
  EXPECT_TRUE(same(e.GetPlacedRect(), {10, 5, 87, 25}));
  e.Place({0, 0, 200, 100}, FALSE);
  EXPECT_EQ(e.asked, 1);

  sized_element stretched(nullptr, 77);
  // With hresize the width is the parent's less both margins, 4 to 196, so no size is asked for,
  // yet the request is used up.
  stretched.SetAlign(0x112);
  stretched.SetOffsets({4, 0, 4, 10});
  stretched.Place({0, 0, 200, 100}, FALSE);
  EXPECT_EQ(stretched.asked, 0);
  EXPECT_TRUE(same(stretched.GetPlacedRect(), {4, 0, 196, 10}));
  EXPECT_FALSE(stretched.IsSizePending());

  sized_element zero(nullptr, 0);
  // The size is asked for, but an answer of 0 fails the check for a positive width, so the
  // described width of 30 survives.
  zero.SetAlign(0x103);
  zero.SetOffsets({0, 0, 30, 10});
  zero.Place({0, 0, 200, 100}, FALSE);
  EXPECT_EQ(zero.asked, 1);
  EXPECT_EQ(zero.GetOffsets().right, 30);  // a width of 0 is not applied
}

// A pane of siblings: "anchor" at the right, and elements placed against it or against each other.
struct depend_case {
  const char* what;
  std::wstring depend_on;
  int side;
  RECT placed;
};

// Surrounds the subject with every kind of sibling the cases name, so one pane serves them all and
// the caller varies just the dependency. State 0 makes a sibling hidden; sides 1, 2, 4 and 8 mean
// left, top, right and bottom.
CParamBag sibling_pane(const std::wstring& depend_on, int side) {
  using testing::desc;
  return desc(element_pane, L"pane")
      .align(0x30)
      .state(0x8)
      .children({
          desc(element_text, L"anchor").align(0x3).offsets(100, 40, 50, 20).state(0x8),
          desc(element_text, L"hidden_to_anchor").align(0x3).offsets(0, 0, 10, 10).state(0).depend(L"anchor", 1),
          desc(element_text, L"hidden_alone").align(0x3).offsets(0, 0, 10, 10).state(0),
          desc(element_text, L"cycle_a").align(0x3).offsets(0, 0, 10, 10).state(0x8).depend(L"cycle_b", 1),
          desc(element_text, L"cycle_b").align(0x3).offsets(0, 0, 10, 10).state(0x8).depend(L"cycle_a", 1),
          desc(element_text, L"self").align(0x3).offsets(0, 0, 10, 10).state(0x8).depend(L"self", 2),
          desc(element_text, L"subject").align(0x3).offsets(5, 5, 20, 10).state(0x8).depend(depend_on, side),
      });
}

TEST(depend_rule, cuts_the_offered_rectangle_at_one_side_of_the_sibling) {
  testing::use_test_factory();
  // The anchor sits at (100, 40, 150, 60) in a 200 x 100 pane.
  const depend_case cases[] = {
      {"left: to the right of it", L"anchor", 1, {155, 5, 175, 15}},
      {"top: below it", L"anchor", 2, {5, 65, 25, 75}},
      {"right: ends before it (left-anchored, so unchanged start)", L"anchor", 4, {5, 5, 25, 15}},
      {"bottom: above it", L"anchor", 8, {5, 5, 25, 15}},
      {"3 cuts nothing", L"anchor", 3, {5, 5, 25, 15}},
      {"a hidden sibling passes on", L"hidden_to_anchor", 1, {155, 5, 175, 15}},
      {"a hidden sibling without a dependency", L"hidden_alone", 1, {5, 5, 25, 15}},
      {"an unknown name", L"nobody", 1, {5, 5, 25, 15}},
      {"a cycle of two", L"cycle_a", 2, {5, 15, 25, 25}},
  };
  // Side 1 moves the offered left edge to the anchor's right edge, so the subject starts at 150 +
  // 5 = 155; side 2 starts it at 60 + 5 = 65. Sides 4 and 8 cut edges that a left and top anchor
  // does not use, so nothing moves. In the cycle case cycle_a ends at 10, which puts the subject's
  // top at 15.
  for (const auto& c : cases) {
    testing::test_pane pane(nullptr, sibling_pane(c.depend_on, c.side));
    pane.Place({0, 0, 200, 100}, FALSE);
    IObjectTS* subject = pane.FindChild(L"subject");
    ASSERT_NE(subject, nullptr);
    EXPECT_TRUE(same(subject->GetPlacedRect(), c.placed)) << c.what << ": " << show(subject->GetPlacedRect());
    // The cycle members and the element placed against itself are placed too, without recursing forever.
    EXPECT_FALSE(IsRectEmptyTS(pane.FindChild(L"cycle_a")->GetPlacedRect()));
    EXPECT_FALSE(IsRectEmptyTS(pane.FindChild(L"self")->GetPlacedRect()));
  }
}

TEST(depend_rule, right_aligned_element_ends_before_its_sibling) {
  testing::use_test_factory();
  testing::test_pane pane(
      nullptr, desc(element_pane, L"pane")
                   .align(0x30)
                   .state(0x8)
                   .children({
                       desc(element_text, L"ok").align(0x6).offsets(110, 0, 100, 20).state(0x8),
                       desc(element_text, L"cancel").align(0x6).offsets(110, 0, 100, 20).state(0x8).depend(L"ok", 4),
                   }));
  // The first button takes 400 - 110 = 290 to 390. For the second the offered right edge becomes
  // 290, so it runs from 290 - 110 = 180 to 280, leaving a gap of 10.
  pane.Place({0, 0, 400, 100}, FALSE);
  EXPECT_TRUE(same(pane.FindChild(L"ok")->GetPlacedRect(), {290, 0, 390, 20}));
  EXPECT_TRUE(same(pane.FindChild(L"cancel")->GetPlacedRect(), {180, 0, 280, 20}));
}

TEST(depend_rule, an_element_without_parent_is_placed_without_it) {
  CObjectTS e(nullptr);
  // Without a parent there is nobody to look the name up, so the dependency is skipped and offsets
  // 1, 2, 3, 4 give the plain edges 1, 2, 1 + 3 and 2 + 4.
  e.SetDependId(L"x");
  e.SetDependAlign(1);
  e.SetOffsets({1, 2, 3, 4});
  e.Place({0, 0, 100, 100}, FALSE);
  EXPECT_TRUE(same(e.GetPlacedRect(), {1, 2, 4, 6}));
}

}  // namespace
}  // namespace pls
