/*
 * Checks how a text element turns its description into format, colours and font, how it fits its
 * size to its text, and which pixels it draws. The tests build elements through make, which
 * replaces the fixture's container, so an element is not used after the next make. Drawing tests
 * call Place before Draw, because Draw works from the placed rectangle, and then compare canvas
 * pixels or the fills the test image engine recorded. Expected text sizes are measured at run
 * time, so they follow the fonts of the machine.
 */
#include "console/toolkit/controls/text.h"

#include <gtest/gtest.h>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

using gui::testing::canvas;
using testing::desc;

// The order of the members matters: `root` keeps the address of `images` and `top` is built on
// `root`. Destruction runs in reverse, so the container goes first and `gui` last.
struct text_fixture : ::testing::Test {
  gui::testing::gui_driver gui;
  testing::test_image_engine images;
  pls::testing::fake_engine root{&images};
  std::unique_ptr<testing::test_top_container> top;

  void SetUp() override { testing::use_test_factory(); }
  // A text inside a top-level container that reaches the image engine.
  CTextTS* make(const CParamBag& text) {
    top = std::make_unique<testing::test_top_container>(
        &root, desc(element_child_dialog, L"top").offsets(0, 0, 200, 100).state(0x8).children({text}));
    // The child is looked up by the name in the description's entry 1; the cast gives null if the
    // element found is not a CTextTS.
    return dynamic_cast<CTextTS*>(top->FindChild(text.Get(1).GetWString()));
  }
};

TEST_F(text_fixture, format_rule_table) {
  struct row {
    DWORD state, key17, format;
  };
  // State bit 0x100 makes the text multi-line, which drops DT_SINGLELINE and adds DT_WORDBREAK;
  // without it DT_SINGLELINE is added. Row five: DT_SINGLELINE | 0x2 loses the first flag, leaving
  // 0x2, and becomes DT_WORDBREAK | 0x2.
  const row rows[] = {
      {0x8, 0x0, DT_SINGLELINE},
      {0x8, 0x1 | 0x4, 0x1 | 0x4 | DT_SINGLELINE},
      {0x8, DT_SINGLELINE | 0x8000, DT_SINGLELINE | 0x8000},
      {0x108, 0x0, DT_WORDBREAK},
      {0x108, DT_SINGLELINE | 0x2, DT_WORDBREAK | 0x2},
      {0x108, DT_WORDBREAK, DT_WORDBREAK},
  };
  for (const auto& r : rows) {
    CTextTS* t = make(desc(element_text, L"t").state(r.state).format(r.key17));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetFormat(), r.format) << std::hex << r.state << " " << r.key17;
    // The format is read afresh from the description, so applying the same one again must not pile
    // up or lose flags.
    t->ApplyDescription(desc(element_text, L"t").state(r.state).format(r.key17));
    EXPECT_EQ(t->GetFormat(), r.format) << "re-applied";
  }
}

TEST_F(text_fixture, keys_and_the_transparent_flag_that_is_never_reset) {
  CTextTS* t = make(
      desc(element_text, L"t").state(0xA).text(L"hello").colours(RGB(1, 2, 3), 0x123456).font(L"Tahoma", 0x10C, 0x100));
  EXPECT_EQ(t->GetText(), L"hello");
  EXPECT_EQ(t->GetTextColor(), RGB(1, 2, 3));
  EXPECT_EQ(t->GetBkColor(), 0x123456u);
  // Font handles are compared, not font properties: this holds only if GetSkinFont returns the
  // same handle for equal requests, whatever the case of the face name. 0x10C & 0xFF is 12.
  EXPECT_EQ(t->GetFont(), GetSkinFont(L"tahoma", 12, 0x100));  // the size's low byte
  EXPECT_TRUE(t->IsTransparent());
  // This state lacks bit 0x2, yet the flag stays: ReadOwnKeys sets it when the bit is there and
  // has no branch that clears it.
  t->ApplyDescription(desc(element_text, L"t").state(0x8).text(L"again"));
  EXPECT_TRUE(t->IsTransparent());
  EXPECT_EQ(t->GetText(), L"again");
  EXPECT_EQ(t->GetFont(), GetSkinFont(nullptr, 0, 0));
}

