#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "console/client/ban_changes.h"
#include "console/client/ctrl_snapshot.h"
#include "console/client/operation_arguments.h"
#include "console/client/payload_records.h"
#include "console/client/sdk_codes.h"
#include "console/client/session_info.h"
#include "console/client/tcp_client.h"
#include "engine/packet.h"
#include "server/console_link/ipc_interface.h"
#include "server/control_protocol/control_protocol.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace pls {
class traffic_stats;
}

namespace pls::client {

class cs_control_client;

// Events of the client's own queue.
inline constexpr int32_t EV_CONTROL_PACKET = 3001;
inline constexpr int32_t EV_CS_RESULT = 3002;
inline constexpr int32_t EV_SESSION_STARTED = 3003;
inline constexpr int32_t EV_LOGIN_SENT = 3004;
inline constexpr int32_t EV_FINISH_SESSION = 3005;
inline constexpr int32_t EV_LINK_UP = 3006;
inline constexpr int32_t EV_LINK_DOWN = 3007;
inline constexpr int32_t EV_LINK_SILENT = 3008;

// Finish reasons the client itself gives a session.
inline constexpr const char* reason_not_opened = "connection_not_opened";
// The local link given up because the server sent nothing, not even a ping, for its silence limit.
inline constexpr const char* reason_no_answer = "server_not_answering";
inline constexpr const char* reason_client_closed = "client_closed_connection";
inline constexpr const char* reason_no_tls = "client_ssl_not_initialized";
inline constexpr const char* reason_tls_closed = "ssl_closed";
// A TCP session whose server would go on without TLS: the login is never sent in clear.
inline constexpr const char* reason_tls_required = "server_skipped_tls";
// A server that sent more than a console holds in one change.
inline constexpr const char* reason_too_many_entries = "server_sent_too_many_entries";
// A server whose changes took a room's ban list past the most a server can hand a console (max_cached_bans).
inline constexpr const char* reason_ban_list_too_long = "server_ban_list_too_long";
// The server's certificate is not the one this saved session met before.
inline constexpr const char* reason_certificate_changed = "server_certificate_changed";

// The saved session's setting that keeps the server certificate's SHA-256 after the first login.
inline constexpr const char* certificate_pin_setting = "server_certificate_sha256";

struct room_cache {
  room_info info;
  statistics_info stats;
  profile_info profile;
  config_map config;
  user_map users;
  oplist_map oplist;
  // Changed in place under its own mutex, with the sessions lock released; held by pointer so that a
  // change under way keeps it while the session lets the room go.
  std::shared_ptr<ban_cache> bans = std::make_shared<ban_cache>();
  int32_t valid = 0;  // 1 users, 2 op list, 4 ban list, 8 configuration
};
inline constexpr int32_t valid_users = 1;
inline constexpr int32_t valid_oplist = 2;
inline constexpr int32_t valid_banlist = 4;
inline constexpr int32_t valid_config = 8;

struct snapshot_request {
  int32_t type = 0;  // 1 fetch, 2 commit
  int32_t kind = 0;
  std::string room;
  ctrl_snapshot* snapshot = nullptr;
};
inline constexpr int32_t request_fetch = 1;
inline constexpr int32_t request_commit = 2;

// The console's engine for control sessions: local over the shared-memory link (key 0), remote over
// TCP, inside TLS after the server's first reply. Keeps per session a cache of the server's data, kept
// current by the server's notifications; snapshots are the console's copies of it. Callbacks run on this
// object's work thread. Locks, outermost first: callbacks_mutex_, sessions_mutex_, a snapshot's mutex;
// released_mutex_ after the sessions lock. Callbacks are made with the sessions lock released.
class pls_control_client : public tcp_client, public ipc_client_handler {
 public:
  using session_callback = std::function<void(session_info*)>;
  using operation_callback =
      std::function<void(uint8_t operation, int32_t session_id, const char* room, uint32_t result)>;
  using snapshot_callback = std::function<void(ctrl_snapshot*, int32_t event, const void* data)>;

  // Only remote sessions (keep-alives) and released snapshots give the timer work.
  bool timer_idle() override;

