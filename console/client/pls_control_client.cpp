/*
 * Carries a control session from start to end, over a local link under key 0 or a TCP connection
 * under its cid. Calls such as start_session and login change the session's entry under
 * sessions_mutex_, send what is needed and queue an event. The work thread takes these events,
 * together with those of the link and the TLS layer, in on_other_event and makes the callbacks
 * from there. Ending a session takes two steps: a reason is recorded and the transport closed,
 * then on_closed removes the entry and reports it. Sessions make progress between start_threads
 * and stop_threads, since the events need the work thread.
 */
#include "console/client/pls_control_client.h"

#include <arpa/inet.h>

#include <chrono>
#include <thread>

#include "console/client/control_stream.h"
#include "console/client/cs_control_client.h"
#include "console/client/payload_decoders.h"
#include "console/client/session_info.h"
#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/stream_framer.h"
#include "engine/traffic_stats.h"
#include "server/console_link/link_holder.h"
#include "server/control_protocol/control_protocol.h"
#include "server/tls/tls_connection.h"

namespace pls::client {

namespace {

// Whole seconds of the engine's clock, rounded down: 12999 ms gives 12. The timer's periods are
// compared in this unit.
int64_t now_seconds() { return static_cast<int64_t>(clock_ms() / 1000); }

}  // namespace

pls_control_client::pls_control_client(traffic_stats* stats, session_callback on_session,
                                       operation_callback on_operation, snapshot_callback on_snapshot,
                                       SSL_CTX* tls_context, const char* cs_host, int32_t cs_port,
                                       std::unique_ptr<ipc_interface> link)
    : stats_(stats),
      tls_context_(tls_context),
      link_(std::move(link)),
      on_session_(std::move(on_session)),
      on_operation_(std::move(on_operation)),
      on_snapshot_(std::move(on_snapshot)) {
  // Id 0 keys only the local session: the TCP connections count from 1.
  if (stats_) stats_->next_cid();
  cs_client_ = std::make_unique<cs_control_client>(*stats_, *this, cs_host, cs_port);
  // The first timer pass that does any work comes check_period_s after construction, not at once.
  next_check_ = now_seconds() + check_period_s;
  if (link_) {
    // The handler is attached before start_threads starts the link's thread, so the link's first
    // event already has a receiver.
    link_->attach_client_handler(this);
    LOG(LOG_MAIN, "Control client: IPC initialized");
  } else {
    LOG(LOG_MAIN, "Control client: IPC initialization failed");
  }
  if (!tls_context_)
    LOG(LOG_MAIN, "Control client: SSL/TLS context was not initialized, remote sessions will not be allowed");
}

// The threads are stopped first, which is why the maps below are walked without their locks. A
// session still in the map gives back the reference taken when it was entered, but gets no finish
// callback from here. Released snapshots that no timer pass has deleted yet are deleted here.
pls_control_client::~pls_control_client() {
  stop_threads();
  LOG(LOG_MAIN, "Control client: stopping...");
  cs_client_.reset();
  link_.reset();
  for (auto& [cid, s] : sessions_) s.info->release();
  sessions_.clear();
  for (ctrl_snapshot* s : released_) delete s;
  released_.clear();
  LOG(LOG_MAIN, "Control client: stopped");
}

// A second call does nothing until stop_threads has run. The flag is a plain bool under no lock,
// so starting and stopping belong to one controlling thread.
void pls_control_client::start_threads() {
  if (threads_started_) return;
  threads_started_ = true;
  cs_client_->start();
  if (link_) link_->start_thread();
  start();
}

// The bye comes before any thread is stopped, because the link has to be running to deliver it.
// The destructor calls this too, so an earlier explicit stop makes that second call a no-op.
void pls_control_client::stop_threads() {
  if (!threads_started_) return;
  threads_started_ = false;
  say_bye_on_the_link();
  stop();
  if (link_) link_->stop();
  cs_client_->stop();
}

// A link left without a bye holds the server's end until its silence limit runs out, and the next console
// or plctl of the user, given up after the same limit, could find it still held: the bye frees it at once.
// The wait is short and on the real clock, so a stopped test clock cannot hold a shutdown.
void pls_control_client::say_bye_on_the_link() {
  // A false close_link means there is no open link to say goodbye on, so there is nothing to wait
  // for. Otherwise the link is polled every 5 ms until it is down or a second has passed, about
  // 200 polls at most.
  if (!link_ || !link_->close_link()) return;
  constexpr auto longest = std::chrono::milliseconds(1000);
  const auto until = std::chrono::steady_clock::now() + longest;
  while (link_->link_up() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

size_t pls_control_client::released_count() {
  std::lock_guard<std::mutex> lock(released_mutex_);
  return released_.size();
}

// ---- transport ----

std::unique_ptr<tcp_connection_proto> pls_control_client::make_connection(const sockaddr_in& address, int32_t) {
  // The connection's id is drawn from the statistics object, so without one no connection can be
  // made.
  if (!stats_) return nullptr;
  auto c = std::make_unique<tls_connection<control_stream>>(stats_->next_cid(), address, this, 2);
  c->stats = stats_;
  // The deadline is absolute, on the engine's clock: a connection made at 5000 ms has until 25000
  // ms.
  c->connect_deadline = clock_ms() + connect_timeout_ms;
  return c;
}

// Key 0 means the local link as long as there is one; any other key is a TCP connection's cid. The
// callers need not know which transport a session uses.
void pls_control_client::send_packet(const packet& p, uint64_t cid) {
  if (cid == 0 && link_) {
    link_->send_data(p.serialize());
    return;
  }
  send_data(p.serialize(), cid);
}

void pls_control_client::close_connection(uint64_t cid, bool immediate) {
  // The link has one way of closing, so `immediate` has no effect on it. The finish is queued
  // rather than handled by calling on_closed, because callers hold sessions_mutex_, which
  // on_closed locks itself.
  if (cid == 0 && link_) {
    // A link that never came up has nothing to close: the session ends from here.
    if (!link_->close_link()) insert_packet(std::string(), 0, EV_FINISH_SESSION, 2);
    return;
  }
  if (immediate) {
    send_close_request(cid, 2);
  } else {
    // An empty message stands for a close that waits its turn behind the data already queued,
    // unlike the close request above.
    send_data(std::string(), cid);
  }
}

// Link messages enter the queue under key 0, the local session's key, so dispatch receives them
// just as it does the packets of a TCP session.
void pls_control_client::on_link_message(const std::string& message) {
  insert_packet(message, 0, EV_CONTROL_PACKET, 2);
}
void pls_control_client::on_link_up() { insert_packet(std::string(), 0, EV_LINK_UP, 2); }
void pls_control_client::on_link_down() { insert_packet(std::string(), 0, EV_LINK_DOWN, 2); }
void pls_control_client::on_link_silent() { insert_packet(std::string(), 0, EV_LINK_SILENT, 2); }

// ---- sessions ----

pls_control_client::session_map::iterator pls_control_client::find_by_id(int32_t session_id) {
  // The map is keyed by connection, not by session id, hence the walk. The iterator is good only
  // while the caller keeps the sessions lock, since on_closed erases entries.
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
    if (it->second.info->get_id() == session_id) return it;
  return sessions_.end();
}

pls_control_client::client_session* pls_control_client::find_by_cid(uint64_t cid) {
  auto it = sessions_.find(cid);
  return it == sessions_.end() ? nullptr : &it->second;
}

// Callers hold callbacks_mutex_ but have let sessions_mutex_ go. A callback may therefore call
// login or finish_session, which lock the latter; with it still held, such a call would block on
// its own thread.
void pls_control_client::notify_session(session_info* info) {
  if (on_session_ && info) on_session_(info);
}

// The reason is stored before the close is asked for, so that on_closed finds it. The entry stays
// in the map until then, and a later call replaces the reason.
void pls_control_client::finish_entry(uint64_t cid, client_session& s, const char* reason, bool immediate) {
  s.finishing = true;
  s.reason = reason;
  close_connection(cid, immediate);
}

bool pls_control_client::lookup_host(const std::string& host, uint32_t& address) { return resolve(host, address); }

int32_t pls_control_client::start_session(session_info* session) {
  if (!session) return sdk_failed;
  // A cheap early answer that spares a running session the host lookup. It is not decisive: two
  // threads may both pass it, and the check repeated under the lock lets just one of them go on.
  if (session->get_state() != session_state_finished) return sdk_nothing_to_do;
  const int32_t kind = session->get_kind();
  // A host name may take the resolver seconds: it is looked up before the sessions lock is taken, which
  // every other session's keep-alives and notifications wait for.
  connect_info c;
  std::string host;
  uint16_t port = 0;
  uint32_t address = 0;
  if (kind == session_kind_remote || kind == session_kind_remote_room) {
    if (!session->get_connect_info(c)) return sdk_bad_login;
    const bool room = kind == session_kind_remote_room;
    host = room ? c.room_server_address : c.address;
    port = room ? c.room_server_port : c.port;
    if (!lookup_host(host, address)) return sdk_bad_login;
  }
  // The lock is held from opening the transport until the entry is in the map. on_connected waits
  // for the same lock; if it could run in between, it would find no session and send no hello.
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  if (session->get_state() != session_state_finished) return sdk_nothing_to_do;  // started meanwhile
  // Stays 0 for a local session; connect() puts the new connection's cid here for a remote one.
  uint64_t key = 0;
  if (kind == session_kind_local) {
    if (!link_) {
      LOG(LOG_MAIN, "Control client: local full control session can't be established, IPC not initialized (csid %d)",
          session->get_id());
      return sdk_failed;
    }
    switch (link_->try_open_link()) {
      case ipc_interface::open_result::opened: break;
      case ipc_interface::open_result::console_holds_link: return sdk_local_taken;
      case ipc_interface::open_result::refused: return sdk_local_untrusted;
      default:
        // A server of this account may hold a link of another name: the log says which one was tried.
        LOG(LOG_MAIN,
            "Control client: local full control session (csid %d) not started: no server holds the local "
            "console link (%s)",
            session->get_id(), link_namespace_text().c_str());
        return sdk_failed;
    }
    LOG(LOG_MAIN, "Control client: local full control session (csid %d) started", session->get_id());
  } else if (kind == session_kind_remote || kind == session_kind_remote_room) {
    if (!connect(address, port, &key, 0, false)) return sdk_bad_login;
    if (kind == session_kind_remote_room) {
      LOG(LOG_MAIN, "Control client: remote room control session (csid %d) with room '%s' at %s:%d is started",
          session->get_id(), c.room.c_str(), host.c_str(), port);
    } else {
      LOG(LOG_MAIN, "Control client: remote full control session (csid %d) with server at %s:%d is started",
          session->get_id(), host.c_str(), port);
    }
  } else {
    return sdk_failed;
  }
  client_session& s = sessions_[key];
  s = client_session{};
  s.info = session;
  session->get_setting(certificate_pin_setting, s.pinned);
  // The map's own reference, given back by on_closed after the last callback, or by the
  // destructor. It keeps the record alive even if the console drops its own.
  session->add_ref();
  session->set_state(session_state_connecting, nullptr);
  // The console hears of the new state through the queue, because callbacks belong to the work
  // thread and the sessions lock is held here.
  insert_packet(std::string(), key, EV_SESSION_STARTED, 2);
  return sdk_ok;
}

// No event is queued here, so notified_login_sent stays false, and a close in this state reports
// "login sent" before "finished".
void pls_control_client::adopt_session(uint64_t cid, session_info* session) {
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session& s = sessions_[cid];
    s = client_session{};
    s.info = session;
    s.connected = true;
    session->add_ref();
    session->set_state(session_state_login_sent, nullptr);
  }
  // A remote session needs the timer for its keep-alives.
  wake(work_thread);
}

// The state is judged before the arguments: an empty password while still connecting gives
// sdk_still_connecting, not sdk_bad_login. After a refused logon the same session may try again
// without reconnecting.
int32_t pls_control_client::login(int32_t session_id, const char* login_name, const char* password) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  auto it = find_by_id(session_id);
  if (it == sessions_.end()) return sdk_unknown_session;
  client_session& s = it->second;
  switch (s.info->get_state()) {
    case session_state_connecting: return sdk_still_connecting;
    case session_state_login_sent: return sdk_login_in_progress;
    case session_state_logged_in: return sdk_nothing_to_do;
    case session_state_connected:
    case session_state_wrong_logon: break;
    default: return sdk_failed;
  }
  if (!login_name || !password || !*login_name || !*password) return sdk_bad_login;
  packet p(control_packet::login);
  p.add(1, std::string(login_name));
  p.add(2, std::string(password));
  send_packet(p, it->first);
  // Cleared for each attempt; otherwise a second try after a wrong logon would go unreported, the
  // flag still being set from the first.
  s.notified_login_sent = false;
  s.info->set_credentials(login_name, password);
  s.info->set_state(session_state_login_sent, nullptr);
  insert_packet(std::string(), it->first, EV_LOGIN_SENT, 2);
  return sdk_ok;
}

// sdk_ok means that closing has begun. The session reaches its finished state later, in on_closed.
int32_t pls_control_client::finish_session(int32_t session_id) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  auto it = find_by_id(session_id);
  if (it == sessions_.end()) return sdk_nothing_to_do;
  // A logged-in session may have operations waiting to be sent, so its close queues behind them.
  // In any other state the connection is cut at once.
  const bool after_queued = it->second.info->get_state() == session_state_logged_in;
  finish_entry(it->first, it->second, reason_client_closed, !after_queued);
  return sdk_ok;
}

