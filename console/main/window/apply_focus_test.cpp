#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/gui/base/text_codec.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/dialogs/simple_dlg.h"
#include "console/main/testing/room_settings_fixture_testutil.h"
#include "console/main/testing/server_options_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/room_page_names.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/panels/pane.h"

namespace pls {
namespace {

// How the user gives the apply.
enum class apply_by { enter_in_the_field, click_on_apply };

const char* what(apply_by how) {
  return how == apply_by::enter_in_the_field ? "Enter in the field" : "a click on Apply";
}

// The name of the window's control that has the focus, or of its nearest named parent.
std::wstring focused(CMainDlg* dlg) {
  for (HWND f = ::GetFocus(); f; f = ::GetParent(f))
    if (IObjectTS* at = dlg->FindChildByHwnd(f)) return at->GetName();
  return L"(none)";
}

void tab() {
  gui::input_key(VK_TAB, true);
  gui::input_key(VK_TAB, false);
}

// The selection of an edit as EM_GETSEL gives it.
std::pair<DWORD, DWORD> selection_of(HWND edit) {
  DWORD from = 0, to = 0;
  ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  return {from, to};
}

struct server_page_focus : testing::server_options_fixture {};

// Apply and Cancel go disabled and the synchronizing view hides the page: the focus comes back to the
// field the user was in, and Tab goes on from there, not from the left pane.
TEST_F(server_page_focus, the_field_keeps_the_focus_through_an_apply_and_tab_goes_on_from_it) {
  constexpr const wchar_t* field = L"server_settings_udp_range_max";
  const struct {
    apply_by how;
    uint32_t commit;  // 0 sent: the page waits for the server; 20 nothing differed
  } cases[] = {
      {apply_by::enter_in_the_field, 0},
      {apply_by::click_on_apply, 0},
      {apply_by::enter_in_the_field, 20},
      {apply_by::click_on_apply, 20},
  };
  open_page(PAGE_SERVER_SETTINGS);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(what(c.how)) + ", commit " + std::to_string(c.commit));
    show(PAGE_SERVER_SETTINGS);
    commit_result = c.commit;
    click(field);
    pump_loop();
    ASSERT_EQ(focused(dlg()), field);
    const HWND next = ::GetNextDlgTabItem(window(), child_window(field), FALSE);
    type(field, L"15001");
    ASSERT_TRUE(apply_enabled());
    const size_t sent = applies();
    if (c.how == apply_by::enter_in_the_field)
      key_in(field, VK_RETURN);
    else
      click(L"server_options_apply_button");
    pump_loop();
    ASSERT_EQ(applies(), sent + 1);
    if (c.commit == 0) {
      ASSERT_TRUE(overlay_shown());
      CParamBag none;
      dlg()->OnServerConfigCommitted(&none);
      gui.pump();
    }
    ASSERT_FALSE(overlay_shown());
    ASSERT_FALSE(apply_enabled());
    EXPECT_EQ(focused(dlg()), field);
    tab();
    pump_loop();
    EXPECT_EQ(::GetFocus(), next) << "Tab went to " << utf8_from_wide_until_nul(focused(dlg()));
  }
}

// Nothing on the page had the focus before Apply was clicked: the page's first control takes it.
TEST_F(server_page_focus, an_apply_clicked_first_thing_leaves_the_focus_on_the_page) {
  open_page(PAGE_SERVER_SETTINGS);
  commit_result = 0;
  type(L"server_settings_server_listening_edit", L"6010");
  ::SetFocus(child_window(L"main_servers_tree"));
  click(L"server_options_apply_button");
  pump_loop();
  CParamBag none;
  dlg()->OnServerConfigCommitted(&none);
  gui.pump();
  const HWND page = dlg()->GetRightBar()->GetHwnd();
  ASSERT_NE(::GetFocus(), nullptr);
  EXPECT_TRUE(::IsChild(page, ::GetFocus())) << "on " << utf8_from_wide_until_nul(focused(dlg()));
}

