#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "console/gui/base/handle_ids.h"
#include "console/gui/draw/gdi_store.h"
#include "console/gui/draw/window_dc.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/panels/pane.h"
#include "console/toolkit/panels/splitter.h"

namespace pls {
namespace {

// Pages load their data when shown (server state, statistics, users, configurations) and an apply sends
// its values; those are the only requests navigation may cause.
bool IsPageDataRequest(int code) {
  // The tests that walk core.requests() fail on a code outside this list, so a page that starts
  // loading its data with a new request needs its code added here.
  for (int data : {3163, 3165, 3173, 3175, 3214, 3224, 3229})
    if (code == data) return true;
  return false;
}

using gui::testing::message_spy;

struct navigation : testing::main_window_fixture {
  navigation() {
    // A fatal ASSERT returns from the function, which a constructor does not allow. A failed start
    // is therefore only recorded, and the constructor goes on to loaded().
    EXPECT_TRUE(start());
    loaded();
  }
  // A page that loads its values leaves its apply button disabled until the user changes something (the
  // layout state of a page enables it; the page's own loading disables it again).
  void loaded() {
    // Both buttons are cleared whichever page is shown. Tests call this again after moving to a
    // page whose layout enabled its button, because the next click would otherwise open the apply
    // question instead of moving on.
    enable(L"server_options_apply_button", false);
    enable(L"settings_apply_button", false);
  }

  // The layout state names the view that the right-hand panel shows. A missing panel gives
  // "(none)", so a test fails on a readable mismatch instead of a null pointer; checked_tab() and
  // text_of() do the same.
  std::wstring view() {
    IContainerTS* bar = dlg()->GetRightBar();
    return bar ? bar->GetLayoutState() : L"(none)";
  }
  std::wstring checked_tab() {
    auto* tab = dlg()->Find<CRadioGroupTS>(L"tab_main");
    return tab ? tab->GetCheckedName() : L"(none)";
  }
  std::wstring text_of(const wchar_t* name) {
    auto* text = dlg()->Find<CTextTS>(name);
    return text ? text->GetText() : L"(none)";
  }
  // The control ids of the button commands the main window got, sent or posted.
  std::vector<int> commands(const message_spy& spy, gui::delivery how) {
    // The low word of wParam holds the control id. The high word, the notification code, is not
    // looked at, so a command counts whatever notification it carries. The ids stay in the order
    // in which the spy lists the messages.
    std::vector<int> out;
    for (const auto& m : spy.only({WM_COMMAND}))
      if (m.hwnd == window() && m.how == how) out.push_back(LOWORD(m.wParam));
    return out;
  }
  // A missing control gives -1. The ids from commands() are low words, 0 to 65535, so a search for
  // a control that does not exist finds nothing.
  int id_of(const wchar_t* name) {
    IObjectTS* c = child(name);
    return c ? c->GetCtrlId() : -1;
  }
  // The row selected in the room tree, or empty.
  std::wstring selected_room() { return dlg()->GetSelectedRoomName(); }
  // A modified room page with a local room selected, as the room panel leaves it.
  void on_modified_room_page(const std::wstring& room) {
    // A failed ASSERT in this helper or the next one leaves just the helper; the calling test runs
    // on with the setup half done. A later failure may therefore have its cause here.
    give_session();
    add_room(session_kind_local, room, room_state_online);
    ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, room));
    gui.pump();
    dlg()->ShowPage(PAGE_ROOM_COMMON, 1);
    // This has to come after ShowPage, since showing a page sets the apply button itself. An
    // enabled button is what makes IsPageModified return true.
    enable(L"settings_apply_button", true);
    ASSERT_TRUE(dlg()->IsPageModified(nullptr));
  }
  // A modified server settings page reached by its button, as a user gets there.
  void on_modified_server_settings() {
    give_session();
    dlg()->ShowPage(PAGE_SERVER_INFO, 1);
    click(L"server_options_server_settings_button");
    ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS);
    // Enabled after the click for the same reason as on the room page. IsPageModified then also
    // reports through its argument that the modified page is one of the server options pages.
    enable(L"server_options_apply_button", true);
    int server_page = 0;
    ASSERT_TRUE(dlg()->IsPageModified(&server_page));
    ASSERT_EQ(server_page, 1);
  }
};

// ---- ShowPage ----

struct show_case {
  int page;
  // The test turns 0 into session id -1 and any other kind into session id 7.
  int32_t session_kind;  // 0: no session
  // Set on the connection page in every case, because its busy state also changes what other pages
  // show.
  bool page4_busy;
  // Has no effect in a case for page 4, whose busy flag comes from page4_busy.
  bool own_busy;
  const wchar_t* message;  // of the shown page's state
  const wchar_t* view;
  const wchar_t* tab;
  // Differs from page where the window falls back to another page, or where a synchronizing page
  // stands in for the one underneath.
  int current;
};

