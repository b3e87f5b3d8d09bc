/*
 * Pins down the arithmetic that callers depend on at its edges: rounding and overflow in MulDiv,
 * empty and partly covered rectangles, exclusive right and bottom edges, and sign handling in the
 * packing macros.
 */
#include "console/gui/base/win_types.h"

#include <gtest/gtest.h>

#include <climits>

// Each row is checked with EXPECT_EQ, so one failure doesn't hide the rest, and the streamed
// operands identify the row. In the last row 96 * 8 = 768, plus half of 72 is 804, and 804 / 72
// gives 11.
TEST(mul_div, rounds_half_away_from_zero_and_reports_overflow) {
  struct row {
    int a, b, c, want;
  };
  const row rows[] = {
      {2008, 1996, 10000, 401},  // scaling a skin size: 400.7968
      {5, 1, 2, 3},              // 2.5 rounds up
      {-5, 1, 2, -3},            // -2.5 rounds away from zero
      {5, -1, 2, -3},
      {-5, -1, -2, -3},
      {7, 1, 0, -1},                         // division by zero
      {INT_MAX, 2, 1, -1},                   // overflow
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product is only an intermediate
      {INT_MIN, 1, 1, INT_MIN},
      {96, 8, 72, 11},  // 10.67 for a font height
  };
  for (const auto& r : rows) EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.want) << r.a << "*" << r.b << "/" << r.c;
}

TEST(rects, intersect_union_and_subtract) {
  RECT a{0, 0, 10, 10}, b{5, 5, 20, 20}, out;
  ASSERT_TRUE(IntersectRect(&out, &a, &b));
  // The cast to a const reference makes the temporary addressable; it lives until the end of the
  // full expression, long enough for the comparison.
  EXPECT_TRUE(EqualRect(&out, &(const RECT&)RECT{5, 5, 10, 10}));
  RECT far{30, 30, 40, 40};
  EXPECT_FALSE(IntersectRect(&out, &a, &far));
  EXPECT_TRUE(IsRectEmpty(&out));
  ASSERT_TRUE(UnionRect(&out, &a, &b));
  EXPECT_TRUE(EqualRect(&out, &(const RECT&)RECT{0, 0, 20, 20}));
  // Zero width makes this empty despite its height of 6. If it were merged by its coordinates, the
  // result would still be a, so this checks the return value and the copy.
  RECT empty{3, 3, 3, 9};
  ASSERT_TRUE(UnionRect(&out, &empty, &a));
  EXPECT_TRUE(EqualRect(&out, &a));

  // Spans the full height of a at its left edge, so the remainder is one rectangle starting at x =
  // 4.
  RECT left_cut{0, 0, 4, 10};
  ASSERT_TRUE(SubtractRect(&out, &a, &left_cut));
  EXPECT_TRUE(EqualRect(&out, &(const RECT&)RECT{4, 0, 10, 10}));
  RECT hole{2, 2, 4, 4};  // not a whole side: nothing is taken away
  ASSERT_TRUE(SubtractRect(&out, &a, &hole));
  EXPECT_TRUE(EqualRect(&out, &a));
}

TEST(rects, point_on_right_or_bottom_edge_is_outside) {
  RECT r{0, 0, 10, 10};
  EXPECT_TRUE(PtInRect(&r, POINT{0, 0}));
  EXPECT_TRUE(PtInRect(&r, POINT{9, 9}));
  EXPECT_FALSE(PtInRect(&r, POINT{10, 5}));
  EXPECT_FALSE(PtInRect(&r, POINT{5, 10}));
}

TEST(macros, words_and_signed_coordinates) {
  // The low word must not spill its sign into the high one: the packed value is 0x012CFFFB.
  LPARAM lp = MAKELPARAM(-5, 300);
  EXPECT_EQ(GET_X_LPARAM(lp), -5);
  EXPECT_EQ(GET_Y_LPARAM(lp), 300);
  EXPECT_EQ(LOWORD(0x12345678), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678), 0x1234);
  COLORREF c = RGB(1, 2, 3);
  EXPECT_EQ(c, 0x030201u);
  EXPECT_EQ(GetRValue(c), 1);
  EXPECT_EQ(GetGValue(c), 2);
  EXPECT_EQ(GetBValue(c), 3);
  EXPECT_TRUE(IS_INTRESOURCE(MAKEINTRESOURCEW(42)));
  // A real string's address has bits set above the low 16, which is what separates a name from an
  // id.
  EXPECT_FALSE(IS_INTRESOURCE(L"NAME"));
}
