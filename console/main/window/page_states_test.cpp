// The page-state table, the limits and filters the window gives the pages' edits at creation, the list
// columns, slider range and address start values, and the password-strength indicators.
#include <gtest/gtest.h>

#include "console/gui/base/text_codec.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/clipboard.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/shell/password_rating.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/views/list_view.h"

namespace pls {
namespace {

using page_states_test = testing::main_window_fixture;

TEST_F(page_states_test, every_page_but_the_synchronizing_ones_has_a_state_of_its_own) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  std::vector<int> pages;
  for (const auto& [page, state] : dlg->page_states()) {
    pages.push_back(page);
    EXPECT_EQ(state.page, page);
    EXPECT_FALSE(state.busy);
    EXPECT_TRUE(state.message.empty());
  }
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 10, 11, 14, 15, 16, 17, 18, 19}));

  // A page without an entry gets a fresh one of id 0.
  const CPageState& five = dlg->GetPageState(5);
  EXPECT_EQ(five.page, 0);
  EXPECT_FALSE(five.busy);
  EXPECT_TRUE(five.message.empty());
  EXPECT_EQ(dlg->page_states().count(5), 1u);

  dlg->SetPageState(6, L"error_create_room_nickname_not_valid", true);
  EXPECT_TRUE(dlg->GetPageState(6).busy);
  EXPECT_EQ(dlg->GetPageState(6).message, L"error_create_room_nickname_not_valid");
  dlg->SetPageBusy(6, false);
  EXPECT_EQ(dlg->GetPageState(6).message, L"error_create_room_nickname_not_valid");
  dlg->SetPageMessage(6, L"");
  EXPECT_FALSE(dlg->GetPageState(6).HasMessage());
  EXPECT_EQ(dlg->GetPageState(6).page, 6);
}

// Types each character into the window as the keyboard's characters arrive.
void type_into(HWND target, const std::wstring& text) {
  for (wchar_t c : text) ::SendMessageW(target, WM_CHAR, c, 0);
}

std::wstring text_of(HWND h) {
  wchar_t buffer[20000] = {};
  ::GetWindowTextW(h, buffer, 20000);
  return buffer;
}

