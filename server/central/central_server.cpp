/*
 * Drives one room's sign-on to the Central Server from a periodic step and passes link events and
 * requests to the session that speaks the protocol. A step picks an authorizer address, starts a
 * session and then counts steps per stage, ending attempts that stall and scheduling the next one.
 * Pacing state shared by all rooms keeps sign-ons from overlapping and limits how many start
 * within a time window. Name lookups finish on a helper thread and leave their answer in a locked
 * record that a later step collects. The step does nothing until enable() or adopt_session() has
 * been called.
 */
#include "server/central/central_server.h"

#include <arpa/inet.h>

#include <boost/random/uniform_int_distribution.hpp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/process_random.h"
#include "engine/tcp_server.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/central/central_events.h"
#include "server/central/central_server_session.h"
#include "server/central/host_resolver.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

// ---------------------------------------------------------------- process-wide pacing

namespace {

// Touched on the room server's work thread under its mutex only (every room's client runs there).
struct pacing_state {
  // Id of the room that is signing on, -1 while the slot is free.
  int32_t slot = -1;
  uint64_t window_start = 0;
  int32_t starts_in_window = 0;
  bool window_open = false;
  // Random seconds, 1 to 60, added to the next back-off; -1 until the first draw.
  int32_t jitter = -1;
  // A printf format whose %d takes the authorizer's number.
  std::string pattern = "cs%d.central.pelorin.invalid";
};

pacing_state& pacing() {
  static pacing_state state;
  return state;
}

// The process generator as a Boost.Random engine, so the draw is Boost's uniform integer over [1, 60].
struct process_engine {
  using result_type = uint32_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return 0xFFFFFFFFu; }
  result_type operator()() { return process_random_next(); }
};

int32_t draw_jitter() {
  process_engine engine;
  boost::random::uniform_int_distribution<int32_t> one_to_sixty(1, 60);
  return one_to_sixty(engine);
}

// Expects network byte order, the form in_addr holds.
std::string dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace

void central_server::set_authorizer_pattern(const std::string& pattern) { pacing().pattern = pattern; }
std::string central_server::authorizer_pattern() { return pacing().pattern; }

void central_server::prepare_process_state() {
  // Drawn by the first client of the process; later clients keep the value already there.
  if (pacing().jitter < 0) pacing().jitter = draw_jitter();
}

void central_server::reset_process_state() {
  pacing_state& p = pacing();
  p.slot = -1;
  // A closed window makes the next rate check start a new one, so window_start needs no reset. The
  // name pattern is kept.
  p.window_open = false;
  p.starts_in_window = 0;
  p.jitter = draw_jitter();
}

int32_t central_server::sign_on_slot() { return pacing().slot; }

// Checks and counts a start in one go, so it is called just when an attempt is about to begin. The
// window opens at the first start after the old one ran out, and refused starts are not counted.
bool central_server::central_connect_rate_ok(uint64_t now_ms) {
  pacing_state& p = pacing();
  if (!p.window_open || now_ms >= p.window_start + start_window_ms) {
    p.window_open = true;
    p.window_start = now_ms;
    p.starts_in_window = 0;
  }
  if (p.starts_in_window >= max_starts) return false;
  ++p.starts_in_window;
  return true;
}

// ---------------------------------------------------------------- the numbered authorizers' lookup

// The answer of a name lookup, filled on the resolver's helper thread and read on the work thread.
struct central_server::lookup {
  // Guards the three answer fields below; the resolver is used without it.
  ranked_mutex mutex{lock_rank::central_call};
  bool done = false;
  bool ok = false;
  uint32_t address = 0;
  host_resolver resolver;
};

// ---------------------------------------------------------------- life

