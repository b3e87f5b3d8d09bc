/*
 * Exercises the tree against real windows: styles and colours, inserted items, off-screen
 * painting, info tips, custom-draw answers and invalidation. The fixture owns a parent window that
 * sends each WM_NOTIFY back to its sender as OCM_NOTIFY, which closes the loop the tree relies on
 * for custom draw and tips. A derived tree records insert messages and painted rows, while the
 * plain CTreeViewTS is used where the default hooks matter. Tests that look at painting or update
 * regions first let pending paints finish, so that what they see comes from their own step.
 */
#include "console/toolkit/views/tree_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/gui/draw/win_draw.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/core/drawing.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/views/view_types.h"

namespace pls {
namespace {

using gui::testing::create_test_window;
using gui::testing::gui_driver;
using gui::testing::set_behaviour;
using testing::desc;

// A tree as the console's room and user trees make one: it records what it inserts and asks to draw over
// every row after the control drew it.
class drawing_tree : public CTreeViewTS {
 public:
  using CTreeViewTS::CTreeViewTS;
  // This answer is what makes the control send the item's post-paint stage; with the base's
  // CDRF_DODEFAULT nothing would be recorded.
  DWORD OnItemPrePaint(NMCUSTOMDRAW*) override { return CDRF_NOTIFYPOSTPAINT; }
  DWORD OnItemPostPaint(NMCUSTOMDRAW* cd) override {
    post_painted.push_back(reinterpret_cast<HTREEITEM>(cd->dwItemSpec));
    // The DC lives only during the paint: what it is, is noted now.
    BITMAP bm{};
    // The bitmap selected into the DC gives the size of the surface being painted on, which a test
    // compares with the client area.
    GetObjectW(GetCurrentObject(cd->hdc, OBJ_BITMAP), sizeof bm, &bm);
    paint_dcs.push_back({GetObjectType(cd->hdc), SIZE{bm.bmWidth, bm.bmHeight}});
    return CDRF_DODEFAULT;
  }

  // The macro opens a function body, so the plain statement after it runs ahead of the chained map
  // and sees each insert before the control does. It copies the structure but not the text, so a
  // recorded pszText must not be read once the caller's string is gone.
  BEGIN_MSG_MAP(drawing_tree)
  if (uMsg == TVM_INSERTITEMW) inserted.push_back(*reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
  CHAIN_MSG_MAP(CTreeViewTS)
  END_MSG_MAP()

  std::vector<TVINSERTSTRUCTW> inserted;
  std::vector<HTREEITEM> post_painted;
  struct dc_seen {
    DWORD type;
    SIZE bitmap;
  };
  std::vector<dc_seen> paint_dcs;
};

CParamBag tree_description(uint32_t state = 0x8) {
  return desc(element_tree_view, L"tree")
      .align(0x3)
      .offsets(0, 0, 200, 150)
      .state(state)
      .id(300)
      .set(toolkit_keys::tree_background, static_cast<uint32_t>(RGB(250, 240, 200)))
      .set(toolkit_keys::tree_text_colour, 0x000000u)
      .set(toolkit_keys::tree_hover_colour, 0x800080u);
}

// The tree's parent window reflects notifications back to the tree, as the toolkit's dialogs do, and may
// rewrite info tips.
struct tree_fixture : ::testing::Test {
  tree_fixture() {
    parent = create_test_window(WS_POPUP | WS_VISIBLE, 0, 0, 300, 200);
    set_behaviour(parent, [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
      if (msg == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        // The tree's answer is returned as the parent's own, since the control reads its
        // custom-draw flags from the result of WM_NOTIFY.
        return SendMessageW(hdr->hwndFrom, OCM_NOTIFY, wParam, lParam);
      }
      if (msg == WM_TREE_GETINFOTIP) {
        tip_sizes.push_back(lParam);
        // The function is looked up through the fixture at each message, so a test can swap it
        // between tips; while it is empty the text stays as the tree sent it.
        if (rewrite) rewrite(reinterpret_cast<wchar_t*>(wParam), static_cast<int>(lParam));
        return 0;
      }
      return std::nullopt;
    });
  }
  ~tree_fixture() override { DestroyWindow(parent); }

