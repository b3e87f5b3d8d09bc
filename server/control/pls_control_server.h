#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/admission_table.h"
#include "engine/answers_budget.h"
#include "engine/byte_budget.h"
#include "engine/heap_trim.h"
#include "engine/login_throttle.h"
#include "engine/tcp_server.h"
#include "platform/ranked_mutex.h"
#include "server/console_link/ipc_interface.h"
#include "server/control/control_records.h"
#include "server/control/login_check_pool.h"
#include "server/control/main_server_link.h"
#include "server/control/pls_control_connection.h"
#include "server/control/tls_context_table.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_params.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/listener_status.h"
#include "server/rooms/server_manager.h"

namespace pls {

class packet;
class profile_manager;
class config_file;

// What a request asks check_access to rule on: each names the rule a kind of request passes.
enum class access_check {
  unknown,
  generate_certificate,
  create_room,
  delete_room,
  start_room,
  stop_room,
  config_snapshot,
  config_commit,
  account_change,
  profile_commit,
  users_snapshot,
  update_users,
  reset_statistics,
  oplist_snapshot,
  banlist_snapshot,
  banlist_commit,
};

// The server side of the control protocol: console sessions (the local link as connection id 0, remote
// consoles inside TLS), the room and session tables, room operations and pushes to consoles. It also
// implements the interfaces the rooms manager and the room server call.
// Threads: its SERVER_WORK_THREAD handles every packet, close and deadline; its socket thread only
// cuts frames; the main server's work thread passes the accept filter; the room server, the rooms
// manager and the web server call the interfaces. main_lock_ guards every table and the server state.
// Lock order: main_lock_ before the tcp_server connections lock; nothing under main_lock_ calls into
// the room server except posting to its event queue. Under main_lock_ the main server moves the web
// listener and the rooms' ports (its listener lock, then the listener group's, which waits for a socket
// the group is handing over): so the web server's accept path, which that hand-over runs, takes only the
// TLS contexts' own lock and reads the address list, never main_lock_. Password checks of remote logins
// copy the stored value under main_lock_ and go to the login check pool; its threads post each result
// back to the work thread as an event, which answers the login once its delay is over. So the work thread never hashes,
// and hellos and other consoles are answered however many logins wait to be checked.
class pls_control_server : public tcp_server,
                           public pls_control,
                           public pls_notification,
                           public manager_sink,
                           public ipc_control_target {
 public:
  static constexpr int64_t first_deadline_s = 270;
  // A remote console logs in right after its hello: one that has not within this long is finished (the
  // throttle's longest delay, 30 s, fits in it).
  static constexpr int64_t login_deadline_s = 60;
  // Remote consoles not logged in, from one address and in all (the total also within an eighth of the
  // descriptor limit): a few administrators connect at a time, while each session holds a TLS state. One
  // more from an address at its cap is refused; a full table closes the oldest of the /24 network that
  // holds the most, so a crowd of silent consoles cannot keep the owner out. A listed address, or one the
  // full-control account remembers, keeps its places against the others (admission_table's kept standing).
  // A console refused or given up here reads 105 "server_busy".
  static constexpr size_t max_logins_per_address = 8;
  static constexpr size_t max_logins_waiting = 256;
  static constexpr int64_t deadline_check_period_s = 10;
  static constexpr uint32_t allowed_failed_logins = 4;
  // What the queues of all remote consoles may hold together (the bound of answers_), shared by the rooms'
  // sessions and the owner's: past it a room over its share waits for its own answers, and a push to a
  // follower over its share becomes a notice to fetch the list again. Full-control sessions (the owner)
  // never wait and are never closed for a slow link; their answers count in the sum.
  static constexpr size_t max_answers_queued = 64 * 1024 * 1024;
  // Consoles told "server_busy" during their TLS handshake, whose answer waits for its end, at a time (any
  // other is answered as its connection closes), and how long one may wait at least.
  static constexpr size_t max_busy_answers_waiting = 64;
  static constexpr int64_t busy_answer_wait_s = 5;

  pls_control_server(const std::string& profile_folder, server_manager* rooms, profile_manager* profiles);
  ~pls_control_server() override;

  void set_ipc(ipc_interface* link);
  // Copies the listener states, keeps the main and room servers and starts the rooms that start at
  // launch. Called once before allow_remote_connections; nothing else runs on this server yet.
  void set_main_server_context(const listener_status& status, main_server_link* main, tcp_server* room_server);
  // Starts the threads; true when it changed something.
  bool allow_remote_connections();
  // True between allow_remote_connections and the next stop.
  bool remote_connections_allowed();
  // Stops the threads and drops every remote session; the local session and the current TLS context stay.
  void stop();
  // As the server stops: every console session is finished with 105 "connection_closed" (the console
  // says the server closed it), the local one then with the link's bye, a remote one with the TLS close
  // and the end of its connection. Nothing here waits for a console: what the link and the sockets take
  // goes out as this server's threads and the link stop.
  void end_sessions();

  // ipc_control_target: the local console's session, connection id 0.
  void on_ipc_opened() override;
  void on_ipc_closed() override;
  void post_ipc_packet(const std::string& packet) override;

  // tcp_server
  void on_thread_started(uint32_t thread_id) override;
  bool accept_connection(tcp_connection_proto* connection) override;
  void on_timer() override;
  void on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) override;

