#pragma once
// The notifications that the core module posts for snapshot events and operation results, built from the
// event's data and the snapshot it names. They run in the control client's callbacks: they read, build and
// return; the caller posts the bag (and owns any change of its own state that goes with it).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/client/ctrl_snapshot.h"
#include "console/client/payload_records.h"
#include "console/client/sdk.h"
#include "console/shell/param_bag.h"

namespace pls {

// A notification to post: its code and its bag; two codes carry none.
struct snapshot_report {
  int code = 0;
  std::optional<CParamBag> bag;
};

// Data arrived for a snapshot (event 1), answered from the core module's slot of the snapshot's kind:
// server state 3230, statistics 3225, op list 3178, ban list 3183, each {1 session id, 2 room, the data,
// 255 the result of reading it}; a configuration 3164 (server) or 3174 (room) with no bag. A user list is
// UserListReport's; other kinds give nothing.
std::optional<snapshot_report> FilledReport(const client::snapshot_info& info, client::ctrl_snapshot* slot);

// The users of a filled user-list slot (3215): {1 session id, 2 session kind, 3 room, 4 count, 5+i user}.
// Nothing when the users cannot be read (the caller then empties the slot).
std::optional<snapshot_report> UserListReport(const client::snapshot_info& info, int32_t session_kind,
                                              client::ctrl_snapshot* slot);

// A live change (event 2) from its event data: server state 3231 and statistics 3226 {1 session id, 2 room,
// the data}; users 3216 {1 session id, 2 session kind, 3 room, the change}. Room lists are MakeRoomChangeBag's;
// other kinds give nothing.
std::optional<snapshot_report> LiveChangeReport(const client::snapshot_info& info, int32_t session_kind,
                                                const void* data);

// A commit answered (event 3): profile and configuration through their commit reports, op list and ban
// list 3189 {1 room}; other kinds give nothing.
std::optional<snapshot_report> CommitAnswerReport(const client::snapshot_info& info,
                                                  const client::commit_result& result);

// The extra value of an operation's result: for a sign-on, the room's error code in the room list (0 when
// the room is not in it); 0 for every other operation.
int32_t OperationExtraValue(uint8_t operation, const std::string& room, const std::vector<client::room_info>& rooms);

}  // namespace pls
