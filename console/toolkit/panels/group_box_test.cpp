/*
 * Compares what the group box paints, pixel by pixel, with a frame computed independently of GDI.
 * Each test draws on a white 100 x 50 canvas, then sorts the pixels by colour: those in the frame
 * colour must match expected_frame, and whatever is neither white nor frame counts as caption. The
 * box is placed at the canvas origin, so box and canvas coordinates are the same.
 */
#include "console/toolkit/panels/group_box.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "console/gui/window/win_window.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/panels/panel_keys.h"
#include "console/toolkit/testing/description_builder.h"

namespace pls {
namespace {

using testing::desc;
using pixel = std::pair<int, int>;

// The three must differ from one another, since the tests tell background, frame and caption apart
// by colour alone.
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF frame = RGB(200, 0, 0);
constexpr COLORREF ink = RGB(0, 0, 160);

// The pixels a one-pixel pen sets along a polyline of straight and 45-degree segments: every point from
// each segment's start up to, not including, its end.
void polyline(std::set<pixel>& out, std::initializer_list<pixel> points) {
  auto it = points.begin();
  pixel at = *it++;
  for (; it != points.end(); ++it) {
    // The step is fixed for the whole segment, so a slope other than straight or 45 degrees would
    // miss the end point and loop without end. From 96,7 to 99,10 it adds 96,7, then 97,8 and
    // 98,9.
    const int sx = (it->first > at.first) - (it->first < at.first);
    const int sy = (it->second > at.second) - (it->second < at.second);
    while (at != *it) {
      out.insert(at);
      at.first += sx, at.second += sy;
    }
  }
}

// The frame of a 100 x 50 box whose top line lies at y, with the caption box from x = 10 to `caption_right`.
std::set<pixel> expected_frame(int y, int caption_right) {
  const int L = 0, R = 100, B = 50;
  std::set<pixel> p;
  // Each call mirrors one MoveToEx in Draw with the LineTo calls after it, so a change to the
  // segments there has to be made here too. Pixels drawn twice merge in the set.
  polyline(p, {{caption_right + 1, y}, {R - 4, y}, {R - 1, y + 3}});
  polyline(p, {{R - 3, y}, {R - 1, y + 2}, {R - 1, B - 4}, {R - 4, B - 1}});
  polyline(p, {{R - 1, B - 3}, {R - 3, B - 1}, {L + 3, B - 1}, {L, B - 4}});
  polyline(p, {{L + 2, B - 1}, {L, B - 3}, {L, y + 3}, {L + 3, y}});
  polyline(p, {{L, y + 2}, {L + 2, y}, {10 - 2, y}});
  return p;
}

// A white bitmap of the box's size; a pixel that is still white counts as untouched.
struct canvas {
  CMemoryDC dc{SIZE{100, 50}};
  canvas() {
    RECT all{0, 0, 100, 50};
    HBRUSH b = CreateSolidBrush(white);
    FillRect(dc.dc(), &all, b);
    DeleteObject(b);
  }
  std::set<pixel> of_colour(COLORREF c) const {
    std::set<pixel> out;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x)
        if (GetPixel(dc.dc(), x, y) == c) out.insert({x, y});
    return out;
  }
  // Takes in any other shade, so smoothed edges of the text are counted along with its full
  // colour.
  std::set<pixel> changed_besides(COLORREF c) const {
    std::set<pixel> out;
    for (int y = 0; y < 50; ++y)
      for (int x = 0; x < 100; ++x) {
        const COLORREF now = GetPixel(dc.dc(), x, y);
        if (now != white && now != c) out.insert({x, y});
      }
    return out;
  }
};

// The offsets match the canvas, and ink and frame become the caption's and the frame's colours.
desc box(const std::wstring& caption, uint32_t text_flags = 0) {
  desc d(element_group_box, L"box");
  d.align(0x3).offsets(0, 0, 100, 50).state(0x8).text(caption).format(text_flags).colours(ink, frame);
  d.font(L"Tahoma", 9, 0);
  return d;
}

TEST(group_box, without_a_caption_the_frame_is_closed_with_rounded_corners) {
  canvas c;
  CGroupBoxTS g(nullptr, box(L""));
  g.Place(RECT{0, 0, 100, 50}, FALSE);
  g.Draw(c.dc.dc(), 0, 0);
  const std::set<pixel> drawn = c.of_colour(frame);
  // With no caption Draw uses y = 0 + 7 and a caption edge of 0 + 6, so the line starts at x = 7.
  EXPECT_EQ(drawn, expected_frame(7, 6));
  EXPECT_TRUE(c.changed_besides(frame).empty());
  // The top line runs without a gap; the corners are cut.
  for (int x = 3; x < 97; ++x) EXPECT_TRUE(drawn.count({x, 7})) << x;
  EXPECT_FALSE(drawn.count({0, 7}));
  EXPECT_FALSE(drawn.count({99, 7}));
  EXPECT_FALSE(drawn.count({0, 49}));
  EXPECT_FALSE(drawn.count({99, 49}));
  // These lie on the second diagonals: 1,48 on the way from 2,49 to 0,47, and 98,48 from 99,47 to
  // 97,49.
  EXPECT_TRUE(drawn.count({1, 48}));
  EXPECT_TRUE(drawn.count({98, 48}));
}

TEST(group_box, a_caption_leaves_its_gap_in_the_top_line_and_is_drawn_in_its_colour) {
  canvas c;
  CGroupBoxTS g(nullptr, box(L"Limits"));
  g.Place(RECT{0, 0, 100, 50}, FALSE);
  SIZE extent{};
  // The same font as in the description, so that this extent equals the one Draw measures.
  HGDIOBJ old = SelectObject(c.dc.dc(), GetSkinFont(L"Tahoma", 9, 0));
  GetTextExtentPoint32W(c.dc.dc(), L"Limits", 6, &extent);
  SelectObject(c.dc.dc(), old);
  // Makes sure the gap checked below has a real width.
  ASSERT_GT(extent.cx, 10);
  const int y = extent.cy / 2 + 1;
  g.Draw(c.dc.dc(), 0, 0);
  const std::set<pixel> drawn = c.of_colour(frame);
  EXPECT_EQ(drawn, expected_frame(y, 10 + extent.cx));
  // The gap: from two pixels before the caption to one past its end.
  for (int x = 8; x <= 10 + extent.cx; ++x) EXPECT_FALSE(drawn.count({x, y})) << x;
  EXPECT_TRUE(drawn.count({7, y}));
  EXPECT_TRUE(drawn.count({11 + extent.cx, y}));
  // The caption's ink stays inside its box.
  const std::set<pixel> text = c.changed_besides(frame);
  EXPECT_FALSE(text.empty());
  for (const auto& [x, py] : text) {
    EXPECT_GE(x, 10);
    EXPECT_LT(x, 10 + extent.cx);
    EXPECT_LT(py, extent.cy);
  }
}

TEST(group_box, the_disabled_look_embosses_the_caption_in_system_colours) {
  canvas c;
  CGroupBoxTS g(nullptr, box(L"Off", 0x1));
  EXPECT_TRUE(g.disabled_look());
  g.Place(RECT{0, 0, 100, 50}, FALSE);
  g.Draw(c.dc.dc(), 0, 0);
  // The description still carries the ink colour, but the disabled branch does not use it.
  EXPECT_TRUE(c.of_colour(ink).empty());
  EXPECT_FALSE(c.of_colour(GetSysColor(COLOR_GRAYTEXT)).empty());
  EXPECT_FALSE(c.of_colour(GetSysColor(COLOR_3DHILIGHT)).empty());
}

TEST(group_box, a_hidden_box_draws_nothing_and_a_new_description_keeps_the_caption) {
  canvas c;
  CGroupBoxTS g(nullptr, box(L"Kept"));
  // CGroupBoxTS does not override ApplyDescription, so the base takes the new offsets while
  // caption_, set in Create, stays.
  g.ApplyDescription(box(L"New").offsets(0, 0, 80, 40));
  EXPECT_EQ(g.caption(), L"Kept");
  EXPECT_EQ(g.GetOffsets().right, 80);
  // Hidden before it is placed: Draw returns at its visibility check, before it touches the
  // context.
  g.Show(FALSE);
  g.Place(RECT{0, 0, 100, 50}, FALSE);
  g.Draw(c.dc.dc(), 0, 0);
  EXPECT_TRUE(c.of_colour(frame).empty());
}

}  // namespace
}  // namespace pls