  // pls_control: every operation takes main_lock_ and applies its change as a console's request with
  // connection id -1 would (no reply packet, the same pushes).
  bool acquire_ssl_context(uint32_t& id, SSL_CTX*& context) override;
  void release_ssl_context(uint32_t id) override;
  bool is_trusted_address(uint32_t address) override;
  void get_server_state(server_state_record& out) override;
  int32_t generate_certificate(const std::string& host, const std::string& unused) override;
  int32_t create_room(const std::string& room) override;
  int32_t delete_room(const std::string& room) override;
  int32_t start_room(const std::string& room, const start_room_request& request) override;
  int32_t stop_room(const std::string& room) override;
  void get_rooms(std::vector<control_room_info>& out) override;
  bool room_exists(const std::string& room) override;
  bool get_room_info(control_room_info& info) override;
  int32_t get_statistics(const std::string& room, statistics_record& out) override;
  int32_t reset_room_statistics(const std::string& room) override;
  int32_t update_users(const std::string& room, const std::vector<user_action>& users) override;
  int32_t get_room_users(const std::string& room, std::vector<user_record>& out) override;
  int32_t set_room_profile(const std::string& room, const std::string* password, const std::string* email,
                           const std::string* homepage, const std::string* country, const std::string* comment,
                           const int32_t* extensions, std::vector<profile_error>& errors) override;
  int32_t update_room_profile(const std::string& room, const std::vector<std::pair<uint32_t, std::string>>& items,
                              std::vector<profile_error>& errors) override;
  bool get_room_profile(const std::string& room, room_profile_record& out) override;
  bool set_room_config(const std::string& room, const std::vector<std::pair<std::string, std::string>>& values,
                       std::vector<config_error>& errors) override;
  bool get_room_config(const std::string& room, std::vector<std::pair<std::string, std::string>>& values) override;
  bool restore_room_config(const std::string& room, std::vector<std::pair<std::string, std::string>>& values) override;
  int32_t add_oplist_entries(const std::string& room, const std::vector<oplist_record>& entries,
                             std::vector<oplist_error>& errors) override;
  int32_t get_oplist_size(const std::string& room, uint32_t& size) override;
  int32_t get_oplist_entries(const std::string& room, std::vector<oplist_record>& out, uint32_t first,
                             uint32_t count) override;
  int32_t delete_oplist_entries(const std::string& room, const std::vector<std::string>& nicks) override;
  void reload_oplist(const std::string& room) override;
  int32_t update_oplist_entry(const std::string& room, const std::string& old_nick,
                              const oplist_record& entry) override;
  int32_t add_banlist_entries(const std::string& room, const ban_record& record, int32_t position) override;
  int32_t replace_banlist_entry(const std::string& room, uint64_t id, const ban_record& record) override;
  int32_t move_banlist_entry(const std::string& room, uint64_t id, int32_t value, bool absolute) override;
  int32_t delete_banlist_entries(const std::string& room, const std::set<uint64_t>& ids) override;
  int32_t remove_banlist_matches(const std::string& room, const std::string& text,
                                 std::vector<std::string>& lines) override;
  int32_t clear_banlist(const std::string& room) override;

