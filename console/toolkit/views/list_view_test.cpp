/*
 * Creates lists from descriptions inside a page of a top dialog and checks them through real
 * window messages. The fixture owns the dialog, and make hands back the list found in it. The
 * tests cover styles, click order, the fill column's width, the settings value and the answers to
 * custom draw stages.
 */
#include "console/toolkit/views/list_view.h"

#include <gtest/gtest.h>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/list_box.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "console/toolkit/views/view_types.h"

namespace pls {
namespace {

using gui::testing::gui_driver;
using testing::desc;

CParamBag list(const std::wstring& name, uint32_t state) {
  return desc(element_list_view, name).align(0x3).offsets(10, 10, 200, 120).state(0x8 | state).id(400);
}

// The list sits in a child dialog of a top-level dialog: its click goes to the outermost window.
CParamBag window(const std::vector<CParamBag>& lists) {
  // The page in between makes the list's direct parent differ from the outermost window, so a
  // click message sent up just one level would be noticed.
  return desc(element_child_dialog, L"top")
      .state(0x8 | 0x200)
      .size(toolkit_keys::dialog_default_size, 300, 200)
      .children({desc(element_child_dialog, L"page").align(0x3).offsets(0, 0, 280, 180).state(0x8).children(lists)});
}

struct list_fixture : ::testing::Test {
  list_fixture() { testing::use_test_factory(); }
  // Each call replaces the previous dialog, so a list pointer from an earlier call must not be
  // used afterwards. The cast also yields null if the element is not the settings variant.
  CListViewParamTS* make(const std::vector<CParamBag>& lists, const std::wstring& name = L"list") {
    dialog = testing::make_top_dialog(&engine, window(lists));
    gui.pump();
    return dynamic_cast<CListViewParamTS*>(dialog->FindChild(name));
  }
  // dialog is declared last and so destroyed first, while the engine and images it was built on
  // still exist.
  gui_driver gui;
  testing::test_image_engine images;
  testing::fake_engine engine{&images};
  std::unique_ptr<CBaseDlgTS> dialog;
};

TEST_F(list_fixture, state_bits_choose_owner_data_multiple_selection_and_check_boxes) {
  struct row {
    uint32_t state;
    DWORD style_on, style_off, extended;
  };
  // The first row is the baseline. The others list only the bits that matter for their state, for
  // example 0x200 must remove LVS_SINGLESEL. Extended styles are compared for equality, so a stray
  // one fails too.
  const row rows[] = {
      {0, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_CLIPCHILDREN, LVS_OWNERDATA, LVS_EX_FULLROWSELECT},
      {0x100, LVS_OWNERDATA | LVS_SINGLESEL, 0, LVS_EX_FULLROWSELECT},
      {0x200, LVS_REPORT, LVS_SINGLESEL | LVS_OWNERDATA, LVS_EX_FULLROWSELECT},
      {0x400, LVS_SINGLESEL, LVS_OWNERDATA, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES},
  };
  for (const row& r : rows) {
    CListViewParamTS* l = make({list(L"list", r.state)});
    ASSERT_TRUE(l && l->m_hWnd) << r.state;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(l->m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & r.style_on, r.style_on) << std::hex << r.state;
    EXPECT_EQ(style & r.style_off, 0u) << std::hex << r.state;
    EXPECT_EQ(style & (WS_CHILD | WS_TABSTOP), WS_CHILD | WS_TABSTOP);
    EXPECT_EQ(l->List().GetExtendedListViewStyle(), r.extended) << std::hex << r.state;
    EXPECT_NE(SendMessageW(l->m_hWnd, WM_GETFONT, 0, 0), 0);
  }
}

TEST_F(list_fixture, a_left_click_reaches_the_outermost_window_before_the_list_changes_its_selection) {
  CListViewParamTS* l = make({list(L"list", 0)});
  ASSERT_TRUE(l && l->m_hWnd);
  // A report list shows its rows in columns, so one must exist before there is a row to click.
  LVCOLUMNW column{LVCF_WIDTH | LVCF_TEXT, 0, 150, const_cast<LPWSTR>(L"Address"), 0, 0};
  l->List().InsertColumn(0, &column);
  l->SetValue(L"10.0.0.1 10.0.0.2", 0);
  gui.pump();
  // Both kinds of event go into one list, since the test is about their order.
  std::vector<std::string> seen;
  std::wstring clicked_name;
  LPARAM clicked_at = 0;
  const int observer = gui::add_message_observer([&](HWND h, UINT msg, WPARAM wParam, LPARAM lParam, gui::delivery) {
    if (msg == WM_LIST_LCLICK) {
      seen.push_back(h == dialog->m_hWnd ? "1579 to the outermost" : "1579 elsewhere");
      // Copied at once, because the name's pointer is valid only during the call.
      clicked_name = reinterpret_cast<const wchar_t*>(wParam);
      clicked_at = lParam;
    }
    // The message is tested first because lParam points to an NMHDR only for WM_NOTIFY.
    if (msg == WM_NOTIFY && h == dialog->m_hWnd && reinterpret_cast<NMHDR*>(lParam)->code == LVN_ITEMCHANGED)
      seen.push_back("item changed");
  });
  RECT item{};
  // LVM_GETITEMRECT reads the wanted part from left on entry and then overwrites the whole
  // rectangle.
  item.left = LVIR_BOUNDS;
  SendMessageW(l->m_hWnd, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
  // A point 5 pixels inside the second row at half its height, so that the click selects index 1.
  const int x = item.left + 5, y = (item.top + item.bottom) / 2;
  gui.click(l->m_hWnd, x, y);
  // The observer refers to locals of this test, so it is removed before an assertion can leave the
  // function.
  gui::remove_message_observer(observer);
  // Guards the two element accesses below.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "1579 to the outermost");
  EXPECT_EQ(seen[1], "item changed");
  EXPECT_EQ(clicked_name, L"list");
  EXPECT_EQ(clicked_at, MAKELPARAM(x, y));
  EXPECT_EQ(SendMessageW(l->m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
}

// The fill column takes all the width the other columns leave: the vertical bar's room too while the rows
// fit, none of the bar's room once they do not, as rows come and go.
TEST_F(list_fixture, the_fill_column_takes_the_scroll_bars_room_only_while_no_bar_shows) {
  CListViewParamTS* l = make({list(L"list", 0)});
  ASSERT_TRUE(l && l->m_hWnd);
  HWND h = l->m_hWnd;
  for (int i = 0; i < 2; ++i) {
    LVCOLUMNW c{};
    c.mask = LVCF_WIDTH;
    c.cx = 60;
    ::SendMessageW(h, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
  }
  // Called after the columns exist, because it fits the width at once. With a client width of 200,
  // column 0 keeps its 60 and column 1 gets 140.
  l->SetFillColumn(1, 40);
  RECT client{};
  ::GetClientRect(h, &client);
  const int bar = ::GetSystemMetrics(SM_CXVSCROLL);
  // The sum is compared with the client width, so the test does not depend on the actual size of
  // the window or the bar.
  const auto columns_width = [&] {
    return static_cast<int>(::SendMessageW(h, LVM_GETCOLUMNWIDTH, 0, 0) + ::SendMessageW(h, LVM_GETCOLUMNWIDTH, 1, 0));
  };
  const auto rows = [&] { return static_cast<int>(::SendMessageW(h, LVM_GETITEMCOUNT, 0, 0)); };
  const auto add_row = [&] {
    wchar_t text[] = L"row";
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    // The current count as the index appends the row.
    item.iItem = rows();
    item.pszText = text;
    ::SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  };
  EXPECT_EQ(columns_width(), client.right) << "no rows";
  const int page = static_cast<int>(::SendMessageW(h, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(page, 1);
  while (rows() < page) add_row();
  EXPECT_EQ(columns_width(), client.right) << "as many rows as the list shows";
  // Now there are page + 1 rows, the first count at which FitFillColumn gives up the bar's width.
  add_row();
  EXPECT_EQ(columns_width(), client.right - bar) << "one row more: the bar's room is left to the bar";
  ::SendMessageW(h, LVM_DELETEITEM, 0, 0);
  EXPECT_EQ(columns_width(), client.right) << "one row fewer again";
  // Back to page + 1 rows, so that deleting all of them starts from the narrowed column and has
  // something to widen.
  add_row();
  ::SendMessageW(h, LVM_DELETEALLITEMS, 0, 0);
  EXPECT_EQ(columns_width(), client.right) << "all rows gone";
}

TEST(list_value, split_and_join_follow_white_space_and_empty_texts) {
  struct split_row {
    std::wstring value;
    std::vector<std::wstring> pieces;
  };
  // Runs of white space count as one break and produce no empty pieces.
  const split_row splits[] = {
      {L"  a   b  ", {L"a", L"b"}}, {L"", {}}, {L" \t\r\n\v\f ", {}}, {L"one\ttwo\nthree", {L"one", L"two", L"three"}}};
  for (const auto& r : splits) EXPECT_EQ(SplitListValue(r.value), r.pieces);
  struct join_row {
    std::vector<std::wstring> texts;
    std::wstring value;
  };
  // Joining is not the reverse of splitting: an empty text in the middle leaves two spaces, and
  // splitting L"a  b" again would give two pieces, not three.
  const join_row joins[] = {{{L"a", L"", L"b"}, L"a  b"}, {{L"", L"b"}, L"b"}, {{}, L""}, {{L"a", L"b", L""}, L"a b "}};
  for (const auto& r : joins) EXPECT_EQ(JoinListValue(r.texts), r.value);
}

TEST_F(list_fixture, set_value_fills_the_list_and_access_bits_disable_it) {
  CListViewParamTS* l = make({list(L"list", 0)});
  ASSERT_TRUE(l && l->m_hWnd);
  // Only access 0 leaves the list enabled. Filling it four times and still finding 2 rows shows
  // that SetValue replaces the old ones, and the value read back has lost its extra spaces.
  for (DWORD access : {0u, 1u, 2u, 3u}) {
    l->SetValue(L"  192.168.0.1   10.1.1.1  ", access);
    EXPECT_EQ(l->List().GetItemCount(), 2);
    EXPECT_EQ(l->GetValue(), L"192.168.0.1 10.1.1.1");
    EXPECT_EQ(IsWindowEnabled(l->m_hWnd), access == 0 ? TRUE : FALSE) << access;
  }
  // An empty value splits into no words, so only the deletion takes effect.
  l->SetValue(L"", 0);
  EXPECT_EQ(l->List().GetItemCount(), 0);
  EXPECT_EQ(l->GetValue(), L"");
  // Texts put in by the owner: an empty one in the middle keeps its two spaces.
  for (const wchar_t* text : {L"a", L"", L"b"}) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = l->List().GetItemCount();
    item.pszText = const_cast<LPWSTR>(text);
    l->List().InsertItem(&item);
  }
  EXPECT_EQ(l->GetValue(), L"a  b");
}

TEST_F(list_fixture, custom_draw_asks_for_each_item_and_leaves_unknown_stages_to_the_control) {
  CListViewParamTS* l = make({list(L"list", 0)});
  ASSERT_TRUE(l && l->m_hWnd);
  struct row {
    DWORD stage;
    LRESULT answer;
    BOOL handled;
  };
  // The last stage matches no case of the switch, so the message must come back unhandled.
  const row rows[] = {{CDDS_PREPAINT, CDRF_NOTIFYITEMDRAW, TRUE},
                      {CDDS_ITEMPREPAINT, CDRF_NOTIFYPOSTPAINT, TRUE},
                      {CDDS_ITEMPOSTPAINT, 0, TRUE},
                      {CDDS_ITEMPREPAINT | CDDS_SUBITEM, 0, TRUE},
                      {CDDS_POSTPAINT, 0, TRUE},
                      {CDDS_ITEMPOSTERASE, 0, TRUE},
                      {CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, 0, TRUE},
                      {0x70001, 0, FALSE}};
  for (const row& r : rows) {
    // The notification is made up and carries no device context, which is enough because the
    // default hooks never look at the structure.
    NMCUSTOMDRAW cd{};
    cd.hdr = NMHDR{l->m_hWnd, 400, NM_CUSTOMDRAW};
    cd.dwDrawStage = r.stage;
    // No expected answer is -1, so a handler that claims the message without setting a result is
    // caught.
    LRESULT result = -1;
    EXPECT_EQ(l->ProcessWindowMessage(l->m_hWnd, OCM_NOTIFY, 400, reinterpret_cast<LPARAM>(&cd), result, 0), r.handled)
        << std::hex << r.stage;
    // For an unhandled message the result means nothing, so it is not compared.
    if (r.handled) {
      EXPECT_EQ(result, r.answer) << std::hex << r.stage;
    }
  }
}

}  // namespace
}  // namespace pls
