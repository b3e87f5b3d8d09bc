/*
 * Keeps the sessions of the local and remote consoles and the records of the rooms they
 * administer, and decides what a session may do. Construction loads certificate, allowed addresses
 * and rooms from the configuration; allow_remote_connections() then starts the server's threads. A
 * connection becomes a session in new_connection(), and its packets come through on_event() to
 * process_packet(), which holds them back or passes them to a handler; check_access() gives the
 * verdict on a request. Sessions, rooms and server state are shared under main_lock_, which must
 * not be held while the threads are joined.
 */
#include "server/control/pls_control_server.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <cctype>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/ssl_setup.h"
#include "platform/ranked_mutex.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/profile_manager.h"
#include "server/rooms/roles_manager.h"
#include "server/tls/tls_connection.h"

namespace pls {

namespace {

constexpr uint32_t loopback = 0x7F000001;  // host order

std::string cid_text(uint64_t cid) { return std::to_string(cid); }

// The pieces of a value split at white space (the settings' list form).
std::vector<std::string> blank_separated(const std::string& value) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
    size_t end = at;
    while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end]))) ++end;
    // Empty only after trailing blanks: " a  b " gives "a" and "b", and a value of blanks alone
    // gives no piece.
    if (end > at) pieces.push_back(value.substr(at, end - at));
    at = end;
  }
  return pieces;
}

}  // namespace

// The rooms are built before the active list is saved, because saving rewrites that list from the
// flags build_rooms() sets.
pls_control_server::pls_control_server(const std::string& profile_folder, server_manager* rooms,
                                       profile_manager* profiles)
    : tcp_server(false), server_manager_(rooms), profiles_(profiles), profile_folder_(profile_folder) {
  os_version_text(server_state_.system_text);
  // The owner's console never waits for its answers, and a slow link of his is never taken for a reader
  // that holds the others' share.
  answers_.never_close(owner_tenant);
  rlimit descriptors{};
  // An eighth of the descriptor limit at most goes to consoles not logged in: a limit of 1024
  // gives 128 places, unless max_logins_waiting is lower, and a limit under 8 still gives one.
  // With no limit, or none readable, the caps stay as they were.
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
    logins_.set_caps({.total = std::min<size_t>(max_logins_waiting, std::max<size_t>(descriptors.rlim_cur / 8, 1)),
                      .per_address = max_logins_per_address});
  load_ssl_context();
  load_allowed_addresses();
  build_rooms();
  save_active_rooms();
}

// disallow_remote_connections() returns early when remote access is off, so the pool and the base
// server are stopped here once more in any case.
pls_control_server::~pls_control_server() {
  disallow_remote_connections();
  checks_.stop();
  tcp_server::stop();
}

// Whole seconds, rounded down: 1999 ms gives 1. The session deadlines are counted on this clock.
int64_t pls_control_server::now_seconds() { return static_cast<int64_t>(clock_ms() / 1000); }

// Without a global configuration, a file name or a stored pass phrase no context is made, and
// ssl_state keeps the value it had. A context becomes current only when the file loads completely.
void pls_control_server::load_ssl_context() {
  config_file2* global = server_manager_ ? server_manager_->global_config() : nullptr;
  if (!global) return;
  std::string certificate = global->get_value_or(config_key::ssl_certificate, default_certificate_file);
  std::string pass_phrase = global->get_secret(ssl_certificate_param_key);
  if (!certificate.empty() && !pass_phrase.empty()) {
    // Plain concatenation: profile_folder_ has to end with its path separator already.
    std::string path = profile_folder_ + certificate;
    SSL_CTX* context = nullptr;
    int result = create_ssl_context(path.c_str(), pass_phrase.c_str(), &context);
    if (result == SSL_CONTEXT_OK) {
      server_state_.ssl_state = control_server_state::tls_ready;
      tls_contexts_.make_current(context);
    } else {
      // An unreadable certificate or key counts as not loaded; any other error means that TLS
      // itself failed.
      server_state_.ssl_state = (result == SSL_CONTEXT_NO_CERT || result == SSL_CONTEXT_NO_KEY)
                                    ? control_server_state::tls_not_loaded
                                    : control_server_state::tls_failed;
      const char* why = result == SSL_CONTEXT_NO_CERT  ? "no certificate can be read from it"
                        : result == SSL_CONTEXT_NO_KEY ? "its private key cannot be read with the stored pass phrase"
                                                       : "TLS cannot be set up";
      LOG(LOG_ERRORS,
          "Control server: the certificate file \"%s\" cannot be used (%s); the file is left as it is and TLS "
          "connections (remote consoles, web administration) are refused until a new certificate is made",
          log_text(path, 400).c_str(), why);
    }
    ssl_thread_cleanup(0);
  }
  if (!tls_contexts_.has_current()) LOG(LOG_MAIN, "Control server: SSL context is not initialized");
}

