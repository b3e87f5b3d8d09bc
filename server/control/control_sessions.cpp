// Console session life: hello, login, keep-alive, deadlines, finishing and closing.
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdint>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "platform/ranked_mutex.h"
#include "server/control/control_payloads.h"
#include "server/control/pls_control_server.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/tls/tls_connection.h"

namespace pls {

namespace {

// The sixth counter of the server statistics: logged-in remote consoles.
constexpr int remote_sessions_slot = 5;
// A field's index and length in front of its bytes (packet layout 1).
constexpr size_t field_head_bytes = 8;
// The most a login answer takes: the longest frame a console takes.
constexpr size_t login_reply_bytes = control_frame::largest_answer;

std::string cid_text(uint64_t cid) { return std::to_string(cid); }

std::string finish_packet(const std::string& reason) {
  packet p(control_packet::finish);
  p.add(1, reason);
  return p.serialize();
}

}  // namespace

void pls_control_server::on_service_channel(const packet& p, uint64_t cid) {
  uint8_t major = p.get_field(1).get_u8();
  uint8_t minor = p.get_field(2).get_u8();
  uint8_t kind = p.get_field(3).get_u8();
  std::lock_guard<ranked_mutex> lock(main_lock_);
  auto it = sessions_.find(cid);
  if (it == sessions_.end() || it->second.greeted) return;
  control_session_record& session = it->second;
  if (major != control_hello::protocol_major || minor != control_hello::protocol_minor) {
    finish_session(control_reason::not_supported_version, cid);
    return;
  }
  if (kind == session_local && session.kind == session_local) {
    session.greeted = true;
    packet reply(control_packet::hello_reply);
    reply.add(1, control_hello::reply_in_clear);
    send_to(reply.serialize(), cid);
    return;
  }
  if (session.kind != session_not_greeted) {
    end_connection(cid);
    return;
  }
  if (!server_manager_->global_config()->get_bool(config_key::remote_control_enabled, false)) {
    finish_session(control_reason::remote_control_disabled, cid);
    return;
  }
  if (!tls_contexts_.has_current()) {
    finish_session(control_reason::ssl_not_initialized, cid);
    return;
  }
  if (kind != session_remote_full && kind != session_remote_room) {
    end_connection(cid);
    return;
  }
  // Its hello is answered: of the consoles not logged in, it goes after those that sent nothing.
  if (attach_tls(cid, session, kind)) logins_.set_progress(cid, admission_table::progress::some);
}

void pls_control_server::lift_login_limits(uint64_t cid) {
  auto connections_lock = lock_connections();
  auto it = connections.find(cid);
  if (it == connections.end()) return;
  if (auto* connection = dynamic_cast<tls_connection<pls_control_connection>*>(it->second.get()))
    connection->inner().logged_in();
}

bool pls_control_server::attach_tls(uint64_t cid, control_session_record& session, uint32_t kind) {
  std::unique_ptr<tcp_connection_proto> failed;  // freed after the connections lock is released
  auto connections_lock = lock_connections();
  auto it = connections.find(cid);
  if (it == connections.end()) return false;
  auto* connection = dynamic_cast<tls_connection_core*>(it->second.get());
  if (!connection) return false;
  // The reply leaves in clear (framed); the console starts its handshake once it has read it. Both
  // steps happen under the connections lock, so the socket thread can neither send the reply nor read
  // the console's first TLS bytes before TLS is attached.
  packet reply(control_packet::hello_reply);
  reply.add(1, control_hello::reply_tls);
  connection->send(reply.serialize());
  if (connection->closing() || connection->send_overflowed()) return false;
  queue_written_locked(cid);
  uint32_t ssl_id = 0;
  SSL_CTX* context = nullptr;
  if (tls_contexts_.acquire(ssl_id, context) && connection->init_ssl(context)) {
    session.kind = kind;
    session.greeted = true;
    session.ssl_id = ssl_id;
    return true;
  }
  tls_contexts_.release(ssl_id);
  failed = std::move(it->second);
  connections.erase(it);
  sessions_.erase(cid);
  LOG(LOG_CONNECTIONS, "Control server: SSL/TLS initialization failed for connection (cid %s), connection is closed",
      cid_text(cid).c_str());
  return false;
}

// The admission of remote logins. The promise: a right password is let in within the account's longest
// delay (login_throttle::max_delay_ms) of its login whatever other consoles do, from any address while
// guesses come slower than the pool checks them; from an address that logged in to the account since its
// password last changed (remembered while the server runs, the newest 16 per account) even when they come
// faster; and from an address listed in remote_allowed_ips even when guesses for other accounts, or from
// unlisted addresses, come faster. A login that cannot be taken is told at once that the server is busy.
// Why no strategy keeps the owner out:
// - A login holds a place only while its hash waits. Checked, it waits out its delay as a timer on its own
//   session and holds no place, so guesses that wait their 30 s fill nothing: while they come slower than
//   the checks the queue stays short, and the owner's login from any address (a new one, the guessers'
//   own) finds a place and is checked within a few checks, long before its delay is over.
// - The places are the account's: a login takes the places its account keeps for the addresses it
//   remembers, else those it keeps for listed addresses, else the open ones, each lane with its own count
//   (login_check_pool). Full control is one account whatever name is tried; a room's lanes exist only
//   while the room does, so invented room names take open places. Guesses from new addresses fill the
//   open places only; a room's password handed around fills that room's places only; to take a place
//   remembered for full control a guesser must have logged in to it from there with its password.
// - The pool serves the lanes that hold checks in turn and the addresses of a lane in turn, and caps what
//   one address may have waiting over all the lanes: many sessions from one address (eight or eight
//   hundred) hold at most its share, and the owner's login in a lane of his own is checked after at most
//   one check of each other lane.
// - Before its login a console waits among those not logged in (logins_): its address listed or remembered
//   for full control, it keeps its place there against never-seen newcomers, and idle consoles from its
//   own address give theirs up to it. A console refused there, or given up, reads that the server is
//   busy, as the connection closes, so refusing a crowd holds none of its descriptors.
// - The refusal comes before the check and says nothing of the password; a checked login, right or wrong,
//   is answered only once its delay is over, so a session teaches a guesser nothing early.
// Not promised: a never-seen address while new addresses bring guesses faster than the checks (refused as
// busy at once; remote_allowed_ips is the remedy); the guessers' own address while they flood it (its share
// is theirs too); a listed address that is not remembered while other listed addresses bring guesses for
// the same account faster than the checks (they share the listed places); anyone after a restart, since
// nothing is remembered across one.
// The sessions waiting out a delay are bounded by the checks: each passed the pool, which lets through no
// more than its threads check, so at most a longest delay's worth of checks wait besides the places.
void pls_control_server::on_login(const packet& p, uint64_t cid) {
  login_attempt attempt;
  attempt.cid = cid;
  attempt.name = p.get_field(1).get_string();
  std::string password = p.get_field(2).get_string();
  bool known = false;    // the login name is the configured one, or the room exists
  bool allowed = false;  // the address is listed by name
  {
    std::lock_guard<ranked_mutex> lock(main_lock_);
    auto it = sessions_.find(cid);
    if (it == sessions_.end() || !it->second.greeted || it->second.authenticated || it->second.login_pending) return;
    control_session_record& session = it->second;
    config_file2* global = server_manager_->global_config();
    if (session.kind != session_local && !global->get_bool(config_key::remote_control_enabled, false)) {
      finish_session(control_reason::remote_control_disabled, cid);
      return;
    }
    if (session.kind == session_local) {
      login_succeeded(session);
      return;
    }
    if (session.kind != session_remote_full && session.kind != session_remote_room) return;
    // What the check needs, copied under the lock; the hash runs in the pool without it. The answer
    // compares the copy with what is stored then, so a password changed meanwhile is not let in.
    login_target target = login_target_of(session.kind, attempt.name);
    if (!target.set) {
      finish_session(control_reason::login_or_password_not_set, cid);
      return;
    }
    known = target.known;
    attempt.checked_against = std::move(target.stored);
    session.login_pending = true;
    attempt.kind = session.kind;
    attempt.address = session.address;
    allowed = address_listed(session.address);
    // Its login is here: a crowd of new consoles must not close it to make room while the login waits out
    // its delay or is checked.
    logins_.erase(cid);
  }
  attempt.account = login_account(attempt.kind, attempt.name);
  attempt.may_match = known && !password.empty();
  // A room's kept places exist while the room does, so invented names open no lanes of their own; full
  // control is one account whatever name is tried.
  login_check_pool::lane lane = login_check_pool::lane::open();
  if (known || attempt.kind == session_remote_full) {
    if (throttle_.known(attempt.account, attempt.address))
      lane = login_check_pool::lane::remembered(attempt.account);
    else if (allowed)
      lane = login_check_pool::lane::listed(attempt.account);
  }
  // Another login for the account from this address may wait already (a shared address): this one waits
  // its own delay beside it and is answered on its own merit.
  const login_throttle::delay delay = throttle_.delay_of_attempt(attempt.account, attempt.address);
  attempt.due_ms = clock_ms() + delay.ms;
  uint64_t ticket = next_login_ticket_++;
  // An unknown name or room is checked against a decoy, so it costs what a wrong password does.
  if (!checks_.submit(ticket, attempt.address, lane, known ? &attempt.checked_against : nullptr, std::move(password))) {
    refuse_busy_login(cid, lane.kept());
    ++logins_refused_busy_;
    return;
  }
  // The console says why its user waits. The delay follows from the failures before this login only, so it
  // tells nothing of the password just sent.
  if (delay.ms != 0) {
    packet notice(control_packet::login_delayed);
    notice.add(1, static_cast<uint32_t>(std::min<uint64_t>(delay.ms, UINT32_MAX)));
    notice.add(2, delay.from_address ? control_login_delay::from_address : control_login_delay::for_account);
    send_to(notice.serialize(), cid);
  }
  pending_logins_.emplace(ticket, std::move(attempt));
  logins_pending_count_ = pending_logins_.size();
  ++logins_taken_;
}

pls_control_server::login_target pls_control_server::login_target_of(uint32_t kind, const std::string& name) {
  login_target target;
  if (kind == session_remote_full) {
    config_file2* global = server_manager_->global_config();
    const std::string configured_login = global->get_value(config_key::remote_control_login);
    target.stored = global->get_value(remote_control_password_key);
    target.set = !configured_login.empty() && !target.stored.empty();
    target.known = to_lower_ascii(name) == to_lower_ascii(configured_login);
  } else if (control_room_record* record = find_room(name)) {
    target.known = true;
    target.stored = record->config ? record->config->get_value(remote_access_password_key) : "";
  }
  return target;
}

std::string pls_control_server::login_account(uint32_t kind, const std::string& name) {
  // Full control has one account whatever name is tried, so a guessed name learns nothing here either.
  return kind == session_remote_full ? "full control" : "room " + to_lower_ascii(name);
}

void pls_control_server::refuse_busy_login(uint64_t cid, bool known_address) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  auto it = sessions_.find(cid);
  if (it == sessions_.end() || it->second.authenticated) return;
  it->second.login_pending = false;
  LOG(LOG_CONNECTIONS,
      "Control server: connection (cid %s) was not authenticated: the server is busy checking other logins (from "
      "its address, or from addresses the account %s)",
      cid_text(cid).c_str(), known_address ? "knows" : "does not know");
  finish_busy(it->second);
}