  // pls_notification
  void new_version_available(uint8_t major, uint8_t minor, uint32_t build) override;
  void listeners_changed(const listener_status& status) override;
  void room_start_result(const std::string& room, uint32_t start_counter, uint32_t state, uint32_t code) override;
  void room_state_changed(const std::string& room, uint32_t status, uint32_t count) override;
  // The two frequent reports are only serialised here and queued with the rooms manager; its thread
  // hands them back through process_manager_message. They never take main_lock_.
  void room_statistics_changed(const std::string* room, uint32_t start_counter,
                               const statistics_record& statistics) override;
  void room_user_changed(const std::string& room, uint32_t start_counter,
                         const std::map<std::string, user_record>& changes) override;
  void room_profile_changed(const std::string& room) override;
  // The room server's answer to an account change (the request key is the requester's connection id).
  void room_profile_result(const std::string& room, uint64_t request_key, uint32_t result) override {
    account_change_result(room, request_key, result);
  }
  bool oplist_received(const std::string& room, const oplist_map& received, int32_t revision,
                       const std::string& status) override;
  void account_change_result(const std::string& room, uint64_t cid, uint32_t success) override;

  // manager_sink
  // One queued report: 300 users, 301 statistics; anything else is dropped.
  void process_manager_message(const std::string& bytes) override;
  // Removes the expired bans of every room. Runs on the rooms manager's thread (none of its mutexes
  // held); takes main_lock_ and each ban list's mutex in turn.
  void hourly_task() override;

  // --- for tests and the main server's status ---
  listener_status last_listener_status();
  server_state_record server_state_copy();
  // The room's record as it is now; false when the room is unknown.
  bool room_copy(const std::string& room, control_room_record& out);
  size_t session_count();
  // The bytes of room sessions' requests waiting for their room's queued answers to drain.
  size_t requests_waiting() const { return answers_.requests_waiting(); }
  // The bound of the queued answers (max_answers_queued unless a test sets a small one).
  void set_answers_budget(size_t bytes) { answers_.set_bytes(bytes); }
  // Remote consoles not logged in, and other caps on them (tests use small ones).
  size_t logins_waiting();
  void set_login_caps(place_caps caps);
  // Remote logins on their way: waiting to be checked, or checked and waiting out their delay.
  size_t logins_pending() const { return logins_pending_count_.load(); }
  // Remote logins taken (queued for their check), and refused as busy, so far: a test that sent logins
  // waits for their sum before it moves the clock.
  uint64_t logins_taken() const { return logins_taken_.load(); }
  uint64_t logins_refused_busy() const { return logins_refused_busy_.load(); }
  // The places of logins whose check waits, per lane in all and per address (tests use small ones).
  void set_login_check_places(place_caps places) { checks_.set_places(places); }
  // Whether `address` logged in to the full-control account (`room` empty) or to `room`'s since its
  // password last changed: its logins take the places kept for that account.
  bool address_known_to(const std::string& room, uint32_t address) {
    return throttle_.known(login_account(room.empty() ? session_remote_full : session_remote_room, room), address);
  }
  // Password checks queued or running in the pool.
  size_t login_checks_unfinished() { return checks_.unfinished(); }
  // Replaces the password check (a stand-in that takes as long as a test says).
  void set_password_check(login_check_pool::check_function check) { checks_.set_check(std::move(check)); }
  bool holds_tls_connection(uint64_t cid);
  std::set<std::string> allowed_address_texts();

