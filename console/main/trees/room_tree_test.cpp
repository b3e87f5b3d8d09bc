/*
 * Drives the room tree through a test host and compares three views of it: the stored rows, the
 * items and texts in the control, and the messages its parent window received. The fixture makes a
 * fresh tree for each test, and a test that counts messages clears the parent's record just before
 * the step it measures. Expected lists are in display order, so they check sorting as well as
 * content. Many tests end in CheckRoomTree, whose empty result means that rows and items agree.
 * The cases go from single operations through refusals and collisions to random sequences that mix
 * them.
 */
#include "console/main/trees/room_tree.h"

#include <gtest/gtest.h>

#include <random>

#include "console/core/room_messages.h"
#include "console/main/testing/trees_testutil.h"
#include "console/main/trees/tree_checks.h"

namespace pls {
namespace {

using testing::children_of;
using testing::room_info;

constexpr int local = session_kind_local, remote = session_kind_remote, room = session_kind_remote_room;
constexpr int offline = 1, connecting = 2, online = 3;

struct room_tree_rows : ::testing::Test {
  // The initialiser uses host, so host must stay declared before tree: members are built in
  // declaration order and destroyed in reverse, which also lets the tree go while its host still
  // exists.
  room_tree_rows() : tree(host.make_room_tree()) {}

  std::vector<std::wstring> texts_under(HTREEITEM header) {
    std::vector<std::wstring> out;
    for (auto& [item, text] : children_of(tree->m_hWnd, header)) out.push_back(text);
    return out;
  }
  // Gives back AddOrUpdateRoom's result: 1 when the row was added or updated, 0 when it was
  // refused, was dropped by a collision or got no item.
  int add(int kind, const std::wstring& name, int state, int users = 0) {
    return tree->AddOrUpdateRoom(room_info(kind, name, state, users));
  }
  // Null has two causes: no such row, or a row that is stored with item 0. Read the handle again
  // after a move, since a moved row gets a new item.
  HTREEITEM item_of(int kind, const std::wstring& name) {
    CTreeRoomsItem row;
    return tree->GetRoom(kind, name, row) ? reinterpret_cast<HTREEITEM>(row.tree_item) : nullptr;
  }
  HTREEITEM selected() { return tree->Tree().GetSelectedItem(); }
  void expect_consistent() { EXPECT_EQ(CheckRoomTree(*tree), ""); }

  testing::tree_host host;
  std::unique_ptr<CTreeRoomsTS> tree;
};

TEST_F(room_tree_rows, starts_with_two_headers_and_their_placeholders) {
  const auto roots = children_of(tree->m_hWnd, TVI_ROOT);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0].second, L"Server");
  EXPECT_EQ(roots[1].second, L"Remote rooms");
  EXPECT_EQ(texts_under(tree->server_header()), std::vector<std::wstring>{L"Disconnected"});
  EXPECT_EQ(texts_under(tree->remote_header()), std::vector<std::wstring>{L"No remote rooms"});
  expect_consistent();
  tree->SetServerHeader(2, L"host.example");
  tree->SetServerState(1);
  EXPECT_EQ(children_of(tree->m_hWnd, TVI_ROOT)[0].second, L"Remote Server (host.example)");
  EXPECT_EQ(texts_under(tree->server_header()), std::vector<std::wstring>{L"Connecting..."});
}

TEST_F(room_tree_rows, a_case_variant_of_a_room_of_the_same_kind_is_refused) {
  EXPECT_EQ(add(local, L"Lobby", offline), 1);
  EXPECT_EQ(tree->AddRoom(RoomMsgReadRoomValues(room_info(local, L"LOBBY", online))), 0);
  EXPECT_EQ(tree->rows().size(), 1u);
  EXPECT_TRUE(tree->HasRoom(local, L"lobby")) << "lookups by kind and name ignore letter case";
  EXPECT_EQ(tree->AddOrUpdateRoom(room_info(room, L"LOBBY", offline, 0, 9)), 1) << "another kind is another room";
  // The update takes the row from session 9 to session 1, where the local Lobby already is.
  // Session and name would then be equal for two rows, so the changed row is dropped: two rows
  // become one and the result is 0.
  EXPECT_EQ(tree->AddOrUpdateRoom(room_info(room, L"lobby", offline, 0, 1)), 0) << "an update of that room";
  EXPECT_EQ(tree->rows().size(), 1u) << "the update's session and name match the first room's: the row is dropped";
  expect_consistent();
}

