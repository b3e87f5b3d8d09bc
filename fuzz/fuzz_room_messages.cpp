// Room-info, session and event messages reach the views as bags that another thread built, and a session
// message nests a list of further bags: every reader must hold on any bytes, a state or port state never
// reads as 0, and what the readers give must survive being written again and read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/core/room_messages.h"
#include "console/shell/param_bag.h"
#include "console/shell/records/view_records.h"

namespace pls {
namespace {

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

  CTreeRoomsItem item;
  item.state = 0;
  RoomMsgReadRoomItem(item, bag);
  if (item.session_id != wide.session_id || item.session_kind != wide.kind || item.name != wide.name ||
      item.address != wide.address || item.port != wide.port || item.password != wide.password ||
      item.flags != wide.flags || item.gift_value != wide.gift_value || item.gift_count != wide.gift_count ||
      item.user_count != wide.user_count || item.state != wide.state || item.error_code != wide.error_code ||
      item.port_state != wide.port_state || item.room_port != wide.room_port)
    std::abort();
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
