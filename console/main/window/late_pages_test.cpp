// Pages are made when first needed: what reaches a page's controls before the page was ever shown (a
// notification filling its list, a key, tabbing, the window's own set-up of limits and defaults) finds
// them as it would in a window made with every page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/main/testing/list_pages_fixture_testutil.h"

namespace pls {
namespace {

constexpr const wchar_t* op_list = L"settings_operator_list_list";
constexpr const wchar_t* op_bar = L"settings_operator_list_bar";

struct late_pages : testing::list_pages_fixture {
  // The page is still owed: the test reaches it first.
  void expect_not_made(const wchar_t* name) {
    ASSERT_EQ(dlg()->FindMade<IObjectTS>(name), nullptr) << "made with the window: the test would show nothing";
  }
};

TEST_F(late_pages, a_list_filled_before_its_page_was_ever_shown_shows_its_rows_whole_once_shown) {
  select_room(L"Lobby");
  expect_not_made(op_list);
  ops = {{L"amy", 1}, {L"a_rather_long_nick_name", 4}};
  CParamBag notification = op_bag();
  notification.Set(CParamValue(1, session_id));
  notification.Set(CParamValue(2, L"Lobby"));
  dlg()->SetCurrentPage(PAGE_ROOM_OPLIST);
  core.notify(3178, notification);
  dlg()->ShowRoomPage(PAGE_ROOM_OPLIST, 0);
  gui.pump();
  ASSERT_TRUE(child(op_list)->IsVisible());
  ASSERT_EQ(rows(op_list), 2);
  EXPECT_EQ(cell(op_list, 1, 0), L"a_rather_long_nick_name");
  EXPECT_EQ(cell(op_list, 1, 1), L"Owner");
  // The columns the window sets up for the list were set on the page made late too.
  for (const std::wstring& cut : cut_cells(op_list)) ADD_FAILURE() << std::string(cut.begin(), cut.end());
}

TEST_F(late_pages, controls_of_a_page_made_late_get_the_limits_and_defaults_the_window_gives_them) {
  const wchar_t* mask = L"settings_ban_list_pro_ip_mask_ipaddress";
  const wchar_t* nick = L"settings_ban_list_pro_nickname_edit";
  select_room(L"Lobby");
  expect_not_made(mask);
  dlg()->ShowRoomPage(PAGE_ROOM_BANLIST, 0);
  gui.pump();
  EXPECT_EQ(address(mask), 0xFFFFFFFFu);
  EXPECT_EQ(::SendMessageW(child_window(nick), EM_GETLIMITTEXT, 0, 0), 39);
}

TEST_F(late_pages, tab_runs_through_a_page_made_late_in_the_order_of_its_description) {
  select_room(L"Lobby");
  expect_not_made(op_list);
  dlg()->ShowRoomPage(PAGE_ROOM_OPLIST, 0);
  gui.pump();
  auto* bar = dlg()->Find<IContainerTS>(op_bar);
  ASSERT_NE(bar, nullptr);
  std::vector<std::wstring> stops;
  for (int i = 0; i < bar->GetChildCount(); ++i) {
    IObjectTS* c = bar->GetChildAt(i);
    HWND h = c->HasWindow() ? c->GetHwnd() : nullptr;
    if (h && ::IsWindowVisible(h) && ::IsWindowEnabled(h) && (::GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP))
      stops.push_back(c->GetName());
  }
  ASSERT_GE(stops.size(), 2u);
  std::vector<std::wstring> reached{stops.front()};
  ::SetFocus(child_window(stops.front()));
  pump_loop();
  for (size_t k = 1; k < stops.size(); ++k) {
    gui::input_key(VK_TAB, true);
    pump_loop();
    gui::input_key(VK_TAB, false);
    pump_loop();
    IObjectTS* focused = nullptr;
    for (HWND f = ::GetFocus(); f && !focused; f = ::GetParent(f)) focused = dlg()->FindChildByHwnd(f);
    reached.push_back(focused ? focused->GetName() : L"?");
  }
  EXPECT_EQ(reached, stops);
}

}  // namespace
}  // namespace pls