// A session's kind goes into its hello as it is: the console's kinds are the protocol's.
static_assert(session_kind_local == control_session_kind::local &&
              session_kind_remote == control_session_kind::remote &&
              session_kind_remote_room == control_session_kind::remote_room);

void pls_control_client::on_connected(uint64_t cid) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  client_session* s = find_by_cid(cid);
  if (!s || s->finishing) return;
  // on_closed uses this to tell a connection that was lost from one that never opened.
  s->connected = true;
  packet hello(control_packet::hello);
  hello.add(0, std::string(control_hello::service_channel_text));
  hello.add(1, control_hello::protocol_major);
  hello.add(2, control_hello::protocol_minor);
  hello.add(3, static_cast<uint8_t>(s->info->get_kind()));
  if (cid == 0 && link_) {
    link_->send_data(hello.serialize());
    return;
  }
  // The main port's framing, in clear: the connection sends its first message unframed.
  send_data(stream_framer::make_frame(control_hello::frame_marker, control_hello::frame_marker_length,
                                      hello.serialize_indexed()),
            cid);
}

void pls_control_client::on_closed(uint64_t cid) {
  // Held across both reports, so no other callback can come between the attempt and its end. The
  // sessions lock is released for each report, which is why the entry is looked up again
  // afterwards.
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  session_info* early = nullptr;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s) return;
    // The console always sees the attempt before its end.
    int32_t state = s->info->get_state();
    if (state == session_state_connecting && !s->notified_connecting) {
      s->notified_connecting = true;
      early = s->info;
    } else if (state == session_state_login_sent && !s->notified_login_sent) {
      s->notified_login_sent = true;
      early = s->info;
    }
  }
  notify_session(early);
  session_info* info = nullptr;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    auto it = sessions_.find(cid);
    if (it == sessions_.end()) return;
    client_session& s = it->second;
    // A recorded reason wins. Without one, a session that had connected gets connection_closed,
    // and one whose connect timed out gets "connection_not_opened". The text is copied because the
    // entry is erased below.
    std::string reason = s.finishing ? s.reason : (s.connected ? control_reason::connection_closed : reason_not_opened);
    info = s.info;
    // State and entry change under one hold of the lock. start_session checks the state under the
    // same lock, so a session started again does not meet its old entry. A second close event for
    // this cid finds nothing and reports nothing.
    info->set_state(session_state_finished, reason.c_str());
    sessions_.erase(it);
    LOG(LOG_MAIN, "Control client: session (csid %d) is finished, reason '%s'", info->get_id(), reason.c_str());
    LOG(LOG_CONNECTIONS, "Control client: connection (cid %llu) is closed", static_cast<unsigned long long>(cid));
  }
  notify_session(info);
  info->release();
}

