/*
 * Drives the real main window with window messages and checks what each one changes: the page on
 * view, the layout, the requests and the calls that reach the shell. The fixture starts the
 * window, and its command helper sends a click the way a control does. One test walks a table of
 * routes on a single window, so each route starts from the state the one before it left. The
 * others cover the answer to a selection change, the map number and the clicks that pass on to the
 * base.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/tree_messages.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/panels/pane.h"

namespace pls {
namespace {

// Pages load their data when shown (server state, statistics, users, configurations) and an apply sends
// its values; those are the only requests navigation may cause.
bool IsPageDataRequest(int code) {
  for (int data : {3163, 3165, 3173, 3175, 3214, 3224, 3229})
    if (code == data) return true;
  return false;
}

struct message_map : testing::main_window_fixture {
  message_map() {
    // EXPECT and not ASSERT, because the fatal macros return from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(start());
    // An enabled Apply button can bring up the question that the selection test below counts,
    // which would stand in the way of navigation. The buttons therefore start disabled.
    for (const wchar_t* name : {L"server_options_apply_button", L"settings_apply_button"})
      if (IObjectTS* c = child(name)) c->Enable(FALSE);
  }
  // As a control reports a click: its id and window, so that the base map reflects it to the control.
  LRESULT command(int id, int code = BN_CLICKED) {
    IObjectTS* control = dlg()->FindChildById(id);
    // An id without a control sends a null window, as a menu or an accelerator would.
    const LPARAM from = control ? reinterpret_cast<LPARAM>(control->GetHwnd()) : 0;
    const LRESULT r = ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(id, code), from);
    gui.pump();
    return r;
  }
};

// One row of the routing table: what a message does when it reaches the window.
struct route {
  // Names the row in a failure message, since all the rows share one loop.
  const char* what;
  std::function<void(message_map&)> send;
  std::function<void(message_map&)> check;
};

// The order of the rows is part of the test. 1401 expects the same page as 1397 but comes after
// 1404, so the page really has to change for it to pass.
TEST_F(message_map, every_served_row_reaches_its_handler) {
  add_room(session_kind_local, L"alpha", room_state_online);
  const route routes[] = {
      {"1398 add/create tab",
       [](message_map& f) {
         f.give_session();
         f.command(1398);
       },
       [](message_map& f) { EXPECT_EQ(f.dlg()->GetCurrentPage(), PAGE_ADD_ROOM); }},
      {"1397 server options tab", [](message_map& f) { f.command(1397); },
       [](message_map& f) { EXPECT_EQ(f.dlg()->GetCurrentPage(), PAGE_SERVER_INFO); }},
      {"1402 server settings", [](message_map& f) { f.command(1402); },
       [](message_map& f) { EXPECT_EQ(f.dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS); }},
      {"1403 remote access",
       [](message_map& f) {
         // Disabled again, so that nothing left over from the page before can hold up the change
         // of page.
         f.child(L"server_options_apply_button")->Enable(FALSE);
         f.command(1403);
       },
       [](message_map& f) { EXPECT_EQ(f.dlg()->GetCurrentPage(), PAGE_REMOTE_ACCESS); }},
      {"1404 manage remote server",
       [](message_map& f) {
         f.child(L"server_options_apply_button")->Enable(FALSE);
         f.command(1404);
       },
       [](message_map& f) { EXPECT_EQ(f.dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER); }},
      {"1401 server info", [](message_map& f) { f.command(1401); },
       [](message_map& f) { EXPECT_EQ(f.dlg()->GetCurrentPage(), PAGE_SERVER_INFO); }},
      {"1399 room list tab", [](message_map& f) { f.command(1399); },
       [](message_map& f) { EXPECT_EQ(f.dlg()->GetSelectedRoomName(), L"alpha"); }},
      {"1469 banner close", [](message_map& f) { f.command(1469); },
       [](message_map& f) {
         // The exact count also catches a handler that runs twice for one click.
         EXPECT_EQ(f.core.queries_of(QUERY_SET_HIDE_BANNER).size(), 1u);
         EXPECT_EQ(f.dlg()->GetLayoutState(), L"main");
       }},
      {"1471 banner link", [](message_map& f) { f.command(1471); },
       [](message_map& f) { EXPECT_EQ(f.shell.urls.size(), 1u); }},
      {"WM_CLOSE", [](message_map& f) { ::SendMessageW(f.window(), WM_CLOSE, 0, 0); },
       [](message_map& f) {
         // Closing calls the shell once and must leave the window alive.
         EXPECT_EQ(f.shell.show_main_dialog_calls, 1);
         EXPECT_TRUE(::IsWindow(f.window()));
       }},
      {"2038 and 2040", [](message_map& f) { ::SendMessageW(f.window(), TRM_ROOM_MOVING, 0, 0); },
       [](message_map& f) {
         // The counter is read between the two messages: 1 after the move begins, 0 after it ends.
         // That is why the second message is sent from the check.
         EXPECT_EQ(f.dlg()->tree_updating(), 1);
         ::SendMessageW(f.window(), TRM_ROOM_MOVED, 0, 0);
         EXPECT_EQ(f.dlg()->tree_updating(), 0);
       }},
      {"2041",
       [](message_map& f) {
         // Disabled first, so that only the message can account for the button being enabled
         // afterwards.
         f.child(L"main_room_list_button")->Enable(FALSE);
         ::SendMessageW(f.window(), TRM_ROOMS_CHANGED, 0, 0);
       },
       [](message_map& f) { EXPECT_TRUE(f.child(L"main_room_list_button")->IsEnabled()); }},
  };
  for (const route& r : routes) {
    SCOPED_TRACE(r.what);
    r.send(*this);
    r.check(*this);
  }
  // Looks at the requests of the whole walk at once; any code outside the page data list fails.
  for (const auto& r : core.requests()) EXPECT_TRUE(IsPageDataRequest(r.code)) << r.code;
}

TEST_F(message_map, a_selection_change_is_refused_with_1_while_the_question_is_open) {
  give_session();
  add_room(session_kind_local, L"alpha", room_state_online);
  add_room(session_kind_local, L"bravo", room_state_online);
  room_tree()->SelectRoom(session_kind_local, L"alpha");
  dlg()->ShowPage(PAGE_ROOM_COMMON, 1);
  CTreeRoomsItem bravo;
  // Fatal, because the row's tree item is used in the messages that follow.
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_local, L"bravo", bravo));
  const LPARAM item = static_cast<LPARAM>(bravo.tree_item);
  EXPECT_EQ(::SendMessageW(window(), TRM_ROOM_SELCHANGING, 0, item), 0);
  child(L"settings_apply_button")->Enable(TRUE);
  // Same message and same item as before; only the Apply button differs, and the answer turns from
  // 0 to 1.
  EXPECT_EQ(::SendMessageW(window(), TRM_ROOM_SELCHANGING, 0, item), 1);
  // An item without a row (a header) is never questioned.
  EXPECT_EQ(::SendMessageW(window(), TRM_ROOM_SELCHANGING, 0, reinterpret_cast<LPARAM>(room_tree()->server_header())),
            0);
  // Three messages were sent and only the second asked, hence one dialog.
  EXPECT_EQ(shell.dialog_requests().size(), 1u);
}

TEST_F(message_map, only_map_0_is_served) {
  LRESULT result = 0;
  EXPECT_FALSE(dlg()->ProcessWindowMessage(window(), WM_CLOSE, 0, 0, result, 1));
  EXPECT_EQ(shell.show_main_dialog_calls, 0);
  EXPECT_TRUE(dlg()->ProcessWindowMessage(window(), WM_CLOSE, 0, 0, result, 0));
  EXPECT_EQ(shell.show_main_dialog_calls, 1);
}

TEST_F(message_map, a_click_that_goes_on_reaches_the_base_and_checks_its_radio_button) {
  // Not consumed: the base map's reflection checks the tab.
  auto* tab = dlg()->Find<CRadioGroupTS>(L"tab_main");
  ASSERT_NE(tab, nullptr);
  click(L"main_add_create_room_button");
  EXPECT_EQ(tab->GetCheckedName(), L"main_add_create_room_button");
  // A command of no entry (an accelerator's) changes nothing of the window's.
  const int page = dlg()->GetCurrentPage();
  // Code 1 marks an accelerator. Page and dialogs must stay as they were.
  for (int id : {32003, 32107, 32204}) command(id, 1);
  EXPECT_EQ(dlg()->GetCurrentPage(), page);
  EXPECT_TRUE(shell.dialog_requests().empty());
}

}  // namespace
}  // namespace pls
