/*
 * Turns shell bus messages into control client calls and writes the answers back into the caller's
 * bag. Start-up initialises the client, picks a saved session, starts it and sends the list to the
 * shell; shut-down finishes the current session and releases the held snapshots before the client
 * ends. Handlers share the process-wide module_state, so changes queued by the client's callbacks
 * are applied before a message is handled and the slots are published after it. The state's lock
 * guards the connections, the registration passwords and the queued changes, and is released
 * before a client call that may lead to a callback.
 */
#include "console/core/core_module.h"

#include <string>
#include <vector>

#include "console/client/sdk.h"
#include "console/core/console_settings.h"
#include "console/core/control_client_init.h"
#include "console/core/core_state.h"
#include "console/core/request_records.h"
#include "console/core/session_keys.h"
#include "console/core/session_ref.h"
#include "console/core/settings_queries.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/param_bag.h"
#include "console/shell/request_codes.h"

namespace pls {
namespace {

// Bus messages the module answers.

constexpr int key_result = 255;
// Kept apart from key_result: it says the local server did not start, so no client call was made
// whose code could be reported.
constexpr int key_server_failed = 254;

void set_result(CParamBag& bag, int32_t r) { bag.Set(CParamValue(key_result, r)); }

std::string text(const CParamBag& bag, int key) { return bag.Get(key).GetString(); }

// May run more than once: a settings query can come before bus_init, and start_up then calls it
// again. The callbacks are static because their address is handed to the client and must outlast
// this call.
int32_t init_client() {
  static const client::sdk_callbacks callbacks{OnSessionEvent, OnOperationResult, OnSnapshotEvent};
  // A settings callback replaces the user's file altogether: if it returns null, the in-memory
  // registry is used, not the file.
  std::unique_ptr<registry> settings =
      state().settings ? state().settings() : std::unique_ptr<registry>(file_registry::from_environment());
  memory_registry none;
  return InitControlClient(&callbacks, settings ? *settings : none, state().log_level);
}

// The saved sessions listed to the main window, and the chosen one started.
void start_up() {
  module_state& s = state();
  s.hidden = s.engine ? s.engine->GetMainWindow() : nullptr;
  // A negative result ends start-up here, before a list is built or sent.
  if (init_client() < 0) return;
  // The last full-control session is recorded at every log-in, but the local server stays the one
  // started: the main window starts the others when asked.
  const std::string candidate = local_session_name;
  std::vector<session_info*> sessions;
  if (client::sdk_get_sessions(sessions) != client::sdk_ok) return;
  CParamBag list(MSG_SAVED_SESSIONS);
  list.Set(CParamValue(1, candidate));
  session_info* selected = nullptr;
  // Declared at function level because selected may borrow its raw pointer, which has to stay
  // valid until the session is started below.
  session_ref made;
  // Only a store with no sessions at all gets a new local session. One that holds just the
  // console's settings is not empty, so there nothing is created and nothing is selected.
  if (sessions.empty()) {
    if (client::sdk_create_session(session_kind_local, made.out()) == client::sdk_ok && made) {
      connect_info info;
      info.kind = session_kind_local;
      made->set_connect_info(info);
      client::sdk_save_session(local_session_name, made.get());
      CParamBag entry;
      entry.Set(CParamValue(1, local_session_name));
      entry.Set(CParamValue(2, uint8_t{session_kind_local}));
      // The candidate under key 1 is already counted, so the first entry gets key 1 + 1 = 2, the
      // next one 3.
      list.Add(CParamValue(static_cast<int>(list.GetCount()) + 1, entry.Serialize()));
      selected = made.get();
    }
  } else {
    for (session_info* session : sessions) {
      saved_session_entry e = SavedSessionEntry(*session, candidate);
      // Saved sessions that are not servers or rooms to show, such as the console's own settings,
      // yield no entry and take no key.
      if (!e.entry) continue;
      list.Add(CParamValue(static_cast<int>(list.GetCount()) + 1, e.entry->Serialize()));
      if (e.selected) selected = session;
    }
  }
  if (selected) {
    // A local session needs its server first, and without an engine that counts as not started.
    // The session itself is then left alone, so key_server_failed and key_result are not both set.
    if (selected->get_kind() == session_kind_local && !(s.engine && s.engine->StartServer() == server_start::started)) {
      list.Set(CParamValue(key_server_failed, int32_t{1}));
    } else {
      const int32_t r = client::sdk_start_session(selected);
      if (r != client::sdk_ok) set_result(list, r);
    }
  }
  // Sent after the start attempt so that a failure key travels in the same bag as the list.
  if (s.engine) s.engine->SendMessage(bus_module_message, MSG_SAVED_SESSIONS, &list);
  // The vector holds one reference for each session, and selected may point at one of them, so
  // they are released only after the start.
  for (session_info* session : sessions) session->release();
}

// The order matters: take in queued changes, finish the current session, release the snapshots
// while the client still exists, then shut the client down.
void shut_down() {
  // Quit may come more than once (a signal repeats its request until the program ends): once is enough.
  // A client never initialised may still have its TLS context in the making.
  if (!client::sdk_initialized()) {
    client::sdk_shutdown({});
    return;
  }
  ApplyQueuedChanges();
  module_state& s = state();
  if (s.current != -1) client::sdk_finish_session(s.current);
  SetCurrent(-1);
  for (auto& [id, snapshot] : s.remote_rooms) client::sdk_release_snapshot(snapshot);
  // The pointers were just released, so the map is emptied to keep a second quit from releasing
  // them again.
  s.remote_rooms.clear();
  for (snapshot_slot& slot : s.slots) ReleaseSnapshotSlot(slot);
  PublishSlots();
  // Called without the lock, which is taken only afterwards, so the client's last callbacks are
  // not kept from queueing their changes.
  client::sdk_shutdown({});
  // Changes queued by the last callbacks are dropped with their snapshots (the client is gone).
  std::lock_guard<std::mutex> hold(s.lock);
  s.changes.clear();
}

// Answers go into the caller's bag. The banner and geometry reads start the client first because
// the main window may ask while it is still being built; if that fails, the bag stays as it came.
void on_query(int code, CParamBag& bag) {
  switch (code) {
    case QUERY_HIDE_BANNER:
      if (init_client() >= 0) ReadHideBanner(bag);
      break;
    case QUERY_SET_HIDE_BANNER: WriteHideBanner(bag); break;
    case QUERY_WINDOW_GEOMETRY:
      if (init_client() >= 0) ReadWindowGeometryQuery(bag);
      break;
    case QUERY_SET_WINDOW_GEOMETRY: WriteWindowGeometryQuery(bag); break;
    case QUERY_STOP_SERVICE_ON_EXIT: ReadStopServiceOnExit(bag); break;
    case QUERY_SET_STOP_SERVICE_ON_EXIT: WriteStopServiceOnExit(bag); break;
    case QUERY_POPUP_NOTIFICATION: ReadPopupNotification(bag, state().current); break;
    default: break;
  }
}

// Finds or creates the session for a server, stores it, then starts it. On success the bag is left
// without a result; the log-in itself is reported later by notification.
void open_session(CParamBag& bag) {
  const open_session_request request = ReadOpenSessionRequest(bag);
  const std::string name = MakeSessionKey(request.kind, request.info.address, request.info.port);
  session_ref session;
  if (client::sdk_get_saved_session(name.c_str(), session.out()) != client::sdk_ok || !session) {
    const int32_t made = client::sdk_create_session(request.kind, session.out());
    if (made != client::sdk_ok || !session) {
      // The main window reads a missing result as success and would wait for a session that never comes.
      set_result(bag, made != client::sdk_ok ? made : client::sdk_failed);
      return;
    }
  }
  session->set_connect_info(request.info);
  if (request.save_session) {
    session->set_setting(save_session_setting, setting_on);
  } else {
    session->remove_setting(save_session_setting);
  }
  // Runs with or without save_session. Without the setting the server stays in the store with its
  // address, but its login is not kept.
  client::sdk_save_session(name.c_str(), session.get());
  const int32_t r = client::sdk_start_session(session.get());
  if (r != client::sdk_ok) {
    // The request's own values, which can include a login, are dropped: the refusal carries just
    // the id, the kind, an empty string and the result.
    bag.Clear();
    bag.Set(CParamValue(1, session->get_id()));
    bag.Set(CParamValue(2, static_cast<uint8_t>(request.kind)));
    bag.Set(CParamValue(3, std::string()));
    set_result(bag, r);
    return;
  }
  // A remote room session does not become the current one; that place is for full-control
  // sessions.
  if (request.kind == session_kind_local || request.kind == session_kind_remote) SetCurrent(session->get_id());
}

void add_remote_room(CParamBag& bag) {
  const std::optional<remote_room_record> record = ParseRoomConnectInfo(text(bag, 1));
  if (!record) {
    set_result(bag, client::sdk_failed);
    return;
  }
  session_ref session;
  const int32_t found = client::sdk_get_saved_session(record->room.c_str(), session.out());
  // Only "no such session" leads to a new one. Another lookup error is reported, so an existing
  // session that could not be read is not replaced.
  if (found == client::sdk_no_such_session) {
    if (client::sdk_create_session(session_kind_remote_room, session.out()) != client::sdk_ok || !session) {
      set_result(bag, client::sdk_no_such_session);
      return;
    }
  } else if (found != client::sdk_ok || !session) {
    set_result(bag, found != client::sdk_ok ? found : client::sdk_failed);
    return;
  }
  session->set_connect_info(RemoteRoomConnectInfo(*record));
  const int32_t saved = client::sdk_save_session(record->room.c_str(), session.get());
  if (saved != client::sdk_ok) {
    set_result(bag, saved);
    return;
  }
  // Runs only once the save has succeeded. Adding a room again without save_password does not
  // remove the setting left by an earlier add.
  ApplyAddedRoomFlags(*session.get(), *record);
}

void connect_remote_room(CParamBag& bag) {
  const std::optional<remote_room_record> record = ParseRoomConnectInfo(text(bag, 1));
  session_ref session;
  if (!record || client::sdk_get_saved_session(record->room.c_str(), session.out()) != client::sdk_ok || !session) {
    // Without a saved session nothing starts; the main window is told so instead of waiting.
    set_result(bag, client::sdk_no_such_session);
    return;
  }
  {
    // Recorded before the start, so the record is in place when the client's callbacks arrive. The
    // inner scope frees the lock before the client is called.
    std::lock_guard<std::mutex> hold(state().lock);
    state().connections[record->room] = *record;
  }
  session->set_connect_info(RemoteRoomConnectInfo(*record));
  const int32_t r = client::sdk_start_session(session.get());
  if (r != client::sdk_ok) set_result(bag, r);
}

// For a server session the room is removed on that server through the session id. For a remote
// room the name is the key of a saved session, which is finished first and then deleted from the
// store.
void remove_room(const CParamBag& bag) {
  const int32_t id = bag.Get(1).GetInt();
  const int32_t kind = bag.Get(2).GetByte();
  const std::string room = text(bag, 3);
  if (kind == session_kind_local || kind == session_kind_remote) {
    client::sdk_remove_room(id, room.c_str());
  } else if (kind == session_kind_remote_room) {
    session_ref session;
    if (client::sdk_get_saved_session(room.c_str(), session.out()) == client::sdk_ok && session) {
      client::sdk_finish_session(session->get_id());
      client::sdk_remove_saved_session(session->get_name().c_str());
    }
  }
}

void on_request(int code, CParamBag& bag) {
  module_state& s = state();
  switch (code) {
    case REQ_OPEN_SESSION: open_session(bag); break;
    // Closing clears the current session at once instead of waiting for the client to report the
    // end. Closing another session leaves the current one as it is.
    case REQ_CLOSE_SESSION: {
      const int32_t id = bag.Get(1).GetInt();
      client::sdk_finish_session(id);
      if (id == s.current) SetCurrent(-1);
      break;
    }
    // Unlike a close, this leaves the current id in place until the queued finish is applied.
    case REQ_DISCONNECT_SESSION: client::sdk_finish_session(bag.Get(1).GetInt()); break;
    case REQ_REMOVE_SAVED_SESSION:
      // The bag holds the bare server name: "host:1" removes "$_rfc_host:1", and a room saved as
      // "host:1" stays.
      client::sdk_remove_saved_session((std::string(remote_session_prefix) + text(bag, 1)).c_str());
      break;
    case REQ_ADD_REMOTE_ROOM: add_remote_room(bag); break;
    case REQ_CONNECT_REMOTE_ROOM: connect_remote_room(bag); break;
    case REQ_GENERATE_CERTIFICATE:
      if (s.current != -1) client::sdk_set_certificate(s.current, nullptr);
      break;
    case REQ_CREATE_ROOM: {
      const client::profile_info profile = RegistrationProfileOf(bag);
      {
        // Stored before the registration is sent, so the password is there when the result comes
        // back. The key is lower-cased: "Garden" is kept as "garden".
        std::lock_guard<std::mutex> hold(s.lock);
        s.registration_passwords[to_lower_ascii(text(bag, 1))] = profile.password;
      }
      client::sdk_register_room(text(bag, 1).c_str(), profile);
      break;
    }
    case REQ_ADD_ROOM:
      if (s.current != -1) client::sdk_add_room(s.current, text(bag, 1).c_str(), text(bag, 2).c_str());
      break;
    case REQ_REMOVE_ROOM: remove_room(bag); break;
    case REQ_SIGN_ON_ROOM: {
      const int32_t r = client::sdk_sign_on_room(bag.Get(1).GetInt(), text(bag, 2).c_str(), SignOnRecordOf(bag));
      if (r != client::sdk_ok) set_result(bag, r);
      break;
    }
    case REQ_SIGN_OFF_ROOM: {
      const int32_t r = client::sdk_sign_off_room(bag.Get(1).GetInt(), text(bag, 2).c_str());
      if (r != client::sdk_ok) set_result(bag, r);
      break;
    }
    case REQ_KICK_BAN_USERS:
      client::sdk_kick_user(bag.Get(1).GetInt(), text(bag, 2).c_str(), text(bag, 3).c_str(),
                            bag.Get(4).GetByte() != 0 ? 1 : 0);
      break;
    case REQ_RESET_STATISTICS: {
      const int32_t id = bag.Get(1).GetInt();
      const std::string room = text(bag, 2);
      if (id == -1 || room.empty()) break;
      const int32_t r = client::sdk_reset_statistics(id, room.c_str());
      if (r != client::sdk_ok) set_result(bag, r);
      break;
    }
    // Answers with a result on both paths, sdk_ok included, where the other requests here set one
    // only on failure.
    case REQ_CHANGE_EMAIL_PASSWORD: {
      const int32_t id = bag.Get(1).GetInt();
      const std::string room = text(bag, 2);
      if (id == -1 || room.empty()) {
        set_result(bag, client::sdk_failed);
        break;
      }
      set_result(bag, client::sdk_change_email_password(id, room.c_str(), AccountChangeOf(bag)));
      break;
    }
    default: OnDataRequest(code, bag); break;
  }
}

// Holds no data of its own: what must last between messages is in module_state.
class CCoreModule : public IGUIModule {
 public:
  int HandleMessage(int msg, int code, CParamBag* bag) override {
    // Comes first so that a handler sees the sessions as the client last reported them, for
    // instance a current session that has meanwhile finished.
    ApplyQueuedChanges();
    switch (msg) {
      case bus_init: start_up(); break;
      case bus_quit: shut_down(); break;
      case bus_query:
        if (bag) on_query(code, *bag);
        break;
      case bus_notification:
        if (code == NTF_SESSION_LOGGED_IN && bag) RecordLogin(*bag);
        break;
      case bus_core_request:
        if (bag) on_request(code, *bag);
        break;
      default: break;
    }
    PublishSlots();
    return 0;
  }

