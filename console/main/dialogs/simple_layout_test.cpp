/*
 * Checks text wrapping and the dialog layout arithmetic against worked numbers, with no window and
 * a measurer that counts 7 pixels a character. The wrapping tests compare whole strings, then test
 * long inputs for line width, word order and the amount of measuring done. The layout tests start
 * from one shared input, add the elements they need and compare the rectangles that come out.
 * Those hold a width and a height in right and bottom, while the owner, work area and keep-clear
 * rectangles going in are ordinary corner rectangles, so the two forms must not be mixed.
 */
#include "console/main/dialogs/simple_layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace pls {
namespace {

// 7 pixels a character, as the fixed-width measurer of the dialog tests.
int seven(const std::wstring& line) { return static_cast<int>(line.size()) * 7; }

// getline yields no empty line after a final line feed, so that one is added by hand: "a\n" gives
// "a" and "". An empty text gives no lines at all.
std::vector<std::wstring> lines_of(const std::wstring& text) {
  std::vector<std::wstring> out;
  std::wstringstream in(text);
  for (std::wstring line; std::getline(in, line, L'\n');) out.push_back(line);
  if (!text.empty() && text.back() == L'\n') out.push_back(L"");
  return out;
}

// Numbered words make a lost, doubled or swapped word visible: words(3) is "w0 w1 w2".
std::wstring words(int n) {
  std::wstring out;
  for (int i = 0; i < n; ++i) out += (i ? L" w" : L"w") + std::to_wstring(i);
  return out;
}

TEST(wrap_lines, cases) {
  // 76 characters measure 532 and fit within 538; 77 measure 539 and do not.
  const int limit = 570 - 32;  // 76 characters of 7 pixels
  const struct {
    const char* name;
    std::wstring text;
    std::wstring expected;
  } cases[] = {
      {"short line stays", L"Remove the room?", L"Remove the room?"},
      {"exactly the limit stays", std::wstring(76, L'x'), std::wstring(76, L'x')},
      {"line feeds kept", L"one\ntwo\n\nthree", L"one\ntwo\n\nthree"},
      {"unbreakable word stays whole", std::wstring(100, L'x'), std::wstring(100, L'x')},
      {"unbreakable first word, rest wrapped alone", std::wstring(100, L'x') + L" a b",
       std::wstring(100, L'x') + L"\na b"},
      {"each line after a feed wrapped alone", std::wstring(72, L'a') + L" bb cc\n" + std::wstring(72, L'd') + L" ee",
       std::wstring(72, L'a') + L" bb\ncc\n" + std::wstring(72, L'd') + L" ee"},
      {"double space: the last space that leaves a fitting line goes", std::wstring(75, L'a') + L"  b",
       std::wstring(75, L'a') + L" \nb"},
  };
  // In the double-space case the two spaces are characters 75 and 76 and the fitting length is 76.
  // The search for a space starts at 76 itself, so the second space is the one dropped and the
  // first stays at the end of the line. In the case of 72 letters and two short words, the cut
  // falls at character 75, as a third word would make 78.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrapLines(c.text, limit, seven), c.expected);
  }
}

TEST(wrap_lines, a_long_text_is_cut_into_lines_within_the_limit_keeping_the_words_in_order) {
  const int limit = 570 - 32;
  const std::wstring text = words(200);
  const std::wstring wrapped = WrapLines(text, limit, seven);
  const std::vector<std::wstring> lines = lines_of(wrapped);
  ASSERT_GT(lines.size(), 5u);
  std::wstring joined;
  for (const std::wstring& line : lines) {
    // Copying wide characters into a narrow string for the message works because the words hold
    // only ASCII.
    EXPECT_LE(seven(line), limit) << std::string(line.begin(), line.end());
    EXPECT_FALSE(line.empty());
    // Each line is as long as it may be: the next word would not have fitted.
    joined += (joined.empty() ? L"" : L" ") + line;
  }
  // Each cut drops exactly one space, so joining the lines with single spaces must give the text
  // back.
  EXPECT_EQ(joined, text);
  // The last line is left out, since no word follows it.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::wstring next_word = lines[i + 1].substr(0, lines[i + 1].find(L' '));
    EXPECT_GT(seven(lines[i] + L" " + next_word), limit);
  }
}