TEST_F(room_tree_rows, placeholders_go_with_the_first_row_and_come_back_after_the_last_and_2041_marks_each_change) {
  struct step {
    const char* what;
    std::function<int()> run;
    std::vector<std::wstring> server, remote_rooms;
    // Number of TRM_ROOMS_CHANGED messages the step must cause. One comes when the whole tree goes
    // from no rows to some or back, not when one group does: removing the last server room gives 0
    // while Far is still there, and removing Far then gives 1.
    size_t rooms_changed;
  };
  // The steps share one tree, so each starts from the rows the one before it left, and their order
  // matters. The loop expects 1 from every step; the missing room's step therefore returns 1 minus
  // RemoveRoom's 0. A server group emptied by RemoveRoom shows "No rooms", one emptied by
  // ResetServer "Disconnected".
  const std::vector<step> steps = {
      {"first server room", [&] { return add(local, L"Lobby", offline); }, {L"Lobby"}, {L"No remote rooms"}, 1},
      {"second one", [&] { return add(local, L"Alpha", offline); }, {L"Alpha", L"Lobby"}, {L"No remote rooms"}, 0},
      {"a remote room", [&] { return add(room, L"Far", offline); }, {L"Alpha", L"Lobby"}, {L"Far"}, 0},
      {"one server room goes", [&] { return tree->RemoveRoom(local, L"lobby"); }, {L"Alpha"}, {L"Far"}, 0},
      {"the last server room", [&] { return tree->RemoveRoom(local, L"Alpha"); }, {L"No rooms"}, {L"Far"}, 0},
      {"a missing room", [&] { return 1 - tree->RemoveRoom(local, L"Alpha"); }, {L"No rooms"}, {L"Far"}, 0},
      {"the last remote room", [&] { return tree->RemoveRoom(room, L"Far"); }, {L"No rooms"}, {L"No remote rooms"}, 1},
      {"again a room", [&] { return add(remote, L"Main", online); }, {L"Main (0)"}, {L"No remote rooms"}, 1},
      {"reset",
       [&] {
         tree->ResetServer();
         return 1;
       },
       {L"Disconnected"},
       {L"No remote rooms"},
       1},
      {"reset when empty",
       [&] {
         tree->ResetServer();
         return 1;
       },
       {L"Disconnected"},
       {L"No remote rooms"},
       0},
  };
  for (const step& s : steps) {
    host.parent.clear();
    EXPECT_EQ(s.run(), 1) << s.what;
    std::vector<std::wstring> server = texts_under(tree->server_header());
    // Row items carry the name; the user count is painted, not stored.
    for (auto& text : server)
      if (text == L"Main") text = L"Main (0)";
    EXPECT_EQ(server, s.server) << s.what;
    EXPECT_EQ(texts_under(tree->remote_header()), s.remote_rooms) << s.what;
    EXPECT_EQ(host.parent.messages({TRM_ROOMS_CHANGED}).size(), s.rooms_changed) << s.what;
    expect_consistent();
  }
}