// Builds a new set and swaps it in whole, so a reader on another thread sees the old list or the
// new one, never a half-filled one. An empty set means that no address restriction applies.
void pls_control_server::load_allowed_addresses() {
  auto listed = std::make_shared<std::set<uint32_t>>();
  std::string value =
      server_manager_ ? server_manager_->global_config()->get_value(config_key::remote_allowed_ips) : "";
  std::vector<std::string> pieces = blank_separated(value);
  for (const std::string& piece : pieces) {
    // The entries stay in network byte order, as inet_pton writes them, so they compare directly
    // with sin_addr.s_addr of a connection.
    in_addr address{};
    // Dotted quads only; a piece that is no address is skipped.
    if (inet_pton(AF_INET, piece.c_str(), &address) == 1) listed->insert(address.s_addr);
  }
  if (!pieces.empty() && listed->empty()) {
    // A list meant to restrict must not open the door to everybody because it was mistyped.
    listed->insert(htonl(loopback));
    LOG(LOG_MAIN, "Control server: %s holds no valid address, only local connections are admitted",
        config_key::remote_allowed_ips);
  }
  // From here on the set is only read: readers share it without a lock.
  allowed_addresses_.store(std::move(listed));
}

// False for every address while the list is empty. new_connection() treats an empty list the other
// way round, as admitting everybody, so the two tests cannot replace each other.
bool pls_control_server::address_listed(uint32_t address) const {
  return allowed_addresses_.load()->count(address) != 0;
}

// Makes one record for each room of the server manager, whose room_at() ends the walk with null.
// The rooms start out offline; the launch itself waits for set_main_server_context().
void pls_control_server::build_rooms() {
  if (!server_manager_) return;
  std::vector<std::string> named =
      blank_separated(server_manager_->global_config()->get_value(config_key::rooms_active));
  // Names compare without regard to case, so "lobby" in the setting also marks a room called
  // "Lobby".
  std::set<std::string, nocase_compare> active(named.begin(), named.end());
  for (int32_t i = 0; room_entry* entry = server_manager_->room_at(i); ++i) {
    control_room_record record;
    record.info.name = entry->name;
    // config and roles are borrowed from the manager's entry, which must outlive this record.
    record.config = entry->config.get();
    record.roles = entry->roles.get();
    record.info.logon_password = record.config ? record.config->get_secret(config_key::logon_password) : "";
    record.info.state = room_offline;
    if (record.config && record.config->get_bool(config_key::password_protected_room, false))
      record.info.flags |= room_flag_password_protected;
    // The launch flag needs both a stored logon password and a place in the active list. Without
    // the password the room is logged and, since save_active_rooms() goes by the flag, drops out
    // of the setting.
    if (!record.info.logon_password.empty() && active.count(entry->name))
      record.info.flags |= room_flag_start_at_launch;
    else if (active.count(entry->name))
      LOG(LOG_ERRORS,
          "Room \"%s\" is not started at launch: no logon password can be read from \"%s\"; %s no longer names it",
          log_text(entry->name).c_str(), log_text(record.config ? record.config->path() : std::string(), 400).c_str(),
          config_key::rooms_active);
    if (profiles_) profiles_->get_profile(entry->name, record.profile);
    rooms_[entry->name] = std::move(record);
  }
}

