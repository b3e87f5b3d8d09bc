/*
 * Turns the client's room data into room-info bags, one room at a time or as a numbered list.
 * RoomMessageOf does the conversion for the three bag builders; those for a sign-on and for a
 * change then adjust the message before it is written.
 */
#include "console/core/room_reports.h"

#include "console/client/connect_info.h"

namespace pls {

room_info_message RoomMessageOf(int32_t session_id, int32_t kind, const client::room_info& room) {
  room_info_message m;
  m.session_id = session_id;
  m.kind = static_cast<uint8_t>(kind);
  m.name = room.name;
  m.password = room.logon_password;
  m.flags = static_cast<int32_t>(room.flags);
  m.gift_value = static_cast<int32_t>(room.value_a);
  m.gift_count = static_cast<int32_t>(room.value_b);
  m.user_count = static_cast<int32_t>(room.user_count);
  m.state = static_cast<uint8_t>(room.state);
  m.error_code = static_cast<int32_t>(room.error_code);
  m.port_state = static_cast<uint8_t>(room.port_state);
  // This is the room's own port; m.port is the port of the server and stays 0 here, as the address
  // stays empty.
  m.room_port = room.port;
  return m;
}

CParamBag MakeRoomListBag(int32_t session_id, int32_t kind, const std::vector<client::room_info>& rooms) {
  CParamBag list(-1);
  int key = 0;
  for (const client::room_info& room : rooms) {
    CParamBag message;
    RoomMsgPutRoomInfo(message, RoomMessageOf(session_id, kind, room));
    // Keys count from 1 in the vector's order, so three rooms get keys 1 to 3 and an empty vector
    // gives an empty list.
    list.Set(CParamValue(++key, message.Serialize()));
  }
  return list;
}

CParamBag MakeRemoteRoomLoginBag(const session_info_intf& session, const client::room_info& room,
                                 const remote_room_record* record) {
  room_info_message m = RoomMessageOf(session.get_id(), session.get_kind(), room);
  // Drops the password copied from the room; one is sent only if the record says to save it, and
  // then it comes from the connection data.
  m.password.clear();
  m.auto_logon = room_msg_no;
  if (record) {
    connect_info info;
    session.get_connect_info(info);
    m.address = info.room_server_address;
    m.port = info.room_server_port;
    if (record->save_password) m.password = info.room_password;
    if (record->auto_logon) m.auto_logon = room_msg_yes;
  }
  CParamBag bag;
  RoomMsgPutRoomInfo(bag, m);
  return bag;
}

CParamBag MakeRoomChangeBag(const session_info_intf& session, const client::room_list_change& change) {
  room_info_message m = RoomMessageOf(session.get_id(), session.get_kind(), change.room);
  if (session.get_kind() == session_kind_remote_room) {
    connect_info info;
    session.get_connect_info(info);
    m.address = info.room_server_address;
    m.port = info.room_server_port;
  }
  // An added and a changed room both travel as 1, so the receiver has to tell them apart itself.
  m.presence = change.added_or_changed ? room_msg_yes : room_msg_no;
  CParamBag bag;
  RoomMsgPutRoomInfo(bag, m);
  return bag;
}

}  // namespace pls