// Events wait in the queue, so the session may have moved on by the time one is handled. A
// "connecting" event is dropped if the session is already connected, and the flag keeps a state
// that on_closed has reported from being reported twice.
void pls_control_client::notify_state_once(uint64_t cid, int32_t state, bool client_session::*flag) {
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  session_info* info = nullptr;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s || s->info->get_state() != state || s->*flag) return;
    s->*flag = true;
    info = s->info;
  }
  notify_session(info);
}

// Runs on the work thread. The codes come from the TLS layer, the link and this object's own
// calls; others are ignored.
void pls_control_client::on_other_event(std::string& data, uint64_t cid, int32_t code) {
  switch (code) {
    case tls_connection_core::event_tls_failed: on_tls_failure(cid); break;
    case tls_connection_core::event_peer_certificate: on_certificate(data, cid, false); break;
    case tls_connection_core::event_peer_mismatch: on_certificate(data, cid, true); break;
    case EV_CONTROL_PACKET: dispatch(data, cid); break;
    case EV_CS_RESULT: on_cs_result(data); break;
    case EV_SESSION_STARTED:
      notify_state_once(cid, session_state_connecting, &client_session::notified_connecting);
      break;
    case EV_LOGIN_SENT: notify_state_once(cid, session_state_login_sent, &client_session::notified_login_sent); break;
    case EV_FINISH_SESSION: on_closed(cid); break;
    case EV_LINK_UP: on_connected(0); break;
    case EV_LINK_DOWN: on_closed(0); break;
    case EV_LINK_SILENT: {
      {
        // The server closed nothing: it stopped answering.
        std::lock_guard<std::mutex> lock(sessions_mutex_);
        client_session* s = find_by_cid(0);
        // A session already finishing keeps its first reason, for instance when the user closed it
        // just before the link fell silent.
        if (s && !s->finishing) {
          s->finishing = true;
          s->reason = reason_no_answer;
        }
      }
      // Called after the block above has released sessions_mutex_: on_closed takes
      // callbacks_mutex_ first and then that lock, which is not recursive.
      on_closed(0);
      break;
    }
    default: break;
  }
}

