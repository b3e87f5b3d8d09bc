// A window of views laid out and painted by the toolkit, compared byte for byte with a golden PNG: a tree of
// three levels, a list view, a multi-line rich edit, a wrapped link and a progress bar at a third.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "console/toolkit/views/list_view.h"
#include "console/toolkit/views/progress.h"
#include "console/toolkit/views/rich_edit.h"
#include "console/toolkit/views/text_link.h"
#include "console/toolkit/views/tree_view.h"
#include "console/toolkit/views/view_types.h"
#include "platform/testutil.h"

namespace pls {
namespace {

using testing::desc;

// Binary mode keeps line-end translation away from the PNG's bytes. A file that can't be opened
// yields an empty string, so the comparison fails instead of the read.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The offsets are x, y, width and height inside 360 by 240. The tree ends at 8 + 150 = 158 and the
// list starts at 166, an 8-pixel gap; the list ends at 166 + 186 = 352, which leaves 8 at the
// right. Moving or resizing an element changes the picture, so the golden file must then be
// rewritten.
CParamBag views_window() {
  return desc(element_child_dialog, L"views")
      .state(0x8 | 0x200)
      .size(toolkit_keys::dialog_default_size, 360, 240)
      .children({
          desc(element_tree_view, L"tree")
              .align(0x3)
              .offsets(8, 8, 150, 110)
              .state(0x8 | state_border)
              .id(301)
              .set(toolkit_keys::tree_background, static_cast<uint32_t>(RGB(255, 255, 240))),
          desc(element_list_view, L"list").align(0x3).offsets(166, 8, 186, 110).state(0x8 | state_border).id(302),
          desc(element_text_link, L"link")
              .align(0x3)
              .offsets(8, 126, 150, 40)
              .state(0x8 | 0x100)
              .id(303)
              .text(L"Read the notes before you <a>open the room settings</a>.")
              .colours(RGB(20, 20, 20), RGB(255, 255, 255)),
          desc(element_rich_edit, L"rich")
              .align(0x3)
              .offsets(166, 126, 186, 72)
              .state(0x8 | state_border | 0x100)
              .id(304)
              .set(toolkit_keys::rich_limit, 0xFFFFFFFFu),
          desc(element_progress_bar, L"progress").align(0x3).offsets(8, 210, 344, 16).state(0x8 | state_border).id(305),
      });
}

TEST(views_golden, a_tree_a_list_a_rich_edit_a_wrapped_link_and_a_progress_bar_match_the_golden_picture) {
  gui::testing::gui_driver gui;
  testing::use_test_factory();
  testing::test_image_engine images;
  // The engine holds a pointer to the images and the dialog one to the engine. Locals are
  // destroyed in reverse, so each outlives its user.
  pls::testing::fake_engine root(&images);
  auto dialog = testing::make_top_dialog(&root, views_window());
  gui.pump();
  CBaseDlgTS& top = *dialog;

  // The cast gives null both for a missing child and for one of another class; the assertion below
  // stops the test before such a pointer is used.
  auto* tree = dynamic_cast<CTreeViewTS*>(top.FindChild(L"tree"));
  auto* list = dynamic_cast<CListViewParamTS*>(top.FindChild(L"list"));
  auto* link = dynamic_cast<CTextWithLinkTS*>(top.FindChild(L"link"));
  auto* progress = dynamic_cast<CProgressBarTS*>(top.FindChild(L"progress"));
  auto* rich = dynamic_cast<CRichParamTS*>(top.FindChild(L"rich"));
  ASSERT_TRUE(tree && list && link && progress && rich);

  HTREEITEM servers = tree->InsertItem(L"Servers", -1, TVI_LAST, TVI_ROOT);
  HTREEITEM local = tree->InsertItem(L"Local server", -1, TVI_LAST, servers);
  tree->InsertItem(L"Lobby", -1, TVI_LAST, local);
  tree->InsertItem(L"Music", -1, TVI_LAST, local);
  tree->InsertItem(L"Remote server", -1, TVI_LAST, servers);
  // Expanding comes after the inserts, since an item without children can't be expanded. Both
  // levels must be open for "Lobby" and "Music" to show.
  tree->Tree().Expand(servers);
  tree->Tree().Expand(local);

  LVCOLUMNW column{LVCF_WIDTH | LVCF_TEXT, 0, 120, const_cast<LPWSTR>(L"Operator"), 0, 0};
  list->List().InsertColumn(0, &column);
  list->SetValue(L"alice bob carol", 0);

  rich->SetValue(L"Welcome to the lobby.\r\nBe kind to each other.", 0);

  // Position 33 in a range of 0 to 100 gives the bar filled to a third.
  CProgressBarCtrl(progress->m_hWnd).SetRange32(0, 100);
  CProgressBarCtrl(progress->m_hWnd).SetPos(33);

  // Layout runs once the contents are in place; the redraw then paints the window and its children
  // before it returns, so the picture shows the final state.
  top.Relayout();
  ::RedrawWindow(top.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  gui.pump();
  // Checked apart from the picture, so a change in wrapping is reported by name and not just as
  // differing bytes.
  EXPECT_TRUE(link->NewlineInserted()) << "the link starts a line of its own";
  ASSERT_TRUE(link->GetLinkButton() && IsWindowVisible(link->GetLinkButton()->m_hWnd));

  const std::optional<std::string> shot = gui::png_of_window(top.m_hWnd);
  ASSERT_TRUE(shot.has_value());
  const std::string golden = source_root() + "/console/toolkit/views/testdata/views.png";
  // The temporary stream is closed at the end of this statement, so the comparison below already
  // reads the new bytes.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << *shot;
  // Compared as a plain truth value, so a failure prints the message and not two PNG files.
  EXPECT_TRUE(*shot == read_bytes(golden))
      << "the window differs from " << golden << " (PLS_UPDATE_GOLDEN=1 rewrites it)";
}

}  // namespace
}  // namespace pls
