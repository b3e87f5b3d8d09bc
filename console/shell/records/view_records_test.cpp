/*
 * Checks the view records as plain values, without a window or a server. Room rows are built or
 * updated from one sample message, and the tests compare both the copied values and the logon
 * fields derived from them. Tables cover the flag, state and role predicates, where one case
 * differs from the next in a few inputs. The connection, page and selection tests follow one
 * object through several calls to show what each call resets.
 */
#include "console/shell/records/view_records.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

// Builds a sample message of a remote server session with a distinct value in nearly each field,
// so a field that is not copied shows up. The parameters are the values the logon and error rules
// depend on.
RoomInfoValues room(int32_t flags, std::wstring password, int32_t state = room_state_offline, int32_t error = 0) {
  RoomInfoValues v;
  v.session_id = 7;
  v.session_kind = session_kind_remote;
  v.name = L"Lobby";
  v.address = L"10.0.0.1";
  v.port = 6005;
  v.password = std::move(password);
  v.flags = flags;
  v.gift_value = 3;
  v.gift_count = 2;
  v.user_count = 9;
  v.state = state;
  v.error_code = error;
  v.port_state = port_state_bound;
  v.room_port = 6010;
  return v;
}

// The literals 4, 1 and 3 pin the numeric values of the kind, state and port constants, so
// renumbering a constant fails here.
TEST(tree_rooms_item, defaults_are_an_offline_remote_room_without_session) {
  CTreeRoomsItem row;
  EXPECT_EQ(row.session_id, -1);
  EXPECT_EQ(row.session_kind, 4);
  EXPECT_EQ(row.state, 1);
  EXPECT_EQ(row.port_state, 3);
  EXPECT_EQ(row.tree_item, 0);
  EXPECT_TRUE(row.IsRemoteRoom());
  EXPECT_FALSE(row.IsServerRoom());
  EXPECT_FALSE(row.HasError());
}

// With the auto sign-on bit set, the constructor turns on both auto_logon and
// pending_auto_connect, even though a password is already there; only Assign clears the pending
// mark.
TEST(tree_rooms_item, constructed_from_values_copies_them_and_derives_the_logon_fields) {
  CTreeRoomsItem row(room(room_flag_auto_sign_on, L"pw"));
  EXPECT_EQ(row.session_id, 7);
  EXPECT_EQ(row.name, L"Lobby");
  EXPECT_EQ(row.address, L"10.0.0.1");
  EXPECT_EQ(row.port, 6005);
  EXPECT_EQ(row.gift_count, 2);
  EXPECT_EQ(row.user_count, 9);
  EXPECT_EQ(row.room_port, 6010);
  EXPECT_EQ(row.saved_password, L"pw");
  EXPECT_TRUE(row.save_password);
  EXPECT_TRUE(row.auto_logon);
  EXPECT_TRUE(row.pending_auto_connect);
  EXPECT_TRUE(row.IsAutoSignOn());
  EXPECT_TRUE(row.error_text.empty());

  // Flags 0 and an empty password leave nothing to derive from: no password is saved or kept, so
  // all logon fields stay false.
  CTreeRoomsItem plain(room(0, L""));
  EXPECT_FALSE(plain.save_password);
  EXPECT_FALSE(plain.auto_logon);
  EXPECT_FALSE(plain.pending_auto_connect);
  EXPECT_FALSE(plain.IsAutoSignOn());
}

