// The views' requests for server and room data, served from the module's snapshot slots (GUI thread).
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/client/sdk.h"
#include "console/core/core_state.h"
#include "console/core/request_records.h"
#include "console/core/server_data_bags.h"
#include "console/core/session_keys.h"
#include "console/shell/param_bag.h"
#include "console/shell/request_codes.h"

namespace pls {
namespace {

using client::sdk_ok;
// The result shares the bag with the data keys, so numbered lists of pairs or entries have to stay
// below it.
constexpr int key_result = 255;
// Not a failure: the server has been asked, and the data follows in a notification once the
// snapshot is filled.
constexpr int32_t data_requested = client::sdk_data_requested;

void set_result(CParamBag& bag, int32_t r) { bag.Set(CParamValue(key_result, r)); }
std::string text(const CParamBag& bag, int key) { return bag.Get(key).GetString(); }
snapshot_slot& slot(slot_id id) { return state().slots[id]; }

void answer_only(CParamBag& bag, int32_t r) {
  // The bag is request and answer in one; without the clear, the request's own keys would go back
  // as if they were data.
  bag.Clear();
  set_result(bag, r);
}

// The console's popup setting of a room: the current session's section of the room, or the room's own
// saved session.
std::optional<std::string> read_popup(int32_t id, const std::string& room) {
  session_info* s = nullptr;
  std::string value;
  // The check for -1 matters because current is also -1 while there is no session; such a request
  // falls through to the room's saved session.
  if (id == state().current && id != -1) {
    if (client::sdk_get_session(id, &s) == sdk_ok && s) {
      s->get_setting(show_popup_setting, value, room);
      // Each session obtained from the SDK is released again once its setting has been read or
      // written.
      s->release();
    }
  } else if (client::sdk_get_saved_session(room.c_str(), &s) == sdk_ok && s) {
    s->get_setting(show_popup_setting, value);
    s->release();
  }
  // When neither place has the setting the value is an empty string, not an empty optional.
  return value;
}

// Writes to both places read_popup may read from, so the setting is found whether or not the room
// is reached through the current session.
void write_popup(const std::string& room, const std::string& value) {
  session_info* s = nullptr;
  if (state().current != -1 && client::sdk_get_session(state().current, &s) == sdk_ok && s) {
    // A room without a section in the current session is not given one.
    if (s->has_section(room)) s->set_setting(show_popup_setting, value, room);
    s->release();
  }
  // Clears the pointer just released, so the test below cannot pass on it.
  s = nullptr;
  if (client::sdk_get_saved_session(room.c_str(), &s) == sdk_ok && s) {
    s->set_setting(show_popup_setting, value);
    s->release();
  }
}

void get_server_config(CParamBag& bag) {
  const int32_t r =
      AcquireSnapshot(state().current, client::snapshot_kind_config, slot(slot_server_config), "", 0, true);
  if (r != sdk_ok) return answer_only(bag, r);
  // The names have to be read before the clear, as they arrive in the same bag that takes the
  // answer.
  const std::vector<std::string> names = ReadConfigNames(bag, 1);
  bag.Clear();
  std::vector<client::config_value> values;
  for (const std::string& name : names) values.push_back({0, name, "", 0});
  if (client::sdk_get_config_values(slot(slot_server_config), values) == sdk_ok) PutConfigPairs(bag, values);
}

void set_server_config(CParamBag& bag) {
  const int32_t r =
      AcquireSnapshot(state().current, client::snapshot_kind_config, slot(slot_server_config), "", 0, false);
  if (r != sdk_ok) return set_result(bag, r);
  // A refused edit (a commit still pending, the snapshot gone) is answered too: the page waits for an answer.
  const int32_t edited = client::sdk_set_config_values(slot(slot_server_config), ReadConfigPairs(bag, 1), true);
  // Nothing is committed when the edit is refused; the refusal goes back alone under key 255.
  if (edited != sdk_ok) return answer_only(bag, edited);
  const int32_t c = client::sdk_commit_snapshot(slot(slot_server_config));
  bag.Clear();
  // The commit's result goes under key 1 here, unlike set_room_config, which answers under 255. A
  // reader that tells success from refusal depends on this difference.
  bag.Set(CParamValue(1, c));
}

void get_room_config(CParamBag& bag) {
  // The request holds the session in key 1, the room in key 2, the refresh flag in key 3 and the
  // wanted names from key 4 on.
  const int32_t id = bag.Get(1).GetInt();
  const std::string room = text(bag, 2);
  const int32_t r =
      AcquireSnapshot(id, client::snapshot_kind_config, slot(slot_room_config), room, 0, bag.Get(3).GetByte() != 0);
  if (r != sdk_ok) return answer_only(bag, r);
  std::vector<client::config_value> values;
  std::optional<std::string> popup;
  for (const std::string& name : ReadConfigNames(bag, 4)) {
    // The popup setting belongs to the console and not to the server, so it is taken out of the
    // names sent to the snapshot and answered beside them.
    if (name == show_popup_parameter) {
      popup = read_popup(id, room).value_or("");
    } else {
      values.push_back({0, name, "", 0});
    }
  }
  bag.Clear();
  // The list may be empty when only the popup setting was asked for; the call is made all the same
  // and its result decides the answer.
  const int32_t got = client::sdk_get_config_values(slot(slot_room_config), values);
  if (got != sdk_ok) return set_result(bag, got);
  PutRoomConfigAnswer(bag, id, room, values, popup);
}

void set_room_config(CParamBag& bag) {
  const int32_t id = bag.Get(1).GetInt();
  const std::string room = text(bag, 2);
  const int32_t r = AcquireSnapshot(id, client::snapshot_kind_config, slot(slot_room_config), room, 0, false);
  if (r != sdk_ok) return set_result(bag, r);
  std::vector<std::pair<std::string, std::string>> pairs;
  // Pairs start at key 3, one lower than the names in the get request, because a set has no
  // refresh flag.
  for (auto& [name, value] : ReadConfigPairs(bag, 3)) {
    if (name == show_popup_parameter) {
      // Takes effect in the console's settings at once and does not wait for the commit.
      write_popup(room, value);
    } else {
      pairs.emplace_back(name, value);
    }
  }
  const int32_t edited = client::sdk_set_config_values(slot(slot_room_config), pairs, true);
  if (edited != sdk_ok) return answer_only(bag, edited);
  const int32_t c = client::sdk_commit_snapshot(slot(slot_room_config));
  answer_only(bag, c);
}

struct list_kind {
  int32_t kind;
  slot_id id;
};

list_kind kind_of(int code) {
  switch (code) {
    case REQ_GET_ROOM_PROFILE:
    case REQ_SET_ROOM_PROFILE: return {client::snapshot_kind_profile, slot_profile};
    case REQ_GET_OPLIST:
    case REQ_SET_OPLIST:
    case REQ_OPLIST_ADD:
    case REQ_OPLIST_REMOVE: return {client::snapshot_kind_oplist, slot_oplist};
    // Whatever is not listed above counts as a ban list code, so a new code for another kind needs
    // its own case or it would work on the ban list's slot.
    default: return {client::snapshot_kind_banlist, slot_banlist};
  }
}

void get_room_list_data(int code, CParamBag& bag) {
  const bool refresh = bag.Get(3).GetByte() != 0;
  // Key 3 is the refresh flag in the request but data in the answer, so the flag is read and
  // removed first.
  bag.Remove(3);
  const int32_t id = bag.Get(1).GetInt();
  const std::string room = text(bag, 2);
  // Refused before the slot is looked at, so a bad request leaves the snapshot held there alone.
  if (id == -1 || room.empty()) return set_result(bag, client::sdk_failed);
  const list_kind k = kind_of(code);
  snapshot_slot& s = slot(k.id);
  // ReuseSnapshot may leave the slot empty, and s refers to the slot itself, so the next line sees
  // that and requests a new snapshot for this room.
  int32_t r = ReuseSnapshot(s, id, room, true, refresh);
  if (!s) r = RequestEditSnapshot(s, k.kind, id, room);
  if (!s || r != sdk_ok) {
    // In the list answers key 3 is the number of entries. While the data is still on its way the
    // view gets 0 entries and the result 16.
    bag.Set(CParamValue(3, int32_t{0}));
    return set_result(bag, r);
  }
  if (code == REQ_GET_ROOM_PROFILE) {
    client::profile_info p;
    const int32_t got = client::sdk_get_profile(s, &p);
    if (got == sdk_ok) {
      bag.Set(CParamValue(3, p.password));
      bag.Set(CParamValue(4, p.email));
      bag.Set(CParamValue(5, p.homepage));
      bag.Set(CParamValue(6, static_cast<int32_t>(p.extensions)));
      bag.Set(CParamValue(7, p.country_code));
      bag.Set(CParamValue(8, p.comment));
    }
    set_result(bag, got);
  } else if (code == REQ_GET_OPLIST) {
    set_result(bag, OplistToBag(bag, s));
  } else {
    set_result(bag, BanlistToBag(bag, s));
  }
}

// The slot of the code's kind when it holds the given session's room; else the answer is set.
snapshot_slot edited_slot(int code, CParamBag& bag) {
  const int32_t id = bag.Get(1).GetInt();
  const std::string room = text(bag, 2);
  if (id == -1 || room.empty()) {
    set_result(bag, client::sdk_failed);
    return nullptr;
  }
  snapshot_slot& s = slot(kind_of(code).id);
  // Unlike the get requests, an edit never asks for a new snapshot: it works on what an earlier
  // get put in the slot and fails without it.
  const int32_t r = ReuseSnapshot(s, id, room, false, false);
  if (!s || r != sdk_ok) {
    set_result(bag, r);
    return nullptr;
  }
  // This is a copy of the pointer; the slot goes on owning the snapshot, so callers must not
  // release it.
  return s;
}

void commit_room_data(int code, CParamBag& bag) {
  snapshot_slot s = edited_slot(code, bag);
  if (!s) return;
  // Only the profile brings its new values with the commit. Op list and ban list were already
  // edited in the snapshot by edit_room_list.
  if (code == REQ_SET_ROOM_PROFILE) {
    const int32_t extensions = bag.Get(6).GetInt();
    // Password and e-mail are not read from the bag and go in as null. Homepage, extensions,
    // country code and comment use the same keys, 5 to 8, as the get answer.
    const int32_t r = client::sdk_set_profile(s, nullptr, nullptr, text(bag, 5).c_str(), text(bag, 7).c_str(),
                                              text(bag, 8).c_str(), &extensions, true);
    if (r != sdk_ok) return set_result(bag, r);
  }
  // Success here means that the commit was sent; the server's own answer arrives later as a
  // committed event.
  set_result(bag, client::sdk_commit_snapshot(s));
}

void edit_room_list(int code, CParamBag& bag) {
  snapshot_slot s = edited_slot(code, bag);
  if (!s) return;
  switch (code) {
    case REQ_OPLIST_ADD:
      set_result(bag, client::sdk_set_oplist_entry(s, text(bag, 3).c_str(), bag.Get(4).GetInt()));
      break;
    case REQ_OPLIST_REMOVE: set_result(bag, client::sdk_remove_oplist_entry(s, text(bag, 3).c_str())); break;
    case REQ_BANLIST_ADD: {
      client::ban_entry_ex entry = BanEntryOf(bag, static_cast<int64_t>(std::time(nullptr)));
      const int32_t r = client::sdk_add_banlist_entry(s, &entry, 0);
      // The view needs this id to name the ban in a later remove or move.
      bag.Set(CParamValue(3, static_cast<int64_t>(entry.id)));
      set_result(bag, r);
      break;
    }
    case REQ_BANLIST_REMOVE:
      set_result(bag, client::sdk_remove_banlist_entry(s, static_cast<uint64_t>(bag.Get(3).GetInt64())));
      break;
    case REQ_BANLIST_MOVE: {
      uint64_t id = static_cast<uint64_t>(bag.Get(3).GetInt64());
      const int32_t r = client::sdk_move_banlist_entry(s, &id, bag.Get(4).GetInt(), true);
      // The id is passed by address, so key 3 is written again with whatever it holds after the
      // move.
      bag.Set(CParamValue(3, static_cast<int64_t>(id)));
      set_result(bag, r);
      break;
    }
    default: break;
  }
}

void get_user_list(CParamBag& bag) {
  snapshot_slot& s = slot(slot_users);
  // The old snapshot is released before the call below writes a new pointer over it. The list is
  // fetched afresh on each request.
  ReleaseSnapshotSlot(s);
  if (client::sdk_get_snapshot(bag.Get(1).GetInt(), client::snapshot_kind_users, text(bag, 3).c_str(),
                               client::snapshot_live, &s) != sdk_ok) {
    s = nullptr;
    return;
  }
  const int32_t r = client::sdk_update_snapshot(s);
  // The snapshot has to stay in the slot: its filled event brings the users to OnSnapshotEvent,
  // which reads them from it.
  if (r == data_requested) return;
  std::vector<client::user_info> users;
  if (r != sdk_ok || client::sdk_get_users(s, users, 0, -1) != sdk_ok) return ReleaseSnapshotSlot(s);
  PutUserList(bag, users);
}

// Server state (3229) and statistics (3224): a fresh live snapshot answered at once or by notification.
void get_live_data(CParamBag& bag, slot_id id, int32_t kind, const std::string& room,
                   int32_t (*reply)(CParamBag&, client::ctrl_snapshot*)) {
  snapshot_slot& s = slot(id);
  ReleaseSnapshotSlot(s);
  // An empty room name is passed as null, as for the server state, which has no room.
  const int32_t got = client::sdk_get_snapshot(bag.Get(1).GetInt(), kind, room.empty() ? nullptr : room.c_str(),
                                               client::snapshot_live, &s);
  if (got != sdk_ok) {
    s = nullptr;
    return set_result(bag, got);
  }
  const int32_t r = client::sdk_update_snapshot(s);
  if (r == sdk_ok) return set_result(bag, reply(bag, s));
  // No result is set, and the missing key 255 tells the view to wait for the notification.
  if (r == data_requested) return;
  set_result(bag, r);
  ReleaseSnapshotSlot(s);
}

}  // namespace

bool OnDataRequest(int code, CParamBag& bag) {
  switch (code) {
    case REQ_GET_SERVER_CONFIG: get_server_config(bag); break;
    case REQ_SET_SERVER_CONFIG: set_server_config(bag); break;
    case REQ_GET_ROOM_CONFIG: get_room_config(bag); break;
    case REQ_SET_ROOM_CONFIG: set_room_config(bag); break;
    case REQ_GET_ROOM_PROFILE:
    case REQ_GET_OPLIST:
    case REQ_GET_BANLIST: get_room_list_data(code, bag); break;
    case REQ_SET_ROOM_PROFILE:
    case REQ_SET_OPLIST:
    case REQ_SET_BANLIST: commit_room_data(code, bag); break;
    case REQ_OPLIST_ADD:
    case REQ_OPLIST_REMOVE:
    case REQ_BANLIST_ADD:
    case REQ_BANLIST_REMOVE:
    case REQ_BANLIST_MOVE: edit_room_list(code, bag); break;
    case REQ_GET_USER_LIST: get_user_list(bag); break;
    case REQ_GET_STATISTICS:
      get_live_data(bag, slot_statistics, client::snapshot_kind_statistics, text(bag, 2), StatisticsReply);
      break;
    case REQ_GET_SERVER_STATE:
      get_live_data(bag, slot_server_state, client::snapshot_kind_server_state, "", ServerStateReply);
      break;
    // Codes that are not data requests are left to the caller, with the bag untouched.
    default: return false;
  }
  return true;
}

}  // namespace pls
