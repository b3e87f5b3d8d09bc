// Room-info, session and event messages reach the views as bags that another thread built, and a session
// message nests a list of further bags: every reader must hold on any bytes, a state or port state never
// reads as 0, and what the readers give must survive being written again and read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/shell/core/room_messages.h"
#include "console/shell/param_bag.h"

namespace pls {
namespace {

// Stands for a room-tree row: keeps what Assign hands it.
struct row {
  room_info_message_w values;
  void Assign(int32_t session_id, int32_t kind, const std::wstring& name, const std::wstring& address, uint16_t port,
              const std::wstring& password, int32_t flags, int32_t gift_value, int32_t gift_count, int32_t user_count,
              int32_t state, int32_t error_code, int32_t port_state, uint16_t room_port) {
    values.session_id = session_id;
    values.kind = static_cast<uint8_t>(kind);
    values.name = name;
    values.address = address;
    values.port = port;
    values.password = password;
    values.flags = flags;
    values.gift_value = gift_value;
    values.gift_count = gift_count;
    values.user_count = user_count;
    values.state = static_cast<uint8_t>(state);
    values.error_code = error_code;
    values.port_state = static_cast<uint8_t>(port_state);
    values.room_port = room_port;
  }
};

void check_message(const CParamBag& bag) {
  if (RoomMsgGetState(bag) == 0 || RoomMsgGetValue14(bag) == 0) std::abort();
  std::string name;
  RoomMsgReadName(bag, name);
  std::wstring wide_name;
  RoomMsgReadNameW(bag, wide_name);
  if (name != RoomMsgGetName(bag) || wide_name != RoomMsgGetNameW(bag)) std::abort();
  (void)RoomMsgGetAddress(bag), (void)RoomMsgGetPassword(bag), (void)RoomMsgGetStatusText(bag);
  (void)NotifyMsgGetEvent(bag), (void)NotifyMsgGetTextW(bag), (void)NotifyMsgGetResult(bag);
  (void)NotifyMsgGetValue(bag);

  const room_info_message_w wide = RoomMsgReadRoomInfoW(bag);
  CParamBag written;
  RoomMsgPutRoomInfoW(written, wide);
  if (!(RoomMsgReadRoomInfoW(written) == wide)) std::abort();
  CParamBag carried;
  if (!carried.Parse(written.Serialize()) || !(RoomMsgReadRoomInfoW(carried) == wide)) std::abort();

  const room_info_message narrow = RoomMsgReadRoomInfo(bag);
  CParamBag narrow_written;
  RoomMsgPutRoomInfo(narrow_written, narrow);
  if (!(RoomMsgReadRoomInfo(narrow_written) == narrow)) std::abort();

  row item;
  item.values.state = 0;
  RoomMsgReadRoomItem(item, bag);
  room_info_message_w expected = wide;
  expected.auto_logon = room_msg_not_given;
  expected.presence = room_msg_not_given;
  if (!(item.values == expected)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CParamBag bag;
  bag.Parse(reinterpret_cast<const char*>(data), size);
  check_message(bag);
  // Message 3136 nests the room list (or a remote room's message) in key 4.
  const CParamBag list = RoomMsgGetList(bag);
  check_message(list);
  for (const auto& [key, value] : list.Values()) check_message(value.GetBag());
  return 0;
}

}  // namespace pls