// Joins the flagged names with single blanks, the form blank_separated() reads back. Names in the
// old setting that match no room are lost here, since only the records are walked.
void pls_control_server::save_active_rooms() {
  if (!server_manager_) return;
  std::string names;
  for (const auto& [name, record] : rooms_) {
    if (!(record.info.flags & room_flag_start_at_launch)) continue;
    if (!names.empty()) names += ' ';
    names += record.info.name;
  }
  server_manager_->global_config()->set_value(config_key::rooms_active, names);
}

void pls_control_server::set_ipc(ipc_interface* link) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  ipc_ = link;
}

// Takes over the listeners' status and the two servers, then starts the rooms flagged for launch.
// The links are stored before the loop, so they are in place when start_stop_room() runs. It all
// happens in one hold of main_lock_.
void pls_control_server::set_main_server_context(const listener_status& status, main_server_link* main,
                                                 tcp_server* room_server) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  server_state_.main_state = status.main_state;
  server_state_.main_port = status.main_port;
  server_state_.web_state = status.web_state;
  server_state_.web_port = status.web_port;
  main_server_ = main;
  room_server_ = room_server;
  for (auto& [name, record] : rooms_) {
    if (!(record.info.flags & room_flag_start_at_launch)) continue;
    start_room_request request{record.info.logon_password, 0, 0};
    // No session asked for this start, so no_console stands where a console's cid would.
    start_stop_room(record, true, &request, no_console);
  }
}

// Returns false and starts nothing when remote access is already on, so the threads are not
// started twice. The check pool runs before the server does, ready for the first login.
bool pls_control_server::allow_remote_connections() {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  if (remote_allowed_) return false;
  remote_allowed_ = true;
  // Set before the threads start: the first deadline check is due one full period from now.
  next_check_ = now_seconds() + deadline_check_period_s;
  checks_.start();
  start();
  LOG(LOG_MAIN, "Control server: remote connections allowed");
  return true;
}

bool pls_control_server::remote_connections_allowed() {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  return remote_allowed_;
}

void pls_control_server::stop() { disallow_remote_connections(); }

// Turns remote access off in steps: first the shared state under the lock, then the threads, then
// what belonged to the work thread. A second call finds remote_allowed_ false and does nothing.
void pls_control_server::disallow_remote_connections() {
  {
    // The state changes under the lock; the join must not wait while we hold it, since the work
    // thread takes it for every event.
    std::lock_guard<ranked_mutex> lock(main_lock_);
    if (!remote_allowed_) return;
    // Cleared before the threads are joined, so new_connection() turns away a remote console that
    // arrives during the shutdown.
    remote_allowed_ = false;
    next_check_ = 0;
    // The local console keeps its session, as it does not depend on remote access. erase() returns
    // the next element, so the walk goes on from a valid iterator.
    for (auto it = sessions_.begin(); it != sessions_.end();)
      it = it->second.kind == session_local ? std::next(it) : sessions_.erase(it);
    logins_.clear();
    busy_answers_waiting_.clear();
    tls_contexts_.drop_connection_holds();
  }
  // The pool first: none of its results is posted once the work thread has gone.
  checks_.stop();
  tcp_server::stop();
  pending_logins_.clear();  // the work thread that owns them has been joined
  logins_pending_count_ = 0;
  answers_.clear();
  {
    std::lock_guard<ranked_mutex> lock(thread_ids_lock_);
    // The recorded threads are cleaned up after the join above; the list is then emptied, so a
    // later start collects its ids afresh.
    for (uint32_t id : thread_ids_) ssl_thread_cleanup(id);
    thread_ids_.clear();
  }
  LOG(LOG_MAIN, "Control server: remote connections disallowed");
}

// The local console goes through the same session table as the remote ones, under a fixed cid and
// with an empty address that new_connection() does not look at.
void pls_control_server::on_ipc_opened() { new_connection(local_console_cid, sockaddr_in{}); }