void pls_control_client::on_tls_failure(uint64_t cid) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  client_session* s = find_by_cid(cid);
  if (!s || s->finishing) return;
  finish_entry(cid, *s, reason_tls_closed, false);
}

// The comparison has been made by the time this runs; `mismatch` carries its outcome. The saved
// fingerprint is left as it was on a mismatch, so the next attempt is measured against the same
// one.
void pls_control_client::on_certificate(const std::string& fingerprint, uint64_t cid, bool mismatch) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  client_session* s = find_by_cid(cid);
  if (!s) return;
  if (mismatch) {
    LOG(LOG_MAIN, "Control client: session (csid %d): the server's certificate is not the one met before",
        s->info->get_id());
    s->finishing = true;
    s->reason = reason_certificate_changed;
    close_connection(cid, true);
    return;
  }
  // First use: the fingerprint is kept both in the entry and in the session's settings, from which
  // start_session loads it next time.
  if (s->pinned.empty()) {
    s->pinned = fingerprint;
    s->info->set_setting(certificate_pin_setting, fingerprint);
  }
}

void pls_control_client::on_timer() {
  const int64_t now = now_seconds();
  if (now < next_check_) return;
  next_check_ = now + check_period_s;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    for (auto& [cid, s] : sessions_) {
      // More than period_s must have passed, and that is tested only every check_period_s, so the
      // real gap can exceed the period by up to about 10 seconds. Local sessions are left out.
      if (s.info->get_kind() == session_kind_local || s.finishing || s.info->get_state() != session_state_logged_in ||
          now - s.last_keepalive <= control_keep_alive::period_s)
        continue;
      send_packet(packet(control_packet::keep_alive), cid);
      s.last_keepalive = now;
    }
  }
  // Snapshots are deleted with all three locks held, in the class's lock order, so that no
  // callback or session work running under the outer two is still using one. The set holds each
  // pointer once, so none is deleted twice.
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  std::lock_guard<std::mutex> released(released_mutex_);
  for (ctrl_snapshot* s : released_) delete s;
  released_.clear();
}

