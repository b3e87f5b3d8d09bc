/*
 * Builds a tree and its pages inside a test dialog and checks the hierarchy, the dropped
 * duplicates and the page switching. Each test passes its items to make, which turns them into a
 * description, creates the dialog and returns the tree. The tests then read the result back from
 * the tree control through shape, or select items and look at the show flags of the pages and the
 * pane's count of layout passes.
 */
#include "console/toolkit/views/paged_tree.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "console/toolkit/views/view_types.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

struct item {
  std::wstring name, parent_text, text;
};

// Packs the items in the form CTreeViewExTS::Create reads: one bag per item under the three item
// keys, all in one list under paged_tree_items. The order of the vector becomes the order of the
// numbers.
CParamBag paged_tree(const std::vector<item>& items) {
  std::vector<CParamBag> list;
  for (const item& i : items) {
    CParamBag b(element_paged_tree_item);
    b.Set(CParamValue(toolkit_keys::paged_item_name, i.name));
    b.Set(CParamValue(toolkit_keys::paged_item_parent_text, i.parent_text));
    b.Set(CParamValue(toolkit_keys::paged_item_text, i.text));
    list.push_back(b);
  }
  return desc(element_paged_tree, L"pages")
      .align(0x3)
      .offsets(0, 0, 100, 200)
      .state(0x8)
      .id(500)
      .set(toolkit_keys::tree_background, 0xFFFFFFu)
      .set(toolkit_keys::paged_tree_items, testing::list_of(list));
}

// All pages get the same place, starting at 110 and so to the right of the 100 wide tree. The 0x8
// bit makes a page start out shown.
CParamBag page(const std::wstring& name, bool shown) {
  return desc(30, name).align(0x3).offsets(110, 0, 150, 200).state(shown ? 0x8 : 0);
}

struct paged_fixture : ::testing::Test {
  paged_fixture() { testing::use_test_factory(); }
  CTreeViewExTS* make(const std::vector<item>& items, const std::vector<CParamBag>& pages = {}) {
    std::vector<CParamBag> children{paged_tree(items)};
    children.insert(children.end(), pages.begin(), pages.end());
    // The tree and its pages sit in a pane (which counts its layout passes) of a dialog (which reflects
    // the tree's notifications back to it).
    dialog = testing::make_top_dialog(
        &engine, desc(element_child_dialog, L"top")
                     .state(0x8 | 0x200)
                     .size(toolkit_keys::dialog_default_size, 300, 220)
                     .children({desc(30, L"holder").align(0x3).offsets(0, 0, 280, 210).state(0x8).children(children)}));
    gui.pump();
    // Both pointers are borrowed from the dialog's tree of elements, and either is null when the
    // element is missing or of another type.
    top = dynamic_cast<testing::test_pane*>(dialog->FindChild(L"holder"));
    return dynamic_cast<CTreeViewExTS*>(dialog->FindChild(L"pages"));
  }
  std::wstring text_of(CTreeViewExTS* tree, HTREEITEM h) {
    // GetItem copies into the caller's buffer, so texts in these tests must stay below 64
    // characters.
    wchar_t buffer[64] = {};
    TVITEMW i{};
    i.mask = TVIF_TEXT;
    i.hItem = h;
    i.pszText = buffer;
    i.cchTextMax = 64;
    tree->Tree().GetItem(&i);
    return buffer;
  }
  // Each item's text with its parent's text and whether it is expanded.
  std::vector<std::wstring> shape(CTreeViewExTS* tree) {
    std::vector<std::wstring> out;
    // Goes depth first, an item before its children and siblings in tree order. It is a
    // std::function because a lambda cannot call itself by its own name. An expanded top-level
    // General with a closed child Network gives "/General+" and then "General/Network".
    std::function<void(HTREEITEM, const std::wstring&)> walk = [&](HTREEITEM h, const std::wstring& parent) {
      for (; h; h = tree->Tree().GetNextSiblingItem(h)) {
        const bool open = tree->Tree().GetItemState(h, TVIS_EXPANDED) & TVIS_EXPANDED;
        out.push_back(parent + L"/" + text_of(tree, h) + (open ? L"+" : L""));
        walk(tree->Tree().GetChildItem(h), text_of(tree, h));
      }
    };
    walk(tree->Tree().GetRootItem(), L"");
    return out;
  }
  // The order matters for destruction, which runs backwards: the dialog goes before the engine it
  // was given, and the engine before its images.
  gui_driver gui;
  testing::test_image_engine images;
  testing::fake_engine engine{&images};
  std::unique_ptr<CBaseDlgTS> dialog;
  testing::test_pane* top = nullptr;
};