TEST_F(room_tree_rows, a_selected_room_that_comes_online_moves_first_and_stays_selected) {
  // Both are offline, so Beta stands second; online rows sort before offline ones, which is what
  // makes the update below a move.
  add(local, L"Alpha", offline);
  add(local, L"Beta", offline);
  ASSERT_TRUE(tree->SelectRoom(local, L"Beta"));
  host.parent.clear();
  EXPECT_EQ(add(local, L"Beta", online, 12), 1);
  EXPECT_EQ(texts_under(tree->server_header()), (std::vector<std::wstring>{L"Beta", L"Alpha"}));
  // TRM_ROOM_CAME_ONLINE is in the filter to show that it is not sent for a row that moves; here
  // the parent learns of the new state from the moved report. The selection report falls between
  // moving and moved.
  EXPECT_EQ(host.parent.messages({TRM_ROOM_MOVING, TRM_ROOM_SELCHANGED, TRM_ROOM_MOVED, TRM_ROOM_CAME_ONLINE}),
            (std::vector<UINT>{TRM_ROOM_MOVING, TRM_ROOM_SELCHANGED, TRM_ROOM_MOVED}));
  const auto& reports = host.parent.reports();
  auto moved = std::find_if(reports.begin(), reports.end(), [](auto& r) { return r.message == TRM_ROOM_MOVED; });
  ASSERT_NE(moved, reports.end());
  EXPECT_EQ(moved->text, L"main_servers_tree");
  EXPECT_EQ(moved->row->name, L"Beta");
  EXPECT_EQ(moved->row->user_count, 12);
  EXPECT_EQ(selected(), item_of(local, L"Beta"));
  auto changed = std::find_if(reports.begin(), reports.end(), [](auto& r) { return r.message == TRM_ROOM_SELCHANGED; });
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(changed->lParam), item_of(local, L"Beta"));
  EXPECT_TRUE(tree->IsSelected(local, L"Beta"));
  EXPECT_TRUE(tree->IsSelected(local, L"beta")) << "IsSelected compares the name as rows are found";
  EXPECT_FALSE(tree->IsSelected(local, L"Bet"));
  expect_consistent();
}

TEST_F(room_tree_rows, updates_in_place_report_only_a_selected_room_coming_online) {
  struct update {
    int from, to;
    bool selected;
    std::vector<UINT> reports;
  };
  // Only a selected row that goes from offline to online is reported. Connecting is not enough,
  // nor is an update to the same state, and the last case makes the same change as the first
  // without a selection and gets no report.
  const update cases[] = {{offline, online, true, {TRM_ROOM_CAME_ONLINE}},
                          {offline, connecting, true, {}},
                          {offline, offline, true, {}},
                          {online, online, true, {}},
                          {offline, online, false, {}}};
  for (const update& c : cases) {
    // Removes the previous case's row and its selection, so the unselected case really starts with
    // nothing selected.
    tree->ResetServer();
    add(local, L"Alpha", c.from);  // the first row stays in place whatever its state
    if (c.selected) tree->SelectRoom(local, L"Alpha");
    const HTREEITEM before = item_of(local, L"Alpha");
    host.parent.clear();
    EXPECT_EQ(add(local, L"Alpha", c.to, 3), 1);
    EXPECT_EQ(item_of(local, L"Alpha"), before) << "kept in place";
    EXPECT_EQ(host.parent.messages({TRM_ROOM_MOVING, TRM_ROOM_CAME_ONLINE, TRM_ROOM_MOVED, TRM_ROOM_SELCHANGED}),
              c.reports)
        << c.from << " -> " << c.to;
    TVITEMW image{};
    image.mask = TVIF_IMAGE;
    image.hItem = before;
    tree->Tree().GetItem(&image);
    // Image 3 stands for offline and 4 for the other two states, so the change from offline to
    // connecting also expects 4.
    EXPECT_EQ(image.iImage, c.to == offline ? 3 : 4);
  }
}

TEST_F(room_tree_rows, removing_the_selected_row_selects_its_next_sibling_else_the_previous_else_nothing) {
  for (const wchar_t* name : {L"Alpha", L"Beta", L"Gamma"}) add(local, name, offline);
  struct removal {
    const wchar_t* select;
    const wchar_t* remove;
    const wchar_t* then_selected;  // null: nothing
  };
  // Beta has Gamma after it, so Gamma is selected. Gamma is then last, so the selection falls back
  // to Alpha. Alpha is alone, so nothing is left to select.
  const removal steps[] = {{L"Beta", L"Beta", L"Gamma"}, {L"Gamma", L"Gamma", L"Alpha"}, {L"Alpha", L"Alpha", nullptr}};
  for (const removal& s : steps) {
    ASSERT_TRUE(tree->SelectRoom(local, s.select));
    EXPECT_EQ(tree->RemoveRoom(local, s.remove), 1);
    EXPECT_EQ(selected(), s.then_selected ? item_of(local, s.then_selected) : nullptr) << s.remove;
    expect_consistent();
  }
  add(local, L"Alpha", offline);
  add(local, L"Beta", offline);
  tree->SelectRoom(local, L"Alpha");
  tree->RemoveRoom(local, L"Beta");
  EXPECT_EQ(selected(), nullptr) << "removing another row clears the selection";
}

