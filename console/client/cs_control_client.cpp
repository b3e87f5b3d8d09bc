/*
 * Turns registrations and room lookups into Central Server sessions, and their outcomes into
 * result packets on the owner's queue. start_request resolves the host, starts a session and files
 * it in pending_ under a request id. on_event passes connection changes to the sessions and finds
 * the request for bytes and messages by that id, while on_timer ends requests past their deadline.
 * A request leaves pending_ before its result is posted, so a late event finds nothing and cannot
 * cause a second result. mutex_ guards pending_ and next_id_.
 */
#include "console/client/cs_control_client.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "console/client/pls_control_client.h"
#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/traffic_stats.h"
#include "server/central/central_events.h"
#include "server/central/central_messages.h"
#include "server/central/central_server_session.h"

namespace pls::client {

namespace {

constexpr uint8_t lookup_major = 5;
constexpr uint8_t lookup_minor = 0;
constexpr uint16_t lookup_build = 278;
constexpr const char* lookup_client_kind = "c";

}  // namespace

// Only the low 16 bits of the port count: 65616 (0x10050) gives 80, and 65536 gives default_port.
cs_control_client::cs_control_client(traffic_stats& stats, tcp_server& owner, const char* host, int32_t port)
    : tcp_server(true),
      stats_(stats),
      owner_(owner),
      host_(host ? host : default_host),
      port_((port & 0xFFFF) != 0 ? static_cast<uint16_t>(port & 0xFFFF) : default_port) {}

// stop() comes before the lock because on_event and on_timer take mutex_ too; waiting for them
// while holding it could never end. Requests still pending are dropped without a result.
cs_control_client::~cs_control_client() {
  stop();
  std::lock_guard<std::mutex> lock(mutex_);
  pending_.clear();
}

// mutex_ is not recursive, so this, the id accessors and timer_idle must not be called by code
// that already holds it, such as complete.
size_t cs_control_client::pending_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.size();
}

uint32_t cs_control_client::next_request_id() {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_id_;
}

void cs_control_client::set_next_request_id(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Id 0 is never handed out, neither here nor at the wrap in start_request.
  next_id_ = id == 0 ? 1 : id;
}

bool cs_control_client::register_room(const std::string& room, const profile_info& record) {
  packet signon(central_signon::user);
  signon.add(0, room);
  signon.add(1, record.password);
  signon.add(3, record.email);
  signon.add(4, record.homepage);
  signon.add(5, record.comment);
  signon.add(6, record.extensions);
  signon.add(7, record.country_code);
  pending_request r;
  // Kept because the result names the room in field 1, which tells the caller which registration
  // has ended.
  r.room = room;
  r.kind = kind_registration;
  return start_request(std::move(r), signon);
}

bool cs_control_client::locate_room(uint32_t session_id, const std::string& room, const std::string& password) {
  packet signon(central_signon::room);
  signon.add(0, room);
  signon.add(1, password);
  signon.add(2, lookup_major);
  signon.add(3, lookup_minor);
  signon.add(5, lookup_build);
  signon.add(6, std::string(lookup_client_kind));
  pending_request r;
  // The caller's own number, returned unchanged in the result's field 1. It is separate from the
  // request id that keys pending_.
  r.session_id = session_id;
  r.kind = kind_lookup;
  return start_request(std::move(r), signon);
}

bool cs_control_client::start_request(pending_request request, const packet& signon) {
  // The name is looked up here, on the caller's thread, so a host that does not resolve fails at once.
  uint32_t address = 0;
  if (!tcp_client::resolve(host_, address)) return false;
  char dotted[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, dotted, sizeof dotted);
  const uint32_t identity[4] = {server_identity_word, server_identity_word, server_identity_word, server_identity_word};
  {
    // Held from choosing the id until the request is stored. on_event needs the same lock, so an
    // early event of the new session waits and then finds its entry.
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t id = next_id_;
    // Set before the session starts, so time spent connecting counts towards the limit.
    request.deadline = clock_ms() + request_timeout_ms;
    request.session = std::make_unique<central_server_session>(static_cast<int32_t>(id), *this, stats_,
                                                               std::string(dotted), port_, identity, 0, 0);
    // Nothing has been stored yet and next_id_ has not moved, so a failed start leaves no trace
    // and the next request takes the same id.
    if (!request.session->start(signon, 0)) return false;
    pending_[id] = std::move(request);
    next_id_ = id == 0xFFFFFFFF ? 1 : id + 1;
  }
  // Its time limit runs on the timer, which sleeps while nothing is pending.
  wake(work_thread);
  return true;
}

bool cs_control_client::timer_idle() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_.empty();
}

// complete and on_timer call this with mutex_ held, so any lock the owner's queue needs is taken
// inside it.
void cs_control_client::post(const packet& result) {
  owner_.insert_packet(result.serialize(), traffic_stats::no_cid, EV_CS_RESULT, 2);
}