// For a long line the search measures prefixes of 32, 64 and 128 characters, then halves between
// 64 and 128 in 6 more steps: 9 measurements. The spaces lose 77 characters a line (76 kept, one
// dropped), so 851 such lines and a short last one take 7660 measurements, well under the bound.
TEST(wrap_lines, sixty_four_kibibytes_of_one_word_or_of_spaces_take_few_measurements) {
  for (const std::wstring& text : {std::wstring(65536, L'x'), std::wstring(65536, L' ')}) {
    size_t measured = 0, characters = 0;
    const std::wstring wrapped = WrapLines(text, 538, [&](const std::wstring& line) {
      ++measured;
      characters += line.size();
      return seven(line);
    });
    // One word stays whole; spaces make lines of at most 76 of them.
    if (text[0] == L'x') {
      EXPECT_EQ(wrapped, text);
    } else {
      for (const std::wstring& line : lines_of(wrapped)) EXPECT_LE(line.size(), 76u);
    }
    // Measuring each prefix once per word would be billions of characters.
    EXPECT_LT(characters, 20'000'000u);
    EXPECT_LT(measured, 20'000u);
  }
}

// A limit of zero or less returns the text before anything is measured.
TEST(wrap_lines, no_room_leaves_the_text_as_it_is) {
  EXPECT_EQ(WrapLines(L"a b c", 0, seven), L"a b c");
  EXPECT_EQ(WrapLines(L"a b c", -5, seven), L"a b c");
}

// The width and height go into right and bottom unchanged, as in the layout's results; these are
// not corners.
RECT ltwh(int l, int t, int w, int h) { return RECT{l, t, w, h}; }

void expect_rect(const RECT& got, const RECT& want, const char* what) {
  EXPECT_EQ(got.left, want.left) << what;
  EXPECT_EQ(got.top, want.top) << what;
  EXPECT_EQ(got.right, want.right) << what;
  EXPECT_EQ(got.bottom, want.bottom) << what;
}

// The work area starts at the origin, so a box pushed against its left or top edge lands on 0.
const RECT work{0, 0, 1280, 994};
// A client area of 160 x 66, which several tests below produce, becomes a window of 166 x 91 with
// this frame.
const SIZE frame{6, 25};

// No element is present, there are no buttons and nothing to keep clear of; the owner is 600 x 400
// and lies inside the work area.
simple_layout_input base_input() {
  simple_layout_input in;
  in.frame = frame;
  in.work = work;
  in.has_owner = true;
  in.owner = RECT{200, 100, 800, 500};
  return in;
}

TEST(simple_layout, short_text_is_as_wide_as_the_text_and_margins_or_the_button_row) {
  // A text of 20 characters (140 x 13) over one 75 x 23 button.
  simple_layout_input in = base_input();
  in.text = {true, SIZE{140, 13}};
  in.buttons = {SIZE{75, 23}};
  simple_layout_result out = LayOutSimpleDialog(in);
  EXPECT_EQ(out.client_width, 140 + 20);
  expect_rect(out.text, ltwh(10, 10, 140, 13), "text");
  // The height the button offset starts from leaves out the top margin: the button is at 13 + 20 =
  // 33, which is 10 below the text's bottom edge at 23.
  expect_rect(out.buttons[0], ltwh((160 - 75) / 2, 13 + 20, 75, 23), "button");
  EXPECT_EQ(out.client_height, 13 + 20 + 23 + 10);

  // Three wide buttons make the row wider than the text: the text is centred over the column.
  in.buttons = {SIZE{90, 23}, SIZE{100, 25}, SIZE{80, 20}};
  out = LayOutSimpleDialog(in);
  const int row = (100 + 10) * 3 - 10;
  EXPECT_EQ(out.client_width, row + 20);
  // The column is as wide as its widest element, here the text itself, so the text stays at 10
  // although the box has grown to 340.
  expect_rect(out.text, ltwh(10 + (140 - 140) / 2, 10, 140, 13), "text");
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The buttons of 90 and 80 take the largest width, 100, and the largest height, 25; they start
    // at 10, 120 and 230.
    expect_rect(out.buttons[i], ltwh((row + 20 - row) / 2 + i * 110, 33, 100, 25), "equal buttons 10 apart");
  }
}