void pls_control_server::on_ipc_closed() { on_connection_closed(local_console_cid); }

// Queued like a remote console's packet instead of being handled on the caller's thread. Direction
// 1 is needed: on_event() drops everything else.
void pls_control_server::post_ipc_packet(const std::string& bytes) {
  insert_packet(bytes, local_console_cid, pls_control_connection::event_packet, 1);
}

void pls_control_server::on_thread_started(uint32_t thread_id) {
  std::lock_guard<ranked_mutex> lock(thread_ids_lock_);
  thread_ids_.push_back(thread_id);
}

bool pls_control_server::accept_connection(tcp_connection_proto* connection) {
  return connection && new_connection(connection->cid, connection->remote);
}

// Decides whether a connection gets a session. The local console passes at once; a remote one must
// find remote access on and its address admitted, and then asks for a place among the consoles not
// logged in.
bool pls_control_server::new_connection(uint64_t cid, const sockaddr_in& remote) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  if (cid == local_console_cid) {
    control_session_record session;
    session.kind = session_local;
    sessions_[cid] = session;
    LOG(LOG_CONNECTIONS, "Control server: local connection was opened");
    return true;
  }
  std::string where = address_text(remote);
  int port = ntohs(remote.sin_port);
  if (!remote_allowed_) {
    LOG(LOG_CONNECTIONS,
        "Control server: new connection from %s:%d (cid %s) was not opened (remote administration is not activated)",
        where.c_str(), port, cid_text(cid).c_str());
    return false;
  }
  uint32_t address = remote.sin_addr.s_addr;
  // One list for the whole decision: a reload meanwhile must not pair its emptiness with another's entries.
  const auto allowed = allowed_addresses_.load();
  if (address != htonl(loopback) && !allowed->empty() && !allowed->count(address)) {
    LOG(LOG_CONNECTIONS, "Control server: new connection from %s:%d (cid %s) was not opened (non-trusted client IP)",
        where.c_str(), port, cid_text(cid).c_str());
    return false;
  }
  const admission_table::outcome outcome = admit(cid, address);
  control_session_record session;
  session.cid = cid;
  session.peer = where + ":" + std::to_string(port);
  session.address = address;
  int64_t now = now_seconds();
  // Both deadlines count from the same moment, the arrival of the connection.
  session.deadline = now + first_deadline_s;
  session.login_deadline = now + login_deadline_s;
  if (!outcome.admitted) {
    // The hello came with the connection: the console reads that the server is busy, not a broken
    // connection. It holds its record only until that hello is handled (at the next deadline check at most).
    session.refused_busy = true;
    session.deadline = now;
    LOG(LOG_CONNECTIONS,
        "Control server: new connection from %s:%d (cid %s) is refused: too many consoles not logged in from its "
        "address or in all",
        where.c_str(), port, cid_text(cid).c_str());
  } else {
    LOG(LOG_CONNECTIONS, "Control server: new connection from %s:%d (cid %s) was opened", where.c_str(), port,
        cid_text(cid).c_str());
  }
  sessions_[cid] = session;
  // True also for a console refused as busy: its connection has to stay open long enough to be
  // told so.
  return true;
}

// The login throttle is asked about the owner's account, which is why the room name passed is
// empty.
admission_table::standing pls_control_server::standing_of(uint32_t address) {
  // An address listed by name, or one the owner logged in from, keeps places among the consoles not logged
  // in: a crowd of never-seen consoles cannot push his out, nor idle ones from his own address keep him out.
  // A room's addresses do not: a room's password is handed around more widely than the owner's.
  const bool kept =
      address_listed(address) || throttle_.known(login_account(session_remote_full, std::string()), address);
  return kept ? admission_table::standing::kept : admission_table::standing::ordinary;
}

size_t pls_control_server::logins_waiting() {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  return logins_.size();
}

void pls_control_server::set_login_caps(place_caps caps) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  logins_.set_caps(caps);
}