uint32_t cs_control_client::registration_code(const std::string& answer) {
  packet m;
  // A lost connection and an unreadable answer give the same code.
  if (answer.empty() || !m.parse(answer)) return cs_connection_closed;
  if (m.id == central_message::user_accepted) return cs_registered;
  if (m.id != central_message::user_refused) return cs_connection_closed;
  const packet_field f = m.get_field(0);
  // A refusal code must be exactly 4 bytes; a missing or cut one counts as a closed connection
  // instead of being read as a number. Whole codes map as 0 to 21, 1 to 22 and any other, such as
  // 5, to 23.
  if (f.value.size() != 4) return cs_connection_closed;
  switch (f.get_u32()) {
    case 0: return cs_connection_closed;
    case 1: return cs_name_already_used;
    default: return cs_unknown_error;
  }
}

// On success the result has the session id in field 1, the address in field 2 and the port in
// field 3. On failure it has the reason in field 0 and the session id in field 1, so a missing
// field 0 means success.
packet cs_control_client::lookup_packet(uint32_t session_id, const std::string& answer) {
  packet out(lookup_result);
  packet m;
  const bool parsed = !answer.empty() && m.parse(answer);
  if (parsed && m.id == central_message::server_address) {
    const std::string text = m.get_field(0).get_text();
    const size_t colon = text.find(':');
    in_addr a{};
    const bool address_ok = colon != std::string::npos && inet_pton(AF_INET, text.substr(0, colon).c_str(), &a) == 1 &&
                            a.s_addr != INADDR_NONE;
    const uint16_t port =
        colon == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1) & 0xFFFF);
    out.add(1, session_id);
    if (address_ok && port != 0) {
      // Stays in network byte order, as inet_pton wrote it, while the port is a plain number.
      out.add(2, static_cast<uint32_t>(a.s_addr));
      out.add(3, static_cast<uint32_t>(port));
    } else {
      out.add(0, std::string(reason_unknown_error));
    }
    return out;
  }
  // Stays 0 for everything but a readable failure message, so the choice below falls to its last
  // two cases. A lost connection therefore reads as a time-out for a lookup, where a registration
  // reports it as closed.
  const uint32_t c = parsed && m.id == central_message::server_address_failed ? m.get_field(0).get_u32() : 0;
  const char* reason = c == 1            ? reason_incorrect_password
                       : c == 2          ? reason_room_not_exists
                       : c == 11         ? reason_room_offline
                       : !answer.empty() ? reason_unknown_error
                                         : reason_response_timeout;
  out.add(0, std::string(reason));
  out.add(1, session_id);
  return out;
}

// Invalidates `it` and destroys the session, so the caller must not use either afterwards, and no
// call into that session may still be running.
void cs_control_client::complete(std::map<uint32_t, pending_request>::iterator it, const std::string& answer) {
  pending_request r = std::move(it->second);
  pending_.erase(it);
  r.session.reset();
  if (r.kind == kind_registration) {
    packet result(registration_result);
    result.add(0, registration_code(answer));
    result.add(1, r.room);
    post(result);
  } else {
    post(lookup_packet(r.session_id, answer));
  }
}

void cs_control_client::on_timer() {
  const uint64_t now = clock_ms();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = pending_.begin(); it != pending_.end();) {
    // Taken before the erase, which invalidates only the erased entry's iterator.
    auto next = std::next(it);
    // Strictly past: a request started at 1000 has its deadline at 31000 and ends at the first
    // check from 31001 on.
    if (it->second.deadline < now) {
      pending_request r = std::move(it->second);
      pending_.erase(it);
      r.session.reset();
      packet result(r.kind == kind_registration ? registration_result : lookup_result);
      if (r.kind == kind_registration) {
        // complete with an empty answer would report a closed connection (21); running out of time
        // has its own code, 20.
        result.add(0, cs_response_timeout);
        result.add(1, r.room);
      } else {
        result.add(0, std::string(reason_response_timeout));
        result.add(1, r.session_id);
      }
      post(result);
    }
    it = next;
  }
}

void cs_control_client::on_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (code == EV_CONNECTED) {
    // Connection events carry a cid but no request id, so they go to every pending session.
    for (auto& [id, r] : pending_) r.session->on_connected(cid);
    return;
  }
  if (code == EV_CONNECTION_CLOSED) {
    remove_connection(cid);
    if (direction == 2)
      for (auto& [id, r] : pending_) r.session->on_disconnected(cid);
    return;
  }
  packet p;
  if (!p.parse(data)) return;
  // Field 0 is the request id. A request that has already ended is no longer in the table, and its
  // late events are dropped here.
  auto it = pending_.find(p.get_field(0).get_u32());
  if (it == pending_.end()) return;
  if (code == EV_CENTRAL_BYTES) {
    it->second.session->on_bytes(p.get_field(1).get_string(), cid);
  } else if (code == EV_CENTRAL_MESSAGE) {
    if (p.id != central_outer_message) {
      // Any other packet ends the request as if the connection had been lost.
      complete(it, std::string());
      return;
    }
    const std::string message = p.get_field(1).get_string();
    packet inner;
    // The value the Central Server may send ahead of its verdict is not the verdict: wait for 101/102.
    if (it->second.kind == kind_registration && inner.parse(message) && inner.id == central_message::value_with_text)
      return;
    complete(it, message);
  }
}

}  // namespace pls::client