// The server's page shows what the server keeps after an apply: the caret stays where the value came back as
// typed, and goes to the end of a value the server keeps otherwise.
TEST_F(server_page_focus, the_caret_stays_through_an_apply_where_the_value_came_back_as_typed) {
  constexpr const wchar_t* field = L"server_settings_server_listening_edit";
  const struct {
    const char* name;
    const wchar_t* kept_by_the_server;
    std::pair<DWORD, DWORD> kept;
    const wchar_t* after_typing_1;
  } cases[] = {
      {"kept as typed", L"6010", {2, 2}, L"60110"},
      {"kept otherwise", L"6011", {4, 4}, L"60111"},
  };
  open_page(PAGE_SERVER_SETTINGS);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config[L"server_port"] = L"6005";
    show(PAGE_SERVER_SETTINGS);
    commit_result = 0;
    click(field);
    pump_loop();
    type(field, L"6010");
    const HWND edit = child_window(field);
    ::SendMessageW(edit, EM_SETSEL, 2, 2);
    key_in(field, VK_RETURN);
    pump_loop();
    ASSERT_TRUE(overlay_shown());
    config[L"server_port"] = c.kept_by_the_server;
    CParamBag none;
    dlg()->OnServerConfigCommitted(&none);
    gui.pump();
    ASSERT_EQ(value(field), c.kept_by_the_server) << "the page did not show what the server keeps";
    ASSERT_EQ(focused(dlg()), field);
    EXPECT_EQ(selection_of(edit), c.kept);
    key_in(field, '1');
    EXPECT_EQ(value(field), c.after_typing_1);
  }
}

// The server options pages ask their own save question before another of their pages shows: Esc there
// leaves the page, and the field, as the user left them.
TEST_F(server_page_focus, the_save_question_cancelled_gives_the_field_back_with_its_caret) {
  constexpr const wchar_t* field = L"server_settings_udp_range_max";
  open_page(PAGE_SERVER_SETTINGS);
  click(field);
  pump_loop();
  type(field, L"15001");
  const HWND edit = child_window(field);
  ::SendMessageW(edit, EM_SETSEL, 2, 2);
  ASSERT_TRUE(apply_enabled());
  click(L"server_options_remote_access_button");
  pump_loop();
  const HWND box = question(1013);
  ASSERT_NE(box, nullptr) << "no question";
  ASSERT_EQ(::GetActiveWindow(), box);
  gui::input_key(VK_ESCAPE, true);
  pump_loop();
  gui::input_key(VK_ESCAPE, false);
  pump_loop();
  gui.pump();
  ASSERT_EQ(question(1013), nullptr) << "the box stays";
  ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS);
  ASSERT_EQ(focused(dlg()), field);
  EXPECT_EQ(selection_of(edit), std::make_pair(DWORD{2}, DWORD{2}));
}

struct room_page_focus : testing::room_settings_fixture {
  static constexpr const wchar_t* block_time = room_names::block_mic;
  std::vector<std::pair<std::wstring, std::wstring>> stored{
      {L"max_connections_acceptable", L"100"}, {L"block_mic_time", L"600"}, {L"punish_expire_time", L"3600"}};

  // The stored values with another block time.
  std::vector<std::pair<std::wstring, std::wstring>> with_block_time(const wchar_t* value) const {
    auto values = stored;
    for (auto& [name, v] : values)
      if (name == L"block_mic_time") v = value;
    return values;
  }
  // The common page loaded, the block time field clicked and `typed` there with the selection `left`; its
  // edit.
  HWND typed_in_block_time(const wchar_t* typed, std::pair<DWORD, DWORD> left) {
    dlg()->ShowRoomPage(PAGE_ROOM_COMMON, 1);
    gui.pump();
    click(block_time);
    pump_loop();
    type_text(block_time, typed);
    const HWND edit = child_window(block_time);
    ::SendMessageW(edit, EM_SETSEL, left.first, static_cast<LPARAM>(left.second));
    return edit;
  }
  // The next commit is sent: the page waits for its notification.
  void commit_is_sent() {
    CParamBag sent;
    sent.Set(CParamValue(255, int32_t{0}));
    core.answer(3175, sent);
  }
};