std::wstring repeat(const std::wstring& s, int n) {
  std::wstring out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Characters 32 to 126, and some outside.
std::wstring printable_and_more() {
  std::wstring s = L"\x00e9\x0416\t";
  for (wchar_t c = 32; c <= 126; ++c) s.push_back(c);
  return s;
}

TEST_F(page_states_test, edits_keep_what_their_limit_and_filter_allow) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  const std::wstring printable = printable_and_more();
  struct edit_case {
    const wchar_t* name;
    std::wstring typed;
    std::wstring kept;
  } cases[] = {
      {L"manage_remote_server_fill_data_login_edit", L"a-b_C9!", L"ab_C9"},
      {L"manage_remote_server_fill_data_login_edit", repeat(L"x", 50), repeat(L"x", 39)},
      {L"manage_remote_server_fill_data_password_edit", printable, printable.substr(3, 19)},
      {L"remote_access_user_name_edit", L"Op\x00e9rator 1", L"Oprator1"},
      {L"remote_access_password_web_interface_edit", repeat(L"p\x00e9", 30), repeat(L"p", 19)},
      {L"remote_access_retype_password_web_interface_edit", repeat(L"q", 25), repeat(L"q", 19)},
      {L"server_settings_server_listening_edit", L"6005123", L"60051"},
      {L"server_settings_tcp_range_min", L"1234567", L"12345"},
      {L"server_settings_udp_range_max", L"1234567", L"12345"},
      {L"web_interface_port_edit", L"5999999", L"59999"},
      {L"states_offline_password_edit", printable, printable.substr(3, 19)},
      {L"remote_states_offline_room_address_edit", L"host-1.example:6005/room x", L"host-1.example:6005roomx"},
      {L"remote_states_offline_room_address_edit", repeat(L"h", 250), repeat(L"h", 200)},
      {L"remote_states_offline_password_edit", repeat(L"z", 30), repeat(L"z", 19)},
      {L"settings_general_common_maximum_users_edit", L"123456", L"1234"},
      {L"settings_general_common_block_mic_time_edit", L"123456", L"12345"},
      {L"settings_general_common_punish_expire_time_edit", L"12345678", L"123456"},
      {L"settings_general_password_protect_password_edit", printable, printable.substr(3, 19)},
      {L"settings_general_password_protect_owners_management_retype_password_edit", repeat(L"\x0416w", 30),
       repeat(L"w", 19)},
      {L"settings_general_password_protect_remote_access_password_edit", repeat(L"r", 30), repeat(L"r", 19)},
      {L"settings_general_password_protect_override_port_number_override_room_port_edit", L"6005123", L"60051"},
      {L"settings_profile_common_homepage_edit", repeat(L"w", 120), repeat(L"w", 99)},
      {L"settings_profile_comments_edit", repeat(L"c", 1100), repeat(L"c", 1023)},
      {L"settings_profile_change_email_password_new_password_edit", repeat(L"n", 30), repeat(L"n", 19)},
      {L"settings_profile_change_email_password_new_email_edit", L"me!@example..com", L"me@example.com"},
      {L"settings_operator_list_nickname_edit", L"Nick Name-1", L"NickName1"},
      {L"settings_ban_list_pro_nickname_edit", repeat(L"b", 45), repeat(L"b", 39)},
      {L"settings_massage_of_the_day_edit", repeat(L"m", 16010), repeat(L"m", 16000)},
      {L"create_new_room_fill_data_room_name_edit", L"a-b_C9!", L"ab_C9"},
      {L"create_new_room_fill_data_room_name_edit", repeat(L"r", 45), repeat(L"r", 39)},
      {L"create_new_room_fill_data_room_password_edit", printable, printable.substr(3, 19)},
      {L"create_new_room_fill_data_administrator_e_mail_edit", L"me!@ex@ample..com", L"me@example.com"},
      {L"create_new_room_fill_data_administrator_e_mail_edit", repeat(L"e", 90), repeat(L"e", 79)},
      {L"create_new_room_fill_data_homepage_edit", L"http://x.org/a b?c=\x00e9", L"http://x.org/a b?c=\x00e9"},
      {L"create_new_room_fill_data_homepage_edit", repeat(L"w", 120), repeat(L"w", 99)},
      {L"create_new_room_fill_data_discribe_your_video_chat_room_edit", L"Hi! \x0416 room", L"Hi! \x0416 room"},
      {L"create_new_room_fill_data_discribe_your_video_chat_room_edit", repeat(L"d", 1100), repeat(L"d", 1023)},
      {L"add_room_fill_data_room_name_edit", L"a-b_C9!", L"ab_C9"},
      {L"add_room_fill_data_room_name_edit", repeat(L"n", 45), repeat(L"n", 39)},
      {L"add_room_fill_data_password_edit", printable, printable.substr(3, 19)},
      {L"add_remote_room_fill_data_room_address_edit", L"host-1.example:6005/room x", L"host-1.example:6005roomx"},
      {L"add_remote_room_fill_data_room_address_edit", repeat(L"h", 250), repeat(L"h", 200)},
      {L"add_remote_room_fill_data_room_name_edit", L"a-b_C9!", L"ab_C9"},
      {L"add_remote_room_fill_data_room_name_edit", repeat(L"m", 45), repeat(L"m", 39)},
      {L"add_remote_room_fill_data_password_edit", repeat(L"p\x00e9", 30), repeat(L"p", 19)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(utf8_from_wide_until_nul(c.name));
    auto* edit = dlg->Find<CEditTS>(c.name);
    ASSERT_NE(edit, nullptr);
    edit->SetText(L"");
    type_into(edit->GetHwnd(), c.typed);
    EXPECT_EQ(edit->GetText(), c.kept);
  }
}

// The fields whose setting is a plain number, on each page that has one: a letter typed or pasted never
// gets in, so it is never sent only to be refused. The pages for creating and adding rooms, the remote
// server page and the sign-in panels have none.
TEST_F(page_states_test, number_fields_refuse_letters_typed_or_pasted) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  const wchar_t* const number_fields[] = {
      L"server_settings_server_listening_edit",
      L"server_settings_tcp_range_min",
      L"server_settings_tcp_range_max",
      L"server_settings_udp_range_min",
      L"server_settings_udp_range_max",
      L"web_interface_port_edit",
      L"settings_general_common_maximum_users_edit",
      L"settings_general_common_block_mic_time_edit",
      L"settings_general_common_punish_expire_time_edit",
      L"settings_general_password_protect_override_port_number_override_room_port_edit",
  };
  for (const wchar_t* name : number_fields) {
    SCOPED_TRACE(utf8_from_wide_until_nul(name));
    auto* edit = dlg->Find<CEditTS>(name);
    ASSERT_NE(edit, nullptr);
    const HWND h = edit->GetHwnd();
    edit->SetText(L"");
    type_into(h, L"36ab0 -.,");
    EXPECT_EQ(edit->GetText(), L"360");
    // Ctrl+V and the middle button: a text with anything but digits is refused whole, digits get in.
    gui::put_selection(gui::selection_kind::clipboard, L"12ab");
    type_into(h, L"\x16");
    EXPECT_EQ(edit->GetText(), L"360");
    gui::put_selection(gui::selection_kind::clipboard, L"7");
    type_into(h, L"\x16");
    EXPECT_EQ(edit->GetText(), L"3607");
    edit->SetText(L"1");
    gui::put_selection(gui::selection_kind::primary, L"-2");
    ::SendMessageW(h, WM_MBUTTONUP, 0, 0);
    EXPECT_EQ(edit->GetText(), L"1");
    gui::put_selection(gui::selection_kind::primary, L"2");
    ::SendMessageW(h, WM_MBUTTONUP, 0, 0);
    EXPECT_EQ(edit->GetText(), L"21");
  }
  // A text setting beside them keeps its letters.
  auto* homepage = dlg->Find<CEditTS>(L"settings_profile_common_homepage_edit");
  ASSERT_NE(homepage, nullptr);
  homepage->SetText(L"");
  type_into(homepage->GetHwnd(), L"36ab");
  EXPECT_EQ(homepage->GetText(), L"36ab");
}