// Sums up refusals and evictions in one line each, however many there were; a count of zero logs
// nothing.
void pls_control_server::log_login_caps() {
  const admission_table::counts counts = logins_.take_counts();
  if (counts.refused != 0)
    LOG(LOG_CONNECTIONS, "Control server: %llu connections refused: too many consoles not logged in from one address",
        static_cast<unsigned long long>(counts.refused));
  if (counts.evicted != 0)
    LOG(LOG_CONNECTIONS,
        "Control server: %llu consoles not logged in closed to make room for new ones (the last from %s/24)",
        static_cast<unsigned long long>(counts.evicted), ip_to_text(counts.last_evicted_network).c_str());
}

// Periodic work. The answers budget gets the request handler because held requests may be run from
// here; free heap pages go back once the trim noted at a closed connection is due.
void pls_control_server::on_timer() {
  run_delayed_logins();
  check_deadlines();
  answers_.on_timer(waiting_request_handler());
  if (heap_trim_.due(clock_ms())) heap_trim::return_free_pages();
}

// Sorts the queued events by code, and the code decides how data is read: as a packet, as the
// result of a login check, or not at all. Unknown codes are ignored.
void pls_control_server::on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  if (direction != 1) return;
  switch (code) {
    case EV_CONNECTION_CLOSED:
      on_connection_closed(cid);
      heap_trim_.note(clock_ms());
      // What it had queued is freed: the requests waiting for that may go now.
      answers_.on_closed(cid, waiting_request_handler());
      break;
    case tls_connection_core::event_tls_failed: on_tls_shutdown(cid); break;
    case pls_control_connection::event_packet: process_packet(data, cid); break;
    case event_login_checked: on_login_checked(data); break;
    default: break;
  }
}

// The local console has no socket to close, so its link is closed instead. Other cids get a close
// request, which is also the way taken when no link is set.
void pls_control_server::end_connection(uint64_t cid) {
  if (cid == local_console_cid && ipc_) {
    ipc_->close_link();
  } else {
    send_close_request(cid, 1);
  }
}

// Checks a packet against its session and passes it to the handler for its id. may_wait is false
// when a held request is run again, so that it is not put back in the queue it came from.
void pls_control_server::process_packet(const std::string& data, uint64_t cid, bool may_wait) {
  packet p;
  // Parsed before the lock is taken, which keeps that work out of the critical section; the result
  // is looked at further down.
  const bool parsed = p.parse(data);
  {
    std::lock_guard<ranked_mutex> lock(main_lock_);
    auto it = sessions_.find(cid);
    if (it == sessions_.end()) return;
    // Refused, or given up for a newcomer: it is answered that the server is busy and nothing more.
    if (it->second.refused_busy || it->second.told_busy != control_session_record::busy_answer::none) {
      tell_busy_once(it->second);
      return;
    }
    // Tested after the busy answer, so a console that was refused gets that answer even for bytes
    // that do not parse.
    if (!parsed) return;
    if (!it->second.authenticated && p.id != control_packet::hello && p.id != control_packet::login)
      end_connection(cid);
    // Once held, the request must not be handled here as well: it comes back later through
    // waiting_request_handler().
    if (may_wait && wait_for_answers(it->second, p, data)) return;
  }
  static const std::map<uint32_t, packet_handler> handlers = {
      {control_packet::hello, &pls_control_server::on_service_channel},
      {control_packet::login, &pls_control_server::on_login},
      {control_packet::keep_alive, &pls_control_server::on_keep_alive},
      {control_packet::room_operation, &pls_control_server::on_room_operation},
      {control_packet::fetch, &pls_control_server::on_get_room_snapshot},
      {control_packet::profile_change, &pls_control_server::on_commit_profile},
      {control_packet::config_change, &pls_control_server::on_commit_config},
      {control_packet::oplist_change, &pls_control_server::on_commit_oplist},
      {control_packet::banlist_change, &pls_control_server::on_commit_banlist},
  };
  // The lock is released by now, so the handler gets the cid and not the session, which may be
  // gone already. A packet with an unknown id is dropped.
  auto handler = handlers.find(p.id);
  if (handler != handlers.end()) (this->*handler->second)(p, cid);
}

