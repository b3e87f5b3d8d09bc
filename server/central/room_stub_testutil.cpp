/*
 * Stands in for the room server around one Central Server session. Connection events and received
 * bytes arrive in on_room_event, which passes them to the session; what the session posts comes
 * back through the same method and is collected. The message list and the counters are shared with
 * the test's thread under mutex_, and changed_ wakes the wait functions after each update. The
 * session itself has no lock and is reached through call(). A test creates the session with
 * make_session before it calls start_room.
 */
#include "server/central/room_stub_testutil.h"

#include <chrono>

#include "server/central/central_events.h"

namespace pls {

room_stub::room_stub() { start(); }

// The session must go first: call() needs the work thread that stop() ends, and the session holds
// references to this object and its stats.
room_stub::~room_stub() {
  call([this] { session.reset(); });
  stop();
}

void room_stub::make_session(const std::string& host, uint16_t port, uint16_t room_port) {
  call([&] {
    session = std::make_unique<central_server_session>(room_id, *this, stats, host, port, server_id, room_port, 0);
  });
}

void room_stub::drop_session() {
  call([&] { session.reset(); });
}

// Needs a session, as the pointer is not checked here. `ok` is read straight after call(), which
// relies on call() returning only once the lambda has run.
bool room_stub::start_room(const std::string& name, const std::string& password) {
  packet signon(central_signon::room);
  signon.add(0, name);
  signon.add(1, password);
  signon.add(2, uint8_t{5});
  signon.add(3, uint8_t{0});
  signon.add(5, uint16_t{341});
  bool ok = false;
  call([&] { ok = session->start(signon, 0); });
  return ok;
}

int32_t room_stub::stage() {
  int32_t s = -1;
  call([&] { s = session ? session->stage : -1; });
  return s;
}

// The session is told of an event before the lock is taken and the counter raised, so a test woken
// by wait_events finds a session that has already handled it.
void room_stub::on_room_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  if (code == EV_CONNECTED) {
    if (session) session->on_connected(cid);
    std::lock_guard<std::mutex> lock(mutex_);
    ++connected_;
    changed_.notify_all();
    return;
  }
  // Only a close with direction 2 is passed on and counted.
  if (code == EV_CONNECTION_CLOSED && direction == 2) {
    // The core only reports; the owner of the connection drops it, as the room server does.
    remove_connection(cid);
    if (session) session->on_disconnected(cid);
    std::lock_guard<std::mutex> lock(mutex_);
    ++closed_;
    changed_.notify_all();
    return;
  }
  // Field 1 carries the received bytes. Without a session, or when the packet does not parse, they
  // are dropped.
  if (code == EV_CENTRAL_BYTES) {
    packet p;
    if (!p.parse(data) || !session) return;
    session->on_bytes(p.get_field(1).get_string(), cid);
    return;
  }
  if (code == EV_CENTRAL_MESSAGE) {
    packet outer;
    if (!outer.parse(data)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (outer.id == central_outer_message) {
      packet inner;
      if (inner.parse(outer.get_field(1).get_string())) messages_.push_back(inner);
    } else {
      // An outer packet with any other id counts as a lost report. An inner packet that fails to
      // parse is neither stored nor counted.
      ++lost_;
    }
    changed_.notify_all();
  }
}

std::vector<packet> room_stub::messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool room_stub::wait_message(uint32_t id, packet* out, int timeout_ms) {
  return wait_nth_message(id, 0, out, timeout_ms);
}

// Each wake-up scans the list again from the start. With ids 7, 9, 7 and n = 1, the match is the
// third entry. After clear_messages the counting starts over at 0. On a timeout `out` is left as
// it was.
bool room_stub::wait_nth_message(uint32_t id, size_t n, packet* out, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    size_t seen = 0;
    for (const auto& m : messages_) {
      if (m.id != id) continue;
      if (seen++ == n) {
        if (out) *out = m;
        return true;
      }
    }
    return false;
  });
}

void room_stub::clear_messages() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

int room_stub::lost_reports() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

bool room_stub::wait_lost(int count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return lost_ >= count; });
}

// Any code other than EV_CONNECTED reads the closed counter.
int room_stub::events_seen(int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  return code == EV_CONNECTED ? connected_ : closed_;
}

bool room_stub::wait_events(int32_t code, int count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return (code == EV_CONNECTED ? connected_ : closed_) >= count; });
}

// Polls every 5 ms, because session state can change without a signal on changed_. With a timeout
// of 0 `pred` is not run at all and the result is false.
bool room_stub::wait_until(const std::function<bool()>& pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    bool ok = false;
    call([&] { ok = pred(); });
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace pls
