/*
 * Drives the main window through a test fixture and checks what the room panel then holds: control
 * texts, tooltips, page and layout state names, tree rows, and the requests and popups sent. Rooms
 * get into the tree directly through the fixture or as room-info bags given to FillRoomState, and
 * user lists arrive as bags laid out key by key as the window reads them. Selecting a room starts
 * the chain that fills the header, empties the statistics strip and, for an online room, asks for
 * statistics and users. Messages have to be pumped before their effects are read, and the recorded
 * requests and popups pile up, so tests clear them or compare counts. The last test works the
 * other way: it checks pending repaints before anything is pumped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "console/core/room_messages.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/win_window.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/trees/user_tree.h"
#include "console/shell/bus_codes.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/tooltip.h"
#include "console/toolkit/panels/pane.h"

namespace pls {
namespace {

// Each test gets a fresh window with local session 7 in place. The text helpers answer "(none)"
// for a missing control, so a test that expects an empty text fails when the control itself is not
// there.
struct room_panel : testing::main_window_fixture {
  room_panel() {
    // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be used
    // in a constructor. Session 7 is the id Room and RoomInfo give to every kind but
    // session_kind_remote_room.
    EXPECT_TRUE(start());
    give_session(7, session_kind_local);
  }
  std::wstring text_of(const wchar_t* name) {
    auto* text = dlg()->Find<CTextTS>(name);
    return text ? text->GetText() : L"(none)";
  }
  std::wstring tooltip_of(const wchar_t* name) {
    auto* button = dlg()->Find<CButtonTS>(name);
    CToolTipTS* tip = button ? button->GetTooltip(FALSE) : nullptr;
    return tip ? tip->GetText() : L"(none)";
  }
  std::wstring checked_tab() {
    auto* tab = dlg()->Find<CRadioGroupTS>(L"tab_main");
    return tab ? tab->GetCheckedName() : L"(none)";
  }
  // Puts the row into the tree without going through FillRoomState, so that method's popup and its
  // check of who speaks for the row play no part in the setup.
  void add(const RoomInfoValues& values) {
    room_tree()->AddRoom(values);
    gui.pump();
  }
  // A room selected as a click would; the settings page it shows counts as unchanged, so the next
  // selection asks nothing.
  void select(int kind, const std::wstring& name) {
    // A failed ASSERT leaves this helper only; the calling test runs on with the old selection.
    ASSERT_TRUE(room_tree()->SelectRoom(kind, name));
    gui.pump();
    loaded();
  }
  void loaded() {
    for (const wchar_t* name : {L"server_options_apply_button", L"settings_apply_button"})
      if (IObjectTS* c = child(name)) c->Enable(FALSE);
  }
  // The tree's report of a selection change, as it sends it.
  void report_selection(HTREEITEM item) {
    // The handler looks only at whether the item is zero and then asks the tree itself what is
    // selected. A header's handle therefore takes the branch for a live selection, while zero
    // would take the one for a cleared selection.
    CTreeRoomsTS* tree = room_tree();
    ::SendMessageW(window(), TRM_ROOM_SELCHANGED, tree->GetCtrlId(), reinterpret_cast<LPARAM>(item));
    gui.pump();
    loaded();
  }
  // The popup requests the window sent on the bus.
  std::vector<CParamBag> popups() {
    // Counts from the start of the test and is not emptied between calls, so a test with several
    // cases has to compare the size before and after each one.
    std::vector<CParamBag> out;
    for (const auto& m : shell.of(MM_SHOW_POPUP))
      if (m.message == bus_module_message) out.push_back(m.bag);
    return out;
  }
};

// Port, port state and error code keep their defaults; tests that need them set them on the
// returned value. The session id follows the kind: 9 for session_kind_remote_room, 7 for the
// others.
RoomInfoValues Room(int kind, const std::wstring& name, int state, int user_count = 0) {
  RoomInfoValues v;
  v.session_id = kind == session_kind_remote_room ? 9 : 7;
  v.session_kind = kind;
  v.name = name;
  v.state = state;
  v.user_count = user_count;
  return v;
}

// Builds the bag FillRoomState reads. Presence goes in unsigned but is judged there as a signed
// 32-bit number: 0xFFFFFFFF reads as -1, and zero or less removes the row instead of updating it.
CParamBag RoomInfo(int kind, const std::wstring& name, uint8_t state, uint32_t presence, int32_t users = 0) {
  room_info_message_w m;
  m.session_id = kind == session_kind_remote_room ? 9 : 7;
  m.kind = static_cast<uint8_t>(kind);
  m.name = name;
  m.state = state;
  m.user_count = users;
  m.presence = presence;
  CParamBag bag(3197);
  RoomMsgPutRoomInfoW(bag, m);
  return bag;
}

// ---- Selection ----

TEST_F(room_panel, a_header_selected_selects_the_first_room_and_shows_it) {
  add(Room(session_kind_local, L"Quiet", room_state_offline));
  add(Room(session_kind_local, L"Lobby", room_state_online));
  // The starting page matters: it lies in the range of server pages that ShowSelectedRoom replaces
  // with PAGE_ROOM_COMMON, so the page checked at the end proves that a room was really shown.
  ASSERT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  CTreeRoomsTS* tree = room_tree();
  // The tree itself never selects a header; a report of one stands for any row that is not a room.
  report_selection(tree->server_header());
  CTreeRoomsItem first;
  // The tree is asked which room is first, since its order need not be the order in which the
  // rooms were added.
  ASSERT_TRUE(tree->GetFirstRoom(first));
  EXPECT_EQ(dlg()->GetSelectedRoomName(), first.name);
  EXPECT_EQ(text_of(L"room_list_nickname_static"), first.name);
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_COMMON);
  EXPECT_EQ(::GetFocus(), tree->GetHwnd());
}

// With no room in the tree GetFirstRoom fails and nothing gets selected, so the page stays. The
// focus is set after both branches of the handler, which is why it still moves.
TEST_F(room_panel, a_header_of_an_empty_tree_shows_nothing_and_still_takes_the_focus) {
  CTreeRoomsTS* tree = room_tree();
  report_selection(tree->server_header());
  EXPECT_EQ(dlg()->GetSelectedRoomName(), L"");
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_MANAGE_REMOTE_SERVER);
  EXPECT_EQ(::GetFocus(), tree->GetHwnd());
}

TEST_F(room_panel, an_online_room_fills_the_header_and_asks_for_its_statistics_and_users) {
  add(Room(session_kind_local, L"Lobby", room_state_online));
  // Drops what was recorded during startup and the adding of the room, so that the counts of one
  // below belong to the selection alone.
  core.clear();
  select(session_kind_local, L"Lobby");
  EXPECT_EQ(text_of(L"room_list_nickname_static"), L"Lobby");
  EXPECT_EQ(tooltip_of(L"down_bar_link_1_button"), L"https://www.example.com/gifts/cat/?seek=Lobby");
  EXPECT_EQ(tooltip_of(L"settings_profile_common_profile_on_the_web_button"),
            L"https://www.example.com/room-info/Lobby");
  // The two requests carry the room differently: statistics have the session id in key 1 and the
  // name in key 2, while the user list uses the common room header and is read back with the
  // RoomMsg functions.
  const auto stats = core.requests_of(REQ_GET_STATISTICS);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].bag.Get(1).GetInt(), 7);
  EXPECT_EQ(stats[0].bag.Get(2).GetWString(), L"Lobby");
  const auto users = core.requests_of(REQ_GET_USER_LIST);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(RoomMsgGetSessionId(users[0].bag), 7);
  EXPECT_EQ(RoomMsgGetSessionKind(users[0].bag), session_kind_local);
  EXPECT_EQ(RoomMsgGetNameW(users[0].bag), L"Lobby");
}

// ShowSelectedRoom sends both requests only for a row that is online. The name is still filled in,
// which shows that the selection itself went through.
TEST_F(room_panel, an_offline_room_asks_for_nothing) {
  add(Room(session_kind_local, L"Quiet", room_state_offline));
  core.clear();
  select(session_kind_local, L"Quiet");
  EXPECT_EQ(text_of(L"room_list_nickname_static"), L"Quiet");
  EXPECT_TRUE(core.requests_of(REQ_GET_STATISTICS).empty());
  EXPECT_TRUE(core.requests_of(REQ_GET_USER_LIST).empty());
}

TEST_F(room_panel, the_page_shown_with_a_room_follows_the_page_before) {
  add(Room(session_kind_local, L"Lobby", room_state_online));
  add(Room(session_kind_local, L"Quiet", room_state_online));
  struct row {
    int before, after;
  };
  // The first two pages lie in the two ranges that belong to no room, the server pages and the
  // pages for creating or adding one, and turn into PAGE_ROOM_COMMON. A room page such as the ban
  // list is kept, so going from room to room stays on the same settings.
  for (const row r : {row{PAGE_MANAGE_REMOTE_SERVER, PAGE_ROOM_COMMON}, row{PAGE_ADD_ROOM, PAGE_ROOM_COMMON},
                      row{PAGE_ROOM_BANLIST, PAGE_ROOM_BANLIST}}) {
    SCOPED_TRACE(r.before);
    dlg()->SetCurrentPage(r.before);
    // Picks whichever of the two rooms is not selected, so each pass is a real change of
    // selection.
    select(session_kind_local, dlg()->GetSelectedRoomName() == L"Lobby" ? L"Quiet" : L"Lobby");
    EXPECT_EQ(dlg()->GetCurrentPage(), r.after);
  }
  // The synchronizing page stays over the room.
  dlg()->SetCurrentPage(PAGE_SERVER_SYNCHRONIZING);
  select(session_kind_local, dlg()->GetSelectedRoomName() == L"Lobby" ? L"Quiet" : L"Lobby");
  EXPECT_EQ(dlg()->GetRightBar()->GetLayoutState(), L"server_synchronizing");
}

// A zero item means that no room is selected. On a page between PAGE_ROOM_COMMON and
// PAGE_ROOM_MOTD the handler then presses the server options tab by posting its BN_CLICKED, and
// the page changes only when that click is handled.
TEST_F(room_panel, clearing_the_selection_on_a_room_page_goes_to_the_server_options) {
  add(Room(session_kind_local, L"Lobby", room_state_online));
  select(session_kind_local, L"Lobby");
  dlg()->SetCurrentPage(PAGE_ROOM_BANLIST);
  ::SendMessageW(window(), TRM_ROOM_SELCHANGED, 0, 0);
  // Posted, not sent: the page changes on the loop's next turn.
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_ROOM_BANLIST);
  pump_loop();
  gui.pump();
  EXPECT_EQ(checked_tab(), L"main_server_options_button");
  // Accepts any page up to and including PAGE_SERVER_SYNCHRONIZING: which server page the tab
  // opens is not this test's concern, only that no room page is left showing.
  EXPECT_LT(dlg()->GetCurrentPage(), PAGE_SERVER_SYNCHRONIZING + 1);
  EXPECT_EQ(tooltip_of(L"down_bar_link_1_button"), L"https://www.example.com/gifts/cat/");
}

// PAGE_SERVER_INFO is outside the range of room pages, so no click is posted. The loop is pumped
// all the same, because a click posted by mistake would show only then.
TEST_F(room_panel, clearing_the_selection_on_a_server_page_only_resets_the_banner_tip) {
  dlg()->ShowPage(PAGE_SERVER_INFO, 1);
  gui.pump();
  ::SendMessageW(window(), TRM_ROOM_SELCHANGED, 0, 0);
  pump_loop();
  gui.pump();
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_INFO);
  EXPECT_EQ(tooltip_of(L"down_bar_link_1_button"), L"https://www.example.com/gifts/cat/");
}

TEST_F(room_panel, the_port_text_follows_the_rooms_own_port) {
  struct row {
    int32_t port_state;
    uint16_t port;
    const wchar_t* text;
  };
  // States 1 and 2 are the bound and failed ones and have a text each. Any other state leaves the
  // text empty even when a port number is there, as the row with 3 and 6010 shows.
  const row rows[] = {{1, 6010, L"Port: 6010"}, {2, 6010, L"Port: 6010(failed)"}, {3, 6010, L""}, {0, 0, L""}};
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.port_state);
    // A new name for each case, Room0 to Room3, makes every select move to another row. The rooms
    // are offline, so the port text is shown not to depend on the room being online.
    RoomInfoValues v = Room(session_kind_local, L"Room" + std::to_wstring(n++), room_state_offline);
    v.port_state = r.port_state;
    v.room_port = r.port;
    add(v);
    select(session_kind_local, v.name);
    EXPECT_EQ(text_of(L"settings_statistic_port_static"), r.text);
  }
}

// ---- State names ----

TEST_F(room_panel, the_panel_state_names_the_rows_kind_and_state) {
  struct row {
    int kind, state;
    bool error;
    const wchar_t* name;
  };
  // Only session_kind_remote_room gets the names with the remote prefix; session_kind_remote
  // shares those of a local room. GetRoomListState tests connecting and online before the error,
  // so an error names the state only for a row that is neither.
  const row rows[] = {
      {session_kind_remote_room, room_state_connecting, false, L"remote_room_list_connecting"},
      {session_kind_local, room_state_connecting, false, L"room_list_connecting"},
      {session_kind_remote_room, room_state_online, false, L"remote_room_list_online"},
      {session_kind_remote, room_state_online, false, L"room_list_online"},
      {session_kind_remote_room, room_state_offline, true, L"remote_room_list_error"},
      {session_kind_local, room_state_offline, true, L"room_list_error_pro"},
      {session_kind_remote_room, room_state_offline, false, L"remote_room_list_offline"},
      {session_kind_local, room_state_offline, false, L"room_list_offline_pro"},
  };
  for (const row& r : rows) {
    CTreeRoomsItem room;
    room.session_kind = r.kind;
    room.state = r.state;
    room.error_code = r.error ? 5 : 0;
    EXPECT_EQ(dlg()->GetRoomListState(room), r.name);
  }
  // Every name is a state of the panel in the built-in skin.
  for (const row& r : rows) {
    dlg()->GetRightBar()->SetLayoutState(r.name, TRUE, FALSE);
    EXPECT_EQ(dlg()->GetRightBar()->GetLayoutState(), r.name);
  }
}

TEST_F(room_panel, the_settings_state_names_the_page_and_the_rows_state) {
  struct row {
    int page;
    const wchar_t* remote;
    const wchar_t* local;
    const wchar_t* offline;
  };
  // Columns are online and remote, online and local, offline. The two profile pages use their
  // disabled view for a remote room even when it is online, the account page has no offline view,
  // and pages outside the switch, here PAGE_SERVER_INFO and 12, give an empty name.
  const row rows[] = {
      {PAGE_ROOMS_SYNCHRONIZING, L"rooms_synchronizing", L"rooms_synchronizing", L"rooms_synchronizing"},
      {PAGE_ROOM_COMMON, L"settings_general_common_online_pro_remote", L"settings_general_common_online_pro",
       L"settings_general_common_offline_pro"},
      {PAGE_ROOM_PASSWORD_PROTECT, L"settings_general_password_protected_online_pro_remote",
       L"settings_general_password_protected_online_pro", L"settings_general_password_protected_offline_pro"},
      {PAGE_ROOM_PROFILE, L"settings_profile_common_disable_pro", L"settings_profile_common_enable_pro",
       L"settings_profile_common_disable_pro"},
      {PAGE_ROOM_PROFILE_COMMENTS, L"settings_profile_comments_disable_pro", L"settings_profile_comments_enable_pro",
       L"settings_profile_comments_disable_pro"},
      {PAGE_ROOM_ACCOUNT, L"settings_profile_change_email_password_fill_data_pro_remote",
       L"settings_profile_change_email_password_fill_data_pro", L""},
      {PAGE_ROOM_OPLIST, L"settings_operator_list_enable_pro_remote", L"settings_operator_list_enable_pro",
       L"settings_operator_list_disable_pro"},
      {PAGE_ROOM_BANLIST, L"settings_ban_list_online_pro_remote", L"settings_ban_list_online_pro",
       L"settings_ban_list_offline_pro"},
      {PAGE_ROOM_MOTD, L"settings_message_of_the_day_online_pro_remote", L"settings_message_of_the_day_online_pro",
       L"settings_message_of_the_day_offline_pro"},
      {PAGE_SERVER_INFO, L"", L"", L""},
      {12, L"", L"", L""},
  };
  CTreeRoomsItem remote, local, offline;
  remote.session_kind = session_kind_remote_room;
  remote.state = room_state_online;
  local.session_kind = session_kind_local;
  local.state = room_state_online;
  // The offline row is deliberately of the remote kind: being offline has to win over being
  // remote, or the expected names would be the remote ones.
  offline.session_kind = session_kind_remote_room;
  offline.state = room_state_offline;
  for (const row& r : rows) {
    SCOPED_TRACE(r.page);
    EXPECT_EQ(dlg()->GetSettingsPageState(r.page, remote), r.remote);
    EXPECT_EQ(dlg()->GetSettingsPageState(r.page, local), r.local);
    EXPECT_EQ(dlg()->GetSettingsPageState(r.page, offline), r.offline);
  }
  // A message on the account page turns its two online views into the error views. The offline
  // name stays empty with or without a message.
  dlg()->GetPageState(PAGE_ROOM_ACCOUNT).SetMessage(L"error_op_failed");
  EXPECT_EQ(dlg()->GetSettingsPageState(PAGE_ROOM_ACCOUNT, remote),
            L"settings_profile_change_email_password_error_pro_remote");
  EXPECT_EQ(dlg()->GetSettingsPageState(PAGE_ROOM_ACCOUNT, local), L"settings_profile_change_email_password_error_pro");
  EXPECT_EQ(dlg()->GetSettingsPageState(PAGE_ROOM_ACCOUNT, offline), L"");
}

// ---- Statistics ----

TEST_F(room_panel, room_statistics_fill_the_strip_with_64_bit_sums) {
  // No room is added or selected here: FillRoomStatistics writes the strip from the counters alone
  // and does not read the name in key 2.
  CParamBag stats;
  stats.Set(CParamValue(2, std::wstring(L"Lobby")));
  // Keys 3 and 5 add up to the incoming total: 2^31 + 2^31 = 2^32 bytes, shown as 4.00 GB, where a
  // 32-bit sum would wrap to 0. Keys 4 and 6 make the outgoing one: 2^29 + 0 is 0.50 GB. Keys 8
  // and 9 are divided by 1024, so 2048 and 512 read as 2.00 and 0.50 KB/s.
  stats.Set(CParamValue(3, int64_t{1} << 31));
  stats.Set(CParamValue(5, int64_t{1} << 31));
  stats.Set(CParamValue(4, int64_t{1} << 29));
  stats.Set(CParamValue(6, int64_t{0}));
  stats.Set(CParamValue(7, int64_t{42}));
  stats.Set(CParamValue(8, int64_t{2048}));
  stats.Set(CParamValue(9, int64_t{512}));
  dlg()->FillRoomStatistics(&stats);
  EXPECT_EQ(text_of(L"settings_statistic_total_incoming_outgoing_static"),
            L"Total incoming/outgoing: 4.00 GB / 0.50 GB");
  EXPECT_EQ(text_of(L"settings_statistic_nvisits_static"), L"(visits: 42)");
  stats.Set(CParamValue(7, int64_t{1}));
  dlg()->FillRoomStatistics(&stats);
  EXPECT_EQ(text_of(L"settings_statistic_nvisits_static"), L"(visits: 1)") << "one reads as well as many";
  EXPECT_EQ(text_of(L"settings_statistic_incoming_outgoing_bandwith_static"),
            L"Incoming/Outgoing bandwidth: 2.00 KB/s / 0.50 KB/s");
}

// The strip of an online room shows all its lines, and its reset button resets that room's counters.
TEST_F(room_panel, the_strip_of_an_online_room_shows_bandwidth_and_totals_and_resets_the_room) {
  add(Room(session_kind_local, L"Lobby", room_state_online));
  select(session_kind_local, L"Lobby");
  gui.pump();
  IObjectTS* strip = child(L"settings_statistic_bar");
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(strip->IsVisible());
  ASSERT_TRUE(strip->HasWindow());
  // The strip has a window of its own and its lines are placed inside it, so their rectangles are
  // compared with its client area and not with the screen.
  RECT inside{};
  ::GetClientRect(strip->GetHwnd(), &inside);
  for (const wchar_t* line : {L"settings_statistic_incoming_outgoing_bandwith_static",
                              L"settings_statistic_total_incoming_outgoing_static"}) {
    SCOPED_TRACE(std::string(line, line + wcslen(line)));
    IObjectTS* text = child(line);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->IsVisible());
    // Wide enough for a line such as "Incoming/Outgoing bandwidth: 1234.56 KB/s / 1234.56 KB/s", all of it
    // within the strip (a line beyond its edge is cut away).
    const RECT r = text->GetPlacedRect();
    EXPECT_GE(r.right - r.left, 340);
    EXPECT_GE(r.left, inside.left);
    EXPECT_GE(r.top, inside.top);
    EXPECT_LE(r.right, inside.right);
    EXPECT_LE(r.bottom, inside.bottom);
  }
  // The page above leaves the strip free.
  RECT strip_rect{}, page_rect{}, overlap{};
  ::GetWindowRect(strip->GetHwnd(), &strip_rect);
  IObjectTS* page = child(L"settings_general_common_bar");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->HasWindow());
  ::GetWindowRect(page->GetHwnd(), &page_rect);
  // Both rectangles are in screen coordinates, so they can be compared whatever the parents of the
  // two windows are. IntersectRect returns zero for rectangles that only touch, so a page ending
  // exactly where the strip begins passes.
  EXPECT_FALSE(::IntersectRect(&overlap, &strip_rect, &page_rect));
  core.clear();
  click(L"settings_statistic_reset_statistic_button");
  const auto resets = core.requests_of(REQ_RESET_STATISTICS);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].bag.Get(1).GetInt(), 7);
  EXPECT_EQ(resets[0].bag.Get(2).GetWString(), L"Lobby");
}

// Every element under the container with its rectangle placed in the container's area.
void place_all(IContainerTS* container, const RECT& area, std::vector<std::pair<IObjectTS*, RECT>>& out) {
  // Works from the outside in: a container is placed first, and its placed rectangle becomes the
  // area for its children. All the rectangles collected thus share the coordinates of the first
  // area, and hidden elements are included because visibility is not asked.
  for (int i = 0; i < container->GetChildCount(); ++i) {
    IObjectTS* child = container->GetChildAt(i);
    if (!child) continue;
    child->Place(area, TRUE);
    out.emplace_back(child, child->GetPlacedRect());
    // The cast gives null for a control that is no container, which ends the descent there.
    if (auto* inner = dynamic_cast<IContainerTS*>(child)) place_all(inner, child->GetPlacedRect(), out);
  }
}

// The room pages share the settings area with the statistics strip and the buttons below it: at the
// size the window has, each page (shown or not) keeps all of its controls inside itself, and the strip
// and the buttons lie below every page.
TEST_F(room_panel, the_room_pages_hold_their_controls_above_the_strip_and_the_buttons) {
  add(Room(session_kind_local, L"Lobby", room_state_online));
  select(session_kind_local, L"Lobby");
  auto* settings = dynamic_cast<IContainerTS*>(child(L"settings_bar"));
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->IsVisible());
  ASSERT_TRUE(settings->HasWindow());
  RECT area{};
  ::GetClientRect(settings->GetHwnd(), &area);
  std::vector<std::pair<IObjectTS*, RECT>> placed;
  place_all(settings, area, placed);
  // A name that was not placed is reported and answered with an empty rectangle, so the test goes
  // on to a clear failure: a page then fails the height check, and an element below has top 0,
  // which no page with a height can end above.
  auto rect_of = [&](const wchar_t* name) {
    for (const auto& [element, rect] : placed)
      if (element->GetName() == name) return rect;
    ADD_FAILURE() << std::string(name, name + wcslen(name)) << " not placed";
    return RECT{};
  };
  const RECT below[] = {rect_of(L"settings_statistic_bar"), rect_of(L"settings_statistic_reset_statistic_button"),
                        rect_of(L"settings_apply_button"), rect_of(L"settings_cancel_button")};
  const wchar_t* pages[] = {L"settings_general_common_bar",
                            L"settings_general_password_protect_bar",
                            L"settings_profile_common_bar",
                            L"settings_profile_comments_bar",
                            L"settings_profile_change_email_password_bar",
                            L"settings_operator_list_bar",
                            L"settings_ban_list_free_bar",
                            L"settings_ban_list_pro_bar",
                            L"settings_massage_of_the_day_bar"};
  for (const wchar_t* page : pages) {
    const std::string page_name(page, page + wcslen(page));
    SCOPED_TRACE(page_name);
    const RECT r_page = rect_of(page);
    ASSERT_GT(r_page.bottom, r_page.top);
    for (const RECT& r : below) EXPECT_LE(r_page.bottom, r.top);
    for (const auto& [element, rect] : placed) {
      // Looks for the page among the element's ancestors, at any depth. The walk starts at the
      // parent, so the page is not checked against itself.
      bool inside_page = false;
      for (IContainerTS* up = element->GetParent(); up && !inside_page; up = up->GetParent())
        inside_page = up->GetName() == page;
      // Elements placed without any width take up no room and are left out of the check.
      if (!inside_page || rect.right <= rect.left) continue;
      const std::wstring name = element->GetName();
      EXPECT_TRUE(rect.left >= r_page.left && rect.top >= r_page.top && rect.right <= r_page.right &&
                  rect.bottom <= r_page.bottom)
          << std::string(name.begin(), name.end()) << " ends at " << rect.right << "," << rect.bottom
          << "; the page at " << r_page.right << "," << r_page.bottom;
    }
  }
}

// The strip is filled first so that there is something to clear. Selecting Quiet empties all three
// lines, and because the room is offline no request follows that could fill them again.
TEST_F(room_panel, a_room_shows_its_own_visits_or_none) {
  add(Room(session_kind_local, L"Quiet", room_state_offline));
  CParamBag stats;
  stats.Set(CParamValue(2, std::wstring(L"Lobby")));
  stats.Set(CParamValue(7, int64_t{3}));
  dlg()->FillRoomStatistics(&stats);
  ASSERT_EQ(text_of(L"settings_statistic_nvisits_static"), L"(visits: 3)");
  select(session_kind_local, L"Quiet");
  EXPECT_EQ(text_of(L"settings_statistic_nvisits_static"), L"");
  EXPECT_EQ(text_of(L"settings_statistic_incoming_outgoing_bandwith_static"), L"");
  EXPECT_EQ(text_of(L"settings_statistic_total_incoming_outgoing_static"), L"");
}

TEST_F(room_panel, room_statistics_and_a_users_count_change_no_layout) {
  add(Room(session_kind_local, L"Lobby", room_state_online, 1));
  select(session_kind_local, L"Lobby");
  CParamBag stats;
  stats.Set(CParamValue(2, std::wstring(L"Lobby")));
  stats.Set(CParamValue(7, int64_t{42}));
  // Counts are compared around each call, because selecting the room has already laid out the
  // window. An equal count shows that the new texts reached the controls without another layout
  // pass.
  int before = dlg()->layout_passes();
  dlg()->FillRoomStatistics(&stats);
  EXPECT_EQ(dlg()->layout_passes(), before);
  EXPECT_EQ(text_of(L"settings_statistic_nvisits_static"), L"(visits: 42)");

  room_info_message_w m;
  m.session_id = 7;
  m.kind = session_kind_local;
  m.name = L"Lobby";
  m.state = room_state_online;
  // From 1 to 2000 users the text grows, and still no layout may follow. The state stays online,
  // so FillRoomState changes the texts and returns before it would call ShowPage.
  m.user_count = 2000;
  m.presence = room_msg_yes;
  CParamBag info(3197);
  RoomMsgPutRoomInfoW(info, m);
  before = dlg()->layout_passes();
  dlg()->FillRoomState(&info);
  EXPECT_EQ(dlg()->layout_passes(), before);
  EXPECT_EQ(text_of(L"states_online_users_count_static"), L"Users (2000)");
}

// ---- Room information ----

TEST_F(room_panel, room_info_changes_raise_popups_only_for_online_and_offline) {
  struct row {
    const char* what;
    int kind;
    int from;  // 0: no row before
    uint8_t to;
    bool enabled;            // the room's popup setting
    const wchar_t* caption;  // null: no popup
    const wchar_t* text;
  };
  // A popup needs a changed state, a new state of online or offline, and the room's setting turned
  // on; each row without a caption breaks one of these. The wording depends on the kind: a remote
  // room is "connected" where the others are "online".
  const row rows[] = {
      {"connecting to online", session_kind_local, room_state_connecting, room_state_online, true, L"Server control",
       L"Lobby is online"},
      {"the setting off", session_kind_local, room_state_connecting, room_state_online, false, nullptr, nullptr},
      {"offline to connecting", session_kind_local, room_state_offline, room_state_connecting, true, nullptr, nullptr},
      {"no change", session_kind_local, room_state_online, room_state_online, true, nullptr, nullptr},
      {"online to offline", session_kind_remote, room_state_online, room_state_offline, true, L"Server control",
       L"Lobby is offline"},
      {"a remote room connects", session_kind_remote_room, room_state_connecting, room_state_online, true,
       L"Room control", L"Lobby is connected"},
      {"a remote room drops", session_kind_remote_room, room_state_online, room_state_offline, true, L"Room control",
       L"Lobby is disconnected"},
      {"a new online room", session_kind_local, 0, room_state_online, true, L"Server control", L"Lobby is online"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Rows are held by kind and name, so the one left by the previous case may be of another kind
    // and has to be removed under each of them.
    for (int kind : {session_kind_local, session_kind_remote, session_kind_remote_room})
      room_tree()->RemoveRoom(kind, L"Lobby");
    // With no row before, FillRoomState takes the old state to be offline, so a room that first
    // appears online counts as a change and raises a popup.
    if (r.from) add(Room(r.kind, L"Lobby", r.from));
    // Set again for each case, since the case with the setting off would otherwise carry over to
    // later ones of the same kind.
    core.set_popup_enabled(static_cast<uint8_t>(r.kind), L"Lobby", r.enabled);
    const size_t before = popups().size();
    CParamBag info = RoomInfo(r.kind, L"Lobby", r.to, room_msg_yes);
    dlg()->FillRoomState(&info);
    gui.pump();
    CTreeRoomsItem row;
    ASSERT_TRUE(room_tree()->GetRoom(r.kind, L"Lobby", row));
    EXPECT_EQ(row.state, r.to);
    const auto now = popups();
    ASSERT_EQ(now.size(), before + (r.caption ? 1 : 0));
    if (r.caption) {
      const CParamBag& popup = now.back();
      EXPECT_EQ(popup.Get(1).GetInt(), 1);
      EXPECT_EQ(popup.Get(2).GetInt(), -1);
      EXPECT_EQ(popup.Get(3).GetInt(), 3);
      EXPECT_EQ(popup.Get(4).GetWString(), r.caption);
      EXPECT_EQ(popup.Get(5).GetWString(), r.text);
    }
  }
}

// Going from online to offline would normally raise a popup. Here the negative presence makes
// FillRoomState remove the row and return before the states are compared, so the popup setting is
// not even queried.
TEST_F(room_panel, presence_minus_one_removes_the_row_without_a_popup) {
  add(Room(session_kind_local, L"Lobby", room_state_online));
  CParamBag info = RoomInfo(session_kind_local, L"Lobby", room_state_offline, room_msg_no);
  dlg()->FillRoomState(&info);
  gui.pump();
  EXPECT_FALSE(room_tree()->HasRoom(session_kind_local, L"Lobby"));
  EXPECT_TRUE(popups().empty());
  EXPECT_TRUE(core.queries_of(QUERY_POPUP_NOTIFICATION).empty());
}

// A room session's server chooses what it reports; the session speaks only for the row named after it.
TEST_F(room_panel, a_room_session_takes_over_no_other_row) {
  // The two rows need different sessions for this test, so the ids 60 and 61 replace the 9 that
  // Room gives to both.
  RoomInfoValues mine = Room(session_kind_remote_room, L"Mine", room_state_online, 2);
  mine.session_id = 60;
  RoomInfoValues other = Room(session_kind_remote_room, L"Other", room_state_online, 5);
  other.session_id = 61;
  add(mine);
  add(other);
  auto from_mine = [](const std::wstring& name, uint8_t state, uint32_t presence, int32_t users) {
    room_info_message_w m;
    m.session_id = 60;
    m.kind = session_kind_remote_room;
    m.name = name;
    m.state = state;
    m.user_count = users;
    m.presence = presence;
    CParamBag bag(3197);
    RoomMsgPutRoomInfoW(bag, m);
    return bag;
  };
  struct takeover {
    const char* what;
    const wchar_t* name;
    uint8_t state;
    uint32_t presence;
  };
  // All three come from session 60, which owns only Mine. The first differs from the row Other in
  // letter case as well, the second would remove that row and the third would add a new one;
  // SpeaksFor has to refuse each before the tree is touched.
  const takeover cases[] = {
      {"another room's name", L"other", room_state_offline, room_msg_yes},
      {"another room gone", L"Other", room_state_offline, room_msg_no},
      {"a new name", L"Intruder", room_state_online, room_msg_yes},
  };
  for (const takeover& t : cases) {
    SCOPED_TRACE(t.what);
    CParamBag info = from_mine(t.name, t.state, t.presence, 0);
    dlg()->FillRoomState(&info);
    gui.pump();
    CTreeRoomsItem row;
    ASSERT_TRUE(room_tree()->GetRoom(session_kind_remote_room, L"Other", row));
    EXPECT_EQ(row.session_id, 61);
    EXPECT_EQ(row.state, room_state_online);
    EXPECT_EQ(row.user_count, 5);
    EXPECT_FALSE(room_tree()->HasRoom(session_kind_remote_room, L"Intruder"));
  }
  EXPECT_TRUE(popups().empty());
  // The counterpart: the same session reporting on its own row gets through and changes the count
  // from 2 to 4, so the refusals above are not just a session that is ignored altogether.
  CParamBag own = from_mine(L"Mine", room_state_online, room_msg_yes, 4);
  dlg()->FillRoomState(&own);
  CTreeRoomsItem row;
  ASSERT_TRUE(room_tree()->GetRoom(session_kind_remote_room, L"Mine", row));
  EXPECT_EQ(row.user_count, 4);
}

TEST_F(room_panel, the_selected_rooms_info_updates_its_user_count_and_port) {
  add(Room(session_kind_local, L"Lobby", room_state_online, 1));
  add(Room(session_kind_local, L"Other", room_state_online, 1));
  select(session_kind_local, L"Lobby");
  // Other gets its new count in the tree, but the panel's texts belong to the selected room, so
  // FillRoomState returns before it writes them.
  CParamBag other = RoomInfo(session_kind_local, L"Other", room_state_online, room_msg_yes, 4);
  dlg()->FillRoomState(&other);
  EXPECT_NE(text_of(L"states_online_users_count_static"), L"Users (4)");
  room_info_message_w m;
  m.session_id = 7;
  m.kind = session_kind_local;
  m.name = L"Lobby";
  m.state = room_state_online;
  // The user count text is written only when the number differs from the old row's, here 1 to 3,
  // while the port text is written on each update of the selected room.
  m.user_count = 3;
  m.port_state = port_state_failed;
  m.room_port = 6010;
  m.presence = room_msg_yes;
  CParamBag info(3197);
  RoomMsgPutRoomInfoW(info, m);
  dlg()->FillRoomState(&info);
  EXPECT_EQ(text_of(L"states_online_users_count_static"), L"Users (3)");
  EXPECT_EQ(text_of(L"settings_statistic_port_static"), L"Port: 6010(failed)");
}

// ---- User lists ----

CParamBag UserList(const std::wstring& room, int32_t count) {
  // A whole list has the room header, the count in key 4 and one serialized bag per user from key
  // 5 on, with the nick in its key 1. Two users take keys 5 and 6.
  CParamBag bag(3215);
  RoomMsgPutHeaderW(bag, 7, session_kind_local, room);
  bag.Set(CParamValue(4, count));
  for (int i = 0; i < count; ++i) {
    CParamBag user;
    user.Set(CParamValue(1, L"user" + std::to_wstring(i)));
    bag.Set(CParamValue(5 + i, user.Serialize()));
  }
  return bag;
}

CParamBag UserChange(const std::wstring& room, uint8_t reset, const std::vector<std::wstring>& changed,
                     const std::vector<std::wstring>& removed, int32_t claimed_changed = -1, int32_t flags = 0) {
  // A change has the reset byte in key 4, the changed users in key 5 and the nicks that left in
  // key 6, the last two as nested bags. Pass claimed_changed to send a count that does not match
  // the users; at -1 the real number is used.
  CParamBag bag(3216);
  RoomMsgPutHeaderW(bag, 7, session_kind_local, room);
  bag.Set(CParamValue(4, reset));
  CParamBag c;
  c.Set(CParamValue(1, claimed_changed >= 0 ? claimed_changed : static_cast<int32_t>(changed.size())));
  for (size_t i = 0; i < changed.size(); ++i) {
    // Each user takes four keys in a row after the count in key 1: the first has 2 to 5, the
    // second 6 to 9. OnUserListChanged computes the same base, so both must change together.
    const int base = static_cast<int>(4 * i);
    c.Set(CParamValue(base + 2, changed[i]));
    // This value and the one in the fourth key are the same in every change, so sending a nick
    // again with equal flags alters nothing. The redraw test at the end depends on that.
    c.Set(CParamValue(base + 3, uint8_t{30}));
    c.Set(CParamValue(base + 4, flags));
    c.Set(CParamValue(base + 5, int32_t{10}));
  }
  bag.Set(CParamValue(5, c.Serialize()));
  CParamBag r;
  r.Set(CParamValue(1, static_cast<int32_t>(removed.size())));
  for (size_t i = 0; i < removed.size(); ++i) r.Set(CParamValue(static_cast<int>(i) + 2, removed[i]));
  bag.Set(CParamValue(6, r.Serialize()));
  return bag;
}

TEST_F(room_panel, a_whole_user_list_goes_to_the_tree_only_for_the_selected_room) {
  add(Room(session_kind_local, L"Lobby", room_state_online, 2));
  add(Room(session_kind_local, L"Other", room_state_online, 2));
  // The answer is written into the request's own bag, which RequestUserList then passes to
  // OnUserList. Selecting the room is therefore enough to bring the list to the tree.
  core.answer(REQ_GET_USER_LIST, [](CParamBag& bag) {
    const CParamBag list = UserList(RoomMsgGetNameW(bag), 2);
    for (const auto& [key, value] : list.Values()) bag.Set(value);
  });
  select(session_kind_local, L"Lobby");
  CTreeUsersTS* users = dlg()->GetUsersTree();
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->pending().Get(4).GetInt(), 2);
  EXPECT_EQ(RoomMsgGetNameW(users->pending()), L"Lobby");

  // Another room's list, and a list of nobody, change nothing.
  CParamBag other = UserList(L"Other", 3);
  dlg()->OnUserList(&other);
  EXPECT_EQ(RoomMsgGetNameW(users->pending()), L"Lobby");
  // A count of 0 is turned away before SetUserList, so the earlier list of two stays. That is also
  // how a request nobody answered leaves the tree alone.
  CParamBag none = UserList(L"Lobby", 0);
  dlg()->OnUserList(&none);
  EXPECT_EQ(users->pending().Get(4).GetInt(), 2);
}

TEST_F(room_panel, user_list_changes_add_update_remove_and_reset) {
  add(Room(session_kind_local, L"Lobby", room_state_online));
  select(session_kind_local, L"Lobby");
  CTreeUsersTS* users = dlg()->GetUsersTree();
  ASSERT_NE(users, nullptr);
  CParamBag add_two = UserChange(L"Lobby", 0, {L"alice", L"bob"}, {});
  dlg()->OnUserListChanged(&add_two);
  EXPECT_EQ(users->users().size(), 2u);

  // Changed users are applied before the removed ones: carol makes three, then alice goes and two
  // are left.
  CParamBag swap = UserChange(L"Lobby", 0, {L"carol"}, {L"alice"});
  dlg()->OnUserListChanged(&swap);
  EXPECT_EQ(users->users().size(), 2u);
  // A view of the live set, not a copy, so the later checks through it see each change that
  // follows.
  const auto& by_nick = users->users().get<user_set::ByNick>();
  EXPECT_EQ(by_nick.count(L"alice"), 0u);
  EXPECT_EQ(by_nick.count(L"carol"), 1u);

  // The server names a user who left in upper case.
  CParamBag left = UserChange(L"Lobby", 0, {}, {L"CAROL"});
  dlg()->OnUserListChanged(&left);
  EXPECT_EQ(by_nick.count(L"carol"), 0u);
  // Brings the count back to two, which the checks below build on.
  CParamBag back = UserChange(L"Lobby", 0, {L"carol"}, {});
  dlg()->OnUserListChanged(&back);
  EXPECT_EQ(users->users().size(), 2u);

  // A count above the users sent stops at the last one there.
  CParamBag overclaimed = UserChange(L"Lobby", 0, {L"dave"}, {}, 1000);
  // One user fills keys 2 to 5, so the second round of the loop finds nothing in key 6 and stops,
  // although the count says 1000.
  dlg()->OnUserListChanged(&overclaimed);
  EXPECT_EQ(users->users().size(), 3u);

  // Another room's changes are not this tree's.
  CParamBag elsewhere = UserChange(L"Other", 0, {L"erin"}, {L"bob"});
  dlg()->OnUserListChanged(&elsewhere);
  EXPECT_EQ(users->users().size(), 3u);

  // The reset clears the tree and ignores the lists.
  CParamBag reset = UserChange(L"Lobby", 1, {L"frank"}, {});
  // A nonzero reset byte clears the tree and returns before the lists are read, so frank, sent in
  // the same bag, is not added.
  dlg()->OnUserListChanged(&reset);
  EXPECT_TRUE(users->users().empty());
}

// ---- What a statistics round draws again ----

RECT LineOf(HWND tree, intptr_t item) {
  RECT r{};
  // Copied as bytes because TVM_GETITEMREVECT expects the item handle at the start of the
  // rectangle that it then overwrites.
  std::memcpy(&r, &item, sizeof item);  // the item goes in where the rectangle comes out
  // FALSE asks for the whole line and not just its text, which is what a redrawn row covers. The
  // message fails for an item that is not visible; the rectangle of -1 then matches no update
  // area, so the comparison fails.
  if (!::SendMessageW(tree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&r))) return RECT{-1, -1, -1, -1};
  return r;
}

// The server's rounds send a room's info, its statistics and its users' states again, mostly as they
// were: what is shown unchanged is not drawn again, and a change draws the changed row alone.
TEST_F(room_panel, a_round_that_changes_nothing_draws_no_tree_again_and_a_change_draws_its_row_alone) {
  add(Room(session_kind_local, L"Lobby", room_state_online, 3));
  add(Room(session_kind_local, L"Quiet", room_state_offline));
  select(session_kind_local, L"Lobby");
  CTreeRoomsTS* rooms = room_tree();
  CTreeUsersTS* users = dlg()->GetUsersTree();
  ASSERT_NE(users, nullptr);
  const HWND room_window = rooms->GetHwnd(), user_window = users->GetHwnd();
  CParamBag three = UserChange(L"Lobby", 0, {L"alice", L"bob", L"carol"}, {});
  CParamBag stats;
  stats.Set(CParamValue(2, std::wstring(L"Lobby")));
  stats.Set(CParamValue(7, int64_t{3}));
  CParamBag info = RoomInfo(session_kind_local, L"Lobby", room_state_online, room_msg_yes, 3);
  const auto round = [&] {
    dlg()->FillRoomState(&info);
    dlg()->FillRoomStatistics(&stats);
    dlg()->OnUserListChanged(&three);
  };
  // The first round really changes things by adding the three users. Pumping and UpdateWindow then
  // paint both trees, so that any update area found later was caused by the step just before it.
  round();
  gui.pump();
  ::UpdateWindow(room_window);
  ::UpdateWindow(user_window);
  RECT update{};
  ASSERT_FALSE(::GetUpdateRect(room_window, &update, FALSE));
  ASSERT_FALSE(::GetUpdateRect(user_window, &update, FALSE));
  ASSERT_EQ(users->users().size(), 3u);

  // Nothing is pumped between the round and the checks: painting would empty the update area and
  // hide a needless redraw.
  round();
  EXPECT_FALSE(::GetUpdateRect(room_window, &update, FALSE)) << "the room's row is as it was";
  EXPECT_FALSE(::GetUpdateRect(user_window, &update, FALSE)) << "every user is as they were";

  // bob turns his camera on: his row alone.
  CParamBag camera = UserChange(L"Lobby", 0, {L"bob"}, {}, -1, 0x2);
  // Only the flags differ from what bob had, 0 to 0x2; the other values are sent as they were.
  dlg()->OnUserListChanged(&camera);
  const auto bob = users->users().get<user_set::ByNick>().find(L"bob");
  ASSERT_NE(bob, users->users().get<user_set::ByNick>().end());
  ASSERT_EQ(bob->flags, 0x2u);
  const RECT bob_line = LineOf(user_window, bob->tree_item);
  ASSERT_TRUE(::GetUpdateRect(user_window, &update, FALSE));
  // GetUpdateRect gives the smallest rectangle around all that is to be redrawn, so being equal to
  // bob's line rules out any other row.
  EXPECT_TRUE(::EqualRect(&update, &bob_line)) << update.top << ".." << update.bottom;
  EXPECT_FALSE(::GetUpdateRect(room_window, &update, FALSE));
  ::UpdateWindow(user_window);

  // Quiet comes online: its picture changes, it keeps its place, and only its row is drawn again.
  CParamBag quiet = RoomInfo(session_kind_local, L"Quiet", room_state_online, room_msg_yes, 1);
  // Quiet is not the selected room, so its update ends once the tree, the popup and the count of
  // rooms online are dealt with; the panel's page is not shown again.
  dlg()->FillRoomState(&quiet);
  CTreeRoomsItem row;
  ASSERT_TRUE(rooms->GetRoom(session_kind_local, L"Quiet", row));
  ASSERT_TRUE(row.IsOnline());
  const RECT quiet_line = LineOf(room_window, row.tree_item);
  ASSERT_TRUE(::GetUpdateRect(room_window, &update, FALSE));
  EXPECT_TRUE(::EqualRect(&update, &quiet_line)) << update.top << ".." << update.bottom;
  EXPECT_FALSE(::GetUpdateRect(user_window, &update, FALSE));
}

}  // namespace
}  // namespace pls