// Lower case makes "Lobby" and "lobby" one tenant, so differing spellings do not give a room two
// shares.
std::string pls_control_server::answers_tenant(const control_session_record& session) {
  // The sessions of one room share that room's part of the answers budget; the owner's sessions have one
  // of their own, and those not logged in yet another.
  if (session.room_session()) return "room " + to_lower_ascii(session.room);
  if (session.full()) return owner_tenant;
  return std::string();
}

// Returns true when the request was put aside and the caller must stop. Only room sessions wait;
// the owner, the local console and those not logged in go on at once.
bool pls_control_server::wait_for_answers(control_session_record& session, const packet& p, const std::string& data) {
  // Assigned anew with each packet, because a login changes the tenant: from the empty one to the
  // room's or the owner's.
  answers_.assign(session.cid, answers_tenant(session));
  session.answers_queued = answers_.tenant_queue(session.cid);
  // A keep-alive answers nothing and keeps a waiting session alive: it never waits.
  if (!session.room_session() || p.id == control_packet::keep_alive) return false;
  std::vector<uint64_t> closed;
  // Not held means there is room for the answers, and the request is handled now. When it is held,
  // closed names the connections to end.
  if (!answers_.hold(session.cid, data, closed)) return false;
  for (uint64_t cid : closed) {
    LOG(LOG_CONNECTIONS,
        "Control server: connection (cid %s) is closed: too many of its requests wait for the answers queued for "
        "consoles to drain",
        cid_text(cid).c_str());
    end_connection(cid);
  }
  return true;
}

// The request passes through process_packet() once more, so its session is looked up again: if it
// has gone meanwhile, the request is dropped.
answers_budget::request_handler pls_control_server::waiting_request_handler() {
  return [this](uint64_t cid, const std::string& request) { process_packet(request, cid, false); };
}

// The pointer leads into rooms_ and stays good only while that entry exists, so it should not be
// kept beyond the hold of main_lock_.
control_room_record* pls_control_server::find_room(const std::string& room) {
  auto it = rooms_.find(room);
  return it == rooms_.end() ? nullptr : &it->second;
}

