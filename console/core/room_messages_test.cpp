/*
 * Checks that the writers and readers of the room messages agree on keys, widths and defaults.
 * Many cases write with one function and read with its counterpart; others look straight into the
 * bag for lengths and key counts, which the readers would hide by turning a wrong width into 0.
 * Two helpers supply shared input: a remote-room session with connection data, and a message with
 * a value in each field. Several cases deal with keys that have two meanings, where the order of
 * the writes decides what is left.
 */
#include "console/core/room_messages.h"

#include <gtest/gtest.h>

#include <tuple>

#include "console/client/connect_info.h"
#include "console/client/session_info.h"
#include "console/shell/notification_codes.h"
#include "console/shell/records/view_records.h"

namespace pls {
namespace {

// A remote-room session as the control client keeps it.
session_info& remote_room_session(session_info& s, const std::string& address, uint16_t port) {
  connect_info info;
  info.SetRemoteRoom(address, port, "Lobby", "pw");
  // Without stored connection data the session would report an empty address and port 0, and the
  // callers' checks would fail far from the cause. EXPECT is used because ASSERT needs a function
  // that returns void.
  EXPECT_EQ(s.set_connect_info(info), 0);
  s.set_name("Lobby");
  return s;
}

// Each field differs from its default, so a key that a writer or reader drops shows up in a
// comparison. Several values sit at an edge: a negative id, ports above 32767, texts outside ASCII
// and the largest int32_t as error code.
room_info_message_w every_field_set() {
  room_info_message_w m;
  m.session_id = -7;
  m.kind = 4;
  m.name = L"K\u00fcche \u6f22";
  m.address = L"host.example";
  m.port = 65535;
  m.password = L"p\u00e4ss";
  m.flags = -2;
  m.gift_value = 11;
  m.gift_count = 12;
  m.user_count = 13;
  m.state = control_room_state::connecting;
  m.error_code = 0x7FFFFFFF;
  m.port_state = control_own_port::failed;
  m.room_port = 40000;
  m.auto_logon = room_msg_no;
  m.presence = room_msg_yes;
  return m;
}

TEST(room_messages, missing_keys_read_as_their_defaults) {
  const CParamBag empty;
  const room_info_message_w m = RoomMsgReadRoomInfoW(empty);
  // Equality holds because the message's own defaults for state and port state are the numbers the
  // readers substitute for 0; its other fields default to 0 or empty.
  EXPECT_EQ(m, room_info_message_w{});
  EXPECT_EQ(RoomMsgGetState(empty), control_room_state::offline);
  EXPECT_EQ(RoomMsgGetValue14(empty), control_own_port::none);
  EXPECT_EQ(RoomMsgGetSessionId(empty), 0);
  EXPECT_EQ(RoomMsgGetName(empty), "");
  EXPECT_EQ(RoomMsgGetStatusText(empty), "");
  EXPECT_EQ(NotifyMsgGetEvent(empty), 0);
  EXPECT_EQ(NotifyMsgGetTextW(empty), L"");
  EXPECT_EQ(NotifyMsgGetResult(empty), 0);
  EXPECT_EQ(NotifyMsgGetValue(empty), 0);
}

TEST(room_messages, state_and_port_state_read_zero_as_offline_and_no_port) {
  struct row {
    const char* name;
    int key;
    CParamValue value;
    uint8_t state;
    uint8_t port_state;
  };
  // A row sets one key, so the expectation for the other state checks its default, 1 for offline
  // or 3 for no port. The third row stores 3 in four bytes: GetByte gives 0 for that length, and
  // the state reads as 1 instead of 3.
  const row rows[] = {
      {"state zero", room_msg_key_state, CParamValue(room_msg_key_state, uint8_t{0}), 1, 3},
      {"state online", room_msg_key_state, CParamValue(room_msg_key_state, uint8_t{3}), 3, 3},
      {"state of the wrong width", room_msg_key_state, CParamValue(room_msg_key_state, int32_t{3}), 1, 3},
      {"port state zero", room_msg_key_port_state, CParamValue(room_msg_key_port_state, uint8_t{0}), 1, 3},
      {"port bound", room_msg_key_port_state, CParamValue(room_msg_key_port_state, uint8_t{1}), 1, 1},
      {"port failed", room_msg_key_port_state, CParamValue(room_msg_key_port_state, uint8_t{2}), 1, 2},
  };
  for (const row& r : rows) {
    CParamBag bag;
    bag.Set(r.value);
    EXPECT_EQ(RoomMsgGetState(bag), r.state) << r.name;
    EXPECT_EQ(RoomMsgGetValue14(bag), r.port_state) << r.name;
  }
}

TEST(room_messages, a_removed_room_reads_below_one_as_a_signed_value) {
  CParamBag bag;
  RoomMsgPutValue31(bag, room_msg_no);
  EXPECT_EQ(bag.Get(room_msg_key_presence).GetLength(), 4u);
  EXPECT_EQ(RoomMsgGetValue31(bag), 0xFFFFFFFFu);
  // 0xFFFFFFFF is -1 as an int32_t, so one comparison with 1 covers both a removed room and the 0
  // of a value not given.
  EXPECT_LT(static_cast<int32_t>(RoomMsgGetValue31(bag)), 1);
  RoomMsgPutValue31(bag, room_msg_yes);
  EXPECT_EQ(static_cast<int32_t>(RoomMsgGetValue31(bag)), 1);
}

// The views read these keys in these widths; a writer that changes one breaks them silently.
TEST(room_messages, room_info_writes_every_key_in_its_width) {
  CParamBag bag;
  RoomMsgPutRoomInfoW(bag, every_field_set());
  // Holds the 13 keys with numbers; the three texts, whose length varies, are compared by content
  // below.
  const std::pair<int, size_t> widths[] = {{1, 4},  {2, 1},  {5, 2},  {7, 4},  {8, 4},  {9, 4}, {10, 4},
                                           {11, 1}, {12, 4}, {14, 1}, {15, 2}, {16, 4}, {31, 4}};
  for (const auto& [key, width] : widths) EXPECT_EQ(bag.Get(key).GetLength(), width) << "key " << key;
  // The literal is split after \xbc because a hex escape takes in all hex digits that follow, and
  // the c of "che" is one.
  EXPECT_EQ(bag.Get(3).GetString(),
            "K\xc3\xbc"
            "che \xe6\xbc\xa2");
  EXPECT_EQ(bag.Get(4).GetString(), "host.example");
  EXPECT_EQ(bag.Get(6).GetString(), "p\xc3\xa4ss");
  // Catches a key written in addition to the expected ones, which the checks by key would not
  // notice.
  EXPECT_EQ(bag.GetCount(), 16u);
}

TEST(room_messages, room_info_round_trips_through_the_readers_and_bytes) {
  const room_info_message_w wide = every_field_set();
  CParamBag bag;
  RoomMsgPutRoomInfoW(bag, wide);
  CParamBag carried;
  // ASSERT stops the case here, since after a failed parse the comparison would only report a
  // message full of differences.
  ASSERT_TRUE(carried.Parse(bag.Serialize()));
  EXPECT_EQ(RoomMsgReadRoomInfoW(carried), wide);

  // The address stays empty and the port 0, so this round trip also covers values that were never
  // filled in.
  room_info_message narrow;
  narrow.session_id = 3;
  narrow.kind = 2;
  narrow.name = "Lobby \xe2\x82\xac";
  narrow.password = "secret";
  narrow.state = control_room_state::online;
  narrow.port_state = control_own_port::bound;
  narrow.room_port = 6006;
  narrow.presence = room_msg_no;
  CParamBag narrow_bag;
  RoomMsgPutRoomInfo(narrow_bag, narrow);
  EXPECT_EQ(RoomMsgReadRoomInfo(narrow_bag), narrow);
  // The wide readers decode the UTF-8 that the narrow writers store.
  EXPECT_EQ(RoomMsgGetNameW(narrow_bag), L"Lobby \u20ac");
  std::string name;
  RoomMsgReadName(narrow_bag, name);
  EXPECT_EQ(name, narrow.name);
  std::wstring wname;
  RoomMsgReadNameW(narrow_bag, wname);
  EXPECT_EQ(wname, L"Lobby \u20ac");
}

TEST(room_messages, writers_replace_what_the_bag_held) {
  CParamBag bag;
  // The old state is four bytes wide and the new one a single byte. The writer must replace the
  // width along with the number, or RoomMsgGetState would read 0 and report offline.
  bag.Set(CParamValue(room_msg_key_state, int32_t{77}));
  bag.Set(CParamValue(room_msg_key_address, std::string("old")));
  RoomMsgPutState(bag, control_room_state::online);
  RoomMsgPutAddress(bag, "new");
  EXPECT_EQ(RoomMsgGetState(bag), control_room_state::online);
  EXPECT_EQ(RoomMsgGetAddress(bag), "new");
  EXPECT_EQ(RoomMsgGetAddressW(bag), L"new");
}

TEST(room_messages, new_remote_room_has_no_values_but_its_own) {
  CParamBag bag;
  // A leftover that the new room must clear: the loop below expects key 7 to be 0, not 5.
  bag.Set(CParamValue(room_msg_key_flags, int32_t{5}));
  RoomMsgPutNewRoomW(bag, -1, 4, L"Lobby", L"srv", 6005, L"pw", control_room_state::connecting);
  EXPECT_EQ(RoomMsgGetSessionId(bag), -1);
  EXPECT_EQ(RoomMsgGetSessionKind(bag), 4);
  EXPECT_EQ(RoomMsgGetNameW(bag), L"Lobby");
  EXPECT_EQ(RoomMsgGetAddressW(bag), L"srv");
  EXPECT_EQ(RoomMsgGetPort(bag), 6005);
  EXPECT_EQ(RoomMsgGetPasswordW(bag), L"pw");
  EXPECT_EQ(RoomMsgGetState(bag), control_room_state::connecting);
  // GetUInt expects four bytes and would give 0 for any other length, so the two-byte key 15 is
  // left out here and checked by its length below.
  for (int key : {7, 8, 9, 10, 12, 16, 31}) EXPECT_EQ(bag.Get(key).GetUInt(), 0u) << "key " << key;
  EXPECT_EQ(bag.Get(15).GetLength(), 2u);
  EXPECT_EQ(RoomMsgGetValue15(bag), 0);
  EXPECT_EQ(bag.Get(room_msg_key_port_state).GetByte(), control_own_port::none);
}

TEST(room_messages, session_header_adds_the_server_only_for_a_remote_room) {
  session_info local(session_kind_local, 5);
  local.set_name("$_lfc_$");
  CParamBag bag;
  RoomMsgPutSession(bag, local);
  // Id, kind and name only; the remote room below has five keys because address and port join
  // them.
  EXPECT_EQ(bag.GetCount(), 3u);
  EXPECT_EQ(RoomMsgGetSessionId(bag), 5);
  EXPECT_EQ(RoomMsgGetSessionKind(bag), session_kind_local);
  EXPECT_EQ(RoomMsgGetName(bag), "$_lfc_$");

  session_info room(session_kind_remote_room, 8);
  // 61000 does not fit a signed short, so the check below also shows that the port comes back
  // unsigned.
  remote_room_session(room, "10.0.0.9", 61000);
  CParamBag room_bag;
  RoomMsgPutSession(room_bag, room);
  EXPECT_EQ(room_bag.GetCount(), 5u);
  EXPECT_EQ(RoomMsgGetAddress(room_bag), "10.0.0.9");
  EXPECT_EQ(RoomMsgGetPort(room_bag), 61000);
  EXPECT_EQ(room_bag.Get(room_msg_key_port).GetLength(), 2u);

  // A remote-room session without connection data reports no server rather than stale values.
  session_info bare(session_kind_remote_room, 9);
  CParamBag bare_bag;
  bare_bag.Set(CParamValue(room_msg_key_address, std::string("stale")));
  RoomMsgPutSession(bare_bag, bare);
  EXPECT_EQ(RoomMsgGetAddress(bare_bag), "");
  EXPECT_EQ(RoomMsgGetPort(bare_bag), 0);
}

TEST(room_messages, logged_in_message_carries_the_list_in_key_four) {
  session_info server(session_kind_remote, 2);
  server.set_name("$_rfc_h:6005");
  CParamBag list(-1);
  list.Set(CParamValue(1, std::string("first")));
  list.Set(CParamValue(2, std::string("second")));
  CParamBag bag(NTF_SESSION_LOGGED_IN);
  RoomMsgPutSessionWithList(bag, server, list);
  EXPECT_EQ(RoomMsgGetList(bag), list);

  // For a remote room the list replaces the server address; the port stays.
  session_info room(session_kind_remote_room, 3);
  remote_room_session(room, "srv", 7000);
  CParamBag room_info;
  // The empty password is the text that drops out when this bag is serialized, which is why the
  // two bags are compared through the reader and not directly.
  RoomMsgPutNewRoomW(room_info, 3, 4, L"Lobby", L"srv", 7000, L"", control_room_state::online);
  CParamBag room_bag;
  RoomMsgPutSessionWithList(room_bag, room, room_info);
  // Empty texts do not travel in a serialized bag; the readers give them back as empty.
  EXPECT_EQ(RoomMsgReadRoomInfoW(RoomMsgGetList(room_bag)), RoomMsgReadRoomInfoW(room_info));
  // This port comes from the session's connection data in key 5 of the outer bag, not from the
  // nested room message.
  EXPECT_EQ(RoomMsgGetPort(room_bag), 7000);
}

TEST(room_messages, a_list_key_that_does_not_parse_reads_as_an_empty_list) {
  // None of these lengths, zero, two or three bytes, makes a bag. The reader reports that through
  // code -1 and a count of 0, not through an error.
  for (const char* text : {"", "ab", "abc"}) {
    CParamBag bag;
    RoomMsgPutAddress(bag, text);
    const CParamBag list = RoomMsgGetList(bag);
    EXPECT_EQ(list.GetCode(), -1) << text;
    EXPECT_EQ(list.GetCount(), 0u) << text;
  }
  // A missing key takes the same path as an empty text.
  EXPECT_EQ(RoomMsgGetList(CParamBag()).GetCode(), -1);
}

TEST(room_messages, wrong_logon_and_finished_carry_their_text_in_key_fifteen) {
  session_info s(session_kind_remote, 4);
  s.set_name("$_rfc_h:1");
  CParamBag refused;
  RoomMsgPutSession(refused, s);
  RoomMsgPutStatusText(refused, wrong_logon_text);
  EXPECT_EQ(RoomMsgGetStatusText(refused), "wrong_logon");

  // The second argument is the reason that RoomMsgPutSessionWithText later fetches with
  // get_finish_reason.
  s.set_state(session_state_finished, "connection lost");
  CParamBag finished;
  RoomMsgPutSessionWithText(finished, s);
  EXPECT_EQ(RoomMsgGetSessionId(finished), 4);
  EXPECT_EQ(RoomMsgGetStatusText(finished), "connection lost");
}

TEST(room_messages, event_without_text_keeps_a_remote_rooms_port_in_key_five) {
  session_info room(session_kind_remote_room, 6);
  remote_room_session(room, "srv", 6123);

  CParamBag without_text;
  // The event byte 7 replaces the address "srv" in key 4, while the null text leaves 6123 in key
  // 5.
  NotifyMsgPut(without_text, &room, 7, nullptr, 0, 0);
  EXPECT_EQ(NotifyMsgGetEvent(without_text), 7);
  EXPECT_EQ(without_text.Get(notify_msg_key_event).GetLength(), 1u);
  EXPECT_EQ(RoomMsgGetPort(without_text), 6123);
  EXPECT_EQ(NotifyMsgGetResult(without_text), 0);

  CParamBag with_text;
  // Now key 5 holds "Lobby" in place of the port. The event's keys run from 4 to 7, so the id and
  // kind in keys 1 and 2 survive, as the last two checks show.
  NotifyMsgPut(with_text, &room, 6, "Lobby", 5, 1002);
  EXPECT_EQ(NotifyMsgGetTextW(with_text), L"Lobby");
  EXPECT_EQ(NotifyMsgGetResult(with_text), 5);
  EXPECT_EQ(NotifyMsgGetValue(with_text), 1002);
  EXPECT_EQ(RoomMsgGetSessionId(with_text), 6);
  EXPECT_EQ(RoomMsgGetSessionKind(with_text), 4);
}

TEST(room_messages, event_without_session_has_no_header) {
  CParamBag bag;
  NotifyMsgPut(bag, nullptr, 11, "NewRoom", -3, 0);
  // Just the event's own four keys. The length of 0 checked at the end tells a missing id from a
  // stored 0, which RoomMsgGetSessionId cannot do.
  EXPECT_EQ(bag.GetCount(), 4u);
  EXPECT_EQ(NotifyMsgGetEvent(bag), 11);
  EXPECT_EQ(NotifyMsgGetTextW(bag), L"NewRoom");
  EXPECT_EQ(NotifyMsgGetResult(bag), -3);
  EXPECT_EQ(bag.Get(room_msg_key_session_id).GetLength(), 0u);
}

TEST(room_messages, room_item_gets_the_message_with_the_read_defaults_and_keeps_its_own_fields) {
  CParamBag bag;
  RoomMsgPutRoomInfoW(bag, every_field_set());
  CTreeRoomsItem row;
  // These two fields are not in the message; a refresh that replaced the whole row would wipe
  // them.
  row.error_text = L"kept";
  row.tree_item = 99;
  RoomMsgReadRoomItem(row, bag);
  EXPECT_EQ(std::make_tuple(row.session_id, row.session_kind, row.name, row.address, row.port, row.password, row.flags,
                            row.gift_value, row.gift_count, row.user_count, row.state, row.error_code, row.port_state,
                            row.room_port),
            std::make_tuple(-7, 4, std::wstring(L"K\u00fcche \u6f22"), std::wstring(L"host.example"), uint16_t{65535},
                            std::wstring(L"p\u00e4ss"), -2, 11, 12, 13, 2, 0x7FFFFFFF, 2, uint16_t{40000}));
  EXPECT_EQ(row.error_text, L"kept");
  EXPECT_EQ(row.tree_item, 99);

  CTreeRoomsItem from_empty;
  // Set to online first, so that offline afterwards proves that the empty message's default was
  // written over it.
  from_empty.state = control_room_state::online;
  RoomMsgReadRoomItem(from_empty, CParamBag());
  EXPECT_EQ(from_empty.state, control_room_state::offline);
  EXPECT_EQ(from_empty.port_state, control_own_port::none);
}

TEST(room_messages, current_connection_header_carries_id_kind_and_name) {
  CServerConnection remote;
  // Gives the connection its kind, which the header is expected to carry; host and port must not
  // appear in the bag as keys of their own.
  remote.SetRemote(L"host.example", 7000, L"admin", L"pw", false);
  remote.name = L"$_rfc_host.example:7000";
  remote.session_id = 12;
  CParamBag bag;
  RoomMsgPutHeaderOf(bag, remote);
  EXPECT_EQ(bag.GetCount(), 3u);
  EXPECT_EQ(RoomMsgGetSessionId(bag), 12);
  EXPECT_EQ(RoomMsgGetSessionKind(bag), session_kind_remote);
  EXPECT_EQ(RoomMsgGetNameW(bag), L"$_rfc_host.example:7000");
}

}  // namespace
}  // namespace pls