TEST_F(navigation, show_page_picks_the_sub_view_and_tab_from_session_and_page_states) {
  const wchar_t* const server_tab = L"main_server_options_button";
  const wchar_t* const add_tab = L"main_add_create_room_button";
  const wchar_t* const rooms_tab = L"main_room_list_button";
  // The rows fix the order in which states win. Page 6 with a local session but a busy page 4
  // gives the connecting view on page 4, so a connect in progress outweighs the session. Page 8
  // with the same states stays on page 8 and shows its offline view, since it needs no finished
  // connection.
  const show_case cases[] = {
      // Pages of a server session fall back to the manage-remote-server page.
      {2, 0, false, false, L"", L"server_options_manage_remote_server_fill_data", server_tab, 4},
      {1, 0, false, false, L"", L"server_options_manage_remote_server_fill_data", server_tab, 4},
      {6, session_kind_local, true, false, L"", L"server_options_manage_remote_server_connecting", server_tab, 4},
      {7, 0, false, false, L"", L"server_options_manage_remote_server_fill_data", server_tab, 4},
      // Page 4's five views.
      {4, 0, true, true, L"", L"server_options_manage_remote_server_connecting", server_tab, 4},
      {4, session_kind_remote, false, false, L"", L"server_options_manage_remote_server_fill_data_remote_enable",
       server_tab, 4},
      {4, session_kind_local, false, false, L"error_sdk_failed",
       L"server_options_manage_remote_server_fill_data_local_enable", server_tab, 4},
      {4, 0, false, false, L"", L"server_options_manage_remote_server_fill_data", server_tab, 4},
      {4, 0, false, false, L"error_sdk_failed", L"server_options_manage_remote_server_error", server_tab, 4},
      // The server options pages with a session.
      {1, session_kind_local, false, false, L"", L"server_options_server_info", server_tab, 1},
      {2, session_kind_remote, false, false, L"", L"server_options_server_settings", server_tab, 2},
      {3, session_kind_local, false, false, L"", L"server_options_remote_access", server_tab, 3},
      // A synchronizing page stands for the page under it.
      {5, 0, false, false, L"", L"server_synchronizing", server_tab, 4},
      // Creating and adding rooms.
      {6, session_kind_local, false, true, L"", L"add_create_room_create_new_room_connecting", add_tab, 6},
      {6, session_kind_local, false, false, L"", L"add_create_room_create_new_room_fill_data", add_tab, 6},
      {6, session_kind_local, false, false, L"error_op_failed", L"add_create_room_create_new_room_error", add_tab, 6},
      {7, session_kind_local, false, true, L"", L"add_create_room_add_room_connecting", add_tab, 7},
      {7, session_kind_remote, false, false, L"", L"add_create_room_add_room_fill_data", add_tab, 7},
      {7, session_kind_local, false, false, L"error_op_failed", L"add_create_room_add_room_error", add_tab, 7},
      {8, 0, false, false, L"", L"add_create_room_add_remote_room_fill_data_offline", add_tab, 8},
      {8, session_kind_local, true, false, L"", L"add_create_room_add_remote_room_fill_data_offline", add_tab, 8},
      {8, session_kind_remote, false, false, L"", L"add_create_room_add_remote_room_fill_data_online", add_tab, 8},
      {9, 0, false, false, L"", L"rooms_synchronizing", rooms_tab, 4},
  };
  for (const show_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + std::string(c.view, c.view + wcslen(c.view)));
    // The connection is written directly, so each case gets its exact mix of id and kind whatever
    // the case before it left behind.
    dlg()->connection().session_id = c.session_kind ? 7 : -1;
    dlg()->connection().kind = c.session_kind;
    // Page 4's state is rewritten in every round, with an empty message when another page is under
    // test. An error left from an earlier row can then not change the fallback view of a later
    // one.
    dlg()->SetPageState(PAGE_MANAGE_REMOTE_SERVER, c.page == 4 ? c.message : L"", c.page4_busy);
    if (c.page != 4) dlg()->SetPageState(c.page, c.message, c.own_busy);
    // Another page first, so that every case switches the tab.
    dlg()->ShowPage(PAGE_ROOMS_SYNCHRONIZING, 0);
    dlg()->ShowPage(c.page, 1);
    gui.pump();
    EXPECT_EQ(view(), c.view);
    EXPECT_EQ(checked_tab(), c.tab);
    EXPECT_EQ(dlg()->GetCurrentPage(), c.current);
    // Leaves no message or busy flag on the page just tested.
    dlg()->SetPageState(c.page, L"", false);
  }
}

TEST_F(navigation, a_page_shown_by_code_lights_its_own_button_in_its_panel) {
  const auto checked_in = [&](const wchar_t* group) {
    auto* g = dlg()->Find<CRadioGroupTS>(group);
    return g ? g->GetCheckedName() : L"(none)";
  };
  // At the start the connection page shows, not the skin's first button.
  EXPECT_EQ(checked_in(L"tab_server_options"), L"server_options_manage_remote_server_button");
  // Without a session the server pages in the table would fall back to the connection page, and
  // its button would be lit instead of their own.
  give_session();
  const struct {
    int page;
    const wchar_t* group;
    const wchar_t* button;
  } rows[] = {
      {PAGE_SERVER_INFO, L"tab_server_options", L"server_options_server_info_button"},
      {PAGE_REMOTE_ACCESS, L"tab_server_options", L"server_options_remote_access_button"},
      {PAGE_ADD_ROOM, L"tab_add_create_room", L"add_room_main_button"},
      {PAGE_ADD_REMOTE_ROOM, L"tab_add_create_room", L"add_remote_room_main_button"},
      {PAGE_CREATE_ROOM, L"tab_add_create_room", L"create_new_room_main_button"},
  };
  for (const auto& r : rows) {
    // Neighbouring rows of one group name different buttons, so a highlight that fails to move
    // shows up as a mismatch.
    dlg()->ShowPage(r.page, 1);
    EXPECT_EQ(checked_in(r.group), r.button) << r.page;
  }
}

// The lit tabs, from the main tab down to the sub-tab, as one line.
std::wstring lit_tabs(CMainDlg* dlg, std::initializer_list<const wchar_t*> groups) {
  // Joins the checked names with " / ", for example "main_server_options_button /
  // server_options_manage_remote_server_button". A group that is not found keeps its place as
  // "(none)". The separator is left out while the line is still empty, so an empty name in the
  // first group adds no leading slash.
  std::wstring out;
  for (const wchar_t* group : groups) {
    auto* g = dlg->Find<CRadioGroupTS>(group);
    out += (out.empty() ? L"" : L" / ") + (g ? g->GetCheckedName() : std::wstring(L"(none)"));
  }
  return out;
}