// Returns the result code for one operation of one session on one room, and hands out the session
// and the room record. It takes no lock itself, so the caller must hold main_lock_. The snapshot
// checks also change state: they record the subscription they grant.
uint32_t pls_control_server::check_access(access_check code, const std::string& room, uint64_t cid,
                                          control_session_record** session_out, control_room_record** record_out) {
  auto it = sessions_.find(cid);
  // On this return the two out pointers are not written; the caller must look at the result first.
  if (it == sessions_.end() || !it->second.authenticated) return control_result::not_authenticated;
  control_session_record& session = it->second;
  auto sub = session.subscriptions.find(room);
  control_room_record* record = find_room(room);
  if (session_out) *session_out = &session;
  if (record_out) *record_out = record;
  // A room that exists but has no subscription entry in this session counts as unknown too, so its
  // existence is not given away.
  bool unknown = sub == session.subscriptions.end() || record == nullptr;
  bool room_kind = session.kind == session_remote_room;
  // The 0 for a missing record is only a filler: the cases that use state test unknown first.
  uint32_t state = record ? record->info.state : 0;
  // Valid only when unknown is false, since it writes through sub. The first request for a bit
  // sets it and gets ok; the same request again gets nothing_to_do, so one snapshot is granted per
  // subscription.
  auto bit_test = [&](uint32_t bit) -> uint32_t {
    if (sub->second & bit) return control_result::nothing_to_do;
    sub->second |= bit;
    return control_result::ok;
  };
  switch (code) {
    case access_check::generate_certificate:
      return session.kind == session_local ? control_result::ok : control_result::not_allowed;
    case access_check::create_room:
      if (room_kind) return control_result::not_allowed;
      // Asks for the record and not for unknown: a room that exists blocks the name even when this
      // session has no entry for it.
      return record ? control_result::nothing_to_do : control_result::ok;
    case access_check::delete_room:
      if (room_kind) return control_result::not_allowed;
      // Deleting a room that is not there is already done, whereas starting or stopping one is an
      // error.
      if (unknown) return control_result::nothing_to_do;
      return state == room_offline ? control_result::ok : control_result::room_not_offline;
    case access_check::start_room:
      if (room_kind) return control_result::not_allowed;
      if (unknown) return control_result::unknown_room;
      return state == room_offline ? control_result::ok : control_result::nothing_to_do;
    case access_check::stop_room:
      if (room_kind) return control_result::not_allowed;
      if (unknown) return control_result::unknown_room;
      return state == room_offline ? control_result::nothing_to_do : control_result::ok;
    case access_check::config_snapshot:
      // With a room name, any session that has an entry for the room may ask, once. Without one, a
      // room session is refused and the others are told there is nothing to do.
      if (!room.empty()) return unknown ? control_result::not_allowed : bit_test(subscribed_room_info);
      return room_kind ? control_result::not_allowed : control_result::nothing_to_do;
    case access_check::config_commit:
      if (!room.empty()) return unknown ? control_result::unknown_room : control_result::ok;
      return room_kind ? control_result::not_allowed : control_result::ok;
    case access_check::account_change:
    case access_check::profile_commit:
      if (room_kind) return control_result::not_allowed;
      if (unknown) return control_result::unknown_room;
      // Needs the room fully online. The user updates and statistics below only need it not to be
      // offline, so a state between the two passes there and fails here.
      return state == room_online ? control_result::ok : control_result::room_not_online;
    case access_check::users_snapshot: return unknown ? control_result::unknown_room : bit_test(subscribed_users);
    case access_check::update_users:
    case access_check::reset_statistics:
      if (unknown) return control_result::unknown_room;
      return state == room_offline ? control_result::room_offline : control_result::ok;
    case access_check::oplist_snapshot: return unknown ? control_result::unknown_room : bit_test(subscribed_oplist);
    case access_check::banlist_snapshot: return unknown ? control_result::unknown_room : bit_test(subscribed_banlist);
    case access_check::banlist_commit: return unknown ? control_result::unknown_room : control_result::ok;
    default: return control_result::failed;
  }
}

// --- status for tests and the main server ---

listener_status pls_control_server::last_listener_status() {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  listener_status s;
  s.main_state = server_state_.main_state;
  s.main_port = server_state_.main_port;
  s.web_state = server_state_.web_state;
  s.web_port = server_state_.web_port;
  return s;
}

server_state_record pls_control_server::server_state_copy() {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  return server_state_;
}

// Leaves out untouched when the room is unknown. The copy still shares the config and roles
// objects with the original, as it holds only pointers to them.
bool pls_control_server::room_copy(const std::string& room, control_room_record& out) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  control_room_record* r = find_room(room);
  if (r) out = *r;
  return r != nullptr;
}

size_t pls_control_server::session_count() {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  return sessions_.size();
}

// Works under the connections lock, not main_lock_. The cast gives false for a connection of
// another kind, and an unknown cid gives false too.
bool pls_control_server::holds_tls_connection(uint64_t cid) {
  auto lock = lock_connections();
  auto it = connections.find(cid);
  return it != connections.end() && dynamic_cast<tls_connection_core*>(it->second.get()) != nullptr;
}

std::set<std::string> pls_control_server::allowed_address_texts() {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  std::set<std::string> out;
  for (uint32_t a : *allowed_addresses_.load()) {
    char text[INET_ADDRSTRLEN] = {};
    // The stored value is in network byte order already, as inet_ntop expects it, so it is not
    // converted.
    in_addr address{a};
    inet_ntop(AF_INET, &address, text, sizeof text);
    out.insert(text);
  }
  return out;
}

}  // namespace pls