  template <class Tree = drawing_tree>
  std::unique_ptr<Tree> make(const CParamBag& description = tree_description()) {
    auto tree = std::make_unique<Tree>(nullptr, description);
    tree->CreateCtrlWindow(parent, nullptr, nullptr, 0, 0, 300, nullptr);
    // Creation got no rectangle, so the size is set here; the pixel and update-region checks count
    // on 200 by 150.
    SetWindowPos(tree->m_hWnd, nullptr, 0, 0, 200, 150, SWP_NOZORDER);
    tree->Show(TRUE);
    return tree;
  }

  // Asks for a tip the way the control does, through the parent's WM_NOTIFY. The string has four
  // extra '#' characters behind the announced size: for 8 it is 12 long, and indexes 8 to 11 must
  // still be '#' afterwards.
  std::wstring tip_of(CTreeViewTS& tree, HTREEITEM item, int buffer_chars = tree_info_tip_chars) {
    std::wstring buffer(static_cast<size_t>(buffer_chars) + 4, L'#');
    NMTVGETINFOTIPW nm{};
    nm.hdr = NMHDR{tree.m_hWnd, 300, TVN_GETINFOTIPW};
    nm.pszText = buffer.data();
    nm.cchTextMax = buffer_chars;
    nm.hItem = item;
    SendMessageW(parent, WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&nm));
    // The tree reports its own buffer size back, whatever size was passed in.
    EXPECT_EQ(nm.cchTextMax, tree_info_tip_chars);
    EXPECT_EQ(buffer.substr(static_cast<size_t>(buffer_chars)), L"####") << "written past the notification's buffer";
    return std::wstring(buffer.c_str());
  }