central_server::central_server(int32_t room_id, pls_notification* notification_sink, roles_manager* roles,
                               profile_manager* profile_cache, traffic_stats* cid_source,
                               const std::string& auth_server, uint16_t auth_port, const std::string& room_name,
                               const std::string& logon_password, tcp_server* room_server, event_sink room_events,
                               const uint32_t server_id[4], server_manager* rooms)
    : room_id_(room_id),
      profile_cache_(profile_cache),
      roles_(roles),
      notification_sink_(notification_sink),
      cid_source_(cid_source),
      rooms_(rooms),
      room_name_(room_name),
      logon_password_(logon_password),
      auth_server_(auth_server),
      auth_port_(auth_port),
      room_server_(room_server),
      room_events_(std::move(room_events)) {
  // Throws a plain C string, which a handler for std::exception does not catch.
  if (auth_server.size() > max_auth_server) throw "cs";
  if (server_id)
    for (int i = 0; i < 4; ++i) server_id_[i] = server_id[i];
  prepare_process_state();
}

central_server::~central_server() {
  // The lookup is cancelled and the session ended before the slot is released, so the next room
  // starts after this one has stopped.
  if (lookup_) lookup_->resolver.cancel();
  session_.reset();
  release_slot();
  enabled_ = false;
}

void central_server::log(int level, const char* format, ...) const {
  va_list args;
  va_start(args, format);
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text is passed as an argument to "%s", so a percent sign in it is not read as a
  // format again. Text beyond 1023 characters is cut.
  LOG_CHANNEL(static_cast<uint32_t>(level), room_name_.c_str(), "%s", text);
}

void central_server::enable() {
  enabled_ = true;
  // Zero lies before any running clock value, so the next step may start at once.
  next_attempt_ms_ = 0;
}

int32_t central_server::session_stage() const { return session_ ? session_->stage : -1; }

// ---------------------------------------------------------------- the per-second step

void central_server::on_timer(uint64_t now) {
  if (!enabled_) return;
  if (!active_) {
    if (lookup_) {
      // A numbered authorizer's name is being looked up: the attempt goes on once it is answered and no
      // other room signs on.
      {
        std::lock_guard<ranked_mutex> lock(lookup_->mutex);
        if (!lookup_->done) return;
      }
      // The slot may have been taken during the lookup; the answer is then kept for a later step.
      // The rate check is not repeated, as this start was counted when the search began.
      if (pacing().slot != -1 && pacing().slot != room_id_) return;
    } else {
      // Due only once the clock is past the planned time, not when it is equal.
      if (next_attempt_ms_ >= now) return;
      if (pacing().slot != -1 && pacing().slot != room_id_) {
        next_attempt_ms_ = now + slot_busy_delay_ms;
        log(LOG_MAIN, "Central Server: Reconnect timeout extended: +%d seconds",
            static_cast<int>(slot_busy_delay_ms / 1000));
        return;
      }
      if (!central_connect_rate_ok(now)) {
        next_attempt_ms_ = now + rate_delay_ms;
        log(LOG_MAIN, "Central Server: Reconnect timeout extended: +%d seconds",
            static_cast<int>(rate_delay_ms / 1000));
        return;
      }
      log(LOG_MAIN, "Central Server: connecting room %s...", room_name_.c_str());
    }
    if (!connect()) {
      // A lookup still in place means the search goes on; disconnecting would cancel it. Any other
      // failure ends in a back-off.
      if (!lookup_) disconnect(true);
      return;
    }
  }
  // An attempt started above is supervised in the same step, so secs_connecting_ is already 1 when
  // that step ends.
  if (!signed_on_) return supervise();
  // The count must exceed the period, so with a period of N steps the keepalive goes out on step N
  // + 1.
  if (++secs_since_keepalive_ > keepalive_period) {
    post_to_session(packet(central_request::keepalive));
    secs_since_keepalive_ = 0;
  }
  if (roles_ && session_) send_sync_item(true);
}

