// The control client's callbacks: they run on the client's threads, read what they need, build bags and
// post them to the shell's hidden window. Module state they would change is handed to the GUI thread ahead
// of the notification (core_state.h).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/client/cs_control_client.h"
#include "console/client/sdk.h"
#include "console/core/core_state.h"
#include "console/core/room_messages.h"
#include "console/core/room_reports.h"
#include "console/core/session_keys.h"
#include "console/core/session_ref.h"
#include "console/core/snapshot_reports.h"
#include "console/shell/notification_codes.h"
#include "console/shell/param_bag.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

using client::ctrl_snapshot;

// Only sessions of these kinds become the current session and fill the shell-wide room list slot;
// a remote room session keeps its snapshot in remote_rooms under its own id.
bool full_control(int32_t kind) { return kind == session_kind_local || kind == session_kind_remote; }

std::unique_ptr<CParamBag> new_bag(int code) { return std::make_unique<CParamBag>(code); }

// GUI thread: the slot is emptied when it holds a snapshot of that session.
void release_slot_of(slot_id slot, int32_t session_id) {
  // The slot is checked when the change runs, not when it is queued: by then it may be empty or
  // hold another session's snapshot, which has to stay.
  snapshot_slot& s = state().slots[slot];
  if (!s) return;
  client::snapshot_info info;
  if (client::sdk_get_snapshot_info(s, &info) != client::sdk_ok || info.session_id != session_id) return;
  // The room list has its own release function because a callback may be reading that snapshot
  // without the lock (see sign_on_error).
  if (slot == slot_room_list) {
    ReleaseRoomListSlot();
  } else {
    ReleaseSnapshotSlot(s);
  }
}

void on_connecting(session_info* session) {
  const int32_t id = session->get_id();
  auto bag = new_bag(NTF_SESSION_CONNECTING);
  RoomMsgPutSession(*bag, *session);
  if (full_control(session->get_kind())) {
    // The change captures the id and not the session pointer, since it runs later on another
    // thread.
    PostWithChange([id] { SetCurrent(id); }, nullptr, NTF_SESSION_CONNECTING, std::move(bag));
  } else {
    Post(NTF_SESSION_CONNECTING, std::move(bag));
  }
}

// The server delays the login after failed ones: the connecting view says so while the login waits.
void on_login_delayed(session_info* session) {
  const std::string delay = session->login_delay_text();
  // An empty text means that the server imposed no delay, so there is nothing to show.
  if (delay.empty()) return;
  auto bag = new_bag(NTF_LOGIN_DELAYED);
  RoomMsgPutSession(*bag, *session);
  RoomMsgPutStatusText(*bag, delay);
  Post(NTF_LOGIN_DELAYED, std::move(bag));
}

void on_login_refused(session_info* session) {
  const int32_t id = session->get_id();
  client::sdk_finish_session(id);
  auto bag = new_bag(NTF_LOGIN_FAILED);
  RoomMsgPutSession(*bag, *session);
  RoomMsgPutStatusText(*bag, wrong_logon_text);
  PostWithChange(
      [id] {
        // Another session may have become current before the GUI thread gets here; its slots and
        // its place as current session must not be cleared by this refusal.
        if (state().current != id) return;
        ReleaseRoomListSlot();
        ReleaseSnapshotSlot(state().slots[slot_server_config]);
        SetCurrent(-1);
      },
      nullptr, NTF_LOGIN_FAILED, std::move(bag));
}