TEST_F(text_fixture, background_by_brush_or_by_the_engine_and_an_empty_text_paints_only_that) {
  CTextTS* t = make(desc(element_text, L"t").align(0x3).offsets(2, 2, 10, 6).state(0x8).colours(0, RGB(255, 0, 0)));
  t->Place({0, 0, 20, 20}, FALSE);
  canvas c(20, 20);
  t->Draw(c.dc, 0, 0);
  std::string expected;
  // Offsets 2, 2, 10, 6 are left, top, width and height, so the fill covers columns 2 to 11 and
  // rows 2 to 7.
  for (int y = 0; y < 20; ++y) expected += (y >= 2 && y < 8 ? "..xxxxxxxxxx........\n" : "....................\n");
  EXPECT_EQ(c.picture(RGB(255, 0, 0)), expected);
  EXPECT_TRUE(images.fills().empty());
  // From 0x1000000 up a background goes to the image engine instead of a brush. The draw offset of
  // 1, 1 moves the left and top from 2 to 3.
  t->SetBkColor(0x80FF0000);
  t->Draw(c.dc, 1, 1);
  ASSERT_EQ(images.fills().size(), 1u);
  const auto& f = images.fills()[0];
  EXPECT_EQ(f.x, 3);
  EXPECT_EQ(f.y, 3);
  EXPECT_EQ(f.width, 10);
  EXPECT_EQ(f.height, 6);
  EXPECT_EQ(f.colour, 0x80FF0000u);
  t->SetBkColor(0x1000000);  // the smallest engine value: never a brush
  t->Draw(c.dc, 0, 0);
  EXPECT_EQ(images.fills().size(), 2u);
}

TEST_F(text_fixture, line_count_of_a_multi_line_text) {
  // 200 / 100 gives 2 lines, and the 3 feeds make 5. In the next case the remainder of 201 / 100
  // adds a line, giving 3. A width of 0 returns early, before the division.
  EXPECT_EQ(CountTextLines(L"a\nb\nc\nd", 200, 100), 5);
  EXPECT_EQ(CountTextLines(L"abc", 201, 100), 3);
  EXPECT_EQ(CountTextLines(L"", 0, 100), 0);
  EXPECT_EQ(CountTextLines(L"x", 50, 0), 0);
}

TEST_F(text_fixture, set_text_forms_and_auto_size) {
  // Align bit 0x100, which `fixed` below lacks, leaves the size pending at creation. Create
  // remembers that in auto_size_, and later SetText calls then ask for a new fit.
  CTextTS* t = make(desc(element_text, L"t").align(0x103).offsets(0, 0, 5, 20).state(0x8).text(L"a long enough text"));
  RECT expected{};
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, t->GetFont());
  DrawTextW(dc, L"a long enough text", -1, &expected, DT_CALCRECT | DT_SINGLELINE);
  ASSERT_GT(expected.right, 5);
  // The first layout fitted the width.
  EXPECT_EQ(t->GetOffsets().right, expected.right);
  EXPECT_FALSE(t->IsSizePending());
  // The pointer form clears the text and returns early for null, so no new fit is requested; the
  // string form with an empty text, further down, does request one.
  t->SetText(static_cast<const wchar_t*>(nullptr));
  EXPECT_EQ(t->GetText(), L"");
  EXPECT_FALSE(t->IsSizePending());
  t->SetText(L"x");
  EXPECT_TRUE(t->IsSizePending());
  t->Place({0, 0, 200, 100}, FALSE);
  RECT x{};
  DrawTextW(dc, L"x", -1, &x, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(t->GetPlacedRect().right, x.right);
  EXPECT_EQ(t->GetPlacedRect().bottom, 20);  // the height is never changed
  t->SetText(std::wstring());
  EXPECT_TRUE(t->IsSizePending());
  t->Place({0, 0, 200, 100}, FALSE);
  EXPECT_EQ(t->GetOffsets().right, x.right);  // width 0 is not applied
  DeleteDC(dc);

  CTextTS* fixed = make(desc(element_text, L"f").align(0x3).offsets(0, 0, 5, 20).state(0x8).text(L"abc"));
  fixed->SetText(L"abcdef");
  EXPECT_FALSE(fixed->IsSizePending());
  const int width = fixed->GetTextSize().cx;
  fixed->FitWidthToText();
  EXPECT_EQ(fixed->GetOffsets().right, width);
  fixed->SetOffsets({10, 0, 0, 20});
  EXPECT_EQ(fixed->FitWidthToTextWithin(10 + width + 1), 10);
  EXPECT_EQ(fixed->GetOffsets().right, width);
  // Here left + width equals the limit, so the other branch runs: limit - left is again the width.
  // With a limit of 12 it gives 12 - 10 = 2. The return value is the left offset, not the width.
  EXPECT_EQ(fixed->FitWidthToTextWithin(10 + width), 10);
  EXPECT_EQ(fixed->GetOffsets().right, width);
  fixed->FitWidthToTextWithin(12);
  EXPECT_EQ(fixed->GetOffsets().right, 2);
}