TEST(simple_layout, icon_beside_a_line_sets_the_row_height_and_centres_the_text_against_it) {
  simple_layout_input in = base_input();
  in.icon = {true, SIZE{32, 32}};
  in.text = {true, SIZE{140, 13}};
  in.buttons = {SIZE{75, 23}};
  const simple_layout_result out = LayOutSimpleDialog(in);
  // RH = 32: the text sits (32 - 13) / 2 lower than the icon's top margin.
  expect_rect(out.icon, ltwh(10, 10, 32, 32), "icon");
  // Halving rounds down: 19 / 2 gives 9, so the text's top is 19. Its left is the margin, the icon
  // and the gap after it, 52.
  expect_rect(out.text, ltwh(32 + 10 + 10, (32 - 13) / 2 + 10, 140, 13), "text");
  EXPECT_EQ(out.client_width, 140 + 42 + 20);
  expect_rect(out.buttons[0], ltwh((202 - 75) / 2, 32 + 20, 75, 23), "button");
}

TEST(simple_layout, label_input_and_check_box_stack_under_the_text) {
  simple_layout_input in = base_input();
  in.label = {true, SIZE{70, 13}};
  in.input = {true, SIZE{200, 20}};
  in.check = {true, SIZE{49, 13}};  // a short caption still gets a 20-pixel row
  in.buttons = {SIZE{75, 23}, SIZE{75, 23}};
  const simple_layout_result out = LayOutSimpleDialog(in);
  // With no text present the label starts the column, and no gap is counted for the absent
  // element. The input box, at 200, is the widest part.
  const int column = 200, height = 13 + 10 + 20;
  EXPECT_EQ(out.client_width, column + 20);
  expect_rect(out.label, ltwh(10, 10, 70, 13), "label");
  expect_rect(out.input, ltwh(10, 10 + 13 + 10, 200, 20), "input");
  // The caption's 49 grows by 20 for the box to 69. The check box is centred in the whole client
  // width, not in the column, at 151 / 2 = 75.
  expect_rect(out.check, ltwh((220 - 69) / 2, height + 10, 69, 20), "check box");
  EXPECT_EQ(out.buttons[0].top, height + 20 + 10 + 20);
  EXPECT_EQ(out.client_height, height + 30 + 20 + 23 + 10);
}