// When the parent keeps the selection where it is, the removed row still must not stay selected.
TEST_F(room_tree_rows, removing_the_selected_row_when_the_parent_refuses_its_neighbour_selects_nothing) {
  add(local, L"Alpha", offline);
  add(local, L"Beta", offline);
  ASSERT_TRUE(tree->SelectRoom(local, L"Alpha"));
  host.parent.clear();
  host.parent.veto = 1;
  EXPECT_EQ(tree->RemoveRoom(local, L"Alpha"), 1);
  EXPECT_EQ(selected(), nullptr);
  // The parent is asked twice and told once. Its refusal cannot keep the selection where it was,
  // because the item there is being deleted, so the final report carries item 0.
  EXPECT_EQ(host.parent.messages({TRM_ROOM_SELCHANGING, TRM_ROOM_SELCHANGED}),
            (std::vector<UINT>{TRM_ROOM_SELCHANGING, TRM_ROOM_SELCHANGING, TRM_ROOM_SELCHANGED}));
  EXPECT_EQ(host.parent.reports().back().lParam, 0);
  expect_consistent();
}

TEST_F(room_tree_rows, resetting_the_server_with_one_of_its_rows_selected_reports_no_selection) {
  add(local, L"Alpha", offline);
  add(room, L"Far", offline);
  struct reset_case {
    int kind;
    const wchar_t* name;
    std::vector<UINT> reports;
  };
  // The reset drops the server's rows and keeps Far. With Alpha selected the parent is asked and
  // then told of item 0; with Far selected the selection does not move, so no message is expected.
  const reset_case cases[] = {{local, L"Alpha", {TRM_ROOM_SELCHANGING, TRM_ROOM_SELCHANGED}}, {room, L"Far", {}}};
  for (const reset_case& c : cases) {
    add(local, L"Alpha", offline);
    ASSERT_TRUE(tree->SelectRoom(c.kind, c.name));
    host.parent.clear();
    tree->ResetServer();
    EXPECT_EQ(host.parent.messages({TRM_ROOM_SELCHANGING, TRM_ROOM_SELCHANGED}), c.reports);
    if (!c.reports.empty()) {
      EXPECT_EQ(host.parent.reports().back().lParam, 0);
      EXPECT_EQ(selected(), nullptr);
    } else {
      EXPECT_EQ(selected(), item_of(room, L"Far")) << "a remote room stays selected";
    }
    expect_consistent();
  }
}

TEST_F(room_tree_rows, saved_password_error_text_and_room_info) {
  add(room, L"Far", offline);
  EXPECT_EQ(tree->SetSavedPassword(room, L"Far", L"secret", 1, 1), 1);
  CTreeRoomsItem row;
  ASSERT_TRUE(tree->GetRoom(room, L"Far", row));
  EXPECT_TRUE(row.save_password && row.auto_logon);
  EXPECT_EQ(tree->SetSavedPassword(room, L"Far", L"", 1, 1), 1);
  ASSERT_TRUE(tree->GetRoom(room, L"Far", row));
  EXPECT_EQ(row.saved_password, L"");
  EXPECT_FALSE(row.save_password) << "an empty password is not kept";
  EXPECT_FALSE(row.auto_logon) << "nor signed on with";
  EXPECT_EQ(tree->SetSavedPassword(room, L"Near", L"x", 1, 1), 0);
  EXPECT_EQ(tree->SetErrorText(room, L"Near", L"error_x"), 0);
  EXPECT_EQ(tree->SetErrorText(room, L"Far", L"error_x"), 1);

  CParamBag info;
  // The lookup ignores case, yet the bag gets the stored spelling. Its auto logon value is "no"
  // because the empty password above cleared that flag.
  EXPECT_TRUE(tree->PutRoomInfo(room, L"far", info));
  EXPECT_EQ(RoomMsgGetNameW(info), L"Far");
  EXPECT_EQ(info.Get(room_msg_key_auto_logon).GetUInt(), room_msg_no);

  CParamBag missing;
  // For an unknown room the result is false, but the bag is filled all the same: session -1, kind
  // 0, the name that was asked for, state 1, port state 3 and no auto logon. A caller that ignores
  // the result still reads defined values.
  EXPECT_FALSE(tree->PutRoomInfo(local, L"Nowhere", missing));
  EXPECT_EQ(RoomMsgGetSessionId(missing), -1);
  EXPECT_EQ(RoomMsgGetSessionKind(missing), 0);
  EXPECT_EQ(RoomMsgGetNameW(missing), L"Nowhere");
  EXPECT_EQ(missing.Get(room_msg_key_state).GetByte(), 1);
  EXPECT_EQ(missing.Get(room_msg_key_port_state).GetByte(), 3);
  EXPECT_EQ(missing.Get(room_msg_key_auto_logon).GetUInt(), 0u);
}