// A room page's apply waits for the commit's notification and its reload may wait for the data once more:
// the focus is back in the field when the page shows again.
TEST_F(room_page_focus, the_field_keeps_the_focus_through_an_apply_and_the_reload_after_it) {
  constexpr const wchar_t* field = block_time;
  const struct {
    apply_by how;
    bool reload_waits;
  } cases[] = {
      {apply_by::enter_in_the_field, false},
      {apply_by::click_on_apply, false},
      {apply_by::click_on_apply, true},
  };
  open_room();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(what(c.how)) + (c.reload_waits ? ", the reload waits for the data" : ""));
    answer_room_config(stored);
    dlg()->ShowRoomPage(PAGE_ROOM_COMMON, 1);
    gui.pump();
    click(field);
    pump_loop();
    ASSERT_EQ(focused(dlg()), field);
    type_text(field, L"700");
    ASSERT_TRUE(apply_enabled());
    commit_is_sent();
    if (c.how == apply_by::enter_in_the_field)
      key_in(field, VK_RETURN);
    else
      click(L"settings_apply_button");
    pump_loop();
    ASSERT_EQ(dlg()->not_busy(), 0) << "the page waits for the commit";
    if (c.reload_waits) {
      CParamBag requested;
      requested.Set(CParamValue(255, int32_t{16}));
      core.answer(3173, requested);
    }
    dlg()->OnRoomDataCommitted(nullptr);
    gui.pump();
    if (c.reload_waits) {
      ASSERT_EQ(dlg()->not_busy(), 0) << "the reload waits for the data";
      answer_room_config(stored);
      dlg()->ReloadPage(dlg()->GetCurrentPage());
      gui.pump();
    }
    ASSERT_EQ(dlg()->not_busy(), 1);
    EXPECT_EQ(focused(dlg()), field);
  }
}

// The page shows the stored values again after an apply: a field whose value came back as the user left it
// keeps its caret and selection, so the next key goes on from there; one whose stored value differs has the
// caret at its end.
TEST_F(room_page_focus, the_caret_and_selection_stay_through_an_apply_where_the_value_came_back_as_typed) {
  constexpr apply_by enter = apply_by::enter_in_the_field, click_apply = apply_by::click_on_apply;
  const struct {
    const char* name;
    apply_by how;
    bool reload_waits;
    std::pair<DWORD, DWORD> left;  // as the user left it in "9008"
    const wchar_t* stored;         // what the reload brings
    std::pair<DWORD, DWORD> kept;
    const wchar_t* after_typing_1;
  } cases[] = {
      {"the caret at the end", enter, false, {4, 4}, L"9008", {4, 4}, L"90081"},
      {"the caret inside", enter, false, {2, 2}, L"9008", {2, 2}, L"90108"},
      {"a selection", enter, false, {1, 3}, L"9008", {1, 3}, L"918"},
      {"a selection, a click on Apply", click_apply, false, {1, 3}, L"9008", {1, 3}, L"918"},
      {"the caret inside, the reload waits for the data", enter, true, {2, 2}, L"9008", {2, 2}, L"90108"},
      {"another value stored", enter, false, {2, 2}, L"900", {3, 3}, L"9001"},
      {"another value stored, the reload waits for the data", enter, true, {2, 2}, L"900", {3, 3}, L"9001"},
  };
  open_room();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer_room_config(with_block_time(L"9007"));
    const HWND edit = typed_in_block_time(L"9008", c.left);
    commit_is_sent();
    if (c.how == apply_by::enter_in_the_field)
      key_in(block_time, VK_RETURN);
    else
      click(L"settings_apply_button");
    pump_loop();
    if (c.reload_waits) {
      CParamBag requested;
      requested.Set(CParamValue(255, int32_t{16}));
      core.answer(3173, requested);
    } else {
      answer_room_config(with_block_time(c.stored));
    }
    dlg()->OnRoomDataCommitted(nullptr);
    gui.pump();
    if (c.reload_waits) {
      answer_room_config(with_block_time(c.stored));
      dlg()->ReloadPage(dlg()->GetCurrentPage());
      gui.pump();
    }
    ASSERT_EQ(text(block_time), c.stored) << "the page did not show the stored value";
    ASSERT_EQ(focused(dlg()), block_time);
    EXPECT_EQ(selection_of(edit), c.kept);
    key_in(block_time, '1');
    EXPECT_EQ(text(block_time), c.after_typing_1);
  }
}