TEST_F(text_fixture, disabled_text_is_embossed_and_its_underline_light) {
  // Disabled text is drawn twice: a highlight copy shifted by 1, 1, then a shadow copy over it in
  // place. The blue text colour must therefore not show up anywhere.
  CTextTS* t = make(desc(element_text, L"t")
                        .align(0x3)
                        .offsets(0, 0, 120, 30)
                        .state(0x8 | 0x2 | 0x200 | 0x1)
                        .text(L"MMMM")
                        .colours(RGB(0, 0, 255), 0)
                        .font(L"", 20, 0x100));
  t->Place({0, 0, 200, 100}, FALSE);
  canvas c(200, 100, RGB(0, 128, 0));
  t->Draw(c.dc, 0, 0);
  const uint32_t light = gui::testing::pixel(GetSysColor(COLOR_BTNHIGHLIGHT));
  const uint32_t dark = gui::testing::pixel(GetSysColor(COLOR_BTNSHADOW));
  int lights = 0, darks = 0, blues = 0;
  for (uint32_t p : c.snapshot()) {
    lights += (p & 0xFFFFFF) == light;
    darks += (p & 0xFFFFFF) == dark;
    blues += (p & 0xFFFFFF) == gui::testing::pixel(RGB(0, 0, 255));
  }
  EXPECT_GT(lights, 0);
  EXPECT_GT(darks, 0);
  EXPECT_EQ(blues, 0);
  // The dotted underline: every other pixel of one row, in the light colour.
  RECT m{0, 0, 120, 30};
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, t->GetFont());
  // Repeats the measurement Draw makes for its underline, so m.left and m.bottom are where the
  // line starts. PS_ALTERNATE sets every other pixel, hence light, background, light.
  DrawTextW(dc, L"MMMM", -1, &m, t->GetFormat() | DT_CALCRECT | DT_SINGLELINE);
  DeleteDC(dc);
  EXPECT_EQ(c.at(m.left, m.bottom) & 0xFFFFFF, light);
  EXPECT_EQ(c.at(m.left + 1, m.bottom) & 0xFFFFFF, gui::testing::pixel(RGB(0, 128, 0)));
  EXPECT_EQ(c.at(m.left + 2, m.bottom) & 0xFFFFFF, light);
}

TEST_F(text_fixture, a_hidden_text_draws_nothing_and_a_multi_line_one_is_centred) {
  CTextTS* t = make(desc(element_text, L"t")
                        .align(0x3)
                        .offsets(0, 0, 100, 90)
                        .state(0x0)
                        .text(L"Hi")
                        .colours(RGB(0, 0, 0), RGB(255, 0, 0)));
  t->Place({0, 0, 200, 100}, FALSE);
  canvas c(100, 100, RGB(0, 128, 0));
  // Without state bit 0x8 Draw returns before the background, so not even the red fill appears.
  // The canvas stays plain and is used again for `m`.
  t->Draw(c.dc, 0, 0);
  for (uint32_t p : c.snapshot()) ASSERT_EQ(p & 0xFFFFFF, gui::testing::pixel(RGB(0, 128, 0)));
  CTextTS* m = make(
      desc(element_text, L"m").align(0x3).offsets(0, 0, 100, 90).state(0x10A).text(L"Hi").colours(RGB(0, 0, 0), 0));
  m->Place({0, 0, 200, 100}, FALSE);
  m->Draw(c.dc, 0, 0);
  int first = -1, last = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if ((c.at(x, y) & 0xFFFFFF) != gui::testing::pixel(RGB(0, 128, 0))) {
        if (first < 0) first = y;
        last = y;
      }
  ASSERT_GE(first, 0);
  const int line = m->GetTextSize().cy;
  EXPECT_GE(first, (90 - line) / 2);
  EXPECT_LE(last, (90 - line) / 2 + line);
}