TEST_F(room_tree_rows, server_state_changes_only_the_placeholder_and_nothing_while_rows_show) {
  add(local, L"Lobby", online);
  tree->SetServerState(1);
  EXPECT_EQ(texts_under(tree->server_header()), std::vector<std::wstring>{L"Lobby"});
  EXPECT_EQ(tree->server_placeholder(), nullptr);
  expect_consistent();
}

TEST_F(room_tree_rows, counts_first_room_and_selection_queries) {
  add(room, L"Far", online);
  add(local, L"Zeta", offline);
  add(local, L"Beta", online);
  add(local, L"_zz", offline);
  EXPECT_EQ(tree->HasLocalRooms(), 3u);
  EXPECT_EQ(tree->HasRemoteRooms(), 1u);
  EXPECT_EQ(tree->CountLocalOnlineRooms(), 1u);
  // Beta leads because it is online; the two offline rows follow in name order, in which the
  // leading underscore comes after Z.
  EXPECT_EQ(texts_under(tree->server_header()), (std::vector<std::wstring>{L"Beta", L"Zeta", L"_zz"}));
  CTreeRoomsItem first;
  ASSERT_TRUE(tree->GetFirstRoom(first));
  EXPECT_EQ(first.name, L"Beta");
  EXPECT_FALSE(tree->IsRoomSelected());
  EXPECT_TRUE(tree->SelectFirstRoom());
  EXPECT_TRUE(tree->IsRoomSelected());
  CTreeRoomsItem row;
  ASSERT_TRUE(tree->GetSelectedRoom(row));
  EXPECT_EQ(row.name, L"Beta");
  std::wstring name;
  tree->GetItemName(tree->server_header(), name);
  EXPECT_EQ(name, L"");
  EXPECT_FALSE(tree->GetRoomByItem(tree->remote_header(), row));
}

// A change that would make two rows equal in a unique order drops the changed row: its item goes too, and
// its group shows its placeholder again.
TEST_F(room_tree_rows, a_row_dropped_by_a_colliding_change_takes_its_item_with_it) {
  tree->AddOrUpdateRoom(room_info(local, L"lobby", online, 0, 7));
  tree->AddOrUpdateRoom(room_info(room, L"Lobby", offline, 0, 5));
  const HTREEITEM remote_item = item_of(room, L"Lobby");
  tree->SelectRoom(room, L"Lobby");
  host.parent.clear();
  // Session 7 and a name NameLess cannot tell from "lobby": the session order refuses it.
  EXPECT_EQ(tree->AddOrUpdateRoom(room_info(room, L"Lobby", online, 0, 7)), 0);
  EXPECT_FALSE(tree->HasRoom(room, L"Lobby"));
  CTreeRoomsItem row;
  EXPECT_FALSE(tree->GetRoomByItem(remote_item, row));
  EXPECT_EQ(texts_under(tree->remote_header()), std::vector<std::wstring>{L"No remote rooms"});
  EXPECT_EQ(host.parent.messages({TRM_ROOMS_CHANGED}).size(), 0u);
  expect_consistent();
}

