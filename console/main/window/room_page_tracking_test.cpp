/*
 * Exercises the room settings pages' shared code through the fixture's main dialog: container
 * names, the collection of bound controls, the marks of refused controls and the change tracker.
 * Most cases first show a layout with nothing loaded, then type, click or mark, and read the
 * result from the marks, the windows' update regions or the apply button. The last one goes on
 * through ApplyPage to the request the core receives. Element names are spelled out here, so a
 * changed constant in room_page_names.h does not change what is expected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/gui/window/win_window.h"
#include "console/main/testing/room_settings_fixture_testutil.h"
#include "console/main/trees/room_tree.h"

namespace pls {
namespace {

// The current page is set to 10 whichever layout is shown, so a case that shows the password
// layout must not count on code that asks for the current page.
struct tracking : testing::room_settings_fixture {
  // Page 10 or 11 shown as the room panel shows it, nothing loaded.
  void show(const wchar_t* settings_state) {
    open_room();
    dlg()->GetRightBar()->SetLayoutState(L"room_list_online", TRUE, FALSE);
    dlg()->GetSettingsBar()->SetLayoutState(settings_state, TRUE, FALSE);
    dlg()->SetCurrentPage(PAGE_ROOM_COMMON);
    // A layout state enables the buttons it shows, so the apply button has to be turned off here
    // before a case can tell that a change turned it on.
    dlg()->SetSettingsModified(false);
    // Lets waiting paints finish; the repaint case needs windows with no update region to start
    // from.
    gui.pump();
  }
  // Reads texts from key `from` up to the first gap, since Get answers a missing key with key -1.
  // A bag filled with values gives names and values in turn.
  std::vector<std::wstring> keys(const CParamBag& bag, int from) {
    std::vector<std::wstring> out;
    for (int k = from; bag.Get(k).GetKey() != -1; ++k) out.push_back(bag.Get(k).GetWString());
    return out;
  }
};

TEST_F(tracking, page_containers_answer_for_room_pages_only_while_a_room_is_selected) {
  // No row is selected yet: pages 2 and 3 are answered before the selection is looked at, while
  // page 10 gets an empty name because GetSelectedRoom fails.
  open_room(L"");
  EXPECT_EQ(dlg()->GetPageBarName(2), L"server_settings_bar");
  EXPECT_EQ(dlg()->GetPageBarName(3), L"remote_access_bar");
  EXPECT_EQ(dlg()->GetPageBarName(10), L"");
  give_session();
  add_room(session_kind_local, L"Lobby", room_state_online);
  ASSERT_TRUE(room_tree()->SelectRoom(session_kind_local, L"Lobby"));
  gui.pump();
  EXPECT_EQ(dlg()->GetPageBarName(10), L"settings_general_common_bar");
  EXPECT_EQ(dlg()->GetPageBarName(18), L"settings_ban_list_pro_bar");
  EXPECT_EQ(dlg()->GetPageBarName(19), L"settings_massage_of_the_day_bar");
  EXPECT_EQ(dlg()->GetPageBarName(12), L"");
  EXPECT_EQ(dlg()->GetPageBarName(1), L"");
}

TEST_F(tracking, collecting_names_every_bound_control_in_layout_order_and_values_only_of_usable_ones) {
  show(L"settings_general_common_online_pro");
  CParamBag names;
  // LoadRoomPage puts the session, the room and a flag under keys 1 to 3, so the names it asks for
  // start at 4.
  int next = 4;
  dlg()->CollectPageParams(L"settings_general_common_bar", names, next, false);
  const std::vector<std::wstring> expected{L"max_connections_acceptable",
                                           L"talk_time_limit",
                                           L"default_ban_time",
                                           L"line_breaks_count",
                                           L"block_mic_time",
                                           L"punish_expire_time",
                                           L"spam_protection",
                                           L"disable_cams",
                                           L"disable_talk_controls",
                                           L"deny_bots",
                                           L"commands_enabled",
                                           L"teens_only",
                                           L"only_owners_set_topic",
                                           L"show_popup_notification",
                                           L"disable_hyperlinks"};
  std::vector<std::wstring> got = keys(names, 4);
  // Both lists are sorted, so this compares which names were collected; the check of key 4 below
  // looks at the place of the first.
  std::sort(got.begin(), got.end());
  std::vector<std::wstring> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(got, sorted);
  EXPECT_EQ(next, 4 + 15);
  EXPECT_EQ(names.Get(4).GetWString(), L"max_connections_acceptable");

  // A disabled control is left out; values follow their keys.
  set_value(L"settings_general_common_maximum_users_edit", L"50");
  // Of the 15 bound controls 14 stay usable, each taking a key for its name and one for its value:
  // 3 + 2 * 14 = 31.
  child(L"settings_general_common_block_mic_time_edit")->Enable(FALSE);
  CParamBag pairs;
  next = 3;
  dlg()->CollectPageParams(L"settings_general_common_bar", pairs, next, true);
  EXPECT_EQ(next, 3 + 2 * 14);
  EXPECT_EQ(pairs.Get(3).GetWString(), L"max_connections_acceptable");
  EXPECT_EQ(pairs.Get(4).GetWString(), L"50");
  // Steps by two to visit the names alone: 3, 5 and so on up to 29.
  for (int k = 3; k < next; k += 2) EXPECT_NE(pairs.Get(k).GetWString(), L"block_mic_time");

  // A container that does not exist adds nothing.
  next = 1;
  CParamBag none;
  dlg()->CollectPageParams(L"no_such_bar", none, next, false);
  EXPECT_EQ(next, 1);
}

TEST_F(tracking, marks_keep_existing_controls_once_in_their_order) {
  show(L"settings_general_password_protected_online_pro");
  // Five names give two marks: the unknown and the empty one are passed over and the repeated one
  // is already there. The order is that of the call, not of the layout, and decides which control
  // FocusFirstMark picks.
  dlg()->MarkInvalidControls({L"settings_general_common_block_mic_time_edit", L"no_such_control", L"",
                              L"settings_general_common_maximum_users_edit",
                              L"settings_general_common_block_mic_time_edit"});
  EXPECT_EQ(marks(), (std::vector<std::wstring>{L"settings_general_common_block_mic_time_edit",
                                                L"settings_general_common_maximum_users_edit"}));
  dlg()->ClearInvalidMarks();
  EXPECT_TRUE(marks().empty());
}

TEST_F(tracking, marks_draw_again_the_windows_they_colour_and_no_other) {
  show(L"settings_general_common_online_pro");
  HWND marked = child_window(L"settings_general_common_block_mic_time_edit");
  HWND other = child_window(L"settings_general_common_maximum_users_edit");
  ASSERT_NE(marked, nullptr);
  ASSERT_NE(other, nullptr);
  // With no rectangle asked for, GetUpdateRect just tells whether the window has something left to
  // paint, and leaves that region as it is.
  const auto waiting = [](HWND window) { return ::GetUpdateRect(window, nullptr, FALSE) != FALSE; };
  ASSERT_FALSE(waiting(marked) || waiting(other) || waiting(dlg()->m_hWnd));

  // Nothing was red: nothing is drawn again.
  dlg()->ClearInvalidMarks();
  EXPECT_FALSE(waiting(marked) || waiting(other) || waiting(dlg()->m_hWnd));

  // Marking records the window without drawing it; the repaint is a separate call.
  dlg()->MarkInvalidControls({L"settings_general_common_block_mic_time_edit"});
  dlg()->RepaintMarks();
  EXPECT_TRUE(waiting(marked));
  EXPECT_FALSE(waiting(other));
  // Paints what the mark invalidated, so that the region found after the next call can come from
  // clearing alone.
  gui.pump();

  dlg()->ClearInvalidMarks();
  EXPECT_TRUE(waiting(marked)) << "its red text goes";
  EXPECT_FALSE(waiting(other));
  EXPECT_FALSE(waiting(dlg()->m_hWnd));
}

TEST_F(tracking, editing_a_marked_password_unmarks_its_pair_but_the_remote_access_edit_only_itself) {
  show(L"settings_general_password_protected_online_pro");
  const std::wstring room = L"settings_general_password_protect_password_edit";
  const std::wstring room_retype = L"settings_general_password_protect_retype_password_edit";
  const std::wstring remote = L"settings_general_password_protect_remote_access_password_edit";
  const std::wstring remote_retype = L"settings_general_password_protect_remote_access_retype_password_edit";
  child(room)->Enable(TRUE);
  child(room_retype)->Enable(TRUE);
  dlg()->MarkInvalidControls({room, room_retype, remote, remote_retype});

  // The typed edit loses its mark and PairedEdit names the room password as the second to clear,
  // which leaves two of the four.
  type_text(room_retype, L"x");
  EXPECT_EQ(marks(), (std::vector<std::wstring>{remote, remote_retype}));
  EXPECT_TRUE(apply_enabled());

  // PairedEdit has no entry for this edit, and "y" differs from the retype edit's text, so the
  // partner stays marked.
  type_text(remote, L"y");
  EXPECT_EQ(marks(), (std::vector<std::wstring>{remote_retype}));
}

// The remote access pair is marked for differing: its marks go once the two match, not before.
TEST_F(tracking, the_remote_access_pair_loses_its_marks_once_the_two_match) {
  show(L"settings_general_password_protected_online_pro");
  const std::wstring remote = L"settings_general_password_protect_remote_access_password_edit";
  const std::wstring remote_retype = L"settings_general_password_protect_remote_access_retype_password_edit";
  type_text(remote, L"Secret-pass2");
  type_text(remote_retype, L"Secret-pass");
  dlg()->MarkInvalidControls({remote, remote_retype});
  // The typed edit is unmarked at once; pass3 against pass2 still differs, so the other keeps its
  // mark.
  type_text(remote_retype, L"Secret-pass3");
  EXPECT_EQ(marks(), (std::vector<std::wstring>{remote}));
  // The edit typed in carries no mark any more, yet the match still clears its partner's, because
  // that check runs on each edit change while marks remain.
  type_text(remote_retype, L"Secret-pass2");
  EXPECT_TRUE(marks().empty());

  // The same in the other direction, starting from two equal texts that are marked all the same.
  dlg()->MarkInvalidControls({remote, remote_retype});
  type_text(remote, L"Secret-pass2x");
  EXPECT_EQ(marks(), (std::vector<std::wstring>{remote_retype}));
  type_text(remote, L"Secret-pass2");
  EXPECT_TRUE(marks().empty());
}

TEST_F(tracking, changes_mark_the_page_only_while_not_busy_and_only_for_listed_controls) {
  show(L"settings_general_common_online_pro");
  ASSERT_FALSE(apply_enabled());
  // An edit that is not tracked.
  type_text(L"settings_profile_common_server_name_edit", L"x");
  EXPECT_FALSE(apply_enabled());

  const std::wstring before = value(L"settings_general_common_chat_commands_chek");
  click(L"settings_general_common_chat_commands_chek");
  // Shows that the click reached the box, so the enabled apply button below follows from a real
  // change.
  EXPECT_NE(value(L"settings_general_common_chat_commands_chek"), before);
  EXPECT_TRUE(apply_enabled());

  // Filling in code (not busy cleared) leaves the page unchanged.
  dlg()->SetSettingsModified(false);
  dlg()->SetSynchronizing(1, 1);
  type_text(L"settings_general_common_maximum_users_edit", L"12");
  dlg()->SetSynchronizing(0, 1);
  dlg()->SetSettingsModified(false);
  EXPECT_FALSE(apply_enabled());
  // The same edit counts again once the wait has ended, as the tracker returns early only while
  // the window is busy.
  type_text(L"settings_general_common_maximum_users_edit", L"13");
  EXPECT_TRUE(apply_enabled());
}

// A list stepped with the keyboard is changed exactly as one chosen with the mouse, and the apply sends the
// new value.
TEST_F(tracking, a_list_stepped_with_the_arrow_keys_marks_the_page_and_is_applied) {
  show(L"settings_general_common_online_pro");
  const wchar_t* talk_time = L"settings_general_common_talk_time_combo";
  set_value(talk_time, L"30");
  // Clears what setting the start value may have left, so the key press alone accounts for the
  // enabled button.
  dlg()->SetSettingsModified(false);
  key_in(talk_time, VK_DOWN);
  EXPECT_EQ(value(talk_time), L"31");
  EXPECT_TRUE(apply_enabled());
  // The page's numbers must pass its checks.
  set_value(L"settings_general_common_maximum_users_edit", L"100");
  set_value(L"settings_general_common_block_mic_time_edit", L"900");
  set_value(L"settings_general_common_punish_expire_time_edit", L"3600");
  // Sends nothing if CheckCommonPage refuses a number, which is why the three edits are filled
  // first.
  dlg()->ApplyPage(PAGE_ROOM_COMMON);
  const auto sent = core.requests_of(3175);
  ASSERT_FALSE(sent.empty());
  const std::vector<std::wstring> pairs = keys(sent.back().bag, 3);
  // Names and values alternate from key 3, so the entry after the name found is its value.
  const auto at = std::find(pairs.begin(), pairs.end(), L"talk_time_limit");
  ASSERT_NE(at, pairs.end());
  ASSERT_NE(at + 1, pairs.end());
  EXPECT_EQ(*(at + 1), L"31");
}

}  // namespace
}  // namespace pls
