// A window of texts and pictures drawn by the container, compared byte for byte with a golden PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "platform/testutil.h"

namespace pls {
namespace {

using testing::desc;

// Binary mode keeps the PNG's bytes as they are on disk. A file that cannot be opened reads as an
// empty string, so a missing golden shows up as a failed comparison.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// With this alignment the last two offsets are a width and a height, not the far edges: a text at
// 5, 24 with 100, 16 ends at 105, 40.
CParamBag text(const std::wstring& name, int x, int y, int w, int h, uint32_t state, uint32_t format,
               const std::wstring& words, uint32_t background) {
  return desc(element_text, name)
      .align(0x3)
      .offsets(x, y, w, h)
      .state(state)
      .format(format)
      .text(words)
      .colours(RGB(20, 20, 90), background);
}

// The four offsets pass through unchanged, so a -1 reaches CPictureTS, which replaces it with the
// picture's own size: {220, 5, -1, -1} for the 20 by 10 picture becomes {220, 5, 20, 10}.
CParamBag picture(const std::wstring& name, uint32_t align, RECT o, uint32_t state, const std::wstring& path) {
  return desc(element_picture, name).align(align).offsets(o.left, o.top, o.right, o.bottom).state(state).path(path);
}

// Child order matters: the test below reaches "bold" by its position, 9, so a child inserted
// before it means changing that key too. The 8 by 8 tile fills a 50 by 25 area twice, repeated
// under state 0x8 and stretched under 0x108, which covers both ways of drawing a picture.
CParamBag elements_window() {
  const uint32_t white = RGB(255, 255, 255);
  return desc(element_child_dialog, L"elements")
      .offsets(0, 0, 320, 200)
      .state(0x8)
      .children({
          text(L"left", 5, 5, 100, 16, 0x8, 0x0, L"Left", white),
          text(L"centre", 5, 24, 100, 16, 0x8, 0x1 | 0x4, L"Centre", RGB(255, 250, 200)),
          text(L"right", 5, 43, 100, 16, 0x8, 0x2, L"Right", white),
          text(L"disabled", 5, 62, 100, 16, 0xB, 0x0, L"Disabled", white),
          text(L"underline", 5, 81, 100, 16, 0x20A, 0x0, L"Underlined", white),
          text(L"ellipsis", 5, 100, 80, 16, 0x8, 0x8000, L"An ellipsis cuts this long text", white),
          text(L"lines", 110, 5, 100, 50, 0x108, 0x1, L"Two lines of text\nin the middle", RGB(210, 230, 255)),
          text(L"blend", 110, 60, 100, 40, 0x8, 0x0, L"", 0x80FF0000u),
          text(L"bold", 110, 105, 100, 18, 0xA, 0x0, L"Bold 11", 0),
          picture(L"one", 0x3, {220, 5, -1, -1}, 0x8, L"skin:p.png"),
          picture(L"tiled", 0x3, {220, 20, 50, 25}, 0x8, L"skin:tile.png"),
          picture(L"scaled", 0x3, {220, 50, 50, 25}, 0x108, L"skin:tile.png"),
          picture(L"corner", 0xC, {-1, -1, -1, -1}, 0x8, L"skin:p.png"),
          testing::level_of(L"level", {L"skin:l0.png", L"skin:l1.png", L"skin:l2.png"}, 0x3, {220, 80, 16, 16}, 0x8),
      });
}

TEST(elements_golden, texts_pictures_a_level_and_a_blended_fill_match_the_golden_picture) {
  gui::testing::gui_driver gui;
  testing::use_test_factory();
  testing::test_image_engine images;
  // Pictures are registered before the container is built, because a picture element looks its
  // image up while it is constructed and takes a size of -1 from it.
  images.add(L"skin:p.png", 20, 10, RGB(220, 40, 40), RGB(90, 0, 0));
  images.add(L"skin:tile.png", 8, 8, RGB(40, 160, 40), RGB(0, 60, 0));
  images.add(L"skin:l0.png", 16, 16, RGB(200, 200, 200));
  images.add(L"skin:l1.png", 16, 16, RGB(250, 200, 0), RGB(120, 80, 0));
  images.add(L"skin:l2.png", 16, 16, RGB(0, 120, 0));
  pls::testing::fake_engine root(&images);
  CParamBag window = elements_window();
  // The bold text's font: face, size and flags.
  CParamBag children = window.Get(toolkit_keys::children).GetBag();
  // Children are keyed from 1, so 9 is the ninth entry in elements_window. The edited bag goes
  // back from the inside out, bold into the children and the children into the window, before the
  // container gets the description.
  CParamBag bold = children.Get(9).GetBag();
  bold.Set(CParamValue(toolkit_keys::font_face, std::wstring(L"Tahoma")));
  bold.Set(CParamValue(toolkit_keys::font_size, static_cast<uint32_t>(11)));
  bold.Set(CParamValue(toolkit_keys::font_flags, static_cast<uint32_t>(0x100)));
  children.Set(CParamValue(9, bold.Serialize()));
  window.Set(CParamValue(toolkit_keys::children, children.Serialize()));

  testing::test_top_container top(&root, window);
  auto* level = dynamic_cast<CLevelTS*>(top.FindChild(L"level"));
  ASSERT_NE(level, nullptr);
  // Levels count from 0, so 1 selects l1.png, the second picture in the list.
  level->SetLevel(1);
  top.Relayout();
  ShowWindow(top.m_hWnd, SW_SHOW);
  UpdateWindow(top.m_hWnd);
  gui.pump();
  // An assertion, not an expectation, because back() on an empty list is undefined.
  ASSERT_FALSE(images.fills().empty());  // one per layout pass
  // The last fill must be the one of "blend": its described background, high byte included, at its
  // left offset of 110.
  EXPECT_EQ(images.fills().back().colour, 0x80FF0000u);
  EXPECT_EQ(images.fills().back().x, 110);

  const std::optional<std::string> shot = gui::png_of_window(top.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  const std::string golden = source_root() + "/console/toolkit/controls/testdata/elements.png";
  // The temporary stream closes at the end of this statement, so the comparison below reads the
  // finished file. After a successful rewrite the run compares the picture with itself and passes.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << *shot;
  // Comparing with == inside EXPECT_TRUE keeps the raw PNG bytes out of the failure message.
  EXPECT_TRUE(*shot == read_bytes(golden))
      << "the window differs from " << golden << " (PLS_UPDATE_GOLDEN=1 rewrites it)";
}

}  // namespace
}  // namespace pls