// An apply the page refuses asks its error box over the window while the field has the focus: closing the
// box gives the field back as it was, caret and all, to be corrected.
TEST_F(room_page_focus, the_refusal_box_of_an_apply_gives_the_field_back_with_its_caret) {
  open_room();
  answer_room_config(stored);
  const HWND edit = typed_in_block_time(L"59", {1, 1});
  key_in(block_time, VK_RETURN);
  pump_loop();
  const HWND box = ::GetActiveWindow();
  ASSERT_NE(box, window()) << "no box";
  ASSERT_FALSE(boxes().empty());
  EXPECT_EQ(boxes().back(), L"Microphone block time goes from 60 to 86400 seconds.");
  ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  pump_loop();
  ASSERT_EQ(::GetActiveWindow(), window()) << "the box stays";
  ASSERT_EQ(focused(dlg()), block_time);
  EXPECT_EQ(selection_of(edit), std::make_pair(DWORD{1}, DWORD{1}));
  key_in(block_time, '0');
  EXPECT_EQ(text(block_time), L"509");
}

// The user goes to another program while the apply waits for the server: the answer leaves the keyboard
// there, and the field takes the focus back, caret and all, when the window is active again.
TEST_F(room_page_focus, an_apply_answered_while_another_program_has_the_keyboard_leaves_it_there) {
  open_room();
  answer_room_config(stored);
  const HWND edit = typed_in_block_time(L"600", {1, 1});
  commit_is_sent();
  key_in(block_time, VK_RETURN);
  pump_loop();
  gui::input_focus_changed(nullptr);
  gui.pump();
  ASSERT_EQ(::GetActiveWindow(), nullptr);
  dlg()->OnRoomDataCommitted(nullptr);
  gui.pump();
  EXPECT_EQ(::GetActiveWindow(), nullptr) << "the window took the keyboard back by itself";
  EXPECT_EQ(::GetFocus(), nullptr);
  gui::input_focus_changed(window());
  gui.pump();
  pump_loop();
  ASSERT_EQ(focused(dlg()), block_time);
  EXPECT_EQ(selection_of(edit), std::make_pair(DWORD{1}, DWORD{1}));
}

// How the user leaves the save question without an answer.
enum class close_by { cancel_button, escape };

const char* what(close_by how) { return how == close_by::cancel_button ? "Cancel" : "Esc"; }

struct page_stays_focus : room_page_focus {
  // A key pressed wherever the keyboard is now, as the user types it.
  void press(int vk) {
    gui::input_key(vk, true);
    pump_loop();
    gui::input_key(vk, false);
    pump_loop();
  }
  // The save question's box closed by the user, on its Cancel button or by Esc.
  void close_question(close_by how) {
    const HWND box = question(1014);
    ASSERT_NE(box, nullptr) << "no question";
    ASSERT_EQ(::GetActiveWindow(), box);
    if (how == close_by::escape) {
      press(VK_ESCAPE);
    } else {
      CSimpleDlgBase* dialog = dialogs->FindDialog(1014);
      IObjectTS* cancel = dialog ? dialog->FindChild(simple_dlg_names::button3) : nullptr;
      ASSERT_NE(cancel, nullptr);
      RECT r{};
      ::GetClientRect(cancel->GetHwnd(), &r);
      gui.click(cancel->GetHwnd(), r.right / 2, r.bottom / 2);
      pump_loop();
    }
    gui.pump();
    pump_loop();
    ASSERT_EQ(question(1014), nullptr) << "the box stays";
  }
};

// What the user clicks that asks the save question first.
enum class asked_by { another_tab, a_left_button, another_room, sign_out };

const char* what(asked_by how) {
  switch (how) {
    case asked_by::another_tab: return "the Profile tab";
    case asked_by::a_left_button: return "the server options button";
    case asked_by::another_room: return "another room's row";
    case asked_by::sign_out: return "Sign Out";
  }
  return "?";
}