// A multi-line text whose line feeds, or the lines a head of it fills, run past the bottom of what it is
// drawn on is drawn without its one-line width: what shows is what the same text shows on a surface tall
// enough for all of it. Also for a short text that is centred, a clip that ends above the surface's bottom,
// a long last line, long texts without feeds (words, and runs of spaces as a paste may hold) and marks
// where a head would end.
TEST_F(text_fixture, a_text_running_past_the_surface_shows_what_it_shows_on_a_taller_one) {
  std::wstring many, long_last, exact, words, runs, marks;
  for (int i = 0; i < 40; ++i) many += L"line " + std::to_wstring(i) + L"\n";
  // As a box sized to its lines: as tall as its feeds and one line more.
  exact = many + L"last";
  long_last = many;
  for (int i = 0; i < 300; ++i) long_last += L"word ";
  // The three texts without feeds have 24000, 17600 and 21000 characters, above the 4 * 4096 =
  // 16384 from which heads are tried. Only the 4096 head is measured, as the next, 16384, would
  // need 65536 characters.
  for (int i = 0; i < 4000; ++i) words += L"word" + std::to_wstring(i % 10) + L" ";
  for (int i = 0; i < 400; ++i) runs += L"xxxx" + std::wstring(40, L' ');
  for (int i = 0; i < 3000; ++i) marks += L"e\x0301\x0323 ab ";
  const LONG line = make(desc(element_text, L"m").text(L"x"))->GetTextSize().cy;
  for (const std::wstring& text : {many, long_last, exact, std::wstring(L"two\nlines"), words, runs, marks})
    for (int clip_bottom : {0, 50}) {
      // 41 * line is the height of 40 feeds and one line more, so the known lines end exactly at
      // the box's bottom, which still counts as filling it.
      for (LONG element_height : {LONG{90}, LONG{600}, LONG{41 * line}}) {
        CTextTS* t = make(desc(element_text, L"m")
                              .align(0x3)
                              .offsets(0, 0, 150, element_height)
                              .state(0x10A)
                              .text(text)
                              .colours(RGB(0, 0, 0), 0));
        t->Place({0, 0, 200, 2000}, FALSE);
        auto draw = [&](int height) {
          auto c = std::make_unique<canvas>(160, height, RGB(0, 128, 0));
          // The clip lowers the bottom that GetClipBox reports to Draw from the surface's height
          // to 50.
          if (clip_bottom) IntersectClipRect(c->dc, 0, 0, 160, clip_bottom);
          t->Draw(c->dc, 0, 0);
          return c;
        };
        const auto short_surface = draw(100);
        // Tall enough for all of a long text's lines, so that it is measured whole there.
        const auto tall_surface = draw(text.size() > 10000 ? 20000 : 2000);
        for (int y = 0; y < 100; ++y)
          for (int x = 0; x < 160; ++x)
            ASSERT_EQ(short_surface->at(x, y), tall_surface->at(x, y))
                << text.size() << " clip " << clip_bottom << " height " << element_height << " at " << x << "," << y;
        // Ink is counted on the tall surface so that two blank pictures cannot pass as equal.
        int inked = 0, lowest = -1;
        for (int y = 0; y < 2000; ++y)
          for (int x = 0; x < 160; ++x)
            if ((tall_surface->at(x, y) & 0xFFFFFF) != gui::testing::pixel(RGB(0, 128, 0))) {
              ++inked;
              lowest = y;
            }
        // The words after the last feed wrap into lines below it, and show where the surface reaches them.
        if (text == long_last && !clip_bottom) {
          // The feeds alone account for 41 lines; ink below 42 shows that the wrapped last line
          // was not cut off.
          EXPECT_GT(lowest, 42 * t->GetTextSize().cy);
        }
        // Under the clip a short text may rightly show nothing: two lines of 16 centred in a
        // 600-pixel box start at (600 - 32) / 2 = 284, far below 50.
        if (!clip_bottom) {
          EXPECT_GT(inked, 20);
        }
      }
    }
}

}  // namespace
}  // namespace pls