void pls_control_server::post_login_checked(uint64_t ticket, bool matches) {
  std::string data(9, '\0');
  for (int i = 0; i < 8; ++i) data[i] = static_cast<char>(ticket >> (8 * i));
  data[8] = matches ? 1 : 0;
  insert_packet(std::move(data), ~uint64_t{0}, event_login_checked, 1);
}

void pls_control_server::on_login_checked(const std::string& data) {
  if (data.size() != 9) return;
  uint64_t ticket = 0;
  for (int i = 0; i < 8; ++i) ticket |= uint64_t{static_cast<unsigned char>(data[i])} << (8 * i);
  auto it = pending_logins_.find(ticket);
  if (it == pending_logins_.end()) return;  // its session closed meanwhile
  it->second.checked = true;
  it->second.matches = data[8] != 0;
  if (it->second.due_ms > clock_ms()) return;  // the timer answers it once its delay is over
  login_attempt attempt = std::move(it->second);
  pending_logins_.erase(it);
  logins_pending_count_ = pending_logins_.size();
  answer_login(attempt);
}

void pls_control_server::run_delayed_logins() {
  uint64_t now = clock_ms();
  std::vector<login_attempt> due;
  for (auto it = pending_logins_.begin(); it != pending_logins_.end();) {
    if (!it->second.checked || it->second.due_ms > now) {
      ++it;
      continue;
    }
    due.push_back(std::move(it->second));
    it = pending_logins_.erase(it);
  }
  logins_pending_count_ = pending_logins_.size();
  for (const login_attempt& attempt : due) answer_login(attempt);
}