  static constexpr int64_t check_period_s = 10;
  static constexpr uint64_t connect_timeout_ms = 20000;
  // Snapshot callback events.
  static constexpr int32_t event_filled = 1;
  static constexpr int32_t event_changed = 2;
  static constexpr int32_t event_committed = 3;

  // `link` may be null (no local sessions); it is started and stopped with this object.
  pls_control_client(traffic_stats* stats, session_callback on_session, operation_callback on_operation,
                     snapshot_callback on_snapshot, SSL_CTX* tls_context, const char* cs_host, int32_t cs_port,
                     std::unique_ptr<ipc_interface> link);
  ~pls_control_client() override;

  // Starts this object's threads, the link's and the Central Server client's.
  void start_threads();
  void stop_threads();

  int32_t start_session(session_info* session);
  int32_t login(int32_t session_id, const char* login_name, const char* password);
  int32_t finish_session(int32_t session_id);
  int32_t room_operation(uint8_t operation, int32_t session_id, const char* room, const std::string& argument);
  // Operation 11: handed to the Central Server client; false when it could not start (its result,
  // cs_connection_closed, is then reported through the operation callback at once as well).
  bool register_room(const std::string& room, const profile_info& record);

  // Snapshot back ends.
  int32_t get_snapshot(int32_t session_id, int32_t kind, const char* room, int32_t flags, ctrl_snapshot** out);
  int32_t update_snapshot(ctrl_snapshot* s);
  int32_t commit_snapshot(ctrl_snapshot* s);
  void release_snapshot(ctrl_snapshot* s);
  // After an edit: commits at once when the snapshot asks for it, else 0.
  int32_t after_edit(ctrl_snapshot* s);

  // ipc_client_handler (the link's thread): queued for the work thread.
  void on_link_message(const std::string& message) override;
  void on_link_up() override;
  void on_link_down() override;
  void on_link_silent() override;

  bool has_link() const { return link_ != nullptr; }
  size_t released_count();

 protected:
  void on_timer() override;
  std::unique_ptr<tcp_connection_proto> make_connection(const sockaddr_in& address, int32_t value) override;
  void on_connected(uint64_t cid) override;
  void on_closed(uint64_t cid) override;
  void on_other_event(std::string& data, uint64_t cid, int32_t code) override;

  // For tests and fuzz targets: a session under `cid` without a transport (state 3, login sent), and
  // one received packet handled as the work thread handles it.
  void adopt_session(uint64_t cid, session_info* session);
  // The address of a remote session's host (resolve(); tests stand in a slow resolver).
  virtual bool lookup_host(const std::string& host, uint32_t& address);
  // Called on the work thread while a ban-list change is laid over the cache, with no lock held.
  virtual void changing_ban_cache() {}
  // The most entries of one room's ban list kept before the session ends (tests reach it with less).
  size_t ban_cache_limit_ = max_cached_bans;
  void receive_packet(const std::string& data, uint64_t cid) { dispatch(data, cid); }

 private:
  // Ends an open local link with a bye before the threads stop (waits a second at most).
  void say_bye_on_the_link();
  struct client_session {
    session_info* info = nullptr;
    int64_t last_keepalive = 0;
    bool connected = false;
    bool finishing = false;
    std::string reason;
    bool notified_connecting = false;
    bool notified_login_sent = false;
    std::string pinned;  // the saved fingerprint; empty on first use
    std::map<std::string, room_cache> rooms;
    server_state_info state;
    statistics_info stats;
    config_map config;
    std::multimap<std::string, ctrl_snapshot*> live;
    std::deque<snapshot_request> requests;
    // Operations sent and not yet answered, by operation and room in lower case.
    std::map<std::pair<uint8_t, std::string>, int32_t> pending_operations;
  };
  using session_map = std::map<uint64_t, client_session>;
  struct pending_call {
    ctrl_snapshot* snapshot;
    int32_t event;
  };

