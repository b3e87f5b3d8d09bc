#pragma once
// The layouts of the bags that name a session or a room, shared by the core module (which writes them on
// the control client's threads and posts them) and the main window and room tree (which read them on the
// GUI thread): the session header, the room-info message, the session messages and the event message.
// Free functions over a caller's bag; no state, safe on any thread as long as one thread uses a bag.
//
// Value forms: int and uint 4 bytes, short 2 bytes, byte 1 byte, text UTF-8 bytes. A value of the wrong
// length reads as 0 and a missing text as empty; the readers never fail.
#include <cstdint>
#include <string>

#include "console/client/session_info.h"
#include "console/shell/param_bag.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

// The main window's records (console/shell/records), kept out of this header: their names are the views' own.
struct CTreeRoomsItem;
struct RoomInfoValues;
struct CServerConnection;

// Keys of the session header, at the start of every bag about a session or one of its rooms.
inline constexpr int room_msg_key_session_id = 1;  // int
inline constexpr int room_msg_key_kind = 2;        // byte: 2 local server, 3 remote server, 4 remote room
inline constexpr int room_msg_key_name = 3;        // text: the session's name, or the room's

// Keys of the room-info message, after the header.
inline constexpr int room_msg_key_address = 4;      // text: server of a remote room; in 3136 the nested list
inline constexpr int room_msg_key_port = 5;         // short: port of that server
inline constexpr int room_msg_key_password = 6;     // text
inline constexpr int room_msg_key_flags = 7;        // int: bit 0 password-protected, bit 1 signed on at start
inline constexpr int room_msg_key_gift_value = 8;   // int
inline constexpr int room_msg_key_gift_count = 9;   // int
inline constexpr int room_msg_key_user_count = 10;  // int
inline constexpr int room_msg_key_state = 11;       // byte: 1 offline, 2 connecting, 3 online
inline constexpr int room_msg_key_error_code = 12;  // int: the room's stop reason, 0 none
inline constexpr int room_msg_key_port_state = 14;  // byte: 1 own port bound, 2 binding failed, 3 none
inline constexpr int room_msg_key_room_port = 15;   // short
inline constexpr int room_msg_key_auto_logon = 16;  // uint: 1 yes, -1 no, 0 not given
inline constexpr int room_msg_key_presence = 31;    // uint: 1 present, -1 removed, 0 not given

// Session messages 3137 and 3138 carry a text under the key that a room-info message uses for the room port.
inline constexpr int room_msg_key_status_text = 15;

// Keys of the event message (3234) after the header.
inline constexpr int notify_msg_key_event = 4;   // byte: the control operation's number
inline constexpr int notify_msg_key_text = 5;    // text, only when the operation has one
inline constexpr int notify_msg_key_result = 6;  // int
inline constexpr int notify_msg_key_value = 7;   // int: a sign-on's room error code, else 0

// Room states and own-port states travel in a byte each, as the server sent them (control_room_state,
// control_own_port; the views' room_state_* and port_state_* are the same numbers); a 0 reads as offline and
// as no port of its own.

// Tri-state values of keys 16 and 31.
inline constexpr uint32_t room_msg_yes = 1;
inline constexpr uint32_t room_msg_no = 0xFFFFFFFF;
inline constexpr uint32_t room_msg_not_given = 0;

// The text of 3137.
inline constexpr const char* wrong_logon_text = "wrong_logon";

// One room-info message, its texts in the bag's UTF-8 (Text = std::string) or wide (std::wstring).
template <class Text>
struct basic_room_info_message {
  int32_t session_id = 0;
  uint8_t kind = 0;
  Text name;
  Text address;
  uint16_t port = 0;
  Text password;
  int32_t flags = 0;
  int32_t gift_value = 0;
  int32_t gift_count = 0;
  int32_t user_count = 0;
  uint8_t state = control_room_state::offline;
  int32_t error_code = 0;
  uint8_t port_state = control_own_port::none;
  uint16_t room_port = 0;
  uint32_t auto_logon = room_msg_not_given;
  uint32_t presence = room_msg_not_given;

  bool operator==(const basic_room_info_message&) const = default;
};
using room_info_message = basic_room_info_message<std::string>;
using room_info_message_w = basic_room_info_message<std::wstring>;