void pls_control_server::drop_pending_logins(uint64_t cid) {
  for (auto it = pending_logins_.begin(); it != pending_logins_.end();) {
    if (it->second.cid != cid) {
      ++it;
      continue;
    }
    checks_.cancel(it->first);
    it = pending_logins_.erase(it);
  }
  logins_pending_count_ = pending_logins_.size();
}

void pls_control_server::answer_login(const login_attempt& attempt) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  // The check proved the password stored when the login came: one saved since (or a login name changed,
  // or the room made anew) leaves it proving nothing, however long it waited for its delay.
  const login_target now = login_target_of(attempt.kind, attempt.name);
  const bool right = attempt.may_match && attempt.matches && now.known && now.stored == attempt.checked_against;
  throttle_.record(attempt.account, attempt.address, right);
  auto it = sessions_.find(attempt.cid);
  if (it == sessions_.end() || it->second.authenticated) return;
  control_session_record& session = it->second;
  session.login_pending = false;
  if (!server_manager_->global_config()->get_bool(config_key::remote_control_enabled, false)) {
    finish_session(control_reason::remote_control_disabled, attempt.cid);
    return;
  }
  if (attempt.kind == session_remote_room) {
    // The room may have gone or gone offline while the login waited.
    control_room_record* record = find_room(attempt.name);
    const char* refusal = !record                              ? control_reason::room_deleted
                          : record->info.state == room_offline ? control_reason::room_offline
                                                               : nullptr;
    if (refusal) {
      finish_session(refusal, attempt.cid);
      return;
    }
    if (right) session.room = attempt.name;
  }
  if (right) {
    throttle_.remember(attempt.account, attempt.address);
    login_succeeded(session);
  } else {
    if (attempt.kind == session_remote_room)
      // Neither password goes to the log.
      LOG(LOG_DEBUG, "restricted logon to %s room from %s failed", attempt.name.c_str(), session.peer.c_str());
    login_failed(session);
  }
}