// Without an owner the box is centred on an empty rectangle at the origin, which gives (-83, -45),
// and is then pushed to the work area's corner. For the owner at the right edge the centred left
// is 1100 + 117 = 1217; 1217 + 166 passes 1280, so it becomes 1114.
TEST(simple_layout, placement_against_owner_and_work_area) {
  const struct {
    const char* name;
    bool has_owner;
    RECT owner;
    POINT expected;
  } cases[] = {
      {"no owner: top left of the work area", false, RECT{}, POINT{0, 0}},
      {"centred on the owner", true, RECT{200, 100, 800, 500}, POINT{200 + (600 - 166) / 2, 100 + (400 - 91) / 2}},
      {"owner at the right edge: pushed left", true, RECT{1100, 300, 1500, 600},
       POINT{1280 - 166, 300 + (300 - 91) / 2}},
      {"owner below the bottom: pushed up", true, RECT{100, 950, 300, 1200}, POINT{100 + (200 - 166) / 2, 994 - 91}},
      {"owner off the left and top", true, RECT{-400, -300, -100, -50}, POINT{0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simple_layout_input in = base_input();
    in.text = {true, SIZE{140, 13}};
    in.buttons = {SIZE{75, 23}};
    in.has_owner = c.has_owner;
    in.owner = c.owner;
    const simple_layout_result out = LayOutSimpleDialog(in);
    EXPECT_EQ(out.window.right, 160 + frame.cx);
    EXPECT_EQ(out.window.bottom, 66 + frame.cy);
    EXPECT_EQ(out.window.left, c.expected.x);
    EXPECT_EQ(out.window.top, c.expected.y);
  }
}

// A box about a field never covers it: centred on its owner when that leaves the field free, else below,
// above, right or left of it, the first that lies inside the work area.
TEST(simple_layout, a_box_keeps_clear_of_the_field_it_is_about) {
  // The 166 x 91 box centred on the owner {200, 100, 800, 500} lies at (417, 254).
  const struct {
    const char* name;
    RECT owner;
    RECT field;
    POINT expected;
  } cases[] = {
      {"a field the centred box leaves free", RECT{200, 100, 800, 500}, RECT{200, 110, 300, 130}, POINT{417, 254}},
      {"a field under the centre: below it", RECT{200, 100, 800, 500}, RECT{450, 280, 650, 302}, POINT{417, 310}},
      {"no room below: above it", RECT{200, 800, 800, 994}, RECT{450, 910, 650, 932}, POINT{417, 811}},
      {"a field as tall as the screen: right of it", RECT{200, 100, 800, 500}, RECT{450, 50, 650, 960},
       POINT{658, 254}},
      {"no room right either: left of it", RECT{900, 100, 1280, 500}, RECT{1000, 50, 1200, 960},
       POINT{1000 - 8 - 166, 254}},
      {"no room anywhere: where it was", RECT{200, 100, 800, 500}, RECT{0, 0, 1280, 994}, POINT{417, 254}},
  };
  // Below the field is 302 + 8 = 310. With the field's bottom at 932, below would end at 940 + 91
  // = 1031, past 994, so the box goes above, to 910 - 8 - 91 = 811. Moves up or down keep the
  // centred x and moves sideways keep the centred y. A field that fills the work area leaves no
  // place, and the centred position stands.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simple_layout_input in = base_input();
    in.text = {true, SIZE{140, 13}};
    in.buttons = {SIZE{75, 23}};
    in.owner = c.owner;
    // The rectangle counts only when this flag is set.
    in.has_keep_clear = true;
    in.keep_clear = c.field;
    const simple_layout_result out = LayOutSimpleDialog(in);
    EXPECT_EQ(out.window.left, c.expected.x);
    EXPECT_EQ(out.window.top, c.expected.y);
    EXPECT_EQ(out.window.right, 166);
    EXPECT_EQ(out.window.bottom, 91);
  }
}

TEST(simple_layout, a_box_larger_than_the_work_area_is_cut_to_it_and_stays_inside) {
  simple_layout_input in = base_input();
  in.text = {true, SIZE{65536 * 7, 13}};
  // The negative width counts as 0 and the height as 1000000, still far beyond the work area. The
  // window is cut to 1280 x 994, and a window of exactly that size fits only at (0, 0).
  in.icon = {true, SIZE{-40, 2'000'000'000}};
  in.buttons = {SIZE{75, 23}};
  const simple_layout_result out = LayOutSimpleDialog(in);
  EXPECT_EQ(out.window.left, 0);
  EXPECT_EQ(out.window.top, 0);
  EXPECT_EQ(out.window.right, 1280);
  EXPECT_EQ(out.window.bottom, 994);
}

TEST(simple_layout, wrap_limits_of_the_simple_dialog) {
  // The description's 600 by 400 plus the frame.
  EXPECT_EQ(SimpleDialogWrapLimits(SIZE{606, 425}, frame, 32).cx, 570 - 32);
  EXPECT_EQ(SimpleDialogWrapLimits(SIZE{606, 425}, frame, 0).cx, 570);
  EXPECT_EQ(SimpleDialogWrapLimits(SIZE{606, 425}, frame, 0).cy, 400);
}

// A skin's icon offsets or a request's maximum size may hold any value: the limits are worked out from
// the sizes the layout itself uses (each side within 0 and a million), never from a difference that
// overflows.
TEST(simple_layout, wrap_limits_of_sizes_out_of_range) {
  // Subtracting from the least or the most value directly could overflow a signed LONG, so each
  // side must be clamped before the difference is taken.
  constexpr LONG least = std::numeric_limits<LONG>::min(), most = std::numeric_limits<LONG>::max();
  struct row {
    SIZE max_track;
    SIZE frame;
    int icon_width;
    SIZE limits;
  };
  // The limits themselves are not held at zero: a track of 0 less 32, 6 and 30 gives -68, which
  // WrapLines takes as no room and answers with the unchanged text.
  const row rows[] = {
      {SIZE{606, 425}, frame, std::numeric_limits<int>::min(), SIZE{570, 400}},  // counted as no icon
      {SIZE{606, 425}, frame, -40, SIZE{570, 400}},
      {SIZE{606, 425}, frame, std::numeric_limits<int>::max(), SIZE{570 - 1000000, 400}},
      {SIZE{least, least}, frame, 32, SIZE{-6 - 32 - 30, -25}},
      {SIZE{most, most}, frame, 32, SIZE{1000000 - 6 - 32 - 30, 1000000 - 25}},
      {SIZE{606, 425}, SIZE{least, most}, 0, SIZE{606 - 30, 425 - 1000000}},
  };
  for (const row& r : rows) {
    const SIZE got = SimpleDialogWrapLimits(r.max_track, r.frame, r.icon_width);
    EXPECT_EQ(got.cx, r.limits.cx) << r.max_track.cx << " " << r.frame.cx << " " << r.icon_width;
    EXPECT_EQ(got.cy, r.limits.cy) << r.max_track.cy << " " << r.frame.cy;
  }
}

}  // namespace
}  // namespace pls
