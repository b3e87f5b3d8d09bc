// The built-in progress clip end to end: its description taken from the built-in skin, the element made by
// the console's creator, the clip extracted by the real image engine into the data folder, opened by the
// animation control and painted frame after frame on the layer's clock: every frame as decoded, on one
// background, and several different frames in a round.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/gui/controls/avi_clip.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/main/factories/control_factories.h"
#include "console/shell/param_bag.h"
#include "console/skin/console/builtin_skin_shell_testutil.h"
#include "console/skin/image_engine.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/core/description_keys.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/views/animate.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// The description named `name` anywhere under `node` (children under key 16; a splitter's panes keep
// theirs under key 1 of keys 16 to 18).
std::optional<CParamBag> find_description(const CParamBag& node, const std::wstring& name) {
  if (node.Get(toolkit_keys::name).GetWString() == name) return node;
  std::vector<CParamBag> lists = {node.Get(toolkit_keys::children).GetBag()};
  if (node.GetCode() == 32)
    for (int pane = 16; pane <= 18; ++pane) lists.push_back(node.Get(pane).GetBag().Get(1).GetBag());
  for (const CParamBag& list : lists)
    for (int i = 1; i <= static_cast<int>(list.GetCount()); ++i)
      if (auto found = find_description(list.Get(i).GetBag(), name)) return found;
  return std::nullopt;
}

// The clip's pixels as the window shows them, row by row.
std::vector<COLORREF> pixels_of(HWND h, int width, int height) {
  std::vector<COLORREF> out;
  HDC dc = GetDC(h);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(GetPixel(dc, x, y));
  ReleaseDC(h, dc);
  return out;
}

COLORREF colour_of(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

TEST(builtin_animation, the_built_in_clip_plays_from_the_data_folder_on_its_own_background) {
  UseSkinControls();
  gui::testing::gui_driver gui;
  testing::builtin_skin_shell shell;
  temp_folder data;
  shell.GetImageEngine()->SetDataFolder(wide_from_utf8(data.path()));

  const std::optional<CParamBag> described =
      find_description(shell.GetSkinEngine()->GetWindowDescription(201), L"server_synchronizing_animate");
  ASSERT_TRUE(described) << "the main window has no progress clip";
  CParamBag animate = *described;
  animate.Set(CParamValue(toolkit_keys::offsets, rect32{0, 0, 32, 32}));  // at the container's corner
  testing::test_top_container top(
      &shell, testing::desc(31, L"top").offsets(0, 0, 64, 64).state(0x8).children({animate}), CreateMainDialogControl);
  ::ShowWindow(top.m_hWnd, SW_SHOW);
  auto* element = dynamic_cast<CAnimateTS*>(top.FindChild(L"server_synchronizing_animate"));
  ASSERT_NE(element, nullptr);
  ASSERT_TRUE(element->m_hWnd);

  // The clip is a file under the data folder, the same bytes as the skin's entry.
  ASSERT_EQ(utf8_from_wide(element->clip_path()).rfind(data.path(), 0), 0u) << utf8_from_wide(element->clip_path());
  std::string entry;
  ASSERT_NE(shell.GetImageEngine()->ReadSkinEntry(L"main/animate.avi", entry), 0);
  const std::optional<gui::controls::avi_clip> clip = gui::controls::read_avi_clip(entry);
  ASSERT_TRUE(clip);
  ASSERT_GE(clip->frames.size(), 2u);
  ASSERT_GT(clip->frame_period_us, 0u);
  const uint32_t key = clip->frames[0][0];

  element->Show(TRUE);
  gui.pump();
  ASSERT_TRUE(element->IsOpened()) << "the control did not open the extracted clip";
  // The control takes no style of its own: the clip's key colour (its first pixel, the background the art
  // draws in) is painted as it is, so every frame keeps one background and only the figure moves.
  EXPECT_FALSE(::GetWindowLongW(element->m_hWnd, GWL_STYLE) & ACS_TRANSPARENT);
  const COLORREF background = colour_of(key);
  const uint64_t period_ms = (clip->frame_period_us + 999) / 1000;
  std::set<std::vector<COLORREF>> shown;
  for (size_t n = 0; n < clip->frames.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const std::vector<COLORREF> painted = pixels_of(element->m_hWnd, clip->width, clip->height);
    ASSERT_EQ(painted.size(), clip->frames[n].size());
    size_t keyed = 0, wrong = 0;
    for (size_t i = 0; i < painted.size(); ++i) {
      const uint32_t pixel = clip->frames[n][i];
      const COLORREF expected = pixel == key ? background : colour_of(pixel);
      if (pixel == key) ++keyed;
      if (painted[i] != expected) ++wrong;
    }
    EXPECT_GT(keyed, 0u) << "a frame without its background";
    EXPECT_EQ(wrong, 0u) << "pixels that differ from the frame";
    shown.insert(painted);
    gui.advance(period_ms);
  }
  // Several distinct pictures went by: the clip moves.
  std::set<std::vector<uint32_t>> distinct(clip->frames.begin(), clip->frames.end());
  EXPECT_EQ(shown.size(), distinct.size());
  EXPECT_GE(shown.size(), 2u);
}

}  // namespace
}  // namespace pls
