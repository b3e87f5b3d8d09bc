#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/gui/controls/controls_testutil.h"
#include "console/gui/controls/win_commctrl.h"

namespace pls::gui::testing {
namespace {

void add_column(HWND list, int at, const wchar_t* title, int width) {
  LVCOLUMNW c{LVCF_TEXT | LVCF_WIDTH, 0, width, const_cast<LPWSTR>(title), 0, 0};
  SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c));
}

// Records what the list asks and says; custom draw asks for every stage down to the cells.
struct list_fixture {
  explicit list_fixture(DWORD style) {
    set_behaviour(host.parent, [this](HWND, UINT msg, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (msg != WM_NOTIFY) return std::nullopt;
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr->code == LVN_GETDISPINFOW) {
        auto* di = reinterpret_cast<NMLVDISPINFOW*>(lParam);
        asked_rows.insert(di->item.iItem);
        std::wstring t = L"row " + std::to_wstring(di->item.iItem) + L"." + std::to_wstring(di->item.iSubItem);
        wcsncpy(di->item.pszText, t.c_str(), static_cast<size_t>(di->item.cchTextMax));
      }
      if (hdr->code == LVN_ITEMCHANGED) changes.push_back(*reinterpret_cast<NMLISTVIEW*>(lParam));
      if (hdr->code == NM_CUSTOMDRAW) {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        stages.push_back({cd->nmcd.dwDrawStage, static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem});
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) return CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      }
      return std::nullopt;
    });
    list = host.make(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | style, 3, 10, 10, 260, 180, L"");
    add_column(list, 0, L"name", 120);
    add_column(list, 1, L"role", 100);
  }
  struct stage {
    DWORD what;
    int item;
    int sub;
  };
  std::set<int> asked_rows;
  std::vector<NMLISTVIEW> changes;
  std::vector<stage> stages;
  control_host host;  // last: its windows go first
  HWND list;
};

TEST(listview, owner_data_asks_only_for_the_rows_it_shows) {
  list_fixture f(LVS_OWNERDATA);
  SendMessageW(f.list, LVM_SETITEMCOUNT, 1000, 0);
  f.host.gui.pump();
  int page = static_cast<int>(SendMessageW(f.list, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(page, 3);
  ASSERT_FALSE(f.asked_rows.empty());
  EXPECT_EQ(*f.asked_rows.begin(), 0);
  EXPECT_LE(*f.asked_rows.rbegin(), page);  // a partly shown last row at most
  EXPECT_EQ(SendMessageW(f.list, LVM_GETITEMCOUNT, 0, 0), 1000);
  f.asked_rows.clear();
  SendMessageW(f.list, LVM_ENSUREVISIBLE, 700, FALSE);
  f.host.gui.pump();
  EXPECT_GE(*f.asked_rows.rbegin(), 700);
  EXPECT_LE(*f.asked_rows.rbegin(), 701);  // and the partly shown row below it
  EXPECT_GE(*f.asked_rows.begin(), 700 - page);
  // The wheel and the scroll bar move the rows shown: three rows a notch, within the list.
  LRESULT before = SendMessageW(f.list, LVM_GETTOPINDEX, 0, 0);
  SendMessageW(f.list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETTOPINDEX, 0, 0), before + 3);
  SendMessageW(f.list, WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETTOPINDEX, 0, 0), 1000 - page);
  SendMessageW(f.list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 10), 0);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETTOPINDEX, 0, 0), 10);
  EXPECT_EQ(GetScrollPos(f.list, SB_VERT), 0);  // the list has no scroll-bar style: no bar state
  wchar_t text[32] = {};
  LVITEMW it{LVIF_TEXT, 0, 1, 0, 0, text, 32, 0, 0, 0};
  SendMessageW(f.list, LVM_GETITEMTEXTW, 42, reinterpret_cast<LPARAM>(&it));
  EXPECT_STREQ(text, L"row 42.1");
  LVFINDINFOW find{LVFI_STRING, L"ROW 5.0", 0, {}, 0};
  EXPECT_EQ(SendMessageW(f.list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 5);
}

TEST(listview, check_box_click_toggles_the_state_image_and_a_row_click_selects_one_row) {
  list_fixture f(0);
  SendMessageW(f.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
  for (int i = 0; i < 3; ++i) {
    std::wstring t = L"item " + std::to_wstring(i);
    LVITEMW it{LVIF_TEXT | LVIF_PARAM, i, 0, 0, 0, t.data(), 0, 0, 100 + i, 0};
    SendMessageW(f.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
  }
  EXPECT_EQ(SendMessageW(f.list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK),
            static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)));
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(f.list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  int y = (row.top + row.bottom) / 2;
  LVHITTESTINFO box{{6, y}, 0, -1, 0};
  EXPECT_EQ(SendMessageW(f.list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&box)), 1);
  ASSERT_EQ(box.flags, LVHT_ONITEMSTATEICON);
  f.host.gui.click(f.list, 6, y);
  EXPECT_EQ(SendMessageW(f.list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK),
            static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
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
  f.stages.clear();
  InvalidateRect(f.list, nullptr, TRUE);
  f.host.gui.pump();
  std::vector<std::tuple<DWORD, int, int>> seen;
  for (const auto& s : f.stages)
    seen.emplace_back(s.what, s.what == CDDS_PREPAINT ? 0 : s.item, (s.what & CDDS_SUBITEM) ? s.sub : -1);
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
  wchar_t title[4] = {L'x', L'x', L'x', L'x'};
  LVCOLUMNW c{LVCF_TEXT | LVCF_WIDTH, 0, 0, title, 4, 0};
  ASSERT_TRUE(SendMessageW(f.list, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&c)));
  EXPECT_EQ(std::wstring(title), L"rol");
  EXPECT_EQ(c.cx, 100);
  EXPECT_FALSE(SendMessageW(f.list, LVM_GETCOLUMNW, 2, reinterpret_cast<LPARAM>(&c)));
  EXPECT_FALSE(SendMessageW(f.list, LVM_GETCOLUMNW, 0, 0));
}

}  // namespace
}  // namespace pls::gui::testing