// One tick of a running attempt that is not signed on yet.
void central_server::supervise() {
  if (!session_) return;
  ++secs_connecting_;
  switch (session_->stage) {
    case central_server_session::stage_connecting:
    case central_server_session::stage_wait_key:
      // A peer that accepts and never offers a key is as silent as one that never accepts.
      if (secs_connecting_ >= connect_limit) {
        log(LOG_MAIN, "Central Server: no response from authorizer server");
        ++same_host_attempts_;
        // Below the limit this disconnects without a back-off and the next step tries the same
        // address again. If the limit were 3, two silent tries would be repeated at once and the
        // third would wait.
        disconnect(same_host_attempts_ == same_host_limit);
      }
      return;
    case central_server_session::stage_login_sent:
      ++secs_since_login_keepalive_;
      ++secs_in_login_;
      if (secs_since_login_keepalive_ > login_keepalive_period) {
        secs_since_login_keepalive_ = 0;
        post_to_session(packet(central_request::keepalive));
      }
      // Two ways to give up: the login as a whole takes too long, or the session's keepalive stamp
      // is still set this many steps after the last keepalive.
      if (secs_in_login_ > login_limit ||
          (session_->keepalive_sent_at != 0 && secs_since_login_keepalive_ >= keepalive_answer_limit))
        fail_attempt(false);
      return;
    case central_server_session::stage_bos:
      // Each full period closes the connection and uses up one retry; the retry count lasts for
      // the whole attempt, while the period starts over.
      if (++secs_in_stage4_ > stage4_period) {
        if (++stage4_retries_ > stage4_retry_limit) return fail_attempt(true);
        secs_in_stage4_ = 0;
        session_->close_connection();
      }
      return;
    case central_server_session::stage_bos_login_sent:
      if (++secs_in_stage5_ > stage5_limit) fail_attempt(true);
      return;
    case central_server_session::stage_authorized:
      // Authorized, the room's profile asked for: a directory that never sends it must not keep the
      // sign-on slot from every other room.
      if (++secs_waiting_profile_ > profile_limit) fail_attempt(true);
      return;
    default: return;
  }
}

void central_server::fail_attempt(bool bos) {
  if (bos) {
    log(LOG_MAIN, "Central Server: no response from bos server");
  } else {
    // With the count cleared, the next attempt uses the configured address or the next numbered
    // one instead of repeating the last address.
    same_host_attempts_ = 0;
    log(LOG_MAIN, "Central Server: no response from authorizer server");
  }
  disconnect(true);
}

// ---------------------------------------------------------------- starting and ending attempts

bool central_server::connect() {
  bool all_zero = true;
  for (uint32_t w : server_id_) all_zero = all_zero && w == 0;
  // Without a server id, or with an attempt already running, nothing may start. Dropping the
  // lookup tells on_timer that this is a failure and not a pending search.
  if (all_zero || active_) {
    lookup_.reset();
    return false;
  }
  std::string address;
  switch (choose_address(address)) {
    case choice::pending: return false;
    case choice::none:
      lookup_.reset();
      log(LOG_MAIN, "Central Server: no authorizer host resolves");
      return false;
    case choice::chosen: break;
  }
  return start_session(address);
}

central_server::choice central_server::choose_address(std::string& address) {
  // A running lookup means the choice of a numbered host was already made, so the search simply
  // resumes.
  if (!lookup_) {
    address = auth_server_;
    // A count from 1 to one below the limit repeats the last address; at 0 or at the limit the
    // choice starts afresh.
    if (same_host_attempts_ != 0 && same_host_attempts_ < same_host_limit) {
      address = last_auth_address_;
    } else {
      same_host_attempts_ = 0;
    }
    if (!address.empty()) return choice::chosen;
    if (host_numbers_.empty()) cycle_found_address_ = true;  // a fresh search may start a cycle
  }
  return next_numbered_address(address);
}