TEST_F(navigation, a_click_that_shows_another_page_lights_the_tab_of_the_page_shown) {
  // Without a session every server page leads to the connection page: its tab is the one lit.
  for (const wchar_t* button : {L"server_options_server_info_button", L"server_options_server_settings_button",
                                L"server_options_remote_access_button"}) {
    SCOPED_TRACE(std::string(button, button + wcslen(button)));
    // The button clicked is not the one expected to be lit: the window falls back to the
    // connection page, and the highlight has to follow the page shown instead of the click.
    click(button);
    EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
    EXPECT_EQ(lit_tabs(dlg(), {L"tab_main", L"tab_server_options"}),
              L"main_server_options_button / server_options_manage_remote_server_button");
  }
  // An offline room's account page is its general page: the general tabs light, not the account tab.
  give_session();
  // The offline state is what causes the fallback. The test of all room pages further down uses an
  // online room, and there the account page is shown as itself.
  add_room(session_kind_local, L"alpha", room_state_offline);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"alpha"));
  gui.pump();
  dlg()->ShowPage(PAGE_ROOM_PROFILE, 0);
  dlg()->ShowPage(PAGE_ROOM_ACCOUNT, 0);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_COMMON);
  EXPECT_EQ(lit_tabs(dlg(), {L"tab_main", L"tab_settings", L"tab_subsettings1"}),
            L"main_room_list_button / settings_general_button / settings_subsettings1_common_button");
}

TEST_F(navigation, a_lone_connection_tab_takes_the_first_place_and_goes_back_to_its_own) {
  const auto left_of = [&](const wchar_t* name) {
    IObjectTS* c = child(name);
    RECT r{};
    // Missing, windowless and hidden controls all give -1, which the checks below read as "not
    // shown". A visible control gives its left edge in screen coordinates, which can be compared
    // because this test does not move the window.
    if (!c || !c->GetHwnd() || !c->IsVisible()) return -1;
    ::GetWindowRect(c->GetHwnd(), &r);
    return static_cast<int>(r.left);
  };
  const wchar_t* const info = L"server_options_server_info_button";
  const wchar_t* const connection = L"server_options_manage_remote_server_button";
  give_session();
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  // Both places are measured while a session shows the tabs side by side, so the test depends on
  // no fixed pixel values.
  const int first_place = left_of(info);
  const int own_place = left_of(connection);
  ASSERT_GE(first_place, 0);
  // If the two places were equal, the checks in the loop could not tell a moved connection tab
  // from one that stayed where it was.
  ASSERT_GT(own_place, first_place);
  // Without a session (none yet, a failed logon, a connect in progress) the connection tab shows alone.
  dlg()->connection().session_id = -1;
  // Class template argument deduction turns each literal into a const wchar_t pointer. The three
  // pairs therefore have the same type although their strings differ in length, which the braced
  // list needs.
  for (auto [message, busy] : {std::pair{L"", false}, std::pair{L"error_sdk_failed", false}, std::pair{L"", true}}) {
    dlg()->SetPageState(PAGE_MANAGE_REMOTE_SERVER, message, busy);
    dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
    gui.pump();
    EXPECT_EQ(left_of(info), -1);
    EXPECT_EQ(left_of(connection), first_place) << (busy ? "connecting" : *message ? "error" : "no session");
  }
  // The last round left the connection page busy. That would keep it in its connecting view even
  // with the session given next.
  dlg()->SetPageState(PAGE_MANAGE_REMOTE_SERVER, L"", false);
  give_session();
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  EXPECT_EQ(left_of(info), first_place);
  EXPECT_EQ(left_of(connection), own_place);
}

TEST_F(navigation, started_with_no_server_and_no_start_possible_only_the_connection_tab_shows) {
  // The connection tab stands last, and connection_only picks it by index 3, so a reordered array
  // needs that index changed too.
  const wchar_t* const tabs[] = {L"server_options_server_info_button", L"server_options_server_settings_button",
                                 L"server_options_remote_access_button", L"server_options_manage_remote_server_button"};
  const auto shown_tabs = [&] {
    std::vector<std::wstring> shown;
    // IsWindowVisible also requires the parent windows to be visible, so a tab inside a hidden
    // panel counts as not shown. The result keeps the array's order, which lets the checks compare
    // whole vectors and catch an extra tab as well as a missing one.
    for (const wchar_t* tab : tabs)
      if (HWND h = child_window(tab); h && ::IsWindowVisible(h)) shown.emplace_back(tab);
    return shown;
  };
  const std::vector<std::wstring> connection_only{tabs[3]};
  // As the window is first painted: no session yet.
  EXPECT_EQ(shown_tabs(), connection_only);
  // The core module's start: the local session is the saved one, and no server runs nor can be started.
  CParamBag local;
  local.Set(CParamValue(1, std::wstring(L"$_lfc_$")));
  // The braces make the compiler reject a constant that does not fit into a byte.
  local.Set(CParamValue(2, uint8_t{session_kind_local}));
  CParamBag list;
  list.Set(CParamValue(1, std::wstring(L"$_lfc_$")));
  // The session's parameters travel serialized inside the list, so local has to be complete before
  // this line. Both bags carry the same session name in parameter 1, which ties the list to this
  // entry.
  list.Set(CParamValue(2, local.Serialize()));
  list.Set(CParamValue(254, int32_t{1}));
  core.module_message(MSG_SAVED_SESSIONS, list);
  gui.pump();
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  EXPECT_EQ(shown_tabs(), connection_only);
  // A session offers the server's own pages.
  give_session();
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  gui.pump();
  EXPECT_EQ(shown_tabs(), std::vector<std::wstring>(std::begin(tabs), std::end(tabs)));
}

