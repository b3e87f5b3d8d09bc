/*
 * Drives a tree view control through window messages and simulated mouse input, and checks what it
 * reports, paints and selects. Each test builds its own fixture, whose parent window answers the
 * tree's WM_NOTIFY messages and logs them into vectors that the test then compares. Building,
 * expanding and selecting can add to these logs too, so tests clear them just before the action
 * under test. Row geometry comes from the control itself through item_rect, and clicks and probe
 * points are computed from it. Painting is either forced at once with UpdateWindow or left to the
 * host's message pump.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/gui/controls/controls_testutil.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::testing {
namespace {

// TVI_LAST puts each new item after its existing siblings, so rows appear in the order of the
// calls. The param ends up in the item's lParam, which the info tip text later shows. The
// const_cast is there because the structure's text pointer is not const; an insert only reads it.
HTREEITEM add(HWND tree, HTREEITEM parent, const wchar_t* text, LPARAM param = 0) {
  TVINSERTSTRUCTW is{parent, TVI_LAST, {}};
  is.item.mask = TVIF_TEXT | TVIF_PARAM;
  is.item.pszText = const_cast<LPWSTR>(text);
  is.item.lParam = param;
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is)));
}

// Asks for the label's rectangle when text_only is true, otherwise for the whole row. When the
// control has no rectangle for the item, as under a collapsed parent, the result is -1 on all four
// sides, so callers can test top for -1.
RECT item_rect(HWND tree, HTREEITEM item, bool text_only) {
  RECT r{};
  std::memcpy(&r, &item, sizeof item);  // the item goes in where the rectangle comes out
  if (!SendMessageW(tree, TVM_GETITEMRECT, text_only, reinterpret_cast<LPARAM>(&r))) return RECT{-1, -1, -1, -1};
  return r;
}

// A three-level tree in a host that records tree notifications and can refuse selection changes.
struct tree_fixture {
  // The notification handler goes in before the items, so it also sees whatever their insertion
  // sends. It captures this, so a fixture has to stay where it was built. The tree starts
  // collapsed with only a and b showing, and the lParams 1 to 4 tell the items apart.
  tree_fixture() {
    tree = host.make(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_INFOTIP, 9, 10, 10, 200, 160, L"");
    set_behaviour(host.parent, [this](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (msg != WM_NOTIFY) return std::nullopt;
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      codes.push_back(hdr->code);
      // TRUE cancels the selection change and FALSE allows it, so a test can flip refuse at any
      // point between two actions.
      if (hdr->code == TVN_SELCHANGINGW) return refuse ? TRUE : FALSE;
      if (hdr->code == TVN_GETINFOTIPW) {
        auto* tip = reinterpret_cast<NMTVGETINFOTIPW*>(lParam);
        // The text carries the item's lParam, so b gives "tip 4" followed by whatever tip_more
        // holds. The copy is bounded by the buffer size the control passed in.
        wcsncpy(tip->pszText, (L"tip " + std::to_wstring(tip->lParam) + tip_more).c_str(),
                static_cast<size_t>(tip->cchTextMax));
      }
      if (hdr->code == NM_CUSTOMDRAW) return on_custom_draw(reinterpret_cast<NMTVCUSTOMDRAW*>(lParam));
      return std::nullopt;
    });
    a = add(tree, TVI_ROOT, L"a", 1);
    a1 = add(tree, a, L"a1", 2);
    a1x = add(tree, a1, L"a1x", 3);
    b = add(tree, TVI_ROOT, L"b", 4);
  }
  // Custom draw is opt-in at each level, and the answers here ask for all of it. Without
  // CDRF_NOTIFYITEMDRAW at the first stage no item stages would arrive, and without
  // CDRF_NOTIFYPOSTPAINT the closing stage of the control or of the item would be missing. Items
  // are recorded at their prepaint stage, so drawn holds each painted row once, in paint order.
  LRESULT on_custom_draw(NMTVCUSTOMDRAW* cd) {
    stages.push_back(cd->nmcd.dwDrawStage);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      drawn.push_back(reinterpret_cast<HTREEITEM>(cd->nmcd.dwItemSpec));
      levels.push_back(cd->iLevel);
      return CDRF_NOTIFYPOSTPAINT;
    }
    return CDRF_DODEFAULT;
  }
  std::vector<UINT> codes;
  // Appended to every info tip.
  std::wstring tip_more;
  std::vector<DWORD> stages;
  std::vector<HTREEITEM> drawn;
  std::vector<int> levels;
  bool refuse = false;
  control_host host;  // last: its windows go first, while the records above still exist
  HWND tree;
  HTREEITEM a, a1, a1x, b;
};

TEST(treeview, click_asks_before_selecting_and_a_true_answer_cancels) {
  tree_fixture t;
  SendMessageW(t.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(t.a));
  RECT r = item_rect(t.tree, t.a1, true);
  t.codes.clear();
  t.host.gui.click(t.tree, r.left + 2, r.top + 2);
  std::vector<UINT> sel;
  // Other notifications may come with a click, so only the two selection codes are kept, in the
  // order they arrived.
  for (UINT c : t.codes)
    if (c == TVN_SELCHANGINGW || c == TVN_SELCHANGEDW) sel.push_back(c);
  EXPECT_EQ(sel, (std::vector<UINT>{TVN_SELCHANGINGW, TVN_SELCHANGEDW}));
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(t.tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), t.a1);
  EXPECT_EQ(SendMessageW(t.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(t.a1), TVIS_SELECTED), TVIS_SELECTED);
  t.refuse = true;
  t.codes.clear();
  // Measured after a was opened, because b has moved down a row to make room for a1.
  RECT rb = item_rect(t.tree, t.b, true);
  t.host.gui.click(t.tree, rb.left + 2, rb.top + 2);
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(t.tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), t.a1);
  EXPECT_EQ(std::count(t.codes.begin(), t.codes.end(), TVN_SELCHANGEDW), 0);
  // Selecting by message asks the parent as a click does, and a refusal shows up as a zero result.
  EXPECT_FALSE(SendMessageW(t.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(t.b)));
  t.refuse = false;
  EXPECT_TRUE(SendMessageW(t.tree, TVM_SELECTITEM, TVGN_CARET, 0));  // no item: nothing selected
  EXPECT_EQ(SendMessageW(t.tree, TVM_GETNEXTITEM, TVGN_CARET, 0), 0);
}

TEST(treeview, hit_test_and_item_rectangles_agree) {
  tree_fixture t;
  SendMessageW(t.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(t.a));
  SendMessageW(t.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(t.a1));
  // With a fixed height of 18, row i must start at 18 * i: 0, 18, 36 and 54. The number is even
  // because a tree view without TVS_NONEVENHEIGHT rounds odd heights down.
  SendMessageW(t.tree, TVM_SETITEMHEIGHT, 18, 0);
  HTREEITEM rows[] = {t.a, t.a1, t.a1x, t.b};
  int previous_left = -1;
  for (int i = 0; i < 4; ++i) {
    RECT line = item_rect(t.tree, rows[i], false);
    RECT label = item_rect(t.tree, rows[i], true);
    EXPECT_EQ(line.top, 18 * i);
    EXPECT_EQ(line.bottom - line.top, 18);
    EXPECT_GT(label.right, label.left);
    // b is back at the root level after a1x, so its label starts further left than the one before
    // it.
    if (rows[i] != t.b) {
      EXPECT_GT(label.left, previous_left);  // deeper rows start further right
    }
    previous_left = label.left;
    // A rectangle's right edge is exclusive, so right - 1 is still on the label while right + 1 is
    // past it. Flags of 0 mean that no exact answer is expected, only that the point does not
    // count as the label.
    struct probe {
      int x;
      UINT flags;
    } probes[] = {{label.left + 1, TVHT_ONITEMLABEL},
                  {label.right - 1, TVHT_ONITEMLABEL},
                  {label.right + 1, TVHT_ONITEMRIGHT},
                  {label.left - 1, 0}};
    for (auto p : probes) {
      // Nine pixels down is the middle of an 18 pixel row.
      TVHITTESTINFO info{{p.x, line.top + 9}, 0, nullptr};
      EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(t.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))),
                rows[i]);
      if (p.flags) {
        EXPECT_EQ(info.flags, p.flags) << "row " << i << " x " << p.x;
      } else {
        EXPECT_FALSE(info.flags & TVHT_ONITEMLABEL);
      }
    }
  }
  // The fourth row ends at 72, so y = 74 lies just under the last item.
  TVHITTESTINFO below{{5, 18 * 4 + 2}, 0, nullptr};
  SendMessageW(t.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&below));
  EXPECT_EQ(below.hItem, nullptr);
  EXPECT_EQ(below.flags, TVHT_NOWHERE);
  // A collapsed parent hides its rows: no rectangle for them.
  SendMessageW(t.tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(t.a));
  EXPECT_EQ(item_rect(t.tree, t.a1x, false).top, -1);
  // With a1 and a1x hidden, b becomes the second row.
  EXPECT_EQ(item_rect(t.tree, t.b, false).top, 18);
}

TEST(treeview, button_click_expands_with_notifications_and_custom_draw_covers_each_visible_row) {
  tree_fixture t;
  t.host.gui.pump();
  t.stages.clear();
  t.drawn.clear();
  TVHITTESTINFO info{};
  RECT line = item_rect(t.tree, t.a, false);
  RECT label = item_rect(t.tree, t.a, true);
  // The button sits left of the label. The hit test and its ASSERT confirm that this point is
  // really on it before the click relies on it.
  info.pt = POINT{label.left - 10, (line.top + line.bottom) / 2};
  SendMessageW(t.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
  ASSERT_EQ(info.flags, TVHT_ONITEMBUTTON);
  t.codes.clear();
  t.host.gui.click(t.tree, info.pt.x, info.pt.y);
  EXPECT_EQ(std::count(t.codes.begin(), t.codes.end(), TVN_ITEMEXPANDINGW), 1);
  EXPECT_EQ(std::count(t.codes.begin(), t.codes.end(), TVN_ITEMEXPANDEDW), 1);
  EXPECT_EQ(SendMessageW(t.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(t.a), TVIS_EXPANDED), TVIS_EXPANDED);
  EXPECT_EQ(SendMessageW(t.tree, TVM_GETNEXTITEM, TVGN_CARET, 0), 0);  // the button does not select
  t.stages.clear();
  t.drawn.clear();
  t.levels.clear();
  InvalidateRect(t.tree, nullptr, TRUE);
  t.host.gui.pump();
  EXPECT_EQ(t.drawn, (std::vector<HTREEITEM>{t.a, t.a1, t.b}));  // a1x stays hidden under a1
  EXPECT_EQ(t.levels, (std::vector<int>{0, 1, 0}));
  // Three visible rows give eight stages: one prepaint, a pre and post pair for each row, and one
  // postpaint. Each row has to be finished before the next one starts.
  std::vector<DWORD> expected{CDDS_PREPAINT};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT});
  expected.push_back(CDDS_POSTPAINT);
  EXPECT_EQ(t.stages, expected);
}

// An item set again to what it shows draws nothing; a change draws only its own row, unless the item
// opened or closed and the rows below it moved.
TEST(treeview, setting_an_item_invalidates_only_what_changed) {
  // One TVM_SETITEMW call and how much of the window it should leave invalid. Fields whose bit is
  // missing from mask are ignored by the control, so the table fills them with zeros.
  struct change {
    const char* what;
    UINT mask;
    const wchar_t* text;
    int image;
    UINT state, state_mask;
    enum { nothing, its_row, everything } drawn;
  };
  const change changes[] = {
      {"the same text", TVIF_TEXT, L"b", 0, 0, 0, change::nothing},
      {"the same picture", TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, 0, 0, 0, change::nothing},
      {"only its data", TVIF_PARAM, nullptr, 0, 0, 0, change::nothing},
      {"the same state", TVIF_STATE, nullptr, 0, 0, TVIS_BOLD, change::nothing},
      {"another text", TVIF_TEXT, L"b2", 0, 0, 0, change::its_row},
      {"another picture", TVIF_IMAGE, nullptr, 3, 0, 0, change::its_row},
      {"bold", TVIF_STATE, nullptr, 0, TVIS_BOLD, TVIS_BOLD, change::its_row},
      {"opened", TVIF_STATE, nullptr, 0, TVIS_EXPANDED, TVIS_EXPANDED, change::everything},
  };
  for (const change& c : changes) {
    // A fresh tree for each case keeps one change from becoming the starting state of the next.
    tree_fixture t;
    // b goes first, so a row of its own lies below it when a opens.
    HTREEITEM item = c.drawn == change::everything ? t.a : t.b;
    // Paints what building the tree left invalid. The ASSERT below makes sure the update region is
    // empty, so that whatever is dirty later comes from the change.
    UpdateWindow(t.tree);
    RECT update{};
    ASSERT_FALSE(GetUpdateRect(t.tree, &update, FALSE)) << c.what;
    TVITEMW it{};
    it.mask = c.mask;
    it.hItem = item;
    it.pszText = const_cast<LPWSTR>(c.text);
    it.iImage = c.image;
    it.iSelectedImage = c.image;
    // Differs from the lParams the fixture uses, so the "only its data" case really changes the
    // item and still must not cause a repaint.
    it.lParam = 99;
    it.state = c.state;
    it.stateMask = c.state_mask;
    ASSERT_TRUE(SendMessageW(t.tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&it))) << c.what;
    // Has to be read before anything paints, since painting empties the update region.
    const BOOL dirty = GetUpdateRect(t.tree, &update, FALSE);
    RECT client{};
    GetClientRect(t.tree, &client);
    const RECT line = item_rect(t.tree, item, false);
    switch (c.drawn) {
      case change::nothing: EXPECT_FALSE(dirty) << c.what; break;
      // The update rectangle must equal the full row: a smaller one would leave old pixels behind,
      // a larger one would repaint neighbours for nothing.
      case change::its_row:
        EXPECT_TRUE(dirty) << c.what;
        EXPECT_TRUE(EqualRect(&update, &line)) << c.what << ": " << update.top << ".." << update.bottom;
        break;
      case change::everything:
        EXPECT_TRUE(dirty) << c.what;
        EXPECT_TRUE(EqualRect(&update, &client)) << c.what;
        break;
    }
  }
}

// A paint of one row's rectangle draws that row alone, custom draw included.
TEST(treeview, a_paint_draws_only_the_rows_its_clip_reaches) {
  tree_fixture t;
  SendMessageW(t.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(t.a));
  UpdateWindow(t.tree);
  t.drawn.clear();
  t.stages.clear();
  // a1 is the middle of three visible rows, so both a neighbour above and one below would show up
  // in drawn if the clip were ignored.
  const RECT line = item_rect(t.tree, t.a1, false);
  InvalidateRect(t.tree, &line, FALSE);
  UpdateWindow(t.tree);
  EXPECT_EQ(t.drawn, (std::vector<HTREEITEM>{t.a1}));
  EXPECT_EQ(t.stages, (std::vector<DWORD>{CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPOSTPAINT, CDDS_POSTPAINT}));
  t.drawn.clear();
  InvalidateRect(t.tree, nullptr, FALSE);
  UpdateWindow(t.tree);
  EXPECT_EQ(t.drawn, (std::vector<HTREEITEM>{t.a, t.a1, t.b}));
}

TEST(treeview, paints_into_a_given_dc_and_deletes_whole_branches) {
  tree_fixture t;
  SendMessageW(t.tree, TVM_SETBKCOLOR, 0, RGB(10, 20, 30));
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 200, 160);
  HGDIOBJ old = SelectObject(mem, bmp);
  t.stages.clear();
  SendMessageW(t.tree, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), 0);
  // This pixel is near the bottom right corner, well away from the two collapsed rows, so it shows
  // the plain background colour.
  EXPECT_EQ(GetPixel(mem, 190, 150), RGB(10, 20, 30));
  EXPECT_FALSE(t.stages.empty());
  // The bitmap has to be selected out of the DC before it can be deleted.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  t.codes.clear();
  EXPECT_TRUE(SendMessageW(t.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(t.a)));
  // Deleting a takes a1 and a1x with it and reports each of the three, which leaves b as the
  // single item counted next.
  EXPECT_EQ(std::count(t.codes.begin(), t.codes.end(), TVN_DELETEITEMW), 3);
  EXPECT_EQ(SendMessageW(t.tree, TVM_GETCOUNT, 0, 0), 1);
  EXPECT_FALSE(SendMessageW(t.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(t.a1)));  // a stale handle
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(t.tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), t.b);
}

TEST(treeview, deleting_the_selection_hands_it_on_and_says_so_before_the_item_goes) {
  // The cases name items through pointers to members because the handles differ for every fixture;
  // t.*c.selected turns one into the handle of the tree at hand.
  struct deletion {
    HTREEITEM tree_fixture::*selected;
    HTREEITEM tree_fixture::*deleted;  // null: the whole tree
    HTREEITEM tree_fixture::*heir;     // null: nothing selected after
  };
  const deletion cases[] = {
      {&tree_fixture::a1, &tree_fixture::a1, &tree_fixture::a},  // no siblings: the parent
      {&tree_fixture::a1x, &tree_fixture::a, &tree_fixture::b},  // inside the deleted branch: next sibling
      {&tree_fixture::b, &tree_fixture::b, &tree_fixture::a},    // the last one: previous sibling
      {&tree_fixture::a1, &tree_fixture::b, &tree_fixture::a1},  // another item: the selection stays
      {&tree_fixture::a, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    tree_fixture t;
    ASSERT_TRUE(SendMessageW(t.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(t.*c.selected)));
    // Drops the notifications of the selection made just above, so that index 0 is the first one
    // the deletion causes.
    t.codes.clear();
    HTREEITEM deleted = c.deleted ? t.*c.deleted : TVI_ROOT;
    EXPECT_TRUE(SendMessageW(t.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(deleted)));
    HTREEITEM heir = c.heir ? t.*c.heir : nullptr;
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(t.tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), heir);
    // Also true for the whole-tree case, where the heir is null: losing the selection altogether
    // is announced like moving it. Only the case that deletes b while a1 is selected expects no
    // change.
    bool moved = c.selected != c.heir;
    if (moved) {
      // Guards the three indexed reads below. More notifications may follow, as when a whole
      // branch is deleted.
      ASSERT_GE(t.codes.size(), 3u);
      EXPECT_EQ(t.codes[0], TVN_SELCHANGINGW);
      EXPECT_EQ(t.codes[1], TVN_SELCHANGEDW);
      EXPECT_EQ(t.codes[2], TVN_DELETEITEMW);
    } else {
      EXPECT_EQ(std::count(t.codes.begin(), t.codes.end(), TVN_SELCHANGEDW), 0);
    }
  }
  tree_fixture t;  // a refused move leaves nothing selected once the item is gone
  SendMessageW(t.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(t.b));
  t.refuse = true;
  SendMessageW(t.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(t.b));
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(t.tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), nullptr);
  // a is the previous sibling that would have inherited the selection, so it must not be left
  // marked as selected after the refusal.
  EXPECT_EQ(SendMessageW(t.tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(t.a), TVIS_SELECTED), 0);
}

TEST(treeview, info_tip_is_asked_for_after_the_mouse_rests_on_a_label) {
  tree_fixture t;
  RECT label = item_rect(t.tree, t.b, true);
  t.codes.clear();
  // Starts recording before the mouse moves, so the message that shows the tip is caught.
  message_spy spy;
  t.host.gui.move(t.tree, label.left + 2, label.top + 2);
  // The two steps pin the delay exactly: one millisecond short of the double-click time nothing is
  // asked, and the last millisecond triggers a single request.
  t.host.gui.advance(GetDoubleClickTime() - 1);
  EXPECT_EQ(std::count(t.codes.begin(), t.codes.end(), TVN_GETINFOTIPW), 0);
  t.host.gui.advance(1);
  EXPECT_EQ(std::count(t.codes.begin(), t.codes.end(), TVN_GETINFOTIPW), 1);
  auto shown = spy.only({TTM_TRACKACTIVATE});
  ASSERT_EQ(shown.size(), 1u);
  HWND tip = shown[0].hwnd;
  EXPECT_TRUE(GetWindowLongW(tip, GWL_STYLE) & WS_VISIBLE);
  RECT tip_rect, label_on_screen = label;
  GetWindowRect(tip, &tip_rect);
  // Converts both corners of the rectangle in one call, since a RECT is laid out as two POINTs.
  MapWindowPoints(t.tree, nullptr, reinterpret_cast<POINT*>(&label_on_screen), 2);
  EXPECT_EQ(tip_rect.top, label_on_screen.bottom);  // just under the label
  t.host.gui.move(t.host.parent, 250, 190);
  EXPECT_FALSE(GetWindowLongW(tip, GWL_STYLE) & WS_VISIBLE);
}

// A tip of several lines (a user's details, one per line) shows them one under the other.
TEST(treeview, an_info_tip_shows_its_lines_one_under_the_other) {
  tree_fixture t;
  // Shows the tip for one item, measures its window and moves the mouse off the tree again, so
  // that the next call starts a new rest. The spy lives for one call and so sees just that call's
  // tip. If none appears the size is 0 by 0, which the ASSERT on the first measurement catches.
  auto tip_size = [&](HTREEITEM item) {
    RECT label = item_rect(t.tree, item, true);
    message_spy spy;
    t.host.gui.move(t.tree, label.left + 2, label.top + 2);
    t.host.gui.advance(GetDoubleClickTime());
    auto shown = spy.only({TTM_TRACKACTIVATE});
    RECT r{};
    if (!shown.empty()) GetWindowRect(shown[0].hwnd, &r);
    t.host.gui.move(t.host.parent, 250, 190);
    return SIZE{r.right - r.left, r.bottom - r.top};
  };
  const SIZE one = tip_size(t.b);
  ASSERT_GT(one.cy, 0);
  t.tip_more = L"\nSex : male\nCamera : no";
  const SIZE three = tip_size(t.a);
  // Each extra line must add at least half the one-line height. Comparing with three times the
  // height would be too strict, because margins count once: a one-line tip 20 high requires 40
  // here, not 60.
  EXPECT_GE(three.cy, one.cy + 2 * (one.cy / 2)) << "three lines are taller than one";
  // The longest line, "Camera : no", has 11 characters against 5 in "tip 4", while all the text on
  // one line would have more than five times as many.
  EXPECT_LT(three.cx, one.cx * 4) << "the lines are not strung out on one";
}

}  // namespace
}  // namespace pls::gui::testing