void pls_control_server::login_succeeded(control_session_record& session) {
  session.authenticated = true;
  logins_.erase(session.cid);
  lift_login_limits(session.cid);
  send_login_reply(session);
  if (session.kind == session_local) return;
  LOG(LOG_CONNECTIONS, "Control server: connection (cid %s) is authenticated for '%s' access type",
      cid_text(session.cid).c_str(), session.kind == session_remote_full ? "full, remote" : "restricted, room");
  ++server_statistics_.values[remote_sessions_slot];
  push_server_statistics();
}

void pls_control_server::login_failed(control_session_record& session) {
  // Room logins get no second try. A console that may try again waits for it among the consoles not logged
  // in, as a new one does, or ends when its address holds its share of them already.
  if (session.kind == session_remote_full && ++session.failed_logins <= allowed_failed_logins &&
      wait_for_next_login(session)) {
    packet reply(control_packet::login_reply);
    reply.add(1, control_login::refused);
    send_to(reply.serialize(), session.cid);
    LOG(LOG_CONNECTIONS, "Control server: connection (cid %s) was not authenticated", cid_text(session.cid).c_str());
    return;
  }
  finish_session(control_reason::wrong_logon, session.cid);
}

bool pls_control_server::wait_for_next_login(const control_session_record& session) {
  const admission_table::outcome outcome = admit(session.cid, session.address);
  if (outcome.admitted) logins_.set_progress(session.cid, admission_table::progress::some);
  return outcome.admitted;
}

admission_table::outcome pls_control_server::admit(uint64_t cid, uint32_t address) {
  admission_table::outcome outcome =
      logins_.add(cid, address, standing_of(address), [this](uint64_t key) { return may_give_up_now(key); });
  if (outcome.evicted) give_up_for_newcomer(outcome.evicted_key);
  return outcome;
}

void pls_control_server::tell_busy_once(control_session_record& session) {
  if (session.told_busy == control_session_record::busy_answer::none) finish_busy(session);
}

void pls_control_server::give_up_for_newcomer(uint64_t cid) {
  // Its hello was read before it came here, handled yet or not: it is told why it goes.
  auto it = sessions_.find(cid);
  if (it != sessions_.end() && it->second.told_busy == control_session_record::busy_answer::none)
    finish_busy(it->second);
  else
    end_connection(cid);
}

