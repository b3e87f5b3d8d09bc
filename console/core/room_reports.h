#pragma once
// The room-info messages that the core module builds from what the control client reports: the room list
// of a session that logged in, the remote room of a room session that logged in, and one changed room of
// a live room list. Pure functions of the client's records; they run on the control client's threads,
// and the caller posts what they return.
#include <cstdint>
#include <string>
#include <vector>

#include "console/client/ctrl_snapshot.h"
#include "console/client/payload_records.h"
#include "console/client/session_info.h"
#include "console/core/room_messages.h"
#include "console/shell/param_bag.h"

namespace pls {

// What the console last used to connect a remote room: kept by the core module per room name.
struct remote_room_record {
  std::string room;
  std::string address;
  uint16_t port = 0;
  std::string password;
  bool save_password = false;
  bool auto_logon = false;

  bool operator==(const remote_room_record&) const = default;
};

// A room of a session's room list as a room-info message: the header with the room's name, no server
// address, keys 6 to 12, 14 and 15 from the record, keys 16 and 31 not given.
room_info_message RoomMessageOf(int32_t session_id, int32_t kind, const client::room_info& room);

// The list that 3136 of a local or remote server session carries in key 4: a bag of code -1 whose keys 1..N
// hold the serialized room-info messages in room-list order.
CParamBag MakeRoomListBag(int32_t session_id, int32_t kind, const std::vector<client::room_info>& rooms);

// The room-info message that 3136 of a remote-room session carries in key 4. With the room's connection
// record the server address and port come from the session's connection data and the password only when
// the record keeps it; key 16 says whether the room logs on by itself. Without a record: no address, port 0,
// no password, key 16 "no".
CParamBag MakeRemoteRoomLoginBag(const session_info_intf& session, const client::room_info& room,
                                 const remote_room_record* record);

// The room-info message of one changed room (3197): the session's server address and port for a remote-room
// session, key 31 "yes" for a room added or changed and "no" for one removed.
CParamBag MakeRoomChangeBag(const session_info_intf& session, const client::room_list_change& change);

}  // namespace pls