 private:
};

}  // namespace

// Fills the shared state before the module exists, because the first message may already need the
// engine, the log level and the settings. The engine is borrowed, not owned.
std::unique_ptr<IGUIModule> CreateCoreModule(IPLSEngine* engine, core_module_options options) {
  module_state& s = state();
  s.engine = engine;
  s.log_level = options.log_level;
  s.settings = std::move(options.settings);
  // Made while the skin and the main window are built; the main window's first settings query starts
  // the client.
  client::sdk_prepare();
  return std::make_unique<CCoreModule>();
}

std::unique_ptr<IGUIModule> CreateCoreModule(IPLSEngine* engine) { return CreateCoreModule(engine, {}); }

// Applies queued changes first, so a session that has finished but was not yet processed gives -1.
// Calling it can therefore change the module's state.
int32_t CoreModuleCurrentSession() {
  ApplyQueuedChanges();
  return state().current;
}

// Adds up the three places a snapshot can be: two remote rooms, one filled slot and three queued
// changes of which one carries a snapshot make 2 + 1 + 1 = 4. Queued changes are counted, not
// applied.
int CoreModuleSnapshotCount() {
  module_state& s = state();
  int n = static_cast<int>(s.remote_rooms.size());
  for (snapshot_slot slot : s.slots) n += slot ? 1 : 0;
  std::lock_guard<std::mutex> hold(s.lock);
  for (const state_change& c : s.changes) n += c.carried ? 1 : 0;
  return n;
}

}  // namespace pls