// Walks the numbered authorizers; a name is looked up off the work thread, so a search may span ticks.
central_server::choice central_server::next_numbered_address(std::string& address) {
  for (;;) {
    int32_t number = -1;
    uint32_t found = 0;
    if (lookup_) {
      bool ok;
      {
        std::lock_guard<ranked_mutex> lock(lookup_->mutex);
        if (!lookup_->done) return choice::pending;
        ok = lookup_->ok;
        found = lookup_->address;
      }
      // Done after the lock scope has closed, because this can free the record together with its
      // mutex.
      lookup_.reset();
      number = lookup_number_;
      if (ok && found != 0) {
        if (rooms_) rooms_->set_authorizer_address(number, found);
      } else {
        // When the lookup fails, the address stored in the server manager for this number stands
        // in; 0 means there is none and the number is skipped.
        found = rooms_ ? rooms_->get_authorizer_address(number) : 0;
      }
    } else {
      if (host_numbers_.empty()) {
        // Every number of the last cycle failed to give an address: searching on would never end.
        if (!cycle_found_address_) return choice::none;
        // Stays false until a number of this cycle yields an address, which is what ends the
        // search when none does.
        cycle_found_address_ = false;
        tried_addresses_.clear();
        for (int32_t n = 0; n < authorizer_host_count; ++n) host_numbers_.push_back(n);
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        // Fisher-Yates shuffle: each position from the last down to 1 swaps with a random one at
        // or below it, so the hosts are tried in random order.
        for (size_t i = host_numbers_.size() - 1; i > 0; --i)
          std::swap(host_numbers_[i], host_numbers_[static_cast<size_t>(std::rand()) % (i + 1)]);
      }
      number = host_numbers_.front();
      host_numbers_.erase(host_numbers_.begin());
      std::string name = string_format(pacing().pattern.c_str(), number);
      // A pattern that already gives a dotted address needs no lookup and is used in this same
      // pass.
      if (!host_resolver::parse_dotted(name, found)) {
        auto pending = std::make_shared<lookup>();
        lookup_ = pending;
        lookup_number_ = number;
        // The record owns the resolver that holds this callback, so a strong pointer could keep
        // the record alive through itself. With a weak one, an answer after the record is gone
        // does nothing.
        std::weak_ptr<lookup> weak = pending;
        pending->resolver.resolve(name, [weak](bool ok, uint32_t resolved) {
          if (auto l = weak.lock()) {
            std::lock_guard<ranked_mutex> lock(l->mutex);
            l->done = true;
            l->ok = ok;
            l->address = resolved;
          }
        });
        // The next pass sees lookup_ set and either reports pending or takes an answer that has
        // already arrived.
        continue;
      }
      if (found != 0 && rooms_) rooms_->set_authorizer_address(number, found);
    }
    if (found == 0) continue;
    // Set for a repeated address too. If numbers 0 and 1 resolve to the same host, the first is
    // chosen and the second skipped, yet the cycle counts as fruitful and another may follow.
    cycle_found_address_ = true;
    if (tried_addresses_.insert(found).second) {
      address = dotted(found);
      return choice::chosen;
    }
  }
}

bool central_server::start_session(const std::string& address) {
  // The old session and everything its authorization supplied go first, so a new attempt does not
  // show stale limits, owners or flags.
  session_.reset();
  account_request_keys_.clear();
  user_limit_ = default_user_limit;
  owners_text_.clear();
  for (uint32_t& v : auth_values_) v = 0;
  uint32_t local = 0;
  if (rooms_ && rooms_->global_config()) {
    std::string interface = rooms_->global_config()->get_value(config_key::interface);
    if (!interface.empty()) local = inet_addr(interface.c_str());
  }
  // Remembered for the same-host retries in choose_address().
  last_auth_address_ = address;
  log(LOG_DEBUG, "Central server: authorization host:port %s:%d", address.c_str(), auth_port_);
  if (!room_server_ || !cid_source_) return false;
  // An exception while the session is built becomes a plain failure, which on_timer answers with a
  // back-off.
  try {
    session_ = std::make_unique<central_server_session>(room_id_, *room_server_, *cid_source_, address, auth_port_,
                                                        server_id_, room_port_, local);
  } catch (...) {
    session_.reset();
    return false;
  }
  packet signon(central_signon::room);
  signon.add(0, room_name_);
  signon.add(1, logon_password_);
  signon.add(2, version_major);
  signon.add(3, version_minor);
  signon.add(5, version_build);
  if (!session_->start(signon, 0)) {
    session_.reset();
    return false;
  }
  next_attempt_ms_ = 0;
  secs_connecting_ = secs_in_login_ = secs_since_login_keepalive_ = secs_in_stage4_ = stage4_retries_ = 0;
  secs_in_stage5_ = secs_since_keepalive_ = secs_waiting_profile_ = 0;
  active_ = true;
  // The slot is taken only after the session has started, so the failing paths above leave it
  // untouched.
  pacing().slot = room_id_;
  return true;
}