  // What the partial frames of all consoles not logged in may hold together (each holds at most
  // pls_control_connection::max_frame_before_login): a console that would pass it is closed.
  static constexpr size_t max_login_bytes = 16 * 1024 * 1024;
  // Shared with the connections, which charge it from the socket thread.
  const std::shared_ptr<byte_budget>& login_bytes() const { return login_bytes_; }

 private:
  // The console of `cid` logged in: its connection takes frames of any size the protocol allows.
  void lift_login_limits(uint64_t cid);

  using packet_handler = void (pls_control_server::*)(const packet&, uint64_t);
  using recipient_list = std::vector<uint64_t>;

  // --- construction and tables (pls_control_server.cpp) ---
  void load_ssl_context();
  void load_allowed_addresses();
  void build_rooms();
  void save_active_rooms();
  bool new_connection(uint64_t cid, const sockaddr_in& remote);
  // A console's packet; a room session's waits behind its waiting ones, or while the queued answers are
  // over their bound (work thread).
  void process_packet(const std::string& data, uint64_t cid, bool may_wait = true);
  // Whether a packet of `session` (main_lock_ held) waits for the queued answers, and queues it then.
  bool wait_for_answers(control_session_record& session, const packet& p, const std::string& data);
  // What a request that waited runs, when the answers budget serves it (work thread).
  answers_budget::request_handler waiting_request_handler();
  // The tenant whose share of the answers budget the session's answers take.
  static std::string answers_tenant(const control_session_record& session);
  static constexpr const char* owner_tenant = "full control";
  void disallow_remote_connections();
  // Whether `address` is named in remote_allowed_ips.
  bool address_listed(uint32_t address) const;
  void end_connection(uint64_t cid);
  uint32_t check_access(access_check code, const std::string& room, uint64_t cid, control_session_record** session,
                        control_room_record** record);
  control_room_record* find_room(const std::string& room);
  static int64_t now_seconds();