// Writers: each sets its keys, replacing values already there.
void RoomMsgPutHeader(CParamBag& bag, int32_t session_id, int32_t kind, const std::string& name);
void RoomMsgPutHeaderW(CParamBag& bag, int32_t session_id, int32_t kind, const std::wstring& name);
// The session's id, kind and name; a remote-room session also gets its server's address (key 4) and port
// (key 5) from its connection data.
void RoomMsgPutSession(CParamBag& bag, const session_info_intf& session);
// RoomMsgPutSession, then key 4 = the nested bag serialized (for a remote room it replaces the address).
void RoomMsgPutSessionWithList(CParamBag& bag, const session_info_intf& session, const CParamBag& list);
// RoomMsgPutSession, then key 15 = the session's finish reason.
void RoomMsgPutSessionWithText(CParamBag& bag, const session_info_intf& session);
void RoomMsgPutStatusText(CParamBag& bag, const std::string& text);
void RoomMsgPutAddress(CParamBag& bag, const std::string& address);
void RoomMsgPutState(CParamBag& bag, uint8_t state);
void RoomMsgPutValue31(CParamBag& bag, uint32_t value);
// The whole room-info message: header, then keys 4 to 12, 14, 15, 16 and 31.
void RoomMsgPutRoomInfo(CParamBag& bag, const room_info_message& room);
void RoomMsgPutRoomInfoW(CParamBag& bag, const room_info_message_w& room);
// A remote room the user has just added: keys 7 to 10, 12, 15, 16 and 31 are 0 and the port state is none.
void RoomMsgPutNewRoomW(CParamBag& bag, int32_t session_id, int32_t kind, const std::wstring& name,
                        const std::wstring& address, uint16_t port, const std::wstring& password, uint8_t state);
// The event message: the header of the session when there is one (the room lookup through the Central
// Server has none), the operation, its text when there is one, the result and the extra value. Without a
// text a remote-room session's port stays in key 5.
void NotifyMsgPut(CParamBag& bag, const session_info_intf* session, uint8_t event, const char* text, int32_t result,
                  int32_t value);

// Readers: a missing key reads as 0 or empty.
int32_t RoomMsgGetSessionId(const CParamBag& bag);
uint8_t RoomMsgGetSessionKind(const CParamBag& bag);
void RoomMsgReadName(const CParamBag& bag, std::string& out);
std::string RoomMsgGetName(const CParamBag& bag);
void RoomMsgReadNameW(const CParamBag& bag, std::wstring& out);
std::wstring RoomMsgGetNameW(const CParamBag& bag);
std::string RoomMsgGetAddress(const CParamBag& bag);
std::wstring RoomMsgGetAddressW(const CParamBag& bag);
uint16_t RoomMsgGetPort(const CParamBag& bag);
std::string RoomMsgGetPassword(const CParamBag& bag);
std::wstring RoomMsgGetPasswordW(const CParamBag& bag);
int32_t RoomMsgGetFlags(const CParamBag& bag);
int32_t RoomMsgGetValue8(const CParamBag& bag);
int32_t RoomMsgGetValue9(const CParamBag& bag);
int32_t RoomMsgGetUserCount(const CParamBag& bag);
// 0 (or missing) reads as offline.
uint8_t RoomMsgGetState(const CParamBag& bag);
int32_t RoomMsgGetErrorCode(const CParamBag& bag);
// 0 (or missing) reads as no own port.
uint8_t RoomMsgGetValue14(const CParamBag& bag);
uint16_t RoomMsgGetValue15(const CParamBag& bag);
uint32_t RoomMsgGetAutoConnect(const CParamBag& bag);
// Compared as a signed value by its readers: below 1 means the room is gone or nothing was said.
uint32_t RoomMsgGetValue31(const CParamBag& bag);
std::string RoomMsgGetStatusText(const CParamBag& bag);
// Key 4 as a nested bag; an empty bag of code -1 when it does not parse.
CParamBag RoomMsgGetList(const CParamBag& bag);
uint8_t NotifyMsgGetEvent(const CParamBag& bag);
std::wstring NotifyMsgGetTextW(const CParamBag& bag);
int32_t NotifyMsgGetResult(const CParamBag& bag);
int32_t NotifyMsgGetValue(const CParamBag& bag);

// Every value of a room-info message, through the readers above (so with their defaults).
room_info_message RoomMsgReadRoomInfo(const CParamBag& bag);
room_info_message_w RoomMsgReadRoomInfoW(const CParamBag& bag);

// A whole room-info message as a room-tree row's values.
RoomInfoValues RoomMsgReadRoomValues(const CParamBag& bag);
// A whole room-info message into a room-tree row (CTreeRoomsItem::Assign keeps the row's own fields).
// Keys 16 and 31 are no part of a row.
void RoomMsgReadRoomItem(CTreeRoomsItem& row, const CParamBag& bag);

// The header of the main window's current connection (query 3048): its session id, kind and name.
void RoomMsgPutHeaderOf(CParamBag& bag, const CServerConnection& connection);

}  // namespace pls