void central_server::adopt_session(std::unique_ptr<central_server_session> session) {
  // Clears the old attempt, its counters and any slot this room holds before the given session
  // moves in. A null session leaves the client inactive.
  disconnect(false);
  session_ = std::move(session);
  active_ = session_ != nullptr;
  enabled_ = true;
}

void central_server::disconnect(bool reconnect) {
  account_request_keys_.clear();
  session_.reset();
  if (lookup_) lookup_->resolver.cancel();
  lookup_.reset();
  active_ = false;
  signed_on_ = false;
  if (reconnect) {
    // A jitter of 17 means backoff_base_s + 17 seconds. A new value is drawn right after use, so
    // rooms that back off one after another do not share one delay by design.
    int32_t delay = pacing().jitter + backoff_base_s;
    pacing().jitter = draw_jitter();
    next_attempt_ms_ = clock_ms() + static_cast<uint64_t>(delay) * 1000;
    log(LOG_MAIN, "Central Server: Next reconnect timeout: %s seconds", std::to_string(delay).c_str());
  } else {
    // No waiting time: while the client stays enabled, its next step may try again.
    next_attempt_ms_ = 0;
  }
  secs_since_keepalive_ = secs_since_login_keepalive_ = secs_in_stage5_ = stage4_retries_ = secs_in_stage4_ = 0;
  secs_in_login_ = secs_connecting_ = secs_waiting_profile_ = 0;
  release_slot();
}

// Only the holder gives the slot back; freeing another room's slot would let two rooms sign on at once.
void central_server::release_slot() {
  if (pacing().slot == room_id_) pacing().slot = -1;
}

void central_server::drop_and_report() {
  // Disconnects first, so a receiver of the event finds the attempt already ended and the next one
  // scheduled.
  disconnect(true);
  send_event(event_retrying);
}

void central_server::post_to_session(const packet& request) {
  // Requests made without a session are dropped, not kept for later.
  if (session_) session_->on_request(request);
}

void central_server::update_port(uint16_t port) {
  // Always stored, because start_session() hands it to each new session. An active attempt that is
  // not signed on also notes it as pending, and a signed-on one sends it now.
  room_port_ = port;
  if (!active_) {
    pending_port_ = 0;
  } else if (signed_on_) {
    pending_port_ = 0;
    packet p(central_request::port_change);
    p.add(0, port);
    post_to_session(p);
  } else {
    pending_port_ = port;
  }
}

// ---------------------------------------------------------------- link events

void central_server::on_bytes(const std::string& bytes, uint64_t cid) {
  // Link events can arrive after their session has ended and are then ignored.
  if (session_) session_->on_bytes(bytes, cid);
}

void central_server::on_connected(uint64_t cid) {
  if (session_) session_->on_connected(cid);
}

void central_server::on_disconnected(uint64_t cid) {
  if (session_) session_->on_disconnected(cid);
}

// ---------------------------------------------------------------- events for the room server

void central_server::send_event(uint8_t code, const packet* extra) {
  if (!room_events_) return;
  packet e(central_signon_event);
  if (extra) e = *extra;
  // Forces the id, since a caller's extra packet may carry one of its own; its other fields travel
  // along with the event code in field 0.
  e.id = central_signon_event;
  e.add(0, code);
  room_events_(e.serialize(), EV_CENTRAL_SIGNON, room_id_);
}

void central_server::send_data(const packet& data) {
  if (room_events_) room_events_(data.serialize(), EV_CENTRAL_DATA, room_id_);
}

}  // namespace pls
