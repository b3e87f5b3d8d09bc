/*
 * Turns snapshot events into notifications, each a code with an optional bag. The snapshot kind
 * selects the code and the helper that fills the bag, after a common head with the session and
 * room has been written. Filled data is read from a snapshot slot, live changes from the event's
 * own data, and commit answers from their result. An empty optional tells the caller that there is
 * nothing to post. Nothing here keeps state between calls.
 */
#include "console/core/snapshot_reports.h"

#include "console/core/server_data_bags.h"
#include "console/shell/notification_codes.h"
#include "engine/utils.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

using namespace client;

// {1 session id, 2 room}: the head of the server-data notifications.
CParamBag data_head(const snapshot_info& info) {
  CParamBag bag;
  bag.Set(CParamValue(1, info.session_id));
  bag.Set(CParamValue(2, info.room));
  return bag;
}

// {1 session id, 2 session kind, 3 room}: the head of the user-list notifications.
CParamBag users_head(const snapshot_info& info, int32_t session_kind) {
  CParamBag bag;
  bag.Set(CParamValue(1, info.session_id));
  bag.Set(CParamValue(2, static_cast<uint8_t>(session_kind)));
  bag.Set(CParamValue(3, info.room));
  return bag;
}

// The result goes under key 255 whether or not the reply could read the slot, so a failure is
// still posted. With a null slot the bag holds just keys 1, 2 and 255, the last with the value 2.
snapshot_report slot_reply(int code, const snapshot_info& info, ctrl_snapshot* slot,
                           int32_t (*reply)(CParamBag&, ctrl_snapshot*)) {
  CParamBag bag = data_head(info);
  const int32_t r = reply(bag, slot);
  bag.Set(CParamValue(255, r));
  return {code, std::move(bag)};
}

snapshot_report room_failed(const std::string& room) {
  CParamBag bag;
  bag.Set(CParamValue(1, room));
  return {NTF_ROOM_REQUEST_FAILED, std::move(bag)};
}

}  // namespace

std::optional<snapshot_report> FilledReport(const snapshot_info& info, ctrl_snapshot* slot) {
  switch (info.kind) {
    case snapshot_kind_server_state: return slot_reply(NTF_SERVER_STATE, info, slot, ServerStateReply);
    case snapshot_kind_statistics: return slot_reply(NTF_STATISTICS, info, slot, StatisticsReply);
    case snapshot_kind_oplist: return slot_reply(NTF_OPLIST, info, slot, OplistToBag);
    case snapshot_kind_banlist: return slot_reply(NTF_BANLIST, info, slot, BanlistToBag);
    case snapshot_kind_config:
      // An empty room name means the server's own configuration. The nullopt here stands for a
      // report without a bag, unlike the default case, where there is no report at all.
      return snapshot_report{info.room.empty() ? NTF_SERVER_CONFIG_APPLIED : NTF_ROOM_DATA_APPLIED, std::nullopt};
    default: return std::nullopt;
  }
}

// Unlike the slot replies above, a failed read gives no report instead of one with an error value.
std::optional<snapshot_report> UserListReport(const snapshot_info& info, int32_t session_kind, ctrl_snapshot* slot) {
  if (!slot) return std::nullopt;
  std::vector<user_info> users;
  if (sdk_get_users(slot, users, 0, -1) != sdk_ok) return std::nullopt;
  CParamBag bag = users_head(info, session_kind);
  PutUserList(bag, users);
  return snapshot_report{NTF_USER_LIST, std::move(bag)};
}

// The type behind data is decided by info.kind alone, so the caller must pass the structure that
// belongs to the kind; a mismatch would make the casts undefined behaviour. Kinds without a case
// return before data is touched.
std::optional<snapshot_report> LiveChangeReport(const snapshot_info& info, int32_t session_kind, const void* data) {
  if (!data) return std::nullopt;
  switch (info.kind) {
    case snapshot_kind_server_state: {
      CParamBag bag = data_head(info);
      PutServerState(bag, *static_cast<const server_state_info*>(data));
      return snapshot_report{NTF_SERVER_STATE_CHANGED, std::move(bag)};
    }
    case snapshot_kind_statistics: {
      CParamBag bag = data_head(info);
      PutStatistics(bag, *static_cast<const statistics_info*>(data));
      return snapshot_report{NTF_STATISTICS_CHANGED, std::move(bag)};
    }
    case snapshot_kind_users: {
      CParamBag bag = users_head(info, session_kind);
      PutUserChanges(bag, *static_cast<const user_changes*>(data));
      return snapshot_report{NTF_USER_LIST_CHANGED, std::move(bag)};
    }
    default: return std::nullopt;
  }
}

std::optional<snapshot_report> CommitAnswerReport(const snapshot_info& info, const commit_result& result) {
  switch (info.kind) {
    case snapshot_kind_profile: {
      auto [code, bag] = ProfileCommitReport(info.room, result);
      return snapshot_report{code, std::move(bag)};
    }
    case snapshot_kind_config: {
      auto [code, bag] = ConfigCommitReport(info.room, result);
      return snapshot_report{code, std::move(bag)};
    }
    case snapshot_kind_oplist:
    // The result is not consulted for these two lists: an answer posts the failure code with the
    // room as its only value.
    case snapshot_kind_banlist: return room_failed(info.room);
    default: return std::nullopt;
  }
}

int32_t OperationExtraValue(uint8_t operation, const std::string& room, const std::vector<room_info>& rooms) {
  if (operation != control_operation::sign_on) return 0;
  for (const room_info& r : rooms) {
    // Room names ignore letter case, as in the control client's lists.
    if (!nocase_less(r.name, room) && !nocase_less(room, r.name)) return static_cast<int32_t>(r.error_code);
  }
  return 0;
}

}  // namespace pls