// The save question asked by a click elsewhere, cancelled: the page stays and the field the user was in
// has the keyboard with its caret and selection, so that the next key goes on with the text.
TEST_F(page_stays_focus, the_save_question_cancelled_gives_the_field_back_with_its_caret) {
  const struct {
    asked_by asked;
    close_by how;
    std::pair<DWORD, DWORD> left;  // as the user left it in "29"
    const wchar_t* after_typing_7;
  } cases[] = {
      {asked_by::another_tab, close_by::cancel_button, {2, 2}, L"297"},
      {asked_by::another_tab, close_by::escape, {2, 2}, L"297"},
      {asked_by::another_tab, close_by::cancel_button, {1, 1}, L"279"},
      {asked_by::another_tab, close_by::escape, {0, 1}, L"79"},
      {asked_by::a_left_button, close_by::cancel_button, {1, 1}, L"279"},
      {asked_by::a_left_button, close_by::escape, {2, 2}, L"297"},
      {asked_by::another_room, close_by::cancel_button, {1, 1}, L"279"},
      {asked_by::another_room, close_by::escape, {2, 2}, L"297"},
      {asked_by::sign_out, close_by::cancel_button, {1, 1}, L"279"},
      {asked_by::sign_out, close_by::escape, {2, 2}, L"297"},
  };
  open_room();
  add_room(session_kind_local, L"Room2", room_state_online);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(what(c.asked)) + ", " + what(c.how) + ", left at " + std::to_string(c.left.first) + "-" +
                 std::to_string(c.left.second));
    answer_room_config(stored);
    const HWND edit = typed_in_block_time(L"29", c.left);
    ASSERT_TRUE(apply_enabled());
    switch (c.asked) {
      case asked_by::another_tab: click(L"settings_profile_button"); break;
      case asked_by::a_left_button: click(L"main_server_options_button"); break;
      case asked_by::sign_out: click(L"states_online_sign_out_button"); break;
      case asked_by::another_room: {
        CTreeRoomsItem other;
        ASSERT_TRUE(room_tree()->GetRoom(session_kind_local, L"Room2", other));
        RECT line{};
        const auto item = reinterpret_cast<HTREEITEM>(other.tree_item);
        std::memcpy(&line, &item, sizeof item);  // the item goes in where the rectangle comes out
        const HWND tree = room_tree()->GetHwnd();
        ASSERT_TRUE(::SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&line)));
        click_at(tree, line.left + 8, (line.top + line.bottom) / 2);
        break;
      }
    }
    pump_loop();
    ASSERT_EQ(questions().back().id, 1014) << "no save question";
    close_question(c.how);
    ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_COMMON);
    ASSERT_EQ(dlg()->GetSelectedRoomName(), room);
    ASSERT_EQ(::GetActiveWindow(), window());
    ASSERT_EQ(focused(dlg()), block_time);
    EXPECT_EQ(selection_of(edit), c.left);
    press('7');
    EXPECT_EQ(text(block_time), c.after_typing_7);
    EXPECT_TRUE(apply_enabled()) << "the edit is still to be applied";
  }
}

// How the user leaves the General page and comes back to it.
enum class away_by { tabs, tabs_and_the_load_waits, ctrl_tab };

const char* what(away_by how) {
  switch (how) {
    case away_by::tabs: return "the Profile tab and the General tab";
    case away_by::tabs_and_the_load_waits: return "the tabs, the page's load waiting for the server";
    case away_by::ctrl_tab: return "Ctrl+Tab round the room's pages";
  }
  return "?";
}

// The General page left and shown again: the field the user was in has the keyboard again with its caret,
// not the tab clicked nor the left pane's button the hidden field handed it to.
TEST_F(page_stays_focus, a_page_shown_again_gives_the_keyboard_back_to_the_field_it_had) {
  open_room();
  for (away_by how : {away_by::tabs, away_by::tabs_and_the_load_waits, away_by::ctrl_tab}) {
    SCOPED_TRACE(what(how));
    answer_room_config(stored);
    dlg()->ShowRoomPage(PAGE_ROOM_COMMON, 1);
    gui.pump();
    click(block_time);
    pump_loop();
    const HWND edit = child_window(block_time);
    ::SendMessageW(edit, EM_SETSEL, 1, 1);
    ASSERT_EQ(text(block_time), L"600");
    if (how == away_by::ctrl_tab) {
      // General, Profile, Operator list, Ban list, Message of the day, General.
      for (int step = 0; step < 5; ++step) {
        gui::input_key(VK_CONTROL, true);
        press(VK_TAB);
        gui::input_key(VK_CONTROL, false);
        pump_loop();
        ASSERT_EQ(dlg()->GetCurrentPage() == PAGE_ROOM_COMMON, step == 4) << "step " << step;
      }
    } else {
      click(L"settings_profile_button");
      pump_loop();
      ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_PROFILE);
      if (how == away_by::tabs_and_the_load_waits) {
        CParamBag requested;
        requested.Set(CParamValue(255, int32_t{16}));
        core.answer(3173, requested);
      }
      click(L"settings_general_button");
      pump_loop();
      if (how == away_by::tabs_and_the_load_waits) {
        ASSERT_EQ(dlg()->not_busy(), 0) << "the load waits for the data";
        answer_room_config(stored);
        dlg()->ReloadPage(dlg()->GetCurrentPage());
        gui.pump();
      }
      ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_COMMON);
    }
    ASSERT_EQ(dlg()->not_busy(), 1);
    ASSERT_EQ(focused(dlg()), block_time);
    EXPECT_EQ(selection_of(edit), std::make_pair(DWORD{1}, DWORD{1}));
    press('7');
    EXPECT_EQ(text(block_time), L"6700");
  }
  // A page shown by a click in the room tree leaves the keyboard there, for the next row.
  dlg()->ShowRoomPage(PAGE_ROOM_PROFILE, 1);
  gui.pump();
  click(L"main_servers_tree");
  pump_loop();
  ASSERT_EQ(focused(dlg()), L"main_servers_tree");
  dlg()->ShowRoomPage(PAGE_ROOM_COMMON, 1);
  gui.pump();
  EXPECT_EQ(focused(dlg()), L"main_servers_tree");
}