TEST_F(page_states_test, the_server_address_combo_keeps_host_characters_up_to_its_limit) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  IObjectTS* combo = dlg->FindChild(L"manage_remote_server_fill_data_server_address_edit");
  ASSERT_NE(combo, nullptr);
  HWND edit = ::GetWindow(combo->GetHwnd(), GW_CHILD);
  ASSERT_TRUE(edit);
  type_into(edit, L"my host_1.example:6005!");
  EXPECT_EQ(text_of(combo->GetHwnd()), L"myhost_1.example:6005");
  ::SetWindowTextW(edit, L"");
  type_into(edit, repeat(L"h", 230));
  EXPECT_EQ(text_of(combo->GetHwnd()), repeat(L"h", 200));
}

std::vector<std::pair<std::wstring, int>> columns_of(CListViewTS* list) {
  std::vector<std::pair<std::wstring, int>> out;
  for (int i = 0;; ++i) {
    wchar_t title[100] = {};
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.pszText = title;
    c.cchTextMax = 100;
    if (!::SendMessageW(list->GetHwnd(), LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c))) break;
    out.emplace_back(title, c.cx);
  }
  return out;
}

TEST_F(page_states_test, lists_get_their_titled_columns_and_the_slider_and_addresses_their_start) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  auto text = [&](const wchar_t* id) {
    const std::wstring* t = shell.GetSkinEngine()->FindString(id);
    EXPECT_NE(t, nullptr) << id;
    return t ? *t : std::wstring();
  };
  struct list_case {
    const wchar_t* name;
    std::vector<std::pair<std::wstring, int>> columns;
  } cases[] = {
      {L"remote_access_allow_ip_list_list", {{text(L"list_title_ip_addresses"), 0}}},
      // Widths measured from the widest values (0 here: not compared); the list pages' tests check them.
      {L"settings_operator_list_list",
       {{text(L"oplist_title_nickname_text"), 0}, {text(L"oplist_title_role_text"), 0}}},
      {L"settings_ban_list_pro_list",
       {{text(L"banlist_title_action_text"), 0},
        {text(L"banlist_title_nickname_text"), 0},
        {text(L"banlist_title_ip_address_text"), 0},
        {text(L"banlist_title_ip_mask_text"), 0},
        {text(L"banlist_title_expiration_text"), 0}}},
  };
  for (const auto& c : cases) {
    auto* list = dlg->Find<CListViewTS>(c.name);
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<std::wstring, int>> shown = columns_of(list);
    for (size_t i = 0; i < shown.size() && i < c.columns.size(); ++i) {
      if (c.columns[i].second == 0) {
        EXPECT_GT(shown[i].second, 0);
        shown[i].second = 0;
      }
    }
    EXPECT_EQ(shown, c.columns);
  }

  IObjectTS* slider = dlg->FindChild(L"server_settings_level_logging_slider");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(::SendMessageW(slider->GetHwnd(), TBM_GETRANGEMIN, 0, 0), 0);
  EXPECT_EQ(::SendMessageW(slider->GetHwnd(), TBM_GETRANGEMAX, 0, 0), 3);

  struct address_case {
    const wchar_t* name;
    DWORD address;
  } addresses[] = {{L"remote_access_ip_address_web_interface_ipaddress", 0},
                   {L"settings_ban_list_pro_ip_address_ipaddress", 0},
                   {L"settings_ban_list_pro_ip_mask_ipaddress", 0xFFFFFFFFu}};
  for (const auto& a : addresses) {
    IObjectTS* ip = dlg->FindChild(a.name);
    ASSERT_NE(ip, nullptr);
    DWORD value = 1;
    ::SendMessageW(ip->GetHwnd(), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
    EXPECT_EQ(value, a.address);
  }
}