bool pls_control_server::answer_waits_for_handshake(uint64_t cid) {
  auto connections_lock = lock_connections();
  auto it = connections.find(cid);
  if (it == connections.end()) return false;
  auto* connection = dynamic_cast<tls_connection_core*>(it->second.get());
  return connection && connection->handshake_running();
}

bool pls_control_server::may_give_up_now(uint64_t cid) {
  return busy_answers_waiting_.size() < max_busy_answers_waiting || !answer_waits_for_handshake(cid);
}

void pls_control_server::finish_busy(control_session_record& session) {
  using busy_answer = control_session_record::busy_answer;
  if (!answer_waits_for_handshake(session.cid)) {
    // A few bytes, written as the connection closes: refusing a crowd holds no descriptor for it.
    session.told_busy = busy_answer::written;
    LOG(LOG_CONNECTIONS, "Control server: connection (cid %s) is finished: %s", cid_text(session.cid).c_str(),
        control_reason::server_busy);
    send_and_close(finish_packet(control_reason::server_busy), session.cid);
    return;
  }
  // TLS holds the answer until its handshake ends, and the connection stays for it until the console goes
  // or the next deadline check after busy_answer_wait_s. A few wait at a time, so that refusing a crowd
  // cannot keep its descriptors: once they are full no console in its handshake is given up to make room
  // (may_give_up_now). Should one come here all the same, the oldest goes unanswered: it had its time for
  // a handshake, which a console makes at once, while this one's console may be making it now.
  if (busy_answers_waiting_.size() >= max_busy_answers_waiting) {
    const uint64_t oldest = busy_answers_waiting_.front();
    busy_answers_waiting_.pop_front();
    auto it = sessions_.find(oldest);
    if (it != sessions_.end()) it->second.told_busy = busy_answer::dropped;
    end_connection(oldest);
  }
  session.told_busy = busy_answer::after_handshake;
  busy_answers_waiting_.push_back(session.cid);
  session.deadline = now_seconds() + busy_answer_wait_s;
  LOG(LOG_CONNECTIONS, "Control server: connection (cid %s) is finished: %s (once its TLS handshake ends)",
      cid_text(session.cid).c_str(), control_reason::server_busy);
  send_to(finish_packet(control_reason::server_busy), session.cid);
}

void pls_control_server::send_login_reply(control_session_record& session) {
  packet reply(control_packet::login_reply);
  reply.add(1, control_login::accepted);
  std::string bytes;
  write_server_state_payload(server_state_, bytes);
  reply.add(2, bytes);
  write_statistics_payload(server_statistics_, bytes);
  reply.add(3, bytes);
  write_config_payload(server_manager_->global_config(), false, session.kind, bytes);
  reply.add(4, bytes);
  std::vector<control_room_record*> shown;
  if (session.kind == session_remote_room) {
    if (control_room_record* r = find_room(session.room)) shown.push_back(r);
  } else {
    for (auto& [name, record] : rooms_) shown.push_back(&record);
  }
  // A console takes no frame past control_frame::largest_answer, and nothing bounds how many rooms a
  // server has or how long their settings are (a message of the day alone holds 16,000 bytes): the rooms
  // past what fits follow the answer as rooms added, which a console lists as it lists a room made since.
  size_t reply_bytes = reply.serialize().size() + field_head_bytes + 4;
  std::vector<std::string> added_after;
  uint32_t in_reply = 0;
  for (const control_room_record* r : shown) {
    std::string info, statistics, profile, config;
    write_room_info_for(*r, session.kind, info);
    write_statistics_payload(r->statistics, statistics);
    if (session.kind != session_remote_room) write_room_profile_payload(r->profile, profile);
    write_config_payload(r->config, true, session.kind, config);
    session.subscriptions[r->info.name] = subscribed_room_info;
    const size_t room_bytes = 4 * field_head_bytes + info.size() + statistics.size() + profile.size() + config.size();
    if (added_after.empty() && reply_bytes + room_bytes <= login_reply_bytes) {
      const int32_t base = static_cast<int32_t>(6 + 4 * in_reply++);
      reply.add(base, info);
      reply.add(base + 1, statistics);
      if (!profile.empty()) reply.add(base + 2, profile);
      reply.add(base + 3, config);
      reply_bytes += room_bytes;
      continue;
    }
    packet added(control_packet::room_changed);
    added.add(1, uint8_t{0});
    added.add(2, r->info.name);
    added.add(3, info);
    added.add(4, statistics);
    added.add(5, profile);
    added.add(6, config);
    added_after.push_back(added.serialize());
  }
  reply.add(5, in_reply);
  send_to(reply.serialize(), session.cid);
  for (const std::string& added : added_after) send_to(added, session.cid);
}