// Network has a child but stays closed, as only items with an empty parent text are expanded; so
// "+" appears on General and Rooms alone.
TEST_F(paged_fixture, children_after_their_parents_build_the_hierarchy_with_top_levels_expanded) {
  CTreeViewExTS* tree = make({{L"general", L"", L"General"},
                              {L"network", L"General", L"Network"},
                              {L"ports", L"Network", L"Ports"},
                              {L"rooms", L"", L"Rooms"},
                              {L"limits", L"Rooms", L"Limits"}});
  ASSERT_TRUE(tree && tree->m_hWnd);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(tree->m_hWnd, GWL_STYLE));
  const DWORD want = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
  EXPECT_EQ(style & want, want);
  EXPECT_EQ(shape(tree), (std::vector<std::wstring>{L"/General+", L"General/Network", L"Network/Ports", L"/Rooms+",
                                                    L"Rooms/Limits"}));
}

// Of seven items two are dropped: "again" repeats the text Network, and the second "network"
// repeats a name. Ports comes before Network, whose handle is still null at that moment, so Ports
// lands at the top level. Rates comes after Network and is placed under it.
TEST_F(paged_fixture, a_child_before_its_parent_is_top_level_and_closed_and_duplicates_are_dropped) {
  CTreeViewExTS* tree = make({{L"ports", L"Network", L"Ports"},
                              {L"network", L"", L"Network"},
                              {L"again", L"", L"Network"},
                              {L"network", L"", L"Other name"},
                              {L"orphan", L"Nowhere", L"Orphan"},
                              {L"limits", L"Orphan", L"Limits"},
                              {L"rates", L"Network", L"Rates"}});
  ASSERT_TRUE(tree && tree->m_hWnd);
  EXPECT_EQ(tree->items().size(), 5u);
  EXPECT_EQ(shape(tree),
            (std::vector<std::wstring>{L"/Ports", L"/Network+", L"Network/Rates", L"/Orphan", L"Orphan/Limits"}))
      << "items whose parent text names no item are not expanded";
  EXPECT_EQ(tree->items().ByText(L"Network")->name, L"network") << "the first of two equal texts stays";
}

TEST_F(paged_fixture, selection_hides_the_old_page_shows_the_new_one_and_lays_the_parent_out_once) {
  CTreeViewExTS* tree = make({{L"page_a", L"", L"A"}, {L"page_b", L"", L"B"}, {L"no_page", L"", L"C"}},
                             {page(L"page_a", false), page(L"page_b", false)});
  ASSERT_TRUE(tree && tree->m_hWnd);
  IObjectTS* a = top->FindChild(L"page_a");
  IObjectTS* b = top->FindChild(L"page_b");
  ASSERT_TRUE(a && b);
  const HTREEITEM item_a = tree->items().ByName(L"page_a")->item;
  const HTREEITEM item_b = tree->items().ByName(L"page_b")->item;
  const HTREEITEM item_c = tree->items().ByName(L"no_page")->item;

  // Layout passes are counted as differences, so those made while the dialog was built do not
  // matter.
  int before = top->relayouts;
  tree->Tree().SelectItem(item_a);
  EXPECT_TRUE(a->GetShowFlag());
  EXPECT_FALSE(b->GetShowFlag());
  EXPECT_EQ(top->relayouts - before, 1) << "the first selection has no old page";

  before = top->relayouts;
  tree->Tree().SelectItem(item_b);
  EXPECT_FALSE(a->GetShowFlag());
  EXPECT_TRUE(b->GetShowFlag());
  EXPECT_EQ(top->relayouts - before, 1);
  EXPECT_EQ(tree->Tree().GetSelectedItem(), item_b);

  // The third item has a record but no child of its name: the old page is still hidden, nothing is
  // shown in its place, and the selection moves on.
  before = top->relayouts;
  tree->Tree().SelectItem(item_c);
  EXPECT_FALSE(b->GetShowFlag());
  EXPECT_EQ(top->relayouts - before, 1) << "an item without a page still lays the parent out";
  EXPECT_EQ(tree->Tree().GetSelectedItem(), item_c);
}

}  // namespace
}  // namespace pls
