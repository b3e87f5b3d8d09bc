/*
 * Translates between sessions, rooms and events on one side and keyed values in a CParamBag on the
 * other. Writers go through the put_ helpers, which fix the width stored under a key, and the
 * readers ask for the same width back. The numbers of a room-info message are handled by two
 * templates shared by the UTF-8 and the wide form, while the texts are left to their callers. Some
 * keys serve more than one message, so the later of two writes to a key wins and a reader has to
 * know which message it holds. Nothing is kept between calls; all data lives in the caller's bag.
 */
#include "console/core/room_messages.h"

#include "console/shell/records/view_records.h"

#include "console/client/connect_info.h"

namespace pls {

// The messages carry a room's states as the server sent them, in the views' names (the records of the views
// sit below the protocol's header and cannot name its values).
static_assert(room_state_offline == control_room_state::offline &&
              room_state_connecting == control_room_state::connecting &&
              room_state_online == control_room_state::online);
// The port states cross as bare bytes too, so a mismatch has to stop the build here; at run time
// it would only show as a wrong state in a row.
static_assert(port_state_bound == control_own_port::bound && port_state_failed == control_own_port::failed &&
              port_state_none == control_own_port::none);

namespace {

// The parameter type of each helper picks the CParamValue constructor and with it the stored
// width: 3 becomes one byte through put_byte and four through put_int. A byte key written with
// put_int would read back as 0.
void put_byte(CParamBag& bag, int key, uint8_t value) { bag.Set(CParamValue(key, value)); }
void put_short(CParamBag& bag, int key, uint16_t value) { bag.Set(CParamValue(key, value)); }
void put_int(CParamBag& bag, int key, int32_t value) { bag.Set(CParamValue(key, value)); }
void put_uint(CParamBag& bag, int key, uint32_t value) { bag.Set(CParamValue(key, value)); }
void put_text(CParamBag& bag, int key, const std::string& value) { bag.Set(CParamValue(key, value)); }
void put_wtext(CParamBag& bag, int key, const std::wstring& value) { bag.Set(CParamValue(key, value)); }

// The cast brings the value into the unsigned range of a port, so 40000 and 65535 come back as
// themselves whatever the sign of GetShort's type.
uint16_t get_short(const CParamBag& bag, int key) { return static_cast<uint16_t>(bag.Get(key).GetShort()); }

// Keys 4 to 12, 14, 15, 16 and 31 once the texts are in the bag's form.
template <class Text>
void put_room_numbers(CParamBag& bag, const basic_room_info_message<Text>& room) {
  // Zeros are written as well, so a bag that is used again keeps no number of an earlier message
  // under these keys.
  put_short(bag, room_msg_key_port, room.port);
  put_int(bag, room_msg_key_flags, room.flags);
  put_int(bag, room_msg_key_gift_value, room.gift_value);
  put_int(bag, room_msg_key_gift_count, room.gift_count);
  put_int(bag, room_msg_key_user_count, room.user_count);
  put_byte(bag, room_msg_key_state, room.state);
  put_int(bag, room_msg_key_error_code, room.error_code);
  put_byte(bag, room_msg_key_port_state, room.port_state);
  // RoomMsgPutStatusText stores its text under this same key 15, so one bag can hold the room port
  // or the status text but not both.
  put_short(bag, room_msg_key_room_port, room.room_port);
  put_uint(bag, room_msg_key_auto_logon, room.auto_logon);
  put_uint(bag, room_msg_key_presence, room.presence);
}

// Goes through the public readers instead of the bag so that their defaults apply: an empty bag
// gives state 1 and port state 3, the same as a default-constructed message. The texts stay with
// the caller because their reader depends on Text.
template <class Text>
void read_room_numbers(const CParamBag& bag, basic_room_info_message<Text>& m) {
  m.session_id = RoomMsgGetSessionId(bag);
  m.kind = RoomMsgGetSessionKind(bag);
  m.port = RoomMsgGetPort(bag);
  m.flags = RoomMsgGetFlags(bag);
  m.gift_value = RoomMsgGetValue8(bag);
  m.gift_count = RoomMsgGetValue9(bag);
  m.user_count = RoomMsgGetUserCount(bag);
  m.state = RoomMsgGetState(bag);
  m.error_code = RoomMsgGetErrorCode(bag);
  m.port_state = RoomMsgGetValue14(bag);
  m.room_port = RoomMsgGetValue15(bag);
  m.auto_logon = RoomMsgGetAutoConnect(bag);
  m.presence = RoomMsgGetValue31(bag);
}

}  // namespace

// The kind comes in as int32_t and is narrowed to the one byte of its key. The session kinds 2 to
// 4 fit; a number above 255 would lose its upper bits.
void RoomMsgPutHeader(CParamBag& bag, int32_t session_id, int32_t kind, const std::string& name) {
  put_int(bag, room_msg_key_session_id, session_id);
  put_byte(bag, room_msg_key_kind, static_cast<uint8_t>(kind));
  put_text(bag, room_msg_key_name, name);
}

// Fills the same keys as RoomMsgPutHeader. The wide name is held as UTF-8 in the bag, so both the
// narrow and the wide name reader work on the result.
void RoomMsgPutHeaderW(CParamBag& bag, int32_t session_id, int32_t kind, const std::wstring& name) {
  put_int(bag, room_msg_key_session_id, session_id);
  put_byte(bag, room_msg_key_kind, static_cast<uint8_t>(kind));
  put_wtext(bag, room_msg_key_name, name);
}

void RoomMsgPutSession(CParamBag& bag, const session_info_intf& session) {
  const int32_t kind = session.get_kind();
  RoomMsgPutHeader(bag, session.get_id(), kind, session.get_name());
  // For the other kinds keys 4 and 5 are not touched, so whatever the bag already held there
  // stays.
  if (kind != session_kind_remote_room) return;
  // A session whose connection data cannot be read reports an empty address and port 0.
  connect_info info;
  session.get_connect_info(info);
  // Written even when the address is empty, which clears a server left in the bag by an earlier
  // message.
  put_text(bag, room_msg_key_address, info.room_server_address);
  put_short(bag, room_msg_key_port, info.room_server_port);
}

void RoomMsgPutSessionWithList(CParamBag& bag, const session_info_intf& session, const CParamBag& list) {
  RoomMsgPutSession(bag, session);
  // Has to follow RoomMsgPutSession, which puts a remote room's address under this key; in the
  // other order the address would overwrite the list.
  put_text(bag, room_msg_key_address, list.Serialize());
}

void RoomMsgPutSessionWithText(CParamBag& bag, const session_info_intf& session) {
  RoomMsgPutSession(bag, session);
  RoomMsgPutStatusText(bag, session.get_finish_reason());
}

void RoomMsgPutStatusText(CParamBag& bag, const std::string& text) { put_text(bag, room_msg_key_status_text, text); }
void RoomMsgPutAddress(CParamBag& bag, const std::string& address) { put_text(bag, room_msg_key_address, address); }
void RoomMsgPutState(CParamBag& bag, uint8_t state) { put_byte(bag, room_msg_key_state, state); }
void RoomMsgPutValue31(CParamBag& bag, uint32_t value) { put_uint(bag, room_msg_key_presence, value); }

// Sets 16 keys: three of the header, two texts and eleven numbers.
void RoomMsgPutRoomInfo(CParamBag& bag, const room_info_message& room) {
  RoomMsgPutHeader(bag, room.session_id, room.kind, room.name);
  put_text(bag, room_msg_key_address, room.address);
  put_text(bag, room_msg_key_password, room.password);
  put_room_numbers(bag, room);
}

void RoomMsgPutRoomInfoW(CParamBag& bag, const room_info_message_w& room) {
  RoomMsgPutHeaderW(bag, room.session_id, room.kind, room.name);
  put_wtext(bag, room_msg_key_address, room.address);
  put_wtext(bag, room_msg_key_password, room.password);
  put_room_numbers(bag, room);
}

void RoomMsgPutNewRoomW(CParamBag& bag, int32_t session_id, int32_t kind, const std::wstring& name,
                        const std::wstring& address, uint16_t port, const std::wstring& password, uint8_t state) {
  // Starting from a default message and writing it whole means that the values not given here are
  // still stored, as zeros, and replace older ones in the bag.
  room_info_message_w room;
  room.session_id = session_id;
  room.kind = static_cast<uint8_t>(kind);
  room.name = name;
  room.address = address;
  room.port = port;
  room.password = password;
  room.state = state;
  room.port_state = control_own_port::none;
  RoomMsgPutRoomInfoW(bag, room);
}

void NotifyMsgPut(CParamBag& bag, const session_info_intf* session, uint8_t event, const char* text, int32_t result,
                  int32_t value) {
  // The session goes first because the event's keys overlap its own: the event byte takes key 4
  // from a remote room's address, and a text takes key 5 from its port.
  if (session) RoomMsgPutSession(bag, *session);
  put_byte(bag, notify_msg_key_event, event);
  // Null and empty differ here: null leaves key 5 alone, while an empty string still goes to the
  // bag and replaces the port.
  if (text) put_text(bag, notify_msg_key_text, text);
  put_int(bag, notify_msg_key_result, result);
  put_int(bag, notify_msg_key_value, value);
}

int32_t RoomMsgGetSessionId(const CParamBag& bag) { return bag.Get(room_msg_key_session_id).GetInt(); }
uint8_t RoomMsgGetSessionKind(const CParamBag& bag) { return bag.Get(room_msg_key_kind).GetByte(); }
void RoomMsgReadName(const CParamBag& bag, std::string& out) { out = bag.Get(room_msg_key_name).GetString(); }
std::string RoomMsgGetName(const CParamBag& bag) { return bag.Get(room_msg_key_name).GetString(); }
void RoomMsgReadNameW(const CParamBag& bag, std::wstring& out) { out = bag.Get(room_msg_key_name).GetWString(); }
std::wstring RoomMsgGetNameW(const CParamBag& bag) { return bag.Get(room_msg_key_name).GetWString(); }
std::string RoomMsgGetAddress(const CParamBag& bag) { return bag.Get(room_msg_key_address).GetString(); }
std::wstring RoomMsgGetAddressW(const CParamBag& bag) { return bag.Get(room_msg_key_address).GetWString(); }
uint16_t RoomMsgGetPort(const CParamBag& bag) { return get_short(bag, room_msg_key_port); }
std::string RoomMsgGetPassword(const CParamBag& bag) { return bag.Get(room_msg_key_password).GetString(); }
std::wstring RoomMsgGetPasswordW(const CParamBag& bag) { return bag.Get(room_msg_key_password).GetWString(); }
int32_t RoomMsgGetFlags(const CParamBag& bag) { return bag.Get(room_msg_key_flags).GetInt(); }
int32_t RoomMsgGetValue8(const CParamBag& bag) { return bag.Get(room_msg_key_gift_value).GetInt(); }
int32_t RoomMsgGetValue9(const CParamBag& bag) { return bag.Get(room_msg_key_gift_count).GetInt(); }
int32_t RoomMsgGetUserCount(const CParamBag& bag) { return bag.Get(room_msg_key_user_count).GetInt(); }

uint8_t RoomMsgGetState(const CParamBag& bag) {
  const uint8_t state = bag.Get(room_msg_key_state).GetByte();
  // No room state has the number 0, so it can only stand for a missing or badly sized value. Other
  // numbers pass unchecked; a 9 would come back as 9.
  return state == 0 ? control_room_state::offline : state;
}

int32_t RoomMsgGetErrorCode(const CParamBag& bag) { return bag.Get(room_msg_key_error_code).GetInt(); }

uint8_t RoomMsgGetValue14(const CParamBag& bag) {
  const uint8_t port_state = bag.Get(room_msg_key_port_state).GetByte();
  // Works as in RoomMsgGetState, but falls back to 3, so a room without this key does not look as
  // if its port were bound or had failed.
  return port_state == 0 ? control_own_port::none : port_state;
}

uint16_t RoomMsgGetValue15(const CParamBag& bag) { return get_short(bag, room_msg_key_room_port); }
uint32_t RoomMsgGetAutoConnect(const CParamBag& bag) { return bag.Get(room_msg_key_auto_logon).GetUInt(); }
uint32_t RoomMsgGetValue31(const CParamBag& bag) { return bag.Get(room_msg_key_presence).GetUInt(); }
std::string RoomMsgGetStatusText(const CParamBag& bag) { return bag.Get(room_msg_key_status_text).GetString(); }
// Meant for bags from RoomMsgPutSessionWithList; in other messages key 4 is a server address or
// the event byte.
CParamBag RoomMsgGetList(const CParamBag& bag) { return bag.Get(room_msg_key_address).GetBag(); }
uint8_t NotifyMsgGetEvent(const CParamBag& bag) { return bag.Get(notify_msg_key_event).GetByte(); }
std::wstring NotifyMsgGetTextW(const CParamBag& bag) { return bag.Get(notify_msg_key_text).GetWString(); }
int32_t NotifyMsgGetResult(const CParamBag& bag) { return bag.Get(notify_msg_key_result).GetInt(); }
int32_t NotifyMsgGetValue(const CParamBag& bag) { return bag.Get(notify_msg_key_value).GetInt(); }

room_info_message RoomMsgReadRoomInfo(const CParamBag& bag) {
  room_info_message m;
  read_room_numbers(bag, m);
  m.name = RoomMsgGetName(bag);
  m.address = RoomMsgGetAddress(bag);
  m.password = RoomMsgGetPassword(bag);
  return m;
}

room_info_message_w RoomMsgReadRoomInfoW(const CParamBag& bag) {
  room_info_message_w m;
  read_room_numbers(bag, m);
  m.name = RoomMsgGetNameW(bag);
  m.address = RoomMsgGetAddressW(bag);
  m.password = RoomMsgGetPasswordW(bag);
  return m;
}

RoomInfoValues RoomMsgReadRoomValues(const CParamBag& bag) {
  // Reads the wide form because a row's texts are wide. The copy goes field by field, so a new
  // message field reaches the room tree only once it is added below.
  const room_info_message_w m = RoomMsgReadRoomInfoW(bag);
  RoomInfoValues values;
  values.session_id = m.session_id;
  values.session_kind = m.kind;
  values.name = m.name;
  values.address = m.address;
  values.port = m.port;
  values.password = m.password;
  values.flags = m.flags;
  values.gift_value = m.gift_value;
  values.gift_count = m.gift_count;
  values.user_count = m.user_count;
  values.state = m.state;
  values.error_code = m.error_code;
  values.port_state = m.port_state;
  values.room_port = m.room_port;
  return values;
}

void RoomMsgReadRoomItem(CTreeRoomsItem& row, const CParamBag& bag) { row.Assign(RoomMsgReadRoomValues(bag)); }

void RoomMsgPutHeaderOf(CParamBag& bag, const CServerConnection& connection) {
  RoomMsgPutHeaderW(bag, connection.session_id, connection.kind, connection.name);
}

}  // namespace pls