// A room's page shown for the first time by a click on its tab: the keyboard goes to the page's first field,
// or stays where it was when the page has none, and never to a button of the page, which Return would press
// (the General page's "Reset statistics" resets the room's visit counter without a question). Each row in a
// window of its own, to which every page but the one a room opens on is new.
struct first_visit_tab {
  const wchar_t* tab;
  int page;
};
constexpr first_visit_tab first_visit_tabs[] = {
    {L"settings_general_button", PAGE_ROOM_COMMON},          {L"settings_profile_button", PAGE_ROOM_PROFILE},
    {L"settings_operator_list_button", PAGE_ROOM_OPLIST},    {L"settings_ban_list_button", PAGE_ROOM_BANLIST},
    {L"settings_message_of_the_day_button", PAGE_ROOM_MOTD},
};

struct first_visit_focus : page_stays_focus, ::testing::WithParamInterface<first_visit_tab> {};

TEST_P(first_visit_focus, a_page_first_shown_by_its_tab_gives_the_keyboard_to_nothing_return_presses) {
  const first_visit_tab first = GetParam();
  open_room();
  answer_room_config(stored);
  // Another tab first when the room opens on this one, so that the click shows the page.
  if (dlg()->GetCurrentPage() == first.page) {
    click(first.page == PAGE_ROOM_PROFILE ? L"settings_general_button" : L"settings_profile_button");
    pump_loop();
  }
  // The page's data is on its way from the server as the page shows, and comes after.
  CParamBag requested;
  requested.Set(CParamValue(255, int32_t{16}));
  core.answer(3173, requested);
  click(first.tab);
  pump_loop();
  answer_room_config(stored);
  dlg()->ReloadPage(dlg()->GetCurrentPage());
  gui.pump();
  pump_loop();
  ASSERT_EQ(dlg()->GetCurrentPage(), first.page);
  const HWND focus = ::GetFocus();
  const LRESULT code = focus ? ::SendMessageW(focus, WM_GETDLGCODE, 0, 0) : 0;
  const HWND page = dlg()->GetSettingsBar() ? dlg()->GetSettingsBar()->GetHwnd() : nullptr;
  const std::wstring on = focused(dlg());
  EXPECT_TRUE(page && focus && ::IsChild(page, focus)) << "the keyboard is on " << std::string(on.begin(), on.end());
  EXPECT_FALSE(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
      << "the keyboard is on the button " << std::string(on.begin(), on.end());
  core.clear();
  press(VK_RETURN);
  EXPECT_TRUE(core.requests_of(REQ_RESET_STATISTICS).empty()) << "Return reset the statistics";
  EXPECT_EQ(dlg()->GetCurrentPage(), first.page);
}

INSTANTIATE_TEST_SUITE_P(tabs, first_visit_focus, ::testing::ValuesIn(first_visit_tabs),
                         [](const ::testing::TestParamInfo<first_visit_tab>& info) {
                           const std::wstring tab = info.param.tab;
                           return std::string(tab.begin() + 9, tab.end() - 7);  // "settings_...button"
                         });

}  // namespace
}  // namespace pls