// A remote session counts in whatever state it is, even before login. The two locks are taken one
// after the other here, not nested.
bool pls_control_client::timer_idle() {
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    for (const auto& [cid, s] : sessions_)
      if (s.info->get_kind() != session_kind_local) return false;
  }
  std::lock_guard<std::mutex> released(released_mutex_);
  return released_.empty();
}

// ---- room operations ----

int32_t pls_control_client::room_operation(uint8_t operation, int32_t session_id, const char* room,
                                           const std::string& argument) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  auto it = find_by_id(session_id);
  if (it == sessions_.end()) return sdk_unknown_session;
  if (it->second.info->get_state() != session_state_logged_in) return sdk_not_logged_in;
  // Only these operations travel to the server as this packet. Registration is refused here,
  // because it goes through register_room instead.
  switch (operation) {
    case control_operation::set_certificate:
    case control_operation::add_room:
    case control_operation::remove_room:
    case control_operation::sign_on:
    case control_operation::sign_off:
    case control_operation::kick_users:
    case control_operation::reset_statistics:
    case control_operation::change_account: break;
    default: return sdk_failed;
  }
  packet p(control_packet::room_operation);
  p.add(1, operation);
  p.add(2, std::string(room ? room : ""));
  // These three need nothing beyond the room's name, so field 3 is left out of the packet
  // altogether.
  if (operation != control_operation::remove_room && operation != control_operation::sign_off &&
      operation != control_operation::reset_statistics)
    p.add(3, argument);
  send_packet(p, it->first);
  // Counted rather than flagged, since the same operation may be sent again before its answer:
  // kicking in "Lobby" and then in "lobby" leaves one key with the count 2. It is raised under the
  // lock held since before the send.
  ++it->second.pending_operations[{operation, to_lower_ascii(room ? room : "")}];
  return sdk_ok;
}

bool pls_control_client::register_room(const std::string& room, const profile_info& record) {
  if (cs_client_->register_room(room, record)) return true;
  // The page that waits for the answer hears of the failure at once instead of never.
  packet result(cs_control_client::registration_result);
  // The fields match what on_cs_result reads, code in 0 and room in 1, so a failure to start takes
  // the same path as a real answer. It belongs to no session, hence no_cid, and the callback comes
  // from the work thread, not from inside this call.
  result.add(0, cs_control_client::cs_connection_closed);
  result.add(1, room);
  insert_packet(result.serialize(), traffic_stats::no_cid, EV_CS_RESULT, 2);
  return false;
}

void pls_control_client::on_cs_result(const std::string& data) {
  packet p;
  if (!p.parse(data) || p.id != cs_control_client::registration_result) return;
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  // Session id 0 is passed because a registration is not tied to a session. The room's text lives
  // only for the duration of the call, so a callback that needs it later must copy it.
  if (on_operation_)
    on_operation_(registration_operation, 0, p.get_field(1).get_text().c_str(), p.get_field(0).get_u32());
}

}  // namespace pls::client