// Each case gives the row's logon fields before Assign, the message's flags and password, and the
// fields expected after it. The start values matter because Assign leaves auto_logon alone when a
// password comes and the pending mark alone when none does.
TEST(tree_rooms_item, assign_table) {
  struct row_case {
    const char* what;
    bool start_auto_logon;
    bool start_pending;
    int32_t flags;
    std::wstring password;
    bool save_password, auto_logon, pending, auto_sign_on;
  } cases[] = {
      {"non-empty password clears pending, keeps auto logon", true, true, room_flag_auto_sign_on, L"pw", true, true,
       false, true},
      {"empty password clears save and auto logon, pending kept", true, true, 0, L"", false, false, true, false},
      {"empty password, flag bit 1 still signs on", true, false, room_flag_auto_sign_on, L"", false, false, false,
       true},
      {"non-empty password never sets auto logon", false, false, 0, L"pw", true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CTreeRoomsItem row;
    // Set directly, since Assign reads these two as they stand and a default row has both false.
    row.auto_logon = c.start_auto_logon;
    row.pending_auto_connect = c.start_pending;
    // Neither the error text nor the tree item is part of a message, so both must come through
    // Assign untouched.
    row.error_text = L"kept";
    row.tree_item = 42;
    row.Assign(room(c.flags, c.password));
    EXPECT_EQ(row.save_password, c.save_password);
    EXPECT_EQ(row.auto_logon, c.auto_logon);
    EXPECT_EQ(row.pending_auto_connect, c.pending);
    // In the third case auto_logon ends false, yet this is true: IsAutoSignOn also accepts the
    // flag bit by itself.
    EXPECT_EQ(row.IsAutoSignOn(), c.auto_sign_on);
    EXPECT_EQ(row.saved_password, c.password);
    EXPECT_EQ(row.password, c.password);
    EXPECT_EQ(row.error_text, L"kept");
    EXPECT_EQ(row.tree_item, 42);
    EXPECT_EQ(row.session_id, 7);
    EXPECT_EQ(row.room_port, 6010);
  }
}

// The first message has no password, so the row waits with its pending mark set. The second brings
// one, which ends the wait but leaves auto_logon and the flag bit on.
TEST(tree_rooms_item, auto_sign_on_row_keeps_signing_on_after_its_password_arrives) {
  CTreeRoomsItem row(room(room_flag_auto_sign_on, L""));
  EXPECT_TRUE(row.pending_auto_connect);
  row.Assign(room(room_flag_auto_sign_on, L"secret"));
  EXPECT_FALSE(row.pending_auto_connect);
  EXPECT_TRUE(row.IsAutoSignOn());
}

// The columns use raw numbers: kinds 2, 3 and 4 are local, remote and remote room, states 1, 2 and
// 3 are offline, connecting and online. Error 5 counts only while offline, so the case with state
// 2 reports none, while the text "refused" is an error even with code 0. Flags 3 include the
// locked bit and flags 4 do not; a gift value of -1 counts as present. Kind 0 and state 0 match no
// predicate.
TEST(tree_rooms_item, predicate_table) {
  struct predicate_case {
    int32_t kind, state, error, flags, gift;
    const wchar_t* error_text;
    bool server, remote, offline, connecting, online, locked, has_error, value8;
  } cases[] = {
      {2, 1, 0, 0, 0, L"", true, false, true, false, false, false, false, false},
      {3, 1, 5, 0, 0, L"", true, false, true, false, false, false, true, false},
      {4, 1, 0, 1, 0, L"refused", false, true, true, false, false, true, true, false},
      {4, 2, 5, 0, 1, L"", false, true, false, true, false, false, false, true},
      {4, 3, 5, 3, -1, L"text", false, true, false, false, true, true, false, true},
      {0, 0, 0, 4, 0, L"", false, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    CTreeRoomsItem row;
    row.session_kind = c.kind;
    row.state = c.state;
    row.error_code = c.error;
    row.flags = c.flags;
    row.gift_value = c.gift;
    row.error_text = c.error_text;
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " state " << c.state << " error " << c.error);
    EXPECT_EQ(row.IsServerRoom(), c.server);
    EXPECT_EQ(row.IsRemoteRoom(), c.remote);
    EXPECT_EQ(row.IsOffline(), c.offline);
    EXPECT_EQ(row.IsConnecting(), c.connecting);
    EXPECT_EQ(row.IsOnline(), c.online);
    EXPECT_EQ(row.IsLocked(), c.locked);
    EXPECT_EQ(row.HasError(), c.has_error);
    EXPECT_EQ(row.HasValue8(), c.value8);
  }
}

TEST(user_item, defaults_and_values) {
  CUserItem none;
  // The root constant is a negative int32_t, so a 64-bit parent_item holds it sign-extended; the
  // cast back to 32 bits drops the upper half before comparing.
  EXPECT_EQ(static_cast<uint32_t>(none.parent_item), 0xFFFF0000u);
  EXPECT_EQ(none.tree_item, 0);
  EXPECT_EQ(none.GetIconKind(), 1);
  // Flag value 4 is bit 2 alone, which selects icon set 2; the constructor takes no tree item, so
  // that stays 0.
  CUserItem user(12, L"ann", 1u << 2, 500, 31);
  EXPECT_EQ(user.parent_item, 12);
  EXPECT_EQ(user.tree_item, 0);
  EXPECT_EQ(user.nick, L"ann");
  EXPECT_EQ(user.gift_points, 500u);
  EXPECT_EQ(user.age, 31);
  EXPECT_EQ(user.GetIconKind(), 2);
}

// Pairs each accessor with the bit number in its name. Bit 2 is read through GetIconKind, and
// HasNoFlagBit1OrBit13 combines two bits, so neither fits this table.
TEST(user_item, each_flag_accessor_reads_its_own_bit) {
  using accessor = bool (CUserItem::*)() const;
  const std::pair<int, accessor> bits[] = {
      {1, &CUserItem::HasFlagBit1},   {3, &CUserItem::HasFlagBit3}, {4, &CUserItem::HasFlagBit4},
      {5, &CUserItem::HasFlagBit5},   {6, &CUserItem::HasFlagBit6}, {7, &CUserItem::HasFlagBit7},
      {8, &CUserItem::HasFlagBit8},   {9, &CUserItem::HasFlagBit9}, {10, &CUserItem::HasFlagBit10},
      {11, &CUserItem::HasFlagBit11},
  };
  for (const auto& [bit, read] : bits) {
    // One user has just the tested bit and the other has all bits but that one. An accessor that
    // reads a neighbouring bit fails both checks.
    CUserItem only(0, L"", 1u << bit, 0, 0);
    CUserItem all_but(0, L"", ~(1u << bit), 0, 0);
    EXPECT_TRUE((only.*read)()) << "bit " << bit;
    EXPECT_FALSE((all_but.*read)()) << "bit " << bit;
  }
  EXPECT_TRUE(CUserItem(0, L"", 0, 0, 0).HasNoFlagBit1OrBit13());
  EXPECT_FALSE(CUserItem(0, L"", 1u << 1, 0, 0).HasNoFlagBit1OrBit13());
  // Bit 13 overrides bit 1: with both set the answer is true again, while bit 1 alone gives false.
  EXPECT_TRUE(CUserItem(0, L"", (1u << 1) | (1u << 13), 0, 0).HasNoFlagBit1OrBit13());
}

// Bits 4 and 5 without bit 3 must still give a plain user, and all three together must give owner,
// which fixes the order of the tests in RoleOf.
TEST(user_item, role_table) {
  struct role_case {
    uint32_t flags;
    user_role role;
  } cases[] = {
      {(1u << 3) | (1u << 4), user_role::friend_role},
      {(1u << 3) | (1u << 5), user_role::owner},
      {(1u << 3) | (1u << 4) | (1u << 5), user_role::owner},
      {1u << 3, user_role::operator_role},
      {1u << 4, user_role::user},
      {1u << 5, user_role::user},
      {0, user_role::user},
  };
  for (const auto& c : cases) EXPECT_EQ(RoleOf(CUserItem(0, L"", c.flags, 0, 0)), c.role) << c.flags;
}

TEST(server_connection, kinds_and_resets) {
  CServerConnection none;
  EXPECT_EQ(none.kind, 0);
  EXPECT_EQ(none.session_id, -1);
  EXPECT_EQ(none.port, 6005);
  EXPECT_FALSE(none.HasSession());
  // Only the local kind, 2, gets the fixed session name from the constructor; kind 3 leaves the
  // name empty.
  EXPECT_EQ(CServerConnection(2).name, L"$_lfc_$");
  EXPECT_TRUE(CServerConnection(2).IsLocal());
  EXPECT_EQ(CServerConnection(3).name, L"");

  CServerConnection c;
  c.SetLocal();
  c.session_id = 4;
  EXPECT_TRUE(c.IsLocal());
  EXPECT_TRUE(c.HasSession());
  // The record still holds session 4 here; switching to a remote server must drop it, or the panel
  // would go on using the local session's id.
  c.SetRemote(L"host", 7000, L"admin", L"pw", true);
  EXPECT_EQ(c.kind, 3);
  EXPECT_EQ(c.session_id, -1);
  EXPECT_FALSE(c.IsLocal());
  EXPECT_EQ(c.address, L"host");
  EXPECT_EQ(c.port, 7000);
  EXPECT_EQ(c.login, L"admin");
  EXPECT_EQ(c.password, L"pw");
  EXPECT_TRUE(c.save_password);
  c.session_id = 9;
  // Forgets the session id alone; the address and login would remain for another connect, whereas
  // Clear below also puts the port back to 6005.
  c.ResetSessionId();
  EXPECT_FALSE(c.HasSession());
  c.Clear();
  EXPECT_EQ(c.kind, 0);
  EXPECT_EQ(c.port, 6005);
  EXPECT_TRUE(c.address.empty());
  EXPECT_FALSE(c.save_password);
}

// Busy and message are independent: setting a message does not end the busy state, so a page can
// report both at once.
TEST(page_state, busy_and_message) {
  CPageState none;
  EXPECT_EQ(none.page, 0);
  CPageState page(5);
  EXPECT_EQ(page.page, 5);
  EXPECT_FALSE(page.IsBusy());
  EXPECT_FALSE(page.HasMessage());
  page.SetBusy(true);
  page.SetMessage(L"failed");
  EXPECT_TRUE(page.IsBusy());
  EXPECT_TRUE(page.HasMessage());
  page.ClearMessage();
  EXPECT_FALSE(page.HasMessage());
}

// SetEntry fills id, text and flag, SetItem only the name. Reusing one object for both shows that
// the second call leaves no trace of the first.
TEST(pending_selection, set_calls_clear_what_the_other_kind_left) {
  CPendingSelection s;
  s.SetEntry(pending_tree_node, 3, L"Lobby", true);
  EXPECT_EQ(s.kind, 10);
  EXPECT_EQ(s.id, 3);
  EXPECT_EQ(s.text, L"Lobby");
  EXPECT_TRUE(s.flag);
  s.SetItem(pending_button, L"btn_rooms");
  EXPECT_EQ(s.kind, 1);
  EXPECT_EQ(s.name, L"btn_rooms");
  EXPECT_EQ(s.id, 0);
  EXPECT_TRUE(s.text.empty());
  EXPECT_FALSE(s.flag);
  s.Clear();
  EXPECT_EQ(s.kind, 0);
  EXPECT_TRUE(s.name.empty());
}

}  // namespace
}  // namespace pls