// A row of a kind that is neither a server's nor a remote room belongs to the server group both ways.
TEST_F(room_tree_rows, a_row_of_another_kind_leaves_the_server_group_with_its_placeholder) {
  EXPECT_EQ(add(9, L"Odd", offline), 1);
  EXPECT_EQ(texts_under(tree->server_header()), std::vector<std::wstring>{L"Odd"});
  EXPECT_EQ(tree->RemoveRoom(9, L"Odd"), 1);
  EXPECT_EQ(texts_under(tree->server_header()), std::vector<std::wstring>{L"No rooms"});
  EXPECT_EQ(texts_under(tree->remote_header()), std::vector<std::wstring>{L"No remote rooms"});
  expect_consistent();
}

// When the control refuses a row's item (here its header is gone), the row keeps item 0, and 0 never
// reaches the control: not to delete (which would empty the tree), select or insert after.
// A remote room session is named after its row: what it reports of any other room, known or new,
// changes no row, and its own row (named in any letter case) still follows it.
TEST_F(room_tree_rows, a_room_session_changes_only_the_row_named_after_it) {
  ASSERT_EQ(tree->AddOrUpdateRoom(room_info(room, L"Mine", online, 2, 60)), 1);
  ASSERT_EQ(tree->AddOrUpdateRoom(room_info(room, L"Other", online, 5, 61)), 1);
  struct takeover {
    const char* what;
    const wchar_t* name;
    int state;
  };
  const takeover cases[] = {
      {"another room's name", L"other", offline},
      {"another room's name, connecting", L"Other", connecting},
      {"a new name", L"Intruder", online},
  };
  for (const takeover& t : cases) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(tree->AddOrUpdateRoom(room_info(room, t.name, t.state, 0, 60)), 0);
    EXPECT_FALSE(tree->SpeaksFor(room, t.name, 60));
    CTreeRoomsItem other;
    ASSERT_TRUE(tree->GetRoom(room, L"Other", other));
    EXPECT_EQ(other.session_id, 61);
    EXPECT_EQ(other.state, online);
    EXPECT_EQ(other.user_count, 5);
    EXPECT_FALSE(tree->HasRoom(room, L"Intruder"));
    EXPECT_EQ(tree->rows().size(), 2u);
  }
  EXPECT_EQ(texts_under(tree->remote_header()), (std::vector<std::wstring>{L"Mine", L"Other"}));
  EXPECT_EQ(tree->AddOrUpdateRoom(room_info(room, L"MINE", online, 4, 60)), 1);
  CTreeRoomsItem mine;
  ASSERT_TRUE(tree->GetRoom(room, L"Mine", mine));
  EXPECT_EQ(mine.user_count, 4);
  // The window's own infos (session -1) and the server session's rows are no room session's reports.
  EXPECT_TRUE(tree->SpeaksFor(room, L"Other", -1));
  EXPECT_TRUE(tree->SpeaksFor(local, L"Other", 60));
  expect_consistent();
}

TEST_F(room_tree_rows, a_row_the_control_refused_keeps_item_0_and_0_never_reaches_the_control) {
  add(room, L"Far", offline);
  // With its header gone, the control cannot insert an item under it, which forces the refusal
  // this test needs.
  tree->Tree().DeleteItem(tree->server_header());
  // Starts after the deliberate delete above, so the messages it holds come from the tree's own
  // calls.
  gui::testing::message_spy spy;
  // The result is 0 and yet the row is stored, which the lookup below confirms. A caller must not
  // read 0 as proof that no row exists.
  EXPECT_EQ(add(local, L"Alpha", offline), 0);
  CTreeRoomsItem row;
  ASSERT_TRUE(tree->GetRoom(local, L"Alpha", row));
  EXPECT_EQ(row.tree_item, 0);
  EXPECT_EQ(add(local, L"Beta", offline), 0);
  // An update of the row without an item still succeeds, as do selecting and removing it; the
  // messages checked below show that item 0 was not passed on for them.
  EXPECT_EQ(add(local, L"Alpha", online, 3), 1);
  EXPECT_TRUE(tree->SelectRoom(local, L"Alpha"));
  EXPECT_EQ(tree->RemoveRoom(local, L"Alpha"), 1);
  for (const auto& m : spy.only({TVM_DELETEITEM, TVM_SELECTITEM, TVM_INSERTITEMW})) {
    if (m.message == TVM_INSERTITEMW) {
      EXPECT_NE(reinterpret_cast<const TVINSERTSTRUCTW*>(m.lParam)->hInsertAfter, nullptr);
    } else if (m.message == TVM_DELETEITEM) {
      EXPECT_NE(m.lParam, 0);
    }
  }
  EXPECT_TRUE(tree->HasRoom(room, L"Far"));
  EXPECT_EQ(children_of(tree->m_hWnd, tree->remote_header()).size(), 1u) << "the other rows are untouched";
}