TEST_F(navigation, every_room_page_lights_its_tab_and_sub_tab_however_it_is_shown) {
  const std::wstring general = L"settings_general_button";
  const std::wstring profile = L"settings_profile_button";
  // A null sub_group marks a page without sub-tabs; for those only the main tab and the settings
  // tab are compared.
  const struct {
    int page;
    std::wstring tab;
    const wchar_t* sub_group;
    std::wstring sub_tab;
  } pages[] = {
      {PAGE_ROOM_COMMON, general, L"tab_subsettings1", L"settings_subsettings1_common_button"},
      {PAGE_ROOM_PASSWORD_PROTECT, general, L"tab_subsettings1", L"settings_subsettings1_password_protected_button"},
      {PAGE_ROOM_PROFILE, profile, L"tab_subsettings2", L"settings_subsettings2_common_button"},
      {PAGE_ROOM_PROFILE_COMMENTS, profile, L"tab_subsettings2", L"settings_subsettings2_comment_button"},
      {PAGE_ROOM_ACCOUNT, profile, L"tab_subsettings2", L"settings_subsettings2_change_email_password_button"},
      {PAGE_ROOM_OPLIST, L"settings_operator_list_button", nullptr, L""},
      {PAGE_ROOM_BANLIST, L"settings_ban_list_button", nullptr, L""},
      {PAGE_ROOM_MOTD, L"settings_message_of_the_day_button", nullptr, L""},
  };
  give_session();
  add_room(session_kind_local, L"alpha", room_state_online);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"alpha"));
  gui.pump();
  // Shown by code, one after the other and back, so that every step moves a tab or a sub-tab.
  std::vector<size_t> order;
  for (size_t i = 0; i < std::size(pages); ++i) order.push_back(i);
  // The index is tested before it is decremented, so the unsigned counter stops after 0 instead of
  // wrapping round. With eight pages the order is 0 to 7 and then 7 to 0, sixteen steps, with page
  // 7 asked for twice at the turn.
  for (size_t i = std::size(pages); i-- > 0;) order.push_back(i);
  for (size_t index : order) {
    const auto& to = pages[index];
    dlg()->ShowPage(to.page, 0);
    SCOPED_TRACE(std::to_string(to.page));
    EXPECT_EQ(dlg()->GetCurrentPage(), to.page);
    std::wstring expected = L"main_room_list_button / " + to.tab;
    if (to.sub_group) {
      EXPECT_EQ(lit_tabs(dlg(), {L"tab_main", L"tab_settings", to.sub_group}), expected + L" / " + to.sub_tab);
    } else {
      EXPECT_EQ(lit_tabs(dlg(), {L"tab_main", L"tab_settings"}), expected);
    }
  }
}

TEST_F(navigation, an_error_view_shows_the_language_text_of_an_id_and_a_literal_message_unchanged) {
  // This part has to run before a session is given: with a local session the same message on this
  // page brings up the local fill-data view instead of the error view, as the table of show cases
  // states.
  dlg()->SetPageMessage(PAGE_MANAGE_REMOTE_SERVER, L"error_sdk_failed");
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  EXPECT_EQ(text_of(L"manage_remote_server_fill_data_error_static"), L"Cannot connect to server.");

  give_session();
  const std::wstring literal = L"Error, operation result = 8 !";
  dlg()->SetPageMessage(PAGE_ADD_ROOM, literal);
  dlg()->ShowPage(PAGE_ADD_ROOM, 1);
  EXPECT_EQ(view(), L"add_create_room_add_room_error");
  EXPECT_EQ(text_of(L"add_room_fill_data_error_static"), literal);

  // A literal that looks like a format is not formatted again.
  dlg()->SetPageMessage(PAGE_CREATE_ROOM, L"Error, sdk_result = %d %s !");
  dlg()->ShowPage(PAGE_CREATE_ROOM, 1);
  // No arguments go with the message, so a formatter would have nothing to put in place of %d and
  // %s. The text must reach the control character for character.
  EXPECT_EQ(text_of(L"create_new_room_fill_data_error_static"), L"Error, sdk_result = %d %s !");
}

TEST_F(navigation, the_pages_of_a_server_and_of_adding_rooms_take_the_selection_off_a_room_row) {
  give_session();
  add_room(session_kind_local, L"alpha", room_state_online);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"alpha"));
  dlg()->ShowPage(PAGE_ROOM_COMMON, 1);
  // The counterpart to the checks below: showing a page does not clear the selection as such, but
  // moving to the add-room page does.
  EXPECT_EQ(selected_room(), L"alpha");  // a room page keeps it
  dlg()->ShowPage(PAGE_ADD_ROOM, 1);
  EXPECT_EQ(selected_room(), L"");
  EXPECT_FALSE(room_tree()->IsRoomSelected());
}

TEST_F(navigation, a_page_shown_while_the_panel_is_visible_is_drawn_once_after_its_layout) {
  message_spy spy;
  dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  HWND bar = dlg()->GetRightBar()->GetHwnd();
  std::vector<WPARAM> redraw;
  // The spy also records other windows, so the list is narrowed to the right-hand panel.
  // WM_SETREDRAW with FALSE stops drawing and TRUE allows it again. Exactly one such pair is
  // expected; a second layout pass with its own pair would make the list longer and fail the
  // check.
  for (const auto& m : spy.only({WM_SETREDRAW}))
    if (m.hwnd == bar) redraw.push_back(m.wParam);
  EXPECT_EQ(redraw, (std::vector<WPARAM>{FALSE, TRUE}));
}

// ---- Tabs and navigation buttons ----