void on_logged_in(session_info* session) {
  const int32_t id = session->get_id();
  const int32_t kind = session->get_kind();
  // The snapshot obtained here has one owner at a time: it is released on the early exits below,
  // or handed to the apply function, which stores it on the GUI thread.
  ctrl_snapshot* snapshot = nullptr;
  if (client::sdk_get_snapshot(id, client::snapshot_kind_room_list, nullptr, client::snapshot_live, &snapshot) !=
          client::sdk_ok ||
      !snapshot)
    return;
  std::vector<client::room_info> rooms;
  if (client::sdk_update_snapshot(snapshot) != client::sdk_ok ||
      client::sdk_get_room_list(snapshot, rooms) != client::sdk_ok) {
    client::sdk_release_snapshot(snapshot);
    return;
  }
  CParamBag list;
  // Stays empty until the kind is known. Each branch that goes on to post sets both the list and
  // the change that stores the snapshot.
  std::function<void()> apply;
  if (full_control(kind)) {
    session_ref settings;
    // Remembers the name of the last full-control session in the common settings; a failure here
    // does not stop the login from being reported.
    if (client::sdk_get_saved_session(common_settings_name, settings.out()) == client::sdk_ok && settings)
      settings.get()->set_setting(last_fullctrl_setting, session->get_name());
    list = MakeRoomListBag(id, kind, rooms);
    apply = [snapshot] {
      // The old list goes first, because overwriting the slot would lose the only pointer to it.
      ReleaseRoomListSlot();
      state().slots[slot_room_list] = snapshot;
    };
  } else if (kind == session_kind_remote_room) {
    // A room session reports the room it was started for, whatever else its server lists.
    connect_info info;
    session->get_connect_info(info);
    client::room_info room;
    // If the server does not list the room, the report still carries its name, with the other
    // fields at their defaults.
    room.name = info.room;
    // Names are compared without regard to ASCII case, and a match replaces the whole record. A
    // session started for "lobby" on a server that lists "Lobby" goes on as "Lobby", which is also
    // the key looked up in the connections below.
    for (const client::room_info& listed : rooms)
      if (to_lower_ascii(listed.name) == to_lower_ascii(info.room)) room = listed;
    std::optional<remote_room_record> record;
    {
      // The record is copied under the lock, so the bag can be built from the copy after the lock
      // is dropped.
      std::lock_guard<std::mutex> hold(state().lock);
      auto it = state().connections.find(room.name);
      if (it != state().connections.end()) record = it->second;
    }
    list = MakeRemoteRoomLoginBag(*session, room, record ? &*record : nullptr);
    apply = [id, snapshot] {
      auto& rooms_map = state().remote_rooms;
      auto it = rooms_map.find(id);
      // An entry left under the same id is released before its pointer is replaced.
      if (it != rooms_map.end()) client::sdk_release_snapshot(it->second);
      rooms_map[id] = snapshot;
    };
  } else {
    // Other kinds have no slot for a room list, so the snapshot is given back and no login is
    // reported.
    client::sdk_release_snapshot(snapshot);
    return;
  }
  auto bag = new_bag(NTF_SESSION_LOGGED_IN);
  RoomMsgPutSessionWithList(*bag, *session, list);
  PostWithChange(std::move(apply), snapshot, NTF_SESSION_LOGGED_IN, std::move(bag));
}

void on_finished(session_info* session) {
  const int32_t id = session->get_id();
  const int32_t kind = session->get_kind();
  auto bag = new_bag(NTF_SESSION_FINISHED);
  RoomMsgPutSessionWithText(*bag, *session);
  // Kinds without stored snapshots get a change that does nothing, so the post below is the same
  // for each kind.
  std::function<void()> apply = [] {};
  if (full_control(kind)) {
    apply = [id] {
      release_slot_of(slot_room_list, id);
      release_slot_of(slot_server_config, id);
      release_slot_of(slot_server_state, id);
      // Another full-control session that finishes leaves the current one the console works on.
      if (state().current == id) SetCurrent(-1);
    };
  } else if (kind == session_kind_remote_room) {
    apply = [id] {
      auto& rooms_map = state().remote_rooms;
      auto it = rooms_map.find(id);
      // There is no entry when the session finished without a completed login, as only
      // on_logged_in adds one.
      if (it == rooms_map.end()) return;
      client::sdk_release_snapshot(it->second);
      rooms_map.erase(it);
    };
  }
  PostWithChange(std::move(apply), nullptr, NTF_SESSION_FINISHED, std::move(bag));
}

// The error code of a room in the current room list, read while the GUI thread leaves the list alone.
int32_t sign_on_error(const std::string& room) {
  // Reads the list without holding the lock during the SDK call. The pointer is announced as
  // room_list_reader under the lock, read, then withdrawn under the lock. A release that was put
  // off meanwhile is flagged in room_list_release_deferred and carried out here. Dropping either
  // half would free the list under the reader or leak it.
  module_state& s = state();
  ctrl_snapshot* list = nullptr;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.room_list_reader) return 0;  // another callback is reading it
    list = s.published[slot_room_list];
    s.room_list_reader = list;
  }
  int32_t value = 0;
  std::vector<client::room_info> rooms;
  // The value stays 0 when there is no list or it cannot be read.
  if (list && client::sdk_get_room_list(list, rooms) == client::sdk_ok) value = OperationExtraValue(6, room, rooms);
  bool release = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.room_list_reader = nullptr;
    // The flag is taken and reset in the same locked step that withdraws the reader, so a deferred
    // release is carried out once.
    release = s.room_list_release_deferred;
    s.room_list_release_deferred = false;
  }
  if (release && list) client::sdk_release_snapshot(list);
  return value;
}

void post_report(std::optional<snapshot_report> report) {
  // No report means that the event has nothing to tell the views. A report without a bag is still
  // posted, with its code alone.
  if (!report) return;
  Post(report->code, report->bag ? std::make_unique<CParamBag>(std::move(*report->bag)) : nullptr);
}

}  // namespace