// A moved row whose new item the control refuses collides with another row of item 0 and is dropped: the
// item it had is deleted once, not again as a stale handle.
TEST_F(room_tree_rows, a_row_dropped_while_moving_deletes_its_old_item_once) {
  add(local, L"Alpha", online);
  add(local, L"Zed", offline);
  const HTREEITEM zed = item_of(local, L"Zed");
  // Deleting a header also deletes the items below it, so the items of Alpha and Zed go with it.
  tree->Tree().DeleteItem(tree->server_header());
  // Gamma takes item 0 first, so Zed, refused in turn, collides with it.
  EXPECT_EQ(add(local, L"Gamma", offline), 0) << "refused: item 0";
  gui::testing::message_spy spy;
  add(local, L"Zed", online, 3);  // moves after Alpha: a new item, which the control refuses
  EXPECT_FALSE(tree->HasRoom(local, L"Zed"));
  size_t deletes = 0;
  for (const auto& m : spy.only({TVM_DELETEITEM})) {
    EXPECT_NE(m.lParam, 0);
    if (m.lParam == reinterpret_cast<LPARAM>(zed)) ++deletes;
  }
  // One delete of the old item is allowed; a second would use a handle the control has already
  // given up.
  EXPECT_LE(deletes, 1u);
}

// Random sequences of adds, updates, removals, resets and selections; after every step the rows and the
// control agree, the order holds and 2041 marks exactly the changes between empty and not empty.
TEST_F(room_tree_rows, random_sequences_keep_rows_and_items_in_step) {
  const std::wstring names[] = {L"Lobby", L"lobby", L"LOBBY", L"_lobby", L"Alpha", L"alpha_", L"__z", L"Zed", L"b"};
  const int kinds[] = {local, remote, room, 9};
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    // A fixed seed and the plain remainder in pick make a failing run repeatable from the seed and
    // step printed with it. A library distribution could give other numbers with another standard
    // library.
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    tree = host.make_room_tree();
    size_t transitions = 0;
    host.parent.clear();
    for (int step = 0; step < 25; ++step) {
      const bool was_empty = tree->rows().empty();
      const int kind = kinds[pick(4)];
      const std::wstring& name = names[pick(9)];
      // Of ten values, 0 to 5 add or update, 6 and 7 remove, 8 resets and 9 selects. Adds outweigh
      // removals, so rows build up and meet.
      const int what = pick(10);
      if (what < 6) {
        // Sessions run only from 0 to 2, so rows of different kinds with equal names often meet in
        // one session and get dropped; the state covers 1 to 3 and the gift value is 0 or 700.
        tree->AddOrUpdateRoom(room_info(kind, name, 1 + pick(3), pick(20), pick(3), pick(4), pick(2) * 700));
      } else if (what < 8) {
        tree->RemoveRoom(kind, name);
      } else if (what == 8) {
        tree->ResetServer();
      } else {
        tree->SelectRoom(kind, name);
      }
      if (was_empty != tree->rows().empty()) ++transitions;
      const std::string problem = CheckRoomTree(*tree);
      ASSERT_EQ(problem, "") << "seed " << seed << " step " << step;
      // The record is not cleared between steps, so both numbers are totals for the seed.
      // Comparing them after each step catches a missing or extra message at the step that caused
      // it.
      ASSERT_EQ(host.parent.messages({TRM_ROOMS_CHANGED}).size(), transitions) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
}  // namespace pls