  // --- sessions (control_sessions.cpp) ---
  void on_service_channel(const packet& p, uint64_t cid);
  void on_login(const packet& p, uint64_t cid);
  void on_keep_alive(const packet& p, uint64_t cid);
  void check_deadlines();
  // Under main_lock_: the caps' counts since the last line, logged.
  void log_login_caps();
  void finish_session(const std::string& reason, uint64_t cid);
  void on_connection_closed(uint64_t cid);
  void on_tls_shutdown(uint64_t cid);
  // A password check's result, from the login check pool: data {u64 ticket, u8 matches}.
  static constexpr int32_t event_login_checked = 3101;
  // The throttle's name of the account a login of `kind` with `name` is for.
  static std::string login_account(uint32_t kind, const std::string& name);
  // What a remote login of `kind` with `name` is checked against as the settings stand (main_lock_ held):
  // whether the name is the configured login or a room, and the stored password. `set` is false when full
  // control has no login or password configured.
  struct login_target {
    bool set = true;
    bool known = false;
    std::string stored;
  };
  login_target login_target_of(uint32_t kind, const std::string& name);
  // A remote login on its way: taken from packet 102, checked by the pool and answered once its delay is
  // over and its result is in.
  struct login_attempt {
    uint64_t cid = 0;
    uint32_t kind = 0;
    uint32_t address = 0;
    std::string name;
    std::string account;          // the throttle's key
    std::string checked_against;  // the stored password it is checked against
    bool may_match = false;       // the name is known and the password not empty
    uint64_t due_ms = 0;
    bool checked = false;
    bool matches = false;
  };
  // Finishes a session whose login finds no place to wait for its check: the console reads at once that
  // the server is busy with other logins, never that its password was wrong. `known_address`: the login
  // came from an address the account knows (for the log).
  void refuse_busy_login(uint64_t cid, bool known_address);
  // A pool thread's result, posted to the work thread.
  void post_login_checked(uint64_t ticket, bool matches);
  void on_login_checked(const std::string& data);
  // The logins whose delay is over and whose result is in, answered (work thread, from on_timer).
  void run_delayed_logins();
  // Answers a checked login against the state as it is now.
  void answer_login(const login_attempt& attempt);
  // A closed session's logins leave the queue: they hold nothing for others from its address (work thread).
  void drop_pending_logins(uint64_t cid);
  void login_succeeded(control_session_record& session);
  void login_failed(control_session_record& session);
  // Under main_lock_: a remote session back among those not logged in once its login failed; false when
  // its address holds its share there already.
  bool wait_for_next_login(const control_session_record& session);
  // Under main_lock_: a place among the consoles not logged in for `cid`, another given up for it if need
  // be (give_up_for_newcomer).
  admission_table::outcome admit(uint64_t cid, uint32_t address);
  // Under main_lock_: a console not logged in, given up to make room for a newcomer, reads that the server
  // is busy (its hello was read before it came here, answered yet or not); one told so already is closed.
  void give_up_for_newcomer(uint64_t cid);
  // Under main_lock_: a session refused a place among the consoles not logged in is finished as busy, once.
  void tell_busy_once(control_session_record& session);
  // Under main_lock_: 105 "server_busy" and the connection's end.
  void finish_busy(control_session_record& session);
  // Whether what is sent to `cid` now waits for its TLS handshake to end.
  bool answer_waits_for_handshake(uint64_t cid);
  // Under main_lock_: whether a console not logged in may be given up to make room now. One in its TLS
  // handshake may not while as many wait for theirs as may: the newcomer is told it is busy instead, so
  // no console is closed unanswered.
  bool may_give_up_now(uint64_t cid);
  // Under main_lock_: how the consoles not logged in treat an address's newcomers.
  admission_table::standing standing_of(uint32_t address);
  void send_login_reply(control_session_record& session);
  void push_server_statistics();
  bool attach_tls(uint64_t cid, control_session_record& session, uint32_t kind);

  // --- room operations (control_room_operations.cpp) ---
  void on_room_operation(const packet& p, uint64_t cid);
  int32_t generate_certificate(const std::string& host, uint64_t cid);
  int32_t create_room(const std::string& room, const std::string& logon_password, uint64_t cid);
  // False when the server's file could not be written (the room is gone from memory all the same).
  bool delete_room(const std::string& room, uint64_t cid);
  int32_t start_stop_room(control_room_record& record, bool on, const start_room_request* request, uint64_t cid);
  void update_users(control_room_record& record, const std::vector<user_action>& users, uint64_t cid);
  // Who a request came from, for the log: the console's kind, address and connection id (main_lock_ held).
  std::string requester_text(uint64_t cid) const;
  void reset_room_statistics(const std::string& room, uint64_t cid);
  void change_room_account(const std::string& room, const account_change_request& request, uint64_t cid);
  void reply_operation(uint64_t cid, uint32_t code, uint8_t operation, const std::string& room);