TEST_F(navigation, tabs_and_navigation_buttons_show_their_pages) {
  // Without a session the add/create tab opens the add-remote-room page.
  click(L"main_add_create_room_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ADD_REMOTE_ROOM);
  EXPECT_EQ(checked_tab(), L"main_add_create_room_button");
  click(L"main_server_options_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);

  give_session();
  dlg()->ShowPage(PAGE_ADD_REMOTE_ROOM, 1);
  click(L"main_add_create_room_button");  // checked already: nothing
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ADD_REMOTE_ROOM);
  // The same tab that led to the connection page a few lines above now opens the server
  // information page, because a session exists.
  click(L"main_server_options_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_INFO);
  click(L"server_options_remote_access_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_REMOTE_ACCESS);
  // The remote access page would otherwise count as modified, and the next click would open the
  // question and be consumed.
  loaded();
  click(L"server_options_server_settings_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS);
  loaded();
  click(L"server_options_manage_remote_server_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  click(L"server_options_server_info_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_INFO);

  // While the session connects the add/create tab leads to the add-remote-room page again.
  dlg()->SetPageBusy(PAGE_MANAGE_REMOTE_SERVER, true);
  // Moves the highlight to the room list tab first, since a click on a tab that is checked already
  // does nothing.
  dlg()->ShowPage(PAGE_ROOMS_SYNCHRONIZING, 0);
  click(L"main_add_create_room_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ADD_REMOTE_ROOM);
  for (const auto& r : core.requests()) EXPECT_TRUE(IsPageDataRequest(r.code)) << r.code;
}

TEST_F(navigation, the_room_list_tab_selects_the_first_room_and_is_enabled_only_with_rooms) {
  IObjectTS* tab = child(L"main_room_list_button");
  ASSERT_NE(tab, nullptr);
  dlg()->ShowPage(PAGE_MANAGE_REMOTE_SERVER, 1);
  add_room(session_kind_remote_room, L"zulu", room_state_offline);
  EXPECT_TRUE(tab->IsEnabled());
  // No simple rule gives the expected result by accident: alpha comes first by name and zulu was
  // added first. Charlie must win because it is a local room, and the online one among those.
  add_room(session_kind_local, L"bravo", room_state_offline);
  add_room(session_kind_local, L"charlie", room_state_online);
  add_room(session_kind_local, L"alpha", room_state_offline);

  click(L"main_room_list_button");
  // Kind first, online rows before offline ones, then the name.
  EXPECT_EQ(selected_room(), L"charlie");

  room_tree()->RemoveRoom(session_kind_local, L"alpha");
  room_tree()->RemoveRoom(session_kind_local, L"bravo");
  room_tree()->RemoveRoom(session_kind_local, L"charlie");
  EXPECT_TRUE(tab->IsEnabled());
  // One offline room of another kind was enough to keep the tab enabled; this removes the last row
  // of the tree.
  room_tree()->RemoveRoom(session_kind_remote_room, L"zulu");
  // Runs the waiting messages before the check, so that a disabling that was posted has taken
  // effect.
  gui.pump();
  EXPECT_FALSE(tab->IsEnabled());
}

// ---- The apply question ----

TEST_F(navigation, leaving_a_modified_page_asks_first_and_refuses_the_move) {
  on_modified_room_page(L"alpha");
  add_room(session_kind_local, L"bravo", room_state_online);

  // A row: the tree keeps its selection while the question is open.
  room_tree()->SelectRoom(session_kind_local, L"bravo");
  gui.pump();
  EXPECT_EQ(selected_room(), L"alpha");
  ASSERT_NE(question(1014), nullptr);
  const std::vector<CParamBag> asked = shell.dialog_requests();
  // Exactly one request shows that the refused selection did not open the question a second time
  // when the tree went back to alpha.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Get(1).GetInt(), 4);
  EXPECT_EQ(asked[0].Get(5).GetWString(), L"Do you want to save the changes you have made in this page?");
  // The window handle travels in the bag as an unsigned number and has to be turned back into a
  // handle before it is compared.
  EXPECT_EQ(gui::handle_from_id<HWND>(asked[0].Get(3).GetUInt()), window());
  // A pending row has an empty name and holds the target page in kind, the session kind in id and
  // the room in text. A pending control, as after the tab click below, is recognized by its name.
  const CPendingSelection pending = dlg()->pending_selection();
  EXPECT_EQ(pending.kind, PAGE_ROOM_COMMON);
  EXPECT_EQ(pending.id, session_kind_local);
  EXPECT_EQ(pending.text, L"bravo");
  EXPECT_TRUE(pending.name.empty());
  // Answer 0 closes the question and clears the pending row, but the page stays modified. The tab
  // click that follows therefore asks again from a fresh start.
  answer(1014, 0);

  // A tab: the click is consumed, the page stays.
  click(L"main_server_options_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_COMMON);
  EXPECT_EQ(checked_tab(), L"main_room_list_button");
  EXPECT_EQ(dlg()->pending_selection().name, L"main_server_options_button");
  EXPECT_EQ(dlg()->pending_selection().kind, PAGE_SERVER_INFO);
  EXPECT_NE(question(1014), nullptr);
}

TEST_F(navigation, a_modified_server_options_page_asks_its_own_question) {
  on_modified_server_settings();
  click(L"server_options_remote_access_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS);
  EXPECT_NE(question(1013), nullptr);
  // Server options pages ask with dialog 1013 and room pages with 1014. Opening both, or the wrong
  // one, fails here.
  EXPECT_EQ(question(1014), nullptr);
  EXPECT_EQ(dlg()->pending_selection().name, L"server_options_remote_access_button");
}

TEST_F(navigation, an_unmodified_page_is_left_without_a_question) {
  give_session();
  add_room(session_kind_local, L"alpha", room_state_online);
  add_room(session_kind_local, L"bravo", room_state_online);
  room_tree()->SelectRoom(session_kind_local, L"alpha");
  dlg()->ShowPage(PAGE_ROOM_COMMON, 1);
  // Has to follow ShowPage, whose layout can leave the button enabled and so make the page look
  // modified.
  enable(L"settings_apply_button", false);
  room_tree()->SelectRoom(session_kind_local, L"bravo");
  EXPECT_EQ(selected_room(), L"bravo");
  EXPECT_TRUE(shell.dialog_requests().empty());
}

TEST_F(navigation, while_the_tree_rebuilds_a_row_its_selection_changes_are_not_questioned) {
  on_modified_room_page(L"alpha");
  add_room(session_kind_local, L"bravo", room_state_online);
  ::SendMessageW(window(), TRM_ROOM_MOVING, 0, 0);
  // While this value is not 0, a selection change goes through without the question, even though
  // the page is modified. The moved message brings it back to 0, so the two messages have to come
  // in pairs.
  EXPECT_EQ(dlg()->tree_updating(), 1);
  room_tree()->SelectRoom(session_kind_local, L"bravo");
  EXPECT_EQ(selected_room(), L"bravo");
  EXPECT_TRUE(shell.dialog_requests().empty());
  ::SendMessageW(window(), TRM_ROOM_MOVED, 0, 0);
  EXPECT_EQ(dlg()->tree_updating(), 0);
  // Bravo's page was shown and loaded on the way; edit it so that leaving it asks.
  gui.pump();
  enable(L"settings_apply_button", true);
  ASSERT_TRUE(dlg()->IsPageModified(nullptr));
  // The same kind of selection change as above, now outside the rebuild: the tree stays on bravo.
  room_tree()->SelectRoom(session_kind_local, L"alpha");
  EXPECT_EQ(selected_room(), L"bravo");
  // The list covers the whole test, so a count of one also confirms that the change during the
  // rebuild asked nothing.
  EXPECT_EQ(shell.dialog_requests().size(), 1u);
}

struct answer_case {
  // 1013 sets up a modified server settings page, 1014 a modified room page.
  int dialog;
  // 1 applies the changes and keeps the target waiting, 2 drops the changes and moves on, and 0
  // stays on the page and forgets the target.
  int answer;
  bool row;  // else a control is pending
};

// Names the test instance: {1013, 1, true} gives "1013_answer1_row". Googletest accepts only
// letters, digits and underscores in such names and needs them to be unique, so the text uses all
// three fields and no other characters.
std::string PrintToString(const answer_case& c) {
  return std::to_string(c.dialog) + "_answer" + std::to_string(c.answer) + (c.row ? "_row" : "_control");
}

// Adds the parameter to the fixture in a type of its own, so the plain navigation tests still run
// once and not once per answer.
struct apply_answers : navigation, ::testing::WithParamInterface<answer_case> {};

TEST_P(apply_answers, carry_out_keep_or_drop_the_pending_target) {
  const answer_case c = GetParam();
  const bool server = c.dialog == 1013;
  if (server)
    on_modified_server_settings();
  else
    on_modified_room_page(L"alpha");
  // The page and the selection are remembered before the attempt to leave, because answers 0 and 1
  // must keep both.
  const int page_before = dlg()->GetCurrentPage();
  const std::wstring selected_before = selected_room();
  if (c.row) {
    add_room(session_kind_local, L"bravo", room_state_online);
    room_tree()->SelectRoom(session_kind_local, L"bravo");
  } else {
    // Both targets lie outside the modified page, so the click has to open the question.
    click(server ? L"server_options_remote_access_button" : L"main_server_options_button");
  }
  gui.pump();
  ASSERT_NE(question(c.dialog), nullptr);
  ASSERT_EQ(dlg()->GetCurrentPage(), page_before);
  // Taken as a copy, since answers 0 and 2 clear the window's own record. Answer 1 is compared
  // with it below.
  const CPendingSelection pending = dlg()->pending_selection();

  const wchar_t* apply = server ? L"server_options_apply_button" : L"settings_apply_button";
  if (c.answer == 2 && !server && !c.row) {
    // The cancel button's reload is what drops a room page's changes before the pending control is
    // clicked; the room pages build that reload themselves.
    enable(apply, false);
  }
  // The spy starts after the setup, so the click that opened the question is not among the
  // commands counted.
  message_spy spy;
  answer(c.dialog, c.answer);
  const std::vector<int> sent = commands(spy, gui::delivery::sent);
  const std::vector<int> posted = commands(spy, gui::delivery::posted);
  // Sent and posted commands are searched separately, because the way a command is delivered
  // decides whether it runs at once or after the current handling.
  const auto has = [](const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };

  EXPECT_EQ(question(c.dialog), nullptr);
  for (const auto& r : core.requests()) EXPECT_TRUE(IsPageDataRequest(r.code)) << r.code;
  switch (c.answer) {
    case 1:
      // Applied first; the apply handling carries the target out when it is done.
      EXPECT_TRUE(has(sent, id_of(apply)));
      // The target must outlive the answer: it is needed once the apply has finished, so neither
      // the page nor the selection has moved yet.
      EXPECT_EQ(dlg()->pending_selection().name, pending.name);
      EXPECT_EQ(dlg()->pending_selection().text, pending.text);
      EXPECT_EQ(dlg()->GetCurrentPage(), page_before);
      EXPECT_EQ(selected_room(), selected_before);
      break;
    case 0:
      EXPECT_FALSE(has(sent, id_of(apply)));
      EXPECT_TRUE(dlg()->pending_selection().name.empty());
      EXPECT_TRUE(dlg()->pending_selection().text.empty());
      EXPECT_EQ(dlg()->GetCurrentPage(), page_before);
      EXPECT_EQ(selected_room(), selected_before);
      break;
    case 2:
      EXPECT_FALSE(has(sent, id_of(apply)));
      EXPECT_TRUE(dlg()->pending_selection().name.empty());
      EXPECT_TRUE(dlg()->pending_selection().text.empty());
      // Carrying out the target leaves the page again. If the page still counted as modified at
      // that point, a second question would raise the count to two.
      EXPECT_TRUE(shell.dialog_requests().size() == 1u) << "asked again";
      if (server || c.row) {
        // "No" itself marks the page unchanged.
        const wchar_t* cancel = server ? L"server_options_cancel_button" : L"settings_cancel_button";
        EXPECT_FALSE(child(apply)->IsEnabled());
        EXPECT_FALSE(child(cancel)->IsEnabled());
      }
      if (c.row) {
        // The selection refused earlier is now made, without the test selecting the row again.
        EXPECT_EQ(selected_room(), L"bravo");
      } else if (server) {
        EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_REMOTE_ACCESS);
      } else {
        // The room page reloads its values (cancel, sent), then the tab's click goes on (posted).
        EXPECT_TRUE(has(sent, id_of(L"settings_cancel_button")));
        EXPECT_TRUE(has(posted, id_of(L"main_server_options_button")));
        EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_INFO);
        EXPECT_EQ(checked_tab(), L"main_server_options_button");
      }
      break;
  }
}

TEST_F(navigation, a_late_no_with_nothing_waiting_keeps_the_room_page_edits) {
  on_modified_room_page(L"alpha");
  message_spy spy;
  // Called directly, with no question open and no target stored. For a waiting control this answer
  // sends the cancel button's command, which reloads the page; with nothing waiting that must not
  // happen, or the user's edits would be lost.
  dlg()->OnApplyQuestionAnswer(1014, 2);
  gui.pump();
  EXPECT_TRUE(commands(spy, gui::delivery::sent).empty());
  EXPECT_TRUE(commands(spy, gui::delivery::posted).empty());
  EXPECT_TRUE(child(L"settings_apply_button")->IsEnabled());
}

// All twelve combinations of two dialogs, three answers and two kinds of target.
INSTANTIATE_TEST_SUITE_P(table, apply_answers,
                         ::testing::Values(answer_case{1013, 1, false}, answer_case{1013, 1, true},
                                           answer_case{1013, 2, false}, answer_case{1013, 2, true},
                                           answer_case{1013, 0, false}, answer_case{1013, 0, true},
                                           answer_case{1014, 1, false}, answer_case{1014, 1, true},
                                           answer_case{1014, 2, false}, answer_case{1014, 2, true},
                                           answer_case{1014, 0, false}, answer_case{1014, 0, true}),
                         [](const ::testing::TestParamInfo<answer_case>& info) { return PrintToString(info.param); });

TEST_F(navigation, continuing_drops_a_pending_control_that_is_gone) {
  // The name is stored although no such control exists, which stands for a control that went away
  // while the question was open.
  dlg()->pending_selection().SetItem(PAGE_SERVER_INFO, L"no_such_button");
  message_spy spy;
  // The result 1 says that a target was waiting, not that it was carried out. The entry is cleared
  // even though no command was sent, so the second call finds nothing and gives 0.
  EXPECT_EQ(dlg()->ContinuePendingSelection(), 1);
  EXPECT_TRUE(commands(spy, gui::delivery::sent).empty());
  EXPECT_TRUE(dlg()->pending_selection().name.empty());
  EXPECT_EQ(dlg()->ContinuePendingSelection(), 0);
}

// ---- The synchronizing state ----

TEST_F(navigation, synchronizing_entered_twice_and_left_once_returns_to_the_first_page) {
  give_session();
  dlg()->ShowPage(PAGE_SERVER_SETTINGS, 1);
  // The first argument enters or leaves the state. On entering, the second picks the text: 1 gives
  // "Retrieving data." and 0 gives "Applying settings."
  dlg()->SetSynchronizing(1, 1);
  EXPECT_EQ(view(), L"server_synchronizing");
  EXPECT_EQ(text_of(L"server_synchronizing_static"), L"Retrieving data.");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS);
  EXPECT_EQ(dlg()->not_busy(), 0);
  // Entering again changes the text but must not store the synchronizing page as the one to return
  // to. Entries are not counted, so a single leave ends the state.
  dlg()->SetSynchronizing(1, 0);
  EXPECT_EQ(view(), L"server_synchronizing");
  EXPECT_EQ(text_of(L"server_synchronizing_static"), L"Applying settings.");
  EXPECT_EQ(dlg()->underlying_page(), PAGE_SERVER_SETTINGS);
  dlg()->SetSynchronizing(0, 1);
  EXPECT_EQ(view(), L"server_options_server_settings");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS);
  EXPECT_EQ(dlg()->not_busy(), 1);
  // Leaving again changes nothing.
  dlg()->SetSynchronizing(0, 1);
  EXPECT_EQ(view(), L"server_options_server_settings");
}

TEST_F(navigation, other_pages_synchronize_on_the_rooms_page) {
  add_room(session_kind_local, L"alpha", room_state_online);
  give_session();
  dlg()->ShowPage(PAGE_ROOM_OPLIST, 1);
  dlg()->SetSynchronizing(1, 0);
  EXPECT_EQ(view(), L"rooms_synchronizing");
  EXPECT_EQ(text_of(L"rooms_synchronizing_states_static"), L"Applying settings.");
  EXPECT_EQ(checked_tab(), L"main_room_list_button");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_OPLIST);
  dlg()->SetSynchronizing(0, 1);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_OPLIST);
}

// Whether the room's row shows the selection colour in the window's picture (on its name).
bool RowLit(CTreeRoomsTS* tree, HWND top, const std::wstring& room) {
  CTreeRoomsItem row;
  if (!tree->GetRoom(session_kind_local, room, row)) return false;
  RECT line{};
  const auto item = reinterpret_cast<HTREEITEM>(row.tree_item);
  // TVM_GETITEMRECT expects the item handle at the start of the rectangle that it later fills.
  // Copying the bytes avoids writing a handle through a pointer of the wrong type.
  std::memcpy(&line, &item, sizeof item);  // the item goes in where the rectangle comes out
  // TRUE asks for the rectangle of the text alone. The message fails for a row that is not
  // visible, for instance under a collapsed parent, and such a row counts as not lit.
  if (!::SendMessageW(tree->GetHwnd(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&line))) return false;
  ::MapWindowPoints(tree->GetHwnd(), nullptr, reinterpret_cast<POINT*>(&line), 2);
  RECT frame{};
  ::GetWindowRect(top, &frame);
  const auto picture = gui::bitmap_of(gui::surface_of(top));
  if (!picture) return false;
  const COLORREF c = ::GetSysColor(COLOR_HIGHLIGHT);
  // COLORREF keeps red in its lowest byte, while the picture is compared with blue there, so the
  // two are swapped. A highlight of 0xD77800 becomes 0x0078D7.
  const uint32_t lit = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
  const int y = (line.top + line.bottom) / 2 - frame.top;
  int count = 0;
  // One matching pixel on the middle line is enough, since the letters of the name cover part of
  // the highlight. The mask leaves out the top byte, which is not part of the colour.
  for (int x = line.left - frame.left; x < line.right - frame.left; ++x)
    if ((picture->at(x, y) & 0xFFFFFF) == lit) ++count;
  return count > 0;
}

// The rows are repainted under the translucent overlay while the new room's page loads: once it has
// loaded, only the row clicked shows as selected.
TEST_F(navigation, a_room_clicked_while_its_page_loads_under_the_overlay_is_the_only_row_lit) {
  give_session();
  add_room(session_kind_local, L"Lobby", room_state_online);
  add_room(session_kind_local, L"Room2", room_state_online);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Room2"));
  gui.pump();
  dlg()->ShowPage(PAGE_ROOM_COMMON, 1);
  // Without this the click on Lobby would open the apply question and Room2 would stay selected.
  loaded();
  gui.pump();
  CTreeRoomsTS* tree = room_tree();
  // Confirms that RowLit can tell the two rows apart before the click, so the later checks mean
  // something.
  ASSERT_TRUE(RowLit(tree, window(), L"Room2"));
  ASSERT_FALSE(RowLit(tree, window(), L"Lobby"));

  // The server answers the page's load later: the page waits under the overlay.
  CParamBag later;
  later.Set(CParamValue(255, int32_t{16}));
  // Must be set before the click, because selecting the row is what starts the load.
  core.answer(3173, later);
  CTreeRoomsItem lobby;
  ASSERT_TRUE(tree->GetRoom(session_kind_local, L"Lobby", lobby));
  RECT line{};
  const auto item = reinterpret_cast<HTREEITEM>(lobby.tree_item);
  std::memcpy(&line, &item, sizeof item);
  ASSERT_TRUE(::SendMessageW(tree->GetHwnd(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&line)));
  // The click goes to the tree itself, so the rectangle is used in the tree's own coordinates,
  // unlike in RowLit. The point lies 8 pixels inside the name, halfway down the row.
  gui.click(tree->GetHwnd(), line.left + 8, (line.top + line.bottom) / 2);
  ASSERT_EQ(selected_room(), L"Lobby");
  ASSERT_TRUE(::IsWindowVisible(dlg()->overlay()->GetHwnd())) << "the page waits for its data";
  EXPECT_TRUE(RowLit(tree, window(), L"Lobby"));
  EXPECT_FALSE(RowLit(tree, window(), L"Room2"));

  // The test ends the waiting state itself and then checks the rows again, now without the overlay
  // above them.
  dlg()->SetSynchronizing(0, 1);
  gui.pump();
  EXPECT_TRUE(RowLit(tree, window(), L"Lobby"));
  EXPECT_FALSE(RowLit(tree, window(), L"Room2"));
}

TEST_F(navigation, the_overlay_covers_the_left_pane_only_while_synchronizing) {
  CBaseDlgTS* overlay = dlg()->overlay();
  ASSERT_NE(overlay, nullptr);
  HWND o = overlay->GetHwnd();
  ASSERT_TRUE(::IsWindow(o));
  EXPECT_EQ(overlay->GetName(), L"dlg_synchronizing");
  // Compared as a whole value, so any further extended style on the overlay fails the test.
  EXPECT_EQ(::GetWindowLongW(o, GWL_EXSTYLE), static_cast<LONG>(WS_EX_LAYERED));
  // The scale runs from 0 to 255, so 50 is roughly one fifth opaque and the controls below stay
  // visible.
  EXPECT_EQ(gui::layered_alpha(o), 50);
  // An owned window is a top-level window, not a child, so Windows does not move it along with its
  // owner. The main window has to place it, which is why the test moves and resizes the window
  // next.
  EXPECT_EQ(::GetWindow(o, GW_OWNER), window());
  EXPECT_FALSE(::IsWindowVisible(o));

  // Moved and resized, the window takes the overlay along.
  ::SetWindowPos(window(), nullptr, 40, 30, 1100, 700, SWP_NOZORDER | SWP_NOACTIVATE);
  gui.pump();
  dlg()->SetSynchronizing(1, 1);
  gui.pump();
  EXPECT_TRUE(::IsWindowVisible(o));
  auto* splitter = dlg()->Find<CSplitterCtrlsTS>(L"splitter_main");
  ASSERT_NE(splitter, nullptr);
  RECT split{}, pane{}, over{};
  ::GetWindowRect(splitter->GetHwnd(), &split);
  // Only the size is taken from the pane. The position is checked against the splitter's own
  // corner, where the first pane begins.
  ASSERT_TRUE(splitter->GetPaneRect(0, &pane));
  ::GetWindowRect(o, &over);
  EXPECT_EQ(over.left, split.left);
  EXPECT_EQ(over.top, split.top);
  EXPECT_EQ(over.right - over.left, pane.right - pane.left);
  EXPECT_EQ(over.bottom - over.top, pane.bottom - pane.top);
  // It covers the tabs and the tree, and leaves the right-hand panel free.
  RECT tree{}, right{}, common{};
  ::GetWindowRect(room_tree()->GetHwnd(), &tree);
  ::GetWindowRect(dlg()->GetRightBar()->GetHwnd(), &right);
  ::IntersectRect(&common, &tree, &over);
  // The intersection equals the tree's rectangle only if the tree lies completely inside the
  // overlay.
  EXPECT_TRUE(::EqualRect(&common, &tree));
  // IntersectRect returns FALSE for an empty intersection, and rectangles that merely share an
  // edge count as empty, so the overlay may end exactly where the panel begins.
  EXPECT_FALSE(::IntersectRect(&common, &right, &over));

  dlg()->SetSynchronizing(0, 1);
  EXPECT_FALSE(::IsWindowVisible(o));

  quit();
  // Closing the main window must take the overlay with it, even though it was hidden at that
  // moment.
  EXPECT_FALSE(::IsWindow(o));
}

}  // namespace
}  // namespace pls
