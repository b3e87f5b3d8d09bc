/*
 * Drives a list view by window messages and simulated input, then checks its answers, the
 * notifications it sends its parent and the pixels it draws. Tests that watch notifications build
 * a list_fixture, whose parent hook supplies text on demand and records changes and draw stages;
 * the scroll-bar tests make a plain list in a control_host with widths chosen to overflow or fit.
 * Where a test reads what painting recorded, it first calls gui.pump() so the pending paint has
 * run. column_at turns a scroll offset into something checkable: the column that lies under a
 * given x.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/gui/controls/controls_testutil.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::testing {
namespace {

void add_column(HWND list, int at, const wchar_t* title, int width) {
  // The text member is non-const because the same struct also serves for reading a title back;
  // inserting only reads it, hence the const_cast.
  LVCOLUMNW c{LVCF_TEXT | LVCF_WIDTH, 0, width, const_cast<LPWSTR>(title), 0, 0};
  SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c));
}

// Records what the list asks and says; custom draw asks for every stage down to the cells.
struct list_fixture {
  explicit list_fixture(DWORD style) {
    // The hook goes in before the list exists, so notifications sent during creation are recorded
    // too. It captures this, so a fixture must stay at its address while the window lives.
    set_behaviour(host.parent, [this](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (msg != WM_NOTIFY) return std::nullopt;
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr->code == LVN_GETDISPINFOW) {
        auto* di = reinterpret_cast<NMLVDISPINFOW*>(lParam);
        asked_rows.insert(di->item.iItem);
        // Row and subitem are both in the text, so a test can tell which cell was asked for: row
        // 42, subitem 1 gives "row 42.1".
        std::wstring t = L"row " + std::to_wstring(di->item.iItem) + L"." + std::to_wstring(di->item.iSubItem);
        wcsncpy(di->item.pszText, t.c_str(), static_cast<size_t>(di->item.cchTextMax));
      }
      // Copied, because the notification struct is only valid while the message is being handled.
      if (hdr->code == LVN_ITEMCHANGED) changes.push_back(*reinterpret_cast<NMLISTVIEW*>(lParam));
      if (hdr->code == NM_CUSTOMDRAW) {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        stages.push_back({cd->nmcd.dwDrawStage, static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem});
        // The reply to each stage decides which later stages are sent: this one opens the item
        // stages, the next one the cell stages and the item's postpaint.
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      }
      return std::nullopt;
    });
    // The columns take 120 + 100 = 220 of the 260 pixels, so the second one covers x from 120 to
    // 219.
    list = host.make(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | style, 3, 10, 10, 260, 180, L"");
    add_column(list, 0, L"name", 120);
    add_column(list, 1, L"role", 100);
  }
  struct stage {
    DWORD what;
    int item;
    int sub;
  };
  // Ordered, so begin() and rbegin() give the lowest and highest row asked for.
  std::set<int> asked_rows;
  std::vector<NMLISTVIEW> changes;
  std::vector<stage> stages;
  // Windows being destroyed may still notify the hook, which writes to the containers above;
  // reverse destruction order keeps those alive until the host is gone.
  control_host host;  // last: its windows go first
  HWND list;
};

TEST(listview, owner_data_asks_only_for_the_rows_it_shows) {
  list_fixture f(LVS_OWNERDATA);
  // Only the count is set and no row is inserted, so row text has to come from the hook.
  SendMessageW(f.list, LVM_SETITEMCOUNT, 1000, 0);
  f.host.gui.pump();
  int page = static_cast<int>(SendMessageW(f.list, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(page, 3);
  ASSERT_FALSE(f.asked_rows.empty());
  EXPECT_EQ(*f.asked_rows.begin(), 0);
  EXPECT_LE(*f.asked_rows.rbegin(), page);  // a partly shown last row at most
  EXPECT_EQ(SendMessageW(f.list, LVM_GETITEMCOUNT, 0, 0), 1000);
  // Forgets the first screen, so the checks below see only rows requested after the jump.
  f.asked_rows.clear();
  // FALSE demands the whole row, so scrolling down makes 700 the last fully shown row. With a page
  // of 8 the top row is then 693, inside the lower bound of 692.
  SendMessageW(f.list, LVM_ENSUREVISIBLE, 700, FALSE);
  f.host.gui.pump();
  EXPECT_GE(*f.asked_rows.rbegin(), 700);
  EXPECT_LE(*f.asked_rows.rbegin(), 701);  // and the partly shown row below it
  EXPECT_GE(*f.asked_rows.begin(), 700 - page);
  // The wheel and the scroll bar move the rows shown: three rows a notch, within the list.
  LRESULT before = SendMessageW(f.list, LVM_GETTOPINDEX, 0, 0);
  // The wheel delta travels in the high word; the cast to WORD keeps the bits of the negative
  // value, which means scrolling down.
  SendMessageW(f.list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETTOPINDEX, 0, 0), before + 3);
  SendMessageW(f.list, WM_VSCROLL, SB_BOTTOM, 0);
  // At the bottom the last page is full: with a page of 8 the top row is 992 and the last is 999.
  EXPECT_EQ(SendMessageW(f.list, LVM_GETTOPINDEX, 0, 0), 1000 - page);
  SendMessageW(f.list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 10), 0);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETTOPINDEX, 0, 0), 10);
  EXPECT_EQ(GetScrollPos(f.list, SB_VERT), 0);  // the list has no scroll-bar style: no bar state
  wchar_t text[32] = {};
  // The row comes from wParam in the message; the struct only names subitem 1 and the buffer.
  LVITEMW it{LVIF_TEXT, 0, 1, 0, 0, text, 32, 0, 0, 0};
  SendMessageW(f.list, LVM_GETITEMTEXTW, 42, reinterpret_cast<LPARAM>(&it));
  EXPECT_STREQ(text, L"row 42.1");
  LVFINDINFOW find{LVFI_STRING, L"ROW 5.0", 0, {}, 0};
  // The search starts before the first row because of the -1, and must ignore case to match "row
  // 5.0" in the first column.
  EXPECT_EQ(SendMessageW(f.list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 5);
}

TEST(listview, check_box_click_toggles_the_state_image_and_a_row_click_selects_one_row) {
  list_fixture f(0);
  SendMessageW(f.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  for (int i = 0; i < 3; ++i) {
    std::wstring t = L"item " + std::to_wstring(i);
    // Each row carries 100 plus its index, so the change notification for row 1 can be recognised
    // by 101.
    LVITEMW it{LVIF_TEXT | LVIF_PARAM, i, 0, 0, 0, t.data(), 0, 0, 100 + i, 0};
    SendMessageW(f.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  // State images count from 1: image 1 is the empty box, image 2 the ticked one.
  EXPECT_EQ(SendMessageW(f.list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK),
            static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)));
  // The left member is an input here: it says which part of the row to measure.
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(f.list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  int y = (row.top + row.bottom) / 2;
  LVHITTESTINFO box{{6, y}, 0, -1, 0};
  EXPECT_EQ(SendMessageW(f.list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&box)), 1);
  // Confirms that x = 6 really lies on the check box, so a failure after the click is about
  // toggling and not about aim.
  ASSERT_EQ(box.flags, LVHT_ONITEMSTATEICON);
  f.host.gui.click(f.list, 6, y);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK),
            static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
  // The record has not been cleared since the fixture was built, so this also requires that
  // inserting the rows reported no change.
  ASSERT_EQ(f.changes.size(), 1u);
  EXPECT_EQ(f.changes[0].iItem, 1);
  EXPECT_EQ(f.changes[0].uChanged, LVIF_STATE);
  EXPECT_EQ(f.changes[0].lParam, 101);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
            -1);  // the box does not select
  f.host.gui.click(f.list, 6, y);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK),
            static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)));
  // Full-row selection: a click in the second column selects the row; single selection moves it.
  f.host.gui.click(f.list, 180, y);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  f.host.gui.key(VK_DOWN);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  // A count of one shows that row 1 lost its selection when row 2 gained it.
  EXPECT_EQ(SendMessageW(f.list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
}

TEST(listview, custom_draw_reaches_every_cell_of_every_shown_row) {
  list_fixture f(0);
  for (int i = 0; i < 2; ++i) {
    wchar_t name[] = L"n";
    LVITEMW it{LVIF_TEXT, i, 0, 0, 0, name, 0, 0, 0, 0};
    SendMessageW(f.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    wchar_t role[] = L"r";
    LVITEMW sub{LVIF_TEXT, i, 1, 0, 0, role, 0, 0, 0, 0};
    SendMessageW(f.list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
  }
  // Drops stages recorded by earlier painting, leaving just the repaint forced below.
  f.stages.clear();
  InvalidateRect(f.list, nullptr, TRUE);
  f.host.gui.pump();
  // Fields that carry no meaning at a stage are normalised before comparing: the item becomes 0
  // for the control's own prepaint, and the subitem -1 outside cell stages.
  std::vector<std::tuple<DWORD, int, int>> seen;
  for (const auto& s : f.stages)
    seen.emplace_back(s.what, s.what == CDDS_PREPAINT ? 0 : s.item, (s.what & CDDS_SUBITEM) ? s.sub : -1);
  // One opening entry plus four per row gives nine for two rows. The control's own postpaint is
  // absent because the hook does not ask for it.
  std::vector<std::tuple<DWORD, int, int>> expected{{CDDS_PREPAINT, 0, -1}};
  for (int i = 0; i < 2; ++i) {
    expected.emplace_back(CDDS_ITEMPREPAINT, i, -1);
    expected.emplace_back(CDDS_ITEMPREPAINT | CDDS_SUBITEM, i, 0);
    expected.emplace_back(CDDS_ITEMPREPAINT | CDDS_SUBITEM, i, 1);
    expected.emplace_back(CDDS_ITEMPOSTPAINT, i, -1);
  }
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace pls::gui::testing

namespace pls::gui::testing {
namespace {

TEST(listview_columns, a_column_reads_back_its_title_and_width_cut_to_the_callers_buffer) {
  list_fixture f(0);
  // Filled with x so a missing terminator would show: four characters hold "rol" and the closing
  // null.
  wchar_t title[4] = {L'x', L'x', L'x', L'x'};
  LVCOLUMNW c{LVCF_TEXT | LVCF_WIDTH, 0, 0, title, 4, 0};
  ASSERT_TRUE(SendMessageW(f.list, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&c)));
  EXPECT_EQ(std::wstring(title), L"rol");
  EXPECT_EQ(c.cx, 100);
  EXPECT_FALSE(SendMessageW(f.list, LVM_GETCOLUMNW, 2, reinterpret_cast<LPARAM>(&c)));
  EXPECT_FALSE(SendMessageW(f.list, LVM_GETCOLUMNW, 0, 0));
}

void add_rows(HWND list, int n) {
  for (int i = 0; i < n; ++i) {
    std::wstring t = L"user " + std::to_wstring(i);
    LVITEMW it{LVIF_TEXT, i, 0, 0, 0, t.data(), 0, 0, 0, 0};
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
}

// The first column a point on row `row` falls in, -1 off the rows.
int column_at(HWND list, int row, int x) {
  // The y comes from the row's own rectangle, so callers choose only x, in client coordinates.
  RECT r{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  LVHITTESTINFO info{{x, (r.top + r.bottom) / 2}, 0, -1, 0};
  if (SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info)) != row) return -1;
  return info.iSubItem;
}

// The columns need 500 pixels in a view 420 wide. Unscrolled, the second starts at 400 and shows
// 20 pixels; the largest offset is 80, which puts it at 320 to 419.
TEST(listview, columns_wider_than_the_view_get_a_bar_along_the_bottom_that_bares_the_last_column) {
  control_host host;
  SetWindowPos(host.parent, nullptr, 0, 0, 460, 200, SWP_NOMOVE | SWP_NOZORDER);  // room for the whole list
  HWND list = host.make(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL, 3, 10, 10, 420, 150, L"");
  add_column(list, 0, L"Name", 400);
  add_column(list, 1, L"Role", 100);
  add_rows(list, 3);
  RECT c;
  GetClientRect(list, &c);
  int bar_y = c.bottom - 3;
  EXPECT_EQ(pixel(list, c.right - 20, bar_y), GetSysColor(COLOR_SCROLLBAR)) << "the bar's track right of its thumb";
  EXPECT_EQ(column_at(list, 0, c.right - 1), 1);
  EXPECT_EQ(column_at(list, 0, c.right - 21), 0) << "only 20 pixels of the role column show";
  host.gui.click(list, c.right - 3, bar_y);  // the right arrow
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
  // Only the direction is checked, so the test does not depend on how far one arrow click scrolls.
  EXPECT_LT(row.left, 0);
  // Dragged to the far right the whole role column shows at the view's right edge, and no further.
  int arrow = GetSystemMetrics(SM_CYHSCROLL);
  host.gui.press(list, c.right / 3, bar_y);  // on the thumb, which spans most of the track
  // Far past the end on purpose: the offset must stop at its limit rather than follow the mouse.
  host.gui.move(list, c.right + 300, bar_y);
  host.gui.release(list, c.right + 300, bar_y);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(column_at(list, 0, c.right - 1), 1);
  EXPECT_EQ(column_at(list, 0, c.right - 100), 1);
  EXPECT_EQ(column_at(list, 0, c.right - 101), 0);
  host.gui.click(list, c.right - 3, bar_y);
  EXPECT_EQ(column_at(list, 0, c.right - 101), 0) << "nothing is left on the right";
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1)
      << "a click on the bar selects nothing";
  // The left end of the track pages back to the first column's start.
  host.gui.click(list, arrow + 2, bar_y);
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
  EXPECT_EQ(row.left, 0);
  // Narrower columns take the bar away.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(200, 0));
  // The columns now need 200 + 100 = 300 pixels, so the strip where the bar was shows plain window
  // background.
  EXPECT_EQ(pixel(list, c.right - 20, bar_y), GetSysColor(COLOR_WINDOW));
}

// Each bar takes room from the other direction, so one can make the other necessary. In the third
// case, with a bar 17 wide, the columns need 312 + 100 = 412: that fits 420, but not the 403 left
// beside the rows' bar.
TEST(listview, with_both_bars_the_last_row_and_the_last_column_stay_clear_of_them) {
  struct wide_case {
    const char* what;
    int name_width;
    int rows;
    bool columns_bar;
    bool rows_bar;
  };
  const int rows_bar_width = GetSystemMetrics(SM_CXVSCROLL);
  const wide_case cases[] = {
      {"fits", 300, 3, false, false},
      {"ban list: wider than the view", 400, 3, true, false},
      {"fits the view but not beside the rows' bar", 420 - 100 - rows_bar_width / 2, 60, true, true},
      {"tall and wide", 400, 60, true, true},
  };
  for (const wide_case& k : cases) {
    SCOPED_TRACE(k.what);
    control_host host;
    SetWindowPos(host.parent, nullptr, 0, 0, 460, 200, SWP_NOMOVE | SWP_NOZORDER);  // room for the whole list
    HWND list = host.make(WC_LISTVIEWW, LVS_REPORT, 3, 10, 10, 420, 150, L"");
    add_column(list, 0, L"Name", k.name_width);
    add_column(list, 1, L"Expiration", 100);
    add_rows(list, k.rows);
    RECT c;
    GetClientRect(list, &c);
    // This point lies just past the left arrow, where the thumb rests when unscrolled, so it is
    // only compared with the window background.
    COLORREF bottom_left = pixel(list, GetSystemMetrics(SM_CYHSCROLL) + 2, c.bottom - 3);
    COLORREF right_middle = pixel(list, c.right - 3, c.bottom / 2);
    EXPECT_EQ(bottom_left != GetSysColor(COLOR_WINDOW), k.columns_bar);
    EXPECT_EQ(right_middle == GetSysColor(COLOR_SCROLLBAR), k.rows_bar);
    SendMessageW(list, WM_VSCROLL, SB_BOTTOM, 0);
    // SB_BOTTOM has the same value as SB_RIGHT, so this scrolls to the far right.
    SendMessageW(list, WM_HSCROLL, SB_BOTTOM, 0);
    RECT last{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(k.rows - 1), reinterpret_cast<LPARAM>(&last));
    int view_bottom = c.bottom - (k.columns_bar ? GetSystemMetrics(SM_CYHSCROLL) : 0);
    int view_right = c.right - (k.rows_bar ? rows_bar_width : 0);
    EXPECT_LE(last.bottom, view_bottom) << "the last row shows whole";
    EXPECT_LE(last.right, view_right) << "the last column shows whole";
    EXPECT_EQ(column_at(list, k.rows - 1, last.right - 1), 1);
    if (k.columns_bar && k.rows_bar) {
      // The square where the two bars meet belongs to neither view nor row, so a hit there must
      // find nothing.
      LVHITTESTINFO corner{{c.right - 2, c.bottom - 2}, 0, -1, 0};
      EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&corner)), -1);
    }
  }
}

}  // namespace
}  // namespace pls::gui::testing