  // --- snapshots and commits (control_commits.cpp, control_list_commits.cpp) ---
  using profile_values = std::map<uint32_t, std::string>;
  using config_values = std::map<std::string, std::string, nocase_compare>;
  void on_get_room_snapshot(const packet& p, uint64_t cid);
  void on_commit_profile(const packet& p, uint64_t cid);
  void on_commit_config(const packet& p, uint64_t cid);
  void on_commit_oplist(const packet& p, uint64_t cid);
  void on_commit_banlist(const packet& p, uint64_t cid);
  void commit_profile(const std::string& room, room_profile_record& profile, profile_values values,
                      std::vector<profile_error>& errors, uint64_t cid);
  // The commits below write what they changed before they answer; a write that fails is logged, answered
  // with control_result::disk_failed and gives false, and the change is undone and pushed to nobody, as an add or a
  // removal of a room that cannot be written is.
  bool commit_config(const std::string& room, config_file2* store, uint32_t kind, bool room_scope,
                     const config_values& values, std::vector<config_error>& errors, bool validate, uint64_t cid);
  // The steps of commit_config, in their order (main_lock_ held): validate and store each value, write the
  // store (or undo the change), push it to the consoles of each kind that see it, apply the web listener's
  // settings, answer the sender (with what is stored but not in effect) and react to the changed keys.
  struct config_commit;
  void store_config_values(config_commit& c, config_file2& store, uint32_t kind, const config_values& committed,
                           std::vector<config_error>& errors, bool validate);
  // Takes back the accepted log keys of a commit that leaves the store naming a log folder the next start
  // would refuse, each with the reason.
  void refuse_log_folder_the_start_would_refuse(config_commit& c, config_file2& store,
                                                std::vector<config_error>& errors);
  void save_config_commit(config_commit& c, config_file2& store);
  void push_config_change(const config_commit& c, uint64_t cid);
  void apply_web_listener_change(config_commit& c);
  void answer_config_commit(const config_commit& c, const std::vector<config_error>& errors, uint64_t cid);
  void react_to_config_change(const config_commit& c, config_file2* store, uint64_t cid);
  // Finishes every remote session but `excepted`'s: remote control was turned off.
  void end_remote_sessions(uint64_t excepted);
  bool commit_oplist(const std::string& room, roles_manager* roles, oplist_changes changes,
                     std::vector<oplist_error>& errors, uint64_t cid);
  bool commit_banlist(const std::string& room, roles_manager* roles, bool clear,
                      const std::map<uint32_t, ban_list_item>& records, const std::set<uint64_t>& ids,
                      std::vector<banlist_error>& errors, uint64_t cid);
  // Writes a settings store now; false (logged) when it cannot. `room` is empty for the global one;
  // `undone`: the caller takes the change back when it cannot be written (the log says which).
  bool save_settings(config_file* store, const std::string& room, bool undone = false);
  // Puts every value of `store` back to `before` (a copy taken with export_values).
  static void restore_values(config_file& store, const config_values& before);
  // Pushes an op list change table as 120 to the holders of the room's op list and posts it to the room server.
  // The result packet of a refused request: {0: result, 1: room}.
  void refuse_commit(uint32_t id, uint32_t result, const std::string& room, uint64_t cid);
  // check_access for a commit request; a refusal is sent as `reply_id` and gives false.
  bool commit_allowed(access_check code, uint32_t reply_id, const std::string& room, uint64_t cid,
                      control_session_record** session, control_room_record** record);
  void push_oplist_changes(const std::string& room, const oplist_changes& changes, uint64_t excepted);
  // The 124 pushes that carry one ban list change to the consoles that follow the list.
  static std::vector<packet> banlist_pushes(const std::string& room, const std::vector<banlist_set>& set, bool clear,
                                            const std::vector<uint64_t>& removed);
  // The store a room name stands for (empty: the global one), the room's name as listed and the scope of
  // its parameters, found and kept under main_lock_, which it holds until it goes.
  struct config_target {
    std::unique_lock<ranked_mutex> lock;
    std::string name;
    config_file2* store = nullptr;
    config_scope scope = SCOPE_GLOBAL;
  };
  // Takes main_lock_ and finds the settings of `room`; nothing (and the lock let go) for an unknown room.
  std::optional<config_target> lock_config_target(const std::string& room);
  // After a saved commit: an account whose password the commit changed (the full-control one, or the room's)
  // forgets the addresses that logged in to it.
  void forget_addresses_if_password_changed(const std::string& room, bool room_scope, const config_values& before,
                                            config_file2& store);
  void room_port_changed(config_file2* store, const std::string& room);
  void password_protection_changed(config_file2* store, const std::string& room);

