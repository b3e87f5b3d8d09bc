/*
 * Builds room-info messages from hand-made records and reads them back through the RoomMsg
 * getters, so the builders are tested together with the reader the views rely on. One helper
 * supplies a room record, the other gives a session the connection data of a remote room. Messages
 * for a room list draw on the record alone, while those of a remote-room session also take the
 * server address and port from the session. One test carries a finished message through
 * serialization and parsing inside a posted 3136.
 */
#include "console/core/room_reports.h"

#include <gtest/gtest.h>

#include "console/client/connect_info.h"

namespace pls {
namespace {

// The numbers differ so that a swapped field shows: 21 and 22 must come back as gift_value and
// gift_count, and the room's own port 6100 cannot be mistaken for the server port 6123 of the
// connection data.
client::room_info sample_room() {
  client::room_info room;
  room.name = "Lobby";
  room.logon_password = "server-side";
  room.flags = 3;
  room.value_a = 21;
  room.value_b = 22;
  room.user_count = 9;
  room.state = control_room_state::online;
  room.error_code = 0;
  room.port_state = control_own_port::bound;
  room.port = 6100;
  return room;
}

// ASSERT_EQ returns from the function it stands in, so this helper has to return void. If it
// fails, the name is not set, and the calling test still runs on.
void connect_remote_room(session_info& s, const std::string& password) {
  connect_info info;
  info.SetRemoteRoom("chat.example", 6123, "Lobby", password);
  ASSERT_EQ(s.set_connect_info(info), 0);
  s.set_name("Lobby");
}

TEST(room_reports, room_list_holds_one_message_per_room_in_list_order) {
  client::room_info second = sample_room();
  second.name = "Attic";
  second.state = 0;  // a record that says nothing reads as offline
  second.port_state = 0;
  const CParamBag list = MakeRoomListBag(5, session_kind_local, {sample_room(), second});
  EXPECT_EQ(list.GetCode(), -1);
  ASSERT_EQ(list.GetCount(), 2u);

  const room_info_message first = RoomMsgReadRoomInfo(list.Get(1).GetBag());
  EXPECT_EQ(first.session_id, 5);
  EXPECT_EQ(first.kind, session_kind_local);
  EXPECT_EQ(first.name, "Lobby");
  EXPECT_EQ(first.address, "");
  EXPECT_EQ(first.port, 0);
  EXPECT_EQ(first.password, "server-side");
  EXPECT_EQ(first.flags, 3);
  EXPECT_EQ(first.gift_value, 21);
  EXPECT_EQ(first.gift_count, 22);
  EXPECT_EQ(first.user_count, 9);
  EXPECT_EQ(first.state, control_room_state::online);
  EXPECT_EQ(first.port_state, control_own_port::bound);
  EXPECT_EQ(first.room_port, 6100);
  EXPECT_EQ(first.auto_logon, room_msg_not_given);
  EXPECT_EQ(first.presence, room_msg_not_given);

  const room_info_message attic = RoomMsgReadRoomInfo(list.Get(2).GetBag());
  EXPECT_EQ(attic.name, "Attic");
  EXPECT_EQ(attic.state, control_room_state::offline);
  EXPECT_EQ(attic.port_state, control_own_port::none);

  // No rooms still give a valid bag, one without keys.
  EXPECT_EQ(MakeRoomListBag(5, session_kind_local, {}).GetCount(), 0u);
}

TEST(room_reports, remote_room_login_shows_the_password_only_when_the_record_keeps_it) {
  struct row {
    const char* name;
    bool has_record;
    bool save_password;
    bool auto_logon;
    const char* address;
    uint16_t port;
    const char* password;
    uint32_t auto_key;
  };
  // The two flags vary independently: row three has auto logon without a saved password and must
  // still say yes in key 16 while the password stays empty.
  const row rows[] = {
      {"no record", false, false, false, "", 0, "", room_msg_no},
      {"record without saved password", true, false, false, "chat.example", 6123, "", room_msg_no},
      {"auto logon without saved password", true, false, true, "chat.example", 6123, "", room_msg_yes},
      {"saved password", true, true, false, "chat.example", 6123, "room-pw", room_msg_no},
      {"saved password and auto logon", true, true, true, "chat.example", 6123, "room-pw", room_msg_yes},
  };
  session_info s(session_kind_remote_room, 12);
  connect_remote_room(s, "room-pw");
  for (const row& r : rows) {
    // Address, port and password of the record are decoys. If "ignored.example" or port 1 came
    // out, the builder would be reading the record instead of the session's connection data; the
    // record's part is its two flags.
    remote_room_record record{"Lobby", "ignored.example", 1, "ignored", r.save_password, r.auto_logon};
    const CParamBag bag = MakeRemoteRoomLoginBag(s, sample_room(), r.has_record ? &record : nullptr);
    const room_info_message m = RoomMsgReadRoomInfo(bag);
    EXPECT_EQ(m.session_id, 12) << r.name;
    EXPECT_EQ(m.kind, session_kind_remote_room) << r.name;
    EXPECT_EQ(m.name, "Lobby") << r.name;
    EXPECT_EQ(m.address, r.address) << r.name;
    EXPECT_EQ(m.port, r.port) << r.name;
    EXPECT_EQ(m.password, r.password) << r.name;
    EXPECT_EQ(m.auto_logon, r.auto_key) << r.name;
    // Read as a signed number, key 16 is 1 for yes and -1 for no.
    EXPECT_EQ(static_cast<int32_t>(RoomMsgGetAutoConnect(bag)), r.auto_key == room_msg_yes ? 1 : -1) << r.name;
    EXPECT_EQ(m.presence, room_msg_not_given) << r.name;
    EXPECT_EQ(m.user_count, 9) << r.name;
  }
}

TEST(room_reports, logged_in_remote_room_travels_in_3136_and_reads_back_from_its_list) {
  session_info s(session_kind_remote_room, 12);
  connect_remote_room(s, "room-pw");
  // Session and record both hold "room-pw", but save_password is false, so the list read back
  // below must have an empty password.
  const remote_room_record record{"Lobby", "chat.example", 6123, "room-pw", false, false};
  CParamBag posted(3136);
  RoomMsgPutSessionWithList(posted, s, MakeRemoteRoomLoginBag(s, sample_room(), &record));
  CParamBag received;
  ASSERT_TRUE(received.Parse(posted.Serialize()));
  EXPECT_EQ(RoomMsgGetSessionId(received), 12);
  EXPECT_EQ(RoomMsgGetPort(received), 6123);
  const CParamBag room = RoomMsgGetList(received);
  EXPECT_EQ(RoomMsgGetPassword(room), "");
  EXPECT_EQ(static_cast<int32_t>(RoomMsgGetAutoConnect(room)), -1);
  EXPECT_EQ(RoomMsgGetAddress(room), "chat.example");
  EXPECT_EQ(RoomMsgGetNameW(room), L"Lobby");
}

TEST(room_reports, room_change_marks_presence_and_a_remote_rooms_server) {
  session_info server(session_kind_remote, 4);
  server.set_name("$_rfc_h:6005");
  client::room_list_change removed{false, sample_room()};
  const CParamBag gone = MakeRoomChangeBag(server, removed);
  // A removed room is recognised by a signed value below 1, so the test accepts whatever the
  // reader gives for "no" as long as it is not positive.
  EXPECT_LT(static_cast<int32_t>(RoomMsgGetValue31(gone)), 1);
  EXPECT_EQ(RoomMsgGetAddress(gone), "");
  EXPECT_EQ(RoomMsgGetPort(gone), 0);
  EXPECT_EQ(RoomMsgGetName(gone), "Lobby");
  // Key 16 reads as 0 in a change message, which is neither the 1 nor the -1 of the login message.
  EXPECT_EQ(RoomMsgGetAutoConnect(gone), 0u);

  session_info room(session_kind_remote_room, 7);
  connect_remote_room(room, "pw");
  const CParamBag changed = MakeRoomChangeBag(room, {true, sample_room()});
  EXPECT_EQ(RoomMsgGetValue31(changed), room_msg_yes);
  EXPECT_EQ(RoomMsgGetAddress(changed), "chat.example");
  EXPECT_EQ(RoomMsgGetPort(changed), 6123);
  EXPECT_EQ(RoomMsgGetSessionId(changed), 7);
}

}  // namespace
}  // namespace pls