// The allowed addresses' one column spans the list on the page as shown, with and without the rows' bar.
TEST_F(page_states_test, the_allowed_address_column_fills_its_list) {
  CMainDlg* dlg = open();
  ASSERT_NE(dlg, nullptr);
  give_session();
  dlg->ShowPage(PAGE_REMOTE_ACCESS, 1);
  gui.pump();
  auto* list = dlg->Find<CListViewTS>(L"remote_access_allow_ip_list_list");
  ASSERT_NE(list, nullptr);
  HWND h = list->GetHwnd();
  ASSERT_TRUE(::IsWindowVisible(h));
  RECT client{};
  ::GetClientRect(h, &client);
  ASSERT_GT(client.right, 100);
  EXPECT_EQ(::SendMessageW(h, LVM_GETCOLUMNWIDTH, 0, 0), client.right) << "no rows";
  const auto page = ::SendMessageW(h, LVM_GETCOUNTPERPAGE, 0, 0);
  for (LRESULT i = 0; i <= page; ++i) {
    wchar_t text[] = L"10.0.0.1";
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = text;
    ::SendMessageW(h, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  EXPECT_EQ(::SendMessageW(h, LVM_GETCOLUMNWIDTH, 0, 0), client.right - ::GetSystemMetrics(SM_CXVSCROLL))
      << "more rows than the list shows";
}

// The create-new-room page's indicator.
constexpr const wchar_t* edit_name = L"create_new_room_fill_data_room_password_edit";
constexpr const wchar_t* level_name = L"create_new_room_fill_data_room_password_strength_images";
constexpr const wchar_t* text_name = L"create_new_room_fill_data_room_password_strength_static";

struct strength_test : page_states_test {
  void SetUp() override {
    dlg = open();
    ASSERT_NE(dlg, nullptr);
    edit = dlg->Find<CEditTS>(edit_name);
    level = dlg->Find<CLevelTS>(level_name);
    text = dlg->Find<CTextTS>(text_name);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(text, nullptr);
  }
  std::wstring words(int score) {
    const std::wstring pattern = *shell.GetSkinEngine()->FindString(L"password_strength_text");
    const std::wstring level_text =
        *shell.GetSkinEngine()->FindString(L"password_strength_level_" + std::to_wstring(score) + L"_text");
    const size_t at = pattern.find(L"%s");
    return at == std::wstring::npos ? pattern : pattern.substr(0, at) + level_text + pattern.substr(at + 2);
  }
  void rate(const std::wstring& password, IContainerTS* relayout, bool force) {
    // The page rates a changed password by itself; the level it had stays, so that the call below is the
    // one whose work is seen.
    const unsigned before = level->GetLevel();
    edit->SetText(password.c_str());
    level->SetLevel(before);
    dlg->UpdatePasswordStrength(edit_name, level_name, text_name, relayout, force);
  }
  CMainDlg* dlg = nullptr;
  CEditTS* edit = nullptr;
  CLevelTS* level = nullptr;
  CTextTS* text = nullptr;
};

TEST_F(strength_test, the_level_and_text_follow_the_score_and_a_same_score_lays_nothing_out) {
  testing::test_pane pane(nullptr, CParamBag());
  rate(L"Xk4!pQz9#Lm2", &pane, false);
  const int strong = RatePasswordStrength(L"Xk4!pQz9#Lm2", L"");
  ASSERT_GT(strong, 0);
  EXPECT_EQ(level->GetLevel(), static_cast<unsigned>(strong));
  EXPECT_EQ(text->GetText(), words(strong));
  EXPECT_EQ(pane.relayouts, 1);

  // Another password of the same score: nothing changes, nothing is laid out.
  text->SetText(L"marker");
  rate(L"Yk4!pQz9#Lm3", &pane, false);
  ASSERT_EQ(RatePasswordStrength(L"Yk4!pQz9#Lm3", L""), strong);
  EXPECT_EQ(text->GetText(), L"marker");
  EXPECT_EQ(pane.relayouts, 1);

  // Forced, the same score is shown again.
  rate(L"Yk4!pQz9#Lm3", &pane, true);
  EXPECT_EQ(text->GetText(), words(strong));
  EXPECT_EQ(pane.relayouts, 2);
}

TEST_F(strength_test, empty_or_holding_the_selected_rooms_name_in_any_case_is_very_weak) {
  CTreeRoomsTS* tree = dlg->GetRoomTree();
  ASSERT_NE(tree, nullptr);
  RoomInfoValues v;
  v.session_id = 1;
  v.session_kind = 2;
  v.name = L"Lobby";
  v.state = room_state_online;
  tree->AddRoom(v);
  ASSERT_TRUE(tree->SelectRoom(2, L"Lobby"));
  ASSERT_EQ(dlg->GetSelectedRoomName(), L"Lobby");

  for (const wchar_t* password : {L"Xk4!pQz9#lObByLm2", L"lobby", L"Xk4!pQz9#LOBBY", L""}) {
    // From a strong score, so that the change shows.
    rate(L"Xk4!pQz9#Lm2", nullptr, true);
    ASSERT_GT(level->GetLevel(), 0u);
    rate(password, nullptr, false);
    EXPECT_EQ(level->GetLevel(), 0u) << password;
    EXPECT_EQ(text->GetText(), words(0)) << password;
  }
  EXPECT_NE(words(0).find(L"Very weak"), std::wstring::npos);
}

TEST_F(strength_test, a_missing_edit_or_level_changes_nothing) {
  text->SetText(L"marker");
  const int before = shell.ratings;
  dlg->UpdatePasswordStrength(L"no_such_edit", level_name, text_name, nullptr, true);
  EXPECT_EQ(shell.ratings, before);
  edit->SetText(L"");
  dlg->UpdatePasswordStrength(edit_name, L"no_such_level", text_name, nullptr, true);
  EXPECT_EQ(text->GetText(), L"marker");
  // An element of another class under the level's name is no level.
  dlg->UpdatePasswordStrength(edit_name, text_name, text_name, nullptr, true);
  EXPECT_EQ(text->GetText(), L"marker");
}

}  // namespace
}  // namespace pls
