// The window of the elements golden test written as a skin and a language document: what the skin reader
// makes of them must build the very same picture, so the reader and the toolkit agree on element codes,
// keys, flag bits and picture paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/skin/skin_manager.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// Colours are written red first; a fill's top byte is its alpha.
constexpr const char* elements_skin = R"(<?xml version="1.0" encoding="UTF-8"?>
<skin language="English">
  <dialog id="Elements" xoffset_r="320" yoffset_b="200" transparent="false">
    <static id="left" xoffset_l="5" yoffset_t="5" xoffset_r="100" yoffset_b="16" transparent="false"
            text_id="left" color="14145a" bgcolor="ffffff"/>
    <static id="centre" xoffset_l="5" yoffset_t="24" xoffset_r="100" yoffset_b="16" transparent="false"
            text_id="centre" txtflags="hcenter|vcenter" color="14145a" bgcolor="fffac8"/>
    <static id="right" xoffset_l="5" yoffset_t="43" xoffset_r="100" yoffset_b="16" transparent="false"
            text_id="right" txtflags="right" color="14145a" bgcolor="ffffff"/>
    <static id="disabled" xoffset_l="5" yoffset_t="62" xoffset_r="100" yoffset_b="16" flags="disable"
            text_id="disabled" color="14145a" bgcolor="ffffff"/>
    <static id="underline" xoffset_l="5" yoffset_t="81" xoffset_r="100" yoffset_b="16" flags="underline"
            text_id="underline" color="14145a" bgcolor="ffffff"/>
    <static id="ellipsis" xoffset_l="5" yoffset_t="100" xoffset_r="80" yoffset_b="16" transparent="false"
            text_id="ellipsis" txtflags="elapses" color="14145a" bgcolor="ffffff"/>
    <static id="lines" xoffset_l="110" yoffset_t="5" xoffset_r="100" yoffset_b="50" flags="multiline"
            transparent="false" text_id="lines" txtflags="hcenter" color="14145a" bgcolor="d2e6ff"/>
    <fillrect id="blend" xoffset_l="110" yoffset_t="60" xoffset_r="100" yoffset_b="40" transparent="false"
              bgcolor="800000ff"/>
    <static id="bold" xoffset_l="110" yoffset_t="105" xoffset_r="100" yoffset_b="18" text_id="bold"
            color="14145a" bgcolor="000000" font="Tahoma" fontsize="11" fontflags="bold"/>
    <img id="one" xoffset_l="220" yoffset_t="5" xoffset_r="-1" yoffset_b="-1" transparent="false" path="P.png"/>
    <img id="tiled" xoffset_l="220" yoffset_t="20" xoffset_r="50" yoffset_b="25" transparent="false"
         path="tile.png"/>
    <img id="scaled" xoffset_l="220" yoffset_t="50" xoffset_r="50" yoffset_b="25" flags="nomultiple"
         transparent="false" path="tile.png"/>
    <img id="corner" align="right|bottom" xoffset_l="-1" yoffset_t="-1" xoffset_r="-1" yoffset_b="-1"
         transparent="false" path="p.png"/>
    <img_level id="level" xoffset_l="220" yoffset_t="80" xoffset_r="16" yoffset_b="16" transparent="false">
      <img path="l0.png"/><img path="l1.png"/><img path="l2.png"/>
    </img_level>
  </dialog>
</skin>
)";

// The two-line text carries a lone LF as a character reference: a written "\n" becomes CR LF, and the CR
// takes width when the text is measured on one line to centre it, which would count a third line.
constexpr const char* elements_language = R"(<?xml version="1.0" encoding="UTF-8"?>
<lang language="English">
  <stringset>
    <string id="left" text="Left"/>
    <string id="centre" text="Centre"/>
    <string id="right" text="Right"/>
    <string id="disabled" text="Disabled"/>
    <string id="underline" text="Underlined"/>
    <string id="ellipsis" text="An ellipsis cuts this long text"/>
    <string id="lines" text="Two lines of text&#10;in the middle"/>
    <string id="bold" text="Bold 11"/>
  </stringset>
</lang>
)";