  void send_packet(const packet& p, uint64_t cid);
  void close_connection(uint64_t cid, bool immediate);
  // Under sessions_mutex_.
  session_map::iterator find_by_id(int32_t session_id);
  client_session* find_by_cid(uint64_t cid);
  void finish_entry(uint64_t cid, client_session& s, const char* reason, bool immediate);
  void notify_session(session_info* info);
  // The live snapshots of a session's room and kind that hold data (each checked under its lock).
  std::vector<ctrl_snapshot*> collect_live(client_session& s, const std::string& room, int32_t kind,
                                           ctrl_snapshot* excluded);
  // Takes requests from the front until one matches; the match's snapshot (may be null) or none.
  bool match_request(client_session& s, int32_t type, int32_t kind, const std::string& room, ctrl_snapshot** out);
  bool request_snapshot_data(uint64_t cid, client_session& s, ctrl_snapshot* snap, uint8_t data_kind);
  int32_t commit_locked(uint64_t cid, client_session& s, ctrl_snapshot* snap);
  int32_t commit_snapshot_locked(ctrl_snapshot* s);
  void fill_from_cache(client_session& s, room_cache* cache, ctrl_snapshot* snap);

  void dispatch(const std::string& data, uint64_t cid);
  void on_connect_reply(const packet& p, uint64_t cid);
  void on_login_reply(const packet& p, uint64_t cid);
  void on_login_delayed(const packet& p, uint64_t cid);
  void on_finish_notice(const packet& p, uint64_t cid);
  void on_operation_result(const packet& p, uint64_t cid);
  void on_snapshot_reply(const packet& p, uint64_t cid);
  void on_cache_invalidated(const packet& p, uint64_t cid);
  void on_server_state_changed(const packet& p, uint64_t cid);
  void on_room_list_changed(const packet& p, uint64_t cid);
  void on_statistics_changed(const packet& p, uint64_t cid);
  void on_users_changed(const packet& p, uint64_t cid);
  void on_profile_changed(const packet& p, uint64_t cid);
  void on_config_changed(const packet& p, uint64_t cid);
  void on_oplist_changed(const packet& p, uint64_t cid);
  void on_banlist_changed(const packet& p, uint64_t cid);
  // The ban cache of `room` in session `cid` and, for a reply, the snapshot whose commit it answers; false
  // (after ending a commit's wait) when there is nothing to lay a change over, or the change is too long.
  bool banlist_cache_of(uint64_t cid, const std::string& room, bool reply, bool too_many, ctrl_snapshot*& committing,
                        std::shared_ptr<ban_cache>& bans);
  // Ends a session whose change took a ban list past what a console keeps; its commit is not taken.
  void end_over_long_banlist(uint64_t cid, ctrl_snapshot* committing, commit_result outcome);
  void on_tls_failure(uint64_t cid);
  void on_certificate(const std::string& fingerprint, uint64_t cid, bool mismatch);
  void on_cs_result(const std::string& data);
  // The common frame of a notification: `to_cache` changes the session's cache (false: nothing to do),
  // `to_snapshot` each filled live snapshot of that room and kind (under its lock); then each of those
  // snapshots hears of `change`.
  template <class Change, class ToCache, class ToSnapshot>
  void notify_live(uint64_t cid, const std::string& room, int32_t kind, const Change& change, ToCache to_cache,
                   ToSnapshot to_snapshot);
  // The common frame of a change pushed or a commit answered (`reply`): the request it answers is matched,
  // then `apply(session, committing, outcome, told)` runs under the sessions lock (it may drop
  // `committing`), then the reports go out with `change` for the snapshots told.
  template <class Apply>
  void answer_change(uint64_t cid, bool reply, uint32_t result, int32_t kind, const std::string& room,
                     const void* change, Apply apply);
  // Under the callbacks lock only: the committing snapshot's answer first, then the others' change.
  void report_commit(ctrl_snapshot* committing, const commit_result& outcome, const std::vector<ctrl_snapshot*>& told,
                     const void* change);
  void notify_state_once(uint64_t cid, int32_t state, bool client_session::*flag);

  traffic_stats* stats_;
  SSL_CTX* tls_context_;
  std::unique_ptr<ipc_interface> link_;
  std::unique_ptr<cs_control_client> cs_client_;
  int64_t next_check_ = 0;
  session_map sessions_;
  std::mutex sessions_mutex_;
  std::set<ctrl_snapshot*> released_;
  std::mutex released_mutex_;
  session_callback on_session_;
  operation_callback on_operation_;
  snapshot_callback on_snapshot_;
  std::mutex callbacks_mutex_;
  bool threads_started_ = false;
};

}  // namespace pls::client
