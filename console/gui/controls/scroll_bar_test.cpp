#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <string>

#include "console/gui/controls/controls_testutil.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::testing {
namespace {

// A list of each kind with more rows than its view: how to fill it and read its first row shown.
struct list_kind {
  const char* what;
  LPCWSTR cls;
  DWORD style;
  int header;  // pixels above the rows
  std::function<void(HWND, int)> fill;
  std::function<int(HWND)> top;
};

void fill_listbox(HWND h, int n) {
  for (int i = 0; i < n; ++i)
    SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>((L"user " + std::to_wstring(i)).c_str()));
}

void fill_tree(HWND h, int n) {
  for (int i = 0; i < n; ++i) {
    std::wstring t = L"room " + std::to_wstring(i);
    TVINSERTSTRUCTW is{TVI_ROOT, TVI_LAST, {}};
    is.item.mask = TVIF_TEXT;
    is.item.pszText = t.data();
    SendMessageW(h, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is));
  }
}

int tree_top(HWND h) {
  auto first = reinterpret_cast<HTREEITEM>(SendMessageW(h, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
  int row = 0;
  for (auto i = reinterpret_cast<HTREEITEM>(SendMessageW(h, TVM_GETNEXTITEM, TVGN_ROOT, 0)); i && i != first;
       i = reinterpret_cast<HTREEITEM>(SendMessageW(h, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(i))))
    ++row;
  return row;
}

void fill_listview(HWND h, int n) {
  LVCOLUMNW c{LVCF_TEXT | LVCF_WIDTH, 0, 100, const_cast<LPWSTR>(L"name"), 0, 0};
  SendMessageW(h, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&c));
  for (int i = 0; i < n; ++i) {
    std::wstring t = L"ban " + std::to_wstring(i);
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    it.iItem = i;
    it.pszText = t.data();
    SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
}

std::vector<list_kind> kinds() {
  return {
      {"list box", L"LISTBOX", WS_VSCROLL | LBS_NOTIFY, 0, fill_listbox,
       [](HWND h) { return static_cast<int>(SendMessageW(h, LB_GETTOPINDEX, 0, 0)); }},
      {"tree view", WC_TREEVIEWW, 0, 0, fill_tree, tree_top},
      {"list view", WC_LISTVIEWW, LVS_REPORT, -1, fill_listview,
       [](HWND h) { return static_cast<int>(SendMessageW(h, LVM_GETTOPINDEX, 0, 0)); }},
  };
}

TEST(list_scroll_bar, a_list_taller_than_its_view_shows_a_bar_that_the_wheel_and_a_drag_move) {
  for (const list_kind& k : kinds()) {
    SCOPED_TRACE(k.what);
    control_host f;
    HWND h = f.make(k.cls, k.style, 5, 10, 10, 160, 150, L"");
    k.fill(h, 5);
    RECT c;
    GetClientRect(h, &c);
    int right = c.right - 3;
    EXPECT_EQ(pixel(h, right, c.bottom / 2), GetSysColor(COLOR_WINDOW)) << "five rows fit: no bar";
    k.fill(h, 2000);
    EXPECT_EQ(pixel(h, right, c.bottom - 30), GetSysColor(COLOR_SCROLLBAR)) << "the bar's track";
    SetFocus(h);
    POINT at{40, 60};
    ClientToScreen(h, &at);
    input_mouse_wheel(-WHEEL_DELTA, at);
    f.gui.pump();
    EXPECT_EQ(k.top(h), 3);
    // The thumb starts below the up arrow (and the header); dragged far down it shows the last page.
    int header = k.header < 0 ? 0 : k.header;
    if (k.header < 0) {
      RECT first{};
      first.left = LVIR_BOUNDS;
      SendMessageW(h, LVM_GETITEMRECT, static_cast<WPARAM>(k.top(h)), reinterpret_cast<LPARAM>(&first));
      header = first.top;
    }
    int arrow = GetSystemMetrics(SM_CXVSCROLL);
    f.gui.press(h, right, header + arrow + 1);
    f.gui.move(h, right, c.bottom + 200);
    f.gui.release(h, right, c.bottom + 200);
    int last_top = k.top(h);
    EXPECT_GT(last_top, 1900);
    // Nothing is left below: another step down stays, so the last row is the last entry.
    f.gui.click(h, right, c.bottom - 2);
    EXPECT_EQ(k.top(h), last_top);
    f.gui.click(h, right, header + 2);  // the up arrow
    EXPECT_EQ(k.top(h), last_top - 1);
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST(list_scroll_bar, a_click_on_the_bar_selects_nothing) {
  control_host f;
  HWND h = f.make(L"LISTBOX", WS_VSCROLL | LBS_NOTIFY, 5, 10, 10, 160, 150, L"");
  fill_listbox(h, 50);
  RECT c;
  GetClientRect(h, &c);
  f.gui.click(h, c.right - 3, c.bottom / 2);  // the page track
  EXPECT_EQ(SendMessageW(h, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(f.count(5, LBN_SELCHANGE), 0);
  EXPECT_GT(SendMessageW(h, LB_GETTOPINDEX, 0, 0), 0) << "a page down";
}

// Lists of every kind are made and destroyed all through a session: what a destroyed list's bar kept goes
// with it. The heap in use is compared after a first round, so caches that fill once do not count.
TEST(list_scroll_bar, a_destroyed_list_leaves_no_bar_state_behind) {
  control_host f;
  auto round = [&] {
    for (int i = 0; i < 200; ++i)
      for (const list_kind& k : kinds()) {
        HWND h = f.make(k.cls, k.style, 7, 10, 10, 160, 150, L"");
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 5, 0};
        SetScrollInfo(h, SB_VERT, &si, FALSE);
        SetScrollInfo(h, SB_HORZ, &si, FALSE);
        DestroyWindow(h);
      }
  };
  round();
  const size_t before = mallinfo2().uordblks;
  round();
  // Each kept entry is a map node of some 80 bytes: 1,200 of them would be about 100 KB.
  EXPECT_LT(mallinfo2().uordblks, before + 16 * 1024);
}

}  // namespace
}  // namespace pls::gui::testing