void pls_control_server::push_server_statistics() {
  recipient_list recipients;
  collect_recipients(recipient_class::room_followers_or_full_control, "", recipients);
  if (recipients.empty()) return;
  packet p(control_packet::statistics);
  std::string bytes;
  write_statistics_payload(server_statistics_, bytes);
  p.add(2, bytes);
  push(p, recipients);
}

void pls_control_server::on_keep_alive(const packet&, uint64_t cid) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  auto it = sessions_.find(cid);
  if (it == sessions_.end() || !it->second.authenticated) return;
  if (it->second.kind == session_remote_full || it->second.kind == session_remote_room)
    it->second.deadline = now_seconds() + control_keep_alive::deadline_s;
}

void pls_control_server::check_deadlines() {
  int64_t now = now_seconds();
  std::lock_guard<ranked_mutex> lock(main_lock_);
  if (now < next_check_) return;
  next_check_ = now + deadline_check_period_s;
  log_login_caps();
  std::vector<uint64_t> late;
  for (const auto& [cid, session] : sessions_) {
    if (session.kind == session_local) continue;
    if (session.deadline < now || (!session.authenticated && session.login_deadline < now)) late.push_back(cid);
  }
  for (uint64_t cid : late) {
    control_session_record& session = sessions_[cid];
    if (session.told_busy == control_session_record::busy_answer::after_handshake) {
      end_connection(cid);  // its answer went out once its handshake ended, or it never ended
      continue;
    }
    if (session.refused_busy) {
      tell_busy_once(session);  // its hello never came through
      continue;
    }
    finish_session(control_reason::connection_timeout, cid);
    LOG(LOG_CONNECTIONS, "Control server: connection (cid %s) has timed out", cid_text(cid).c_str());
  }
}

void pls_control_server::finish_session(const std::string& reason, uint64_t cid) {
  LOG(LOG_CONNECTIONS, "Control server: connection (cid %s) is finished: %s", cid_text(cid).c_str(), reason.c_str());
  send_to(finish_packet(reason), cid);
  if (cid == local_console_cid && ipc_) {
    ipc_->close_link();
  } else {
    send_data(std::string(), cid);
  }
}

void pls_control_server::end_sessions() {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  // Once: a second stop finds the local session still listed (a stopped link says nothing to its side).
  if (sessions_ended_) return;
  sessions_ended_ = true;
  for (const auto& [cid, session] : sessions_) finish_session(control_reason::connection_closed, cid);
}

void pls_control_server::on_connection_closed(uint64_t cid) {
  // The local link never has a login waiting, and closes on its own thread.
  if (cid != local_console_cid) drop_pending_logins(cid);
  std::lock_guard<ranked_mutex> lock(main_lock_);
  auto it = sessions_.find(cid);
  if (it == sessions_.end()) return;
  control_session_record& session = it->second;
  if (session.kind == session_local) {
    LOG(LOG_CONNECTIONS, "Control server: local connection is closed");
  } else {
    if (session.ssl_id != 0) tls_contexts_.release(session.ssl_id);
    remove_connection(cid);
    LOG(LOG_CONNECTIONS, "Control server: connection (cid %s) is closed", cid_text(cid).c_str());
  }
  if (session.told_busy == control_session_record::busy_answer::after_handshake) std::erase(busy_answers_waiting_, cid);
  bool counted = session.authenticated && (session.kind == session_remote_full || session.kind == session_remote_room);
  sessions_.erase(it);
  logins_.erase(cid);
  // Its account change's answer has nobody left to reach.
  pending_account_requests_.erase(cid);
  if (counted) {
    --server_statistics_.values[remote_sessions_slot];
    push_server_statistics();
  }
}

void pls_control_server::on_tls_shutdown(uint64_t cid) {
  std::lock_guard<ranked_mutex> lock(main_lock_);
  if (cid == local_console_cid && ipc_) {
    ipc_->close_link();
  } else {
    send_data(std::string(), cid);
  }
  LOG(LOG_CONNECTIONS, "Control server: SSL/TLS connection (cid %s) is shutting down", cid_text(cid).c_str());
}

}  // namespace pls