  // As a member it is ready before the constructor body creates the parent window, and it outlives
  // the destructor body that destroys it.
  gui_driver gui;
  HWND parent = nullptr;
  std::vector<LPARAM> tip_sizes;
  std::function<void(wchar_t*, int)> rewrite;
};

TEST_F(tree_fixture, window_styles_and_background_colour_come_from_the_description) {
  auto tree = make();
  const DWORD style = static_cast<DWORD>(GetWindowLongW(tree->m_hWnd, GWL_STYLE));
  // make() passes style 0, so these bits are added on the way: the two TVS ones by
  // CreateCtrlWindow of the tree itself.
  EXPECT_EQ(style & (WS_CHILD | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT),
            WS_CHILD | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT);
  EXPECT_EQ(style & (TVS_HASLINES | TVS_SHOWSELALWAYS), 0u);
  EXPECT_EQ(tree->Tree().GetBkColor(), RGB(250, 240, 200));
  EXPECT_EQ(tree->hover_colour(), 0x800080u);
  EXPECT_EQ(tree->GetControlTooltip(), nullptr) << "key 16 is a colour, not a tooltip";

  // No colour keys are set here. ReadColours assigns whatever the lookup yields, so the white
  // default of the member is replaced by 0.
  auto bare = make(desc(element_tree_view, L"bare").state(0x8 | state_border));
  EXPECT_EQ(bare->Tree().GetBkColor(), 0u) << "a missing key reads as black";
  EXPECT_TRUE(GetWindowLongW(bare->m_hWnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
}

TEST_F(tree_fixture, insert_item_sets_image_fields_and_item_data_by_the_image) {
  auto tree = make();
  struct row {
    int image;
    UINT mask;
    LPARAM data;
  };
  const row rows[] = {{-1, TVIF_TEXT | TVIF_PARAM, 0},
                      {0, TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE, 255},
                      {3, TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE, 0}};
  for (const row& r : rows) {
    // Emptied for each row, so that index 0 below is the insert just made.
    tree->inserted.clear();
    HTREEITEM item = tree->InsertItem(std::wstring(L"room"), r.image, TVI_LAST, TVI_ROOT);
    ASSERT_NE(item, nullptr) << r.image;
    ASSERT_EQ(tree->inserted.size(), 1u);
    EXPECT_EQ(tree->inserted[0].item.mask, r.mask) << r.image;
    EXPECT_EQ(tree->inserted[0].item.lParam, r.data) << r.image;
    EXPECT_EQ(tree->inserted[0].hParent, TVI_ROOT);
    // The recorded message shows what was sent; reading the item back shows what the control kept.
    TVITEMW got{};
    got.mask = TVIF_PARAM | TVIF_IMAGE;
    got.hItem = item;
    tree->Tree().GetItem(&got);
    EXPECT_EQ(got.lParam, r.data);
    if (r.image != -1) {
      EXPECT_EQ(got.iImage, r.image);
    }
  }
  EXPECT_EQ(tree->Tree().GetCount(), 3u);
}

TEST_F(tree_fixture, the_control_paints_into_a_memory_bitmap_and_a_derived_tree_draws_over_each_visible_row) {
  auto tree = make();
  HTREEITEM top = tree->InsertItem(L"top", -1, TVI_LAST, TVI_ROOT);
  HTREEITEM middle = tree->InsertItem(L"middle", -1, TVI_LAST, top);
  HTREEITEM leaf = tree->InsertItem(L"leaf", -1, TVI_LAST, middle);
  HTREEITEM closed = tree->InsertItem(L"closed", -1, TVI_LAST, TVI_ROOT);
  tree->InsertItem(L"hidden", -1, TVI_LAST, closed);
  tree->Tree().Expand(top);
  tree->Tree().Expand(middle);
  // Paints caused by inserting and expanding are let through before the records are cleared, so
  // the list below holds the rows of a single paint.
  gui.pump();
  tree->post_painted.clear();
  tree->paint_dcs.clear();
  InvalidateRect(tree->m_hWnd, nullptr, FALSE);
  // UpdateWindow delivers WM_PAINT before it returns, so the records can be checked at once.
  UpdateWindow(tree->m_hWnd);
  // Rows are drawn from top to bottom. "hidden" is missing because its parent was never expanded.
  EXPECT_EQ(tree->post_painted, (std::vector<HTREEITEM>{top, middle, leaf, closed}));
  ASSERT_FALSE(tree->paint_dcs.empty());
  RECT client{};
  GetClientRect(tree->m_hWnd, &client);
  EXPECT_EQ(tree->paint_dcs[0].type, OBJ_MEMDC);
  EXPECT_EQ(tree->paint_dcs[0].bitmap.cx, client.right);
  EXPECT_EQ(tree->paint_dcs[0].bitmap.cy, client.bottom);
}

TEST_F(tree_fixture, the_base_tree_draws_no_row_over_and_paint_to_copies_only_the_clip_box) {
  auto tree = make<CTreeViewTS>();
  tree->InsertItem(L"top", -1, TVI_LAST, TVI_ROOT);
  CMemoryDC target(SIZE{200, 150});
  ASSERT_NE(target.dc(), nullptr);
  RECT all{0, 0, 200, 150};
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(target.dc(), &all, green);
  DeleteObject(green);
  // The clip box spans x 100 to 150 and y 100 to 140: (120, 120) lies inside, (50, 120) to its
  // left and (120, 145) below it.
  IntersectClipRect(target.dc(), 100, 100, 150, 140);
  tree->PaintTo(target.dc());
  // The clip has to go before the pixels are read, as GetPixel gives CLR_INVALID outside the clip
  // region.
  SelectClipRgn(target.dc(), nullptr);
  EXPECT_EQ(GetPixel(target.dc(), 120, 120), RGB(250, 240, 200)) << "inside the clip box: the tree";
  EXPECT_EQ(GetPixel(target.dc(), 50, 120), RGB(0, 255, 0)) << "outside it: untouched";
  EXPECT_EQ(GetPixel(target.dc(), 120, 145), RGB(0, 255, 0));
  tree->PaintTo(target.dc());
  // The point lies in the first row but far right of its short text, so it shows plain background.
  EXPECT_EQ(GetPixel(target.dc(), 190, 5), RGB(250, 240, 200)) << "no clip: the whole client area";
}

TEST_F(tree_fixture, the_parent_may_rewrite_the_info_tip_and_the_buffer_is_always_ended) {
  auto tree = make();
  HTREEITEM item = tree->InsertItem(L"Lobby", -1, TVI_LAST, TVI_ROOT);
  EXPECT_EQ(tip_of(*tree, item), L"Lobby") << "an unchanged buffer shows the item's text";
  EXPECT_EQ(tip_sizes, (std::vector<LPARAM>{tree_info_tip_chars}));

  rewrite = [](wchar_t* text, int) { wcscpy(text, L"Lobby: 12 users"); };
  EXPECT_EQ(tip_of(*tree, item), L"Lobby: 12 users");

  // Fills all 1024 characters and leaves no null. The tree ends the text at index 1023, so 1023
  // characters remain; with a notification buffer of 8, 7 remain.
  rewrite = [](wchar_t* text, int size) { std::wmemset(text, L'x', static_cast<size_t>(size)); };
  EXPECT_EQ(tip_of(*tree, item), std::wstring(tree_info_tip_chars - 1, L'x'));
  EXPECT_EQ(tip_of(*tree, item, 8), std::wstring(7, L'x')) << "a small notification buffer is not overrun";
}

TEST_F(tree_fixture, custom_draw_answers_by_stage_and_leaves_unknown_stages_to_the_control) {
  auto tree = make<CTreeViewTS>();
  struct row {
    DWORD stage;
    LRESULT answer;
    BOOL handled;
  };
  // The base hooks answer CDRF_DODEFAULT, which is 0, for both item stages. The last two values
  // match no case of the switch and must come back unhandled.
  const row rows[] = {{CDDS_PREPAINT, CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT, TRUE},
                      {CDDS_ITEMPREPAINT, CDRF_DODEFAULT, TRUE},
                      {CDDS_ITEMPOSTPAINT, CDRF_DODEFAULT, TRUE},
                      {CDDS_POSTPAINT, 0, TRUE},
                      {CDDS_PREERASE, 0, TRUE},
                      {CDDS_POSTERASE, 0, TRUE},
                      {CDDS_ITEMPREERASE, 0, TRUE},
                      {CDDS_ITEMPOSTERASE, 0, TRUE},
                      {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0, TRUE},
                      {CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, 0, TRUE},
                      {0x40001, 0, FALSE},
                      {5, 0, FALSE}};
  for (const row& r : rows) {
    NMCUSTOMDRAW cd{};
    cd.hdr = NMHDR{tree->m_hWnd, 300, NM_CUSTOMDRAW};
    cd.dwDrawStage = r.stage;
    // Starts at a value no row expects, so a handled stage that set no result would fail the
    // comparison.
    LRESULT result = -1;
    const BOOL handled =
        tree->ProcessWindowMessage(tree->m_hWnd, OCM_NOTIFY, 300, reinterpret_cast<LPARAM>(&cd), result, 0);
    EXPECT_EQ(handled, r.handled) << std::hex << r.stage;
    if (r.handled) {
      EXPECT_EQ(result, r.answer) << std::hex << r.stage;
    }
  }
}

TEST_F(tree_fixture, changes_invalidate_without_erasing_and_erase_is_refused) {
  auto tree = make<CTreeViewTS>();
  // Flushes the first paint; otherwise the region left from creation would hide whether the insert
  // invalidated anything.
  UpdateWindow(tree->m_hWnd);
  RECT update{};
  EXPECT_FALSE(GetUpdateRect(tree->m_hWnd, &update, FALSE));
  tree->InsertItem(L"new", -1, TVI_LAST, TVI_ROOT);
  EXPECT_TRUE(GetUpdateRect(tree->m_hWnd, &update, FALSE));
  // The region reaches the full width of 200 because an insert invalidates the whole client area.
  EXPECT_EQ(update.right, 200);
  HDC dc = GetDC(tree->m_hWnd);
  // Answering 1 tells the system the background is done, so it is not erased before the bitmap is
  // copied over it.
  EXPECT_EQ(SendMessageW(tree->m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  ReleaseDC(tree->m_hWnd, dc);
}

}  // namespace
}  // namespace pls