void OnSessionEvent(session_info* session) {
  // The handlers read the session during the callback and do not release it; whatever must outlive
  // the call is copied into the bag or captured by id.
  if (!session) return;
  switch (session->get_state()) {
    case session_state_connecting: on_connecting(session); break;
    case session_state_login_sent: on_login_delayed(session); break;
    case session_state_wrong_logon: on_login_refused(session); break;
    case session_state_logged_in: on_logged_in(session); break;
    case session_state_finished: on_finished(session); break;
    default: break;
  }
}

// Builds the notification first and posts it only at the end, so each early return drops it.
// Registrations take a separate path because they belong to no session and cannot be looked up by
// id.
void OnOperationResult(uint8_t operation, int32_t session_id, const char* room, uint32_t result) {
  const std::string text = room ? room : "";
  auto bag = new_bag(NTF_OPERATION_RESULT);
  if (operation != client::registration_operation) {
    session_ref session;
    if (client::sdk_get_session(session_id, session.out()) != client::sdk_ok || !session) return;
    // Only a sign-on carries an extra value, taken from the room list; for other operations it is
    // 0.
    const int32_t value = operation == control_operation::sign_on ? sign_on_error(text) : 0;
    NotifyMsgPut(*bag, session.get(), operation, room, static_cast<int32_t>(result), value);
  } else {
    NotifyMsgPut(*bag, nullptr, operation, room, static_cast<int32_t>(result), 0);
    // Only the Central Server client reports registrations (session 0), each once.
    if (session_id != 0) return;
    int32_t current = -1;
    std::optional<std::string> password;
    {
      // Taking the password out of the map under the lock makes the report count once: a repeated
      // one finds no entry and returns below. The key is in lower case, so a report for "Lobby"
      // finds the entry "lobby".
      std::lock_guard<std::mutex> hold(state().lock);
      current = state().current;
      auto& pending = state().registration_passwords;
      if (auto it = pending.find(to_lower_ascii(text)); it != pending.end()) {
        password = std::move(it->second);
        pending.erase(it);
      }
    }
    if (!password) return;
    // The room is added only after a successful registration and with a current session to add it
    // to. The notification is posted in either case, so the view also learns of a failure.
    if (result == client::cs_control_client::cs_registered && current != -1)
      client::sdk_add_room(current, text.c_str(), password->c_str());
  }
  Post(NTF_OPERATION_RESULT, std::move(bag));
}

void OnSnapshotEvent(ctrl_snapshot* snapshot, int32_t event, const void* data) {
  constexpr int32_t event_filled = 1;
  constexpr int32_t event_changed = 2;
  constexpr int32_t event_committed = 3;
  client::snapshot_info info;
  if (!snapshot || client::sdk_get_snapshot_info(snapshot, &info) != client::sdk_ok) return;
  // Stays 0 for kinds other than room list and users, whose session is not looked up.
  int32_t session_kind = 0;
  if (info.kind == client::snapshot_kind_room_list || info.kind == client::snapshot_kind_users) {
    session_ref session;
    if (client::sdk_get_session(info.session_id, session.out()) != client::sdk_ok || !session) return;
    session_kind = session.get()->get_kind();
    if (info.kind == client::snapshot_kind_room_list) {
      // Only changes matter for the room list: on_logged_in fetches the full list itself, so a
      // filled event would repeat it.
      if (event != event_changed || !data) return;
      auto bag = std::make_unique<CParamBag>(
          MakeRoomChangeBag(*session.get(), *static_cast<const client::room_list_change*>(data)));
      bag->SetCode(NTF_ROOM_INFO);
      Post(NTF_ROOM_INFO, std::move(bag));
      return;
    }
  }
  if (event == event_filled) {
    if (info.kind == client::snapshot_kind_users) {
      // The data is read from the snapshot that reported it, which the module's slot holds unless the GUI
      // thread has moved on; reading the slot itself here would race with its release.
      std::optional<snapshot_report> report = UserListReport(info, session_kind, snapshot);
      if (!report) {
        // The users cannot be read: the slot is emptied when it still holds this snapshot.
        std::lock_guard<std::mutex> hold(state().lock);
        // This thread must not touch the slot itself, so the release is queued for the GUI thread
        // without a notification of its own.
        state().changes.push_back({0,
                                   [snapshot] {
                                     // The pointer is only compared, so a slot that has been
                                     // refilled since keeps its new snapshot.
                                     if (state().slots[slot_users] == snapshot)
                                       ReleaseSnapshotSlot(state().slots[slot_users]);
                                   },
                                   nullptr});
        return;
      }
      post_report(std::move(report));
      return;
    }
    post_report(FilledReport(info, snapshot));
  } else if (event == event_changed) {
    if (data) post_report(LiveChangeReport(info, session_kind, data));
  } else if (event == event_committed) {
    // What data points to depends on the event and the kind: a commit_result here, a
    // room_list_change for the room list above. The cast holds only in this branch.
    if (data) post_report(CommitAnswerReport(info, *static_cast<const client::commit_result*>(data)));
  }
}

}  // namespace pls