// Opened as binary so that no line-end translation changes the PNG bytes. A file that cannot be
// opened yields an empty string, and the comparison then fails.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the whole path: the skin manager turns both documents into the window's bag, test pictures
// are registered under the paths found in it, and the container built from it is compared with the
// golden. The checks on the way help to place a mismatch, since the last one only says that the
// pictures differ.
TEST(elements_from_skin, the_skin_readers_description_draws_the_golden_picture) {
  gui::testing::gui_driver gui;
  testing::use_test_factory();
  testing::test_image_engine images;
  pls::testing::fake_engine root(&images);

  CSkinManager skin(&root);
  // The skin holds only text ids; the strings they name are in the language document, so both are
  // loaded before the description is asked for.
  ASSERT_TRUE(skin.LoadLanguageFromBuffer(elements_language));
  ASSERT_TRUE(skin.LoadSkinFromBuffer(elements_skin));
  // The skin writes this id as "Elements", so finding it here shows that the lookup does not
  // depend on case.
  const CParamBag window = skin.GetWindowDescriptionByName(L"elements");
  ASSERT_EQ(window.GetCode(), element_child_dialog);

  // The pictures under the paths the reader wrote, whatever their form.
  const CParamBag children = window.Get(toolkit_keys::children).GetBag();
  // Bag positions count from 1 in the order of the skin: 10 to 13 are one, tiled, scaled and
  // corner, and 14 is the level.
  const CParamBag level_pictures =
      children.Get(14).GetBag().Get(toolkit_keys::level_pictures).GetBag();  // the level, last child
  const std::wstring p = children.Get(10).GetBag().Get(toolkit_keys::picture_path).GetWString();
  const std::wstring tile = children.Get(11).GetBag().Get(toolkit_keys::picture_path).GetWString();
  // Both spellings must come out as one path, because the single registration under p serves one
  // and corner alike.
  EXPECT_EQ(children.Get(13).GetBag().Get(toolkit_keys::picture_path).GetWString(), p);  // "P.png" and "p.png"
  EXPECT_EQ(children.Get(12).GetBag().Get(toolkit_keys::picture_path).GetWString(), tile);
  // The equalities above would also hold for two blank paths, so that case is ruled out before the
  // paths are used as keys.
  ASSERT_FALSE(p.empty());
  ASSERT_FALSE(tile.empty());
  images.add(p, 20, 10, RGB(220, 40, 40), RGB(90, 0, 0));
  // This 8 by 8 picture goes into areas of 50 by 25. Neither side is a multiple of 8 (6 times 8
  // leaves 2, 3 times 8 leaves 1), so whole copies cannot fill them.
  images.add(tile, 8, 8, RGB(40, 160, 40), RGB(0, 60, 0));
  images.add(level_pictures.Get(1).GetBag().Get(toolkit_keys::picture_path).GetWString(), 16, 16, RGB(200, 200, 200));
  images.add(level_pictures.Get(2).GetBag().Get(toolkit_keys::picture_path).GetWString(), 16, 16, RGB(250, 200, 0),
             RGB(120, 80, 0));
  images.add(level_pictures.Get(3).GetBag().Get(toolkit_keys::picture_path).GetWString(), 16, 16, RGB(0, 120, 0));

  testing::test_top_container top(&root, window);
  // The list includes blend, which the skin declares as a fillrect but which is expected as a
  // CTextTS like the statics. The cast gives null for another class too, so a wrong element code
  // fails here just as a missing child does.
  for (const wchar_t* name :
       {L"left", L"centre", L"right", L"disabled", L"underline", L"ellipsis", L"lines", L"blend", L"bold"}) {
    EXPECT_NE(dynamic_cast<CTextTS*>(top.FindChild(name)), nullptr) << "no text named " << name;
  }
  for (const wchar_t* name : {L"one", L"tiled", L"scaled", L"corner"}) {
    EXPECT_NE(dynamic_cast<CPictureTS*>(top.FindChild(name)), nullptr) << "no picture named " << name;
  }
  auto* level = dynamic_cast<CLevelTS*>(top.FindChild(L"level"));
  ASSERT_NE(level, nullptr);
  // The skin sets no level, so the one to be drawn is chosen here, before the window is laid out
  // and painted.
  level->SetLevel(1);
  top.Relayout();
  ShowWindow(top.m_hWnd, SW_SHOW);
  UpdateWindow(top.m_hWnd);
  gui.pump();
  ASSERT_FALSE(images.fills().empty());
  // The skin's 800000ff is alpha 80, red 00, green 00, blue ff. The engine receives alpha first
  // and then blue, green, red, which gives 80FF0000.
  EXPECT_EQ(images.fills().back().colour, 0x80FF0000u);

  const std::optional<std::string> shot = gui::png_of_window(top.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  const std::string golden = source_root() + "/console/toolkit/controls/testdata/elements.png";
  // Compared byte by byte, so a change in the PNG encoding fails just as a changed pixel does.
  // EXPECT_TRUE keeps the binary data out of the failure message, where EXPECT_EQ would print it.
  EXPECT_TRUE(*shot == read_bytes(golden)) << "the skin-built window differs from " << golden;
}

}  // namespace
}  // namespace pls