  // --- deferred reports (control_pushes.cpp) ---
  void apply_deferred_statistics(const packet& envelope);
  void apply_deferred_users(const packet& envelope);

  // --- pushes (control_pushes.cpp) ---
  void collect_recipients(recipient_class who, const std::string& room, recipient_list& out,
                          uint64_t excepted = no_console);
  void send_to(const std::string& bytes, uint64_t cid);
  void push(const packet& p, const recipient_list& recipients);
  // A push of a change to the list of `data_kind` (control_data) of `room`: a recipient whose tenant may take
  // it now (answers_budget::may_push) gets it; one over its share instead stops following the list and is
  // told to fetch it again (packet 110), which its answers budget then paces like any other fetch. So no
  // change reaches a crowd of silent followers past the bound.
  void push_list(const packet& p, const recipient_list& recipients, uint8_t data_kind, const std::string& room);
  // False when a setting it stores (logon password, start at launch) could not be written.
  bool room_sign_on_changed(control_room_record& record, uint32_t bits);
  // The room information and configuration payloads as a session of `kind` sees them.
  void write_room_info_for(const control_room_record& record, uint32_t kind, std::string& out);
  void write_config_payload(config_file* store, bool room_scope, uint32_t kind, std::string& out);
  void push_server_state();

  std::shared_ptr<byte_budget> login_bytes_ = std::make_shared<byte_budget>(max_login_bytes);
  ranked_mutex main_lock_{lock_rank::control_main};
  server_manager* server_manager_;
  profile_manager* profiles_;
  ipc_interface* ipc_ = nullptr;
  tcp_server* room_server_ = nullptr;
  main_server_link* main_server_ = nullptr;
  bool remote_allowed_ = false;
  bool sessions_ended_ = false;  // end_sessions ran
  int64_t next_check_ = 0;
  // Their own lock or none: the web server's accept path reads them without main_lock_. The address list
  // (network order) is replaced whole, under main_lock_.
  tls_context_table tls_contexts_;
  std::atomic<std::shared_ptr<const std::set<uint32_t>>> allowed_addresses_{std::make_shared<std::set<uint32_t>>()};
  control_room_table rooms_;
  server_state_record server_state_;
  statistics_record server_statistics_;
  std::string profile_folder_;
  std::map<uint64_t, control_session_record> sessions_;
  // Room sessions' requests waiting for the queued answers to drain. Work thread only (cleared after the
  // threads are joined).
  answers_budget answers_{*this, max_answers_queued};
  // Sessions told busy whose answer waits for their TLS handshake to end, oldest first.
  std::deque<uint64_t> busy_answers_waiting_;
  admission_table logins_{{.total = max_logins_waiting, .per_address = max_logins_per_address}};
  struct account_request {
    uint32_t flags = 0;
    std::string new_password;
    std::string new_email;
  };
  std::map<uint64_t, account_request> pending_account_requests_;
  // Failed remote logins per account and address; its own lock, never taken with a hash running.
  login_throttle throttle_;
  // Remote logins being checked or waiting out the throttle's delay, by ticket. Work thread only
  // (cleared after the threads are joined); their number is mirrored for tests. What bounds them is said
  // at on_login.
  std::map<uint64_t, login_attempt> pending_logins_;
  uint64_t next_login_ticket_ = 1;
  std::atomic<size_t> logins_pending_count_{0};
  std::atomic<uint64_t> logins_taken_{0};
  std::atomic<uint64_t> logins_refused_busy_{0};
  // Its threads post each result as event_login_checked; stopped before the server's own threads.
  login_check_pool checks_{[this](uint64_t ticket, bool matches) { post_login_checked(ticket, matches); }};

  // Each remote console leaves its TLS state freed among blocks that stay: once a crowd of them closed, the
  // heap's free pages go back to the system. Work thread only.
  heap_trim heap_trim_;

  ranked_mutex thread_ids_lock_{lock_rank::thread_ids};
  std::vector<uint32_t> thread_ids_;
};

}  // namespace pls
