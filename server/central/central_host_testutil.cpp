/*
 * Hosts real Central Server clients on one work thread and routes link events, received bytes and
 * session messages to them by connection or room id. What the clients send back goes through a
 * sink into a recorded list that tests wait on. Client access goes through call(), while the
 * records are guarded by mutex_, so the two can be used from different threads.
 */
#include "server/central/central_host_testutil.h"

#include <chrono>
#include <thread>

#include "engine/clock.h"
#include "server/central/central_events.h"

namespace pls {

central_host::central_host() { start(); }

central_host::~central_host() {
  // Destroys the clients on the work thread, which must happen while that thread still runs, so
  // before stop().
  call([this] { clients.clear(); });
  stop();
}

central_server& central_host::add_room(int32_t room_id, const std::string& name, const std::string& password,
                                       const std::string& auth_server, uint16_t auth_port, profile_manager* profiles,
                                       roles_manager* roles, server_manager* rooms) {
  central_server* made = nullptr;
  call([&] {
    // The client keeps this sink beyond the call, so it captures just the host and none of the
    // locals around it.
    auto sink = [this](const std::string& data, int32_t code, int32_t id) {
      room_event e{id, code, packet()};
      e.body.parse(data);
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(e));
      changed_.notify_all();
    };
    auto client = std::make_unique<central_server>(room_id, nullptr, roles, profiles, &stats, auth_server, auth_port,
                                                   name, password, this, sink, server_id, rooms);
    made = client.get();
    // Adding a room id again destroys the earlier client, and references to it end there.
    clients[room_id] = std::move(client);
  });
  return *made;
}

void central_host::remove_room(int32_t room_id) {
  call([&] { clients.erase(room_id); });
}

void central_host::tick() {
  // The clock moves first, so the steps below already see the new time.
  clock_advance(1000);
  call([this] {
    for (auto& [id, client] : clients) client->on_timer(clock_ms());
  });
}

bool central_host::wait_until(const std::function<bool()>& pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool ok = false;
    // Checked before the deadline is looked at, so a condition that already holds succeeds even
    // with a timeout of 0.
    call([&] { ok = pred(); });
    if (ok) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool central_host::tick_until(const std::function<bool()>& pred, int max_ticks) {
  for (int i = 0; i < max_ticks; ++i) {
    bool ok = false;
    call([&] { ok = pred(); });
    if (ok) return true;
    tick();
  }
  // One last check after the final tick: with max_ticks 3 the condition is tested up to four
  // times.
  bool ok = false;
  call([&] { ok = pred(); });
  return ok;
}

void central_host::on_room_event(std::string& data, uint64_t cid, int32_t code, int32_t direction) {
  if (code == EV_CONNECTED) {
    // The connection's owner is not known here, so each client is told and ignores a cid that is
    // not its own.
    for (auto& [id, client] : clients) client->on_connected(cid);
    return;
  }
  if (code == EV_CONNECTION_CLOSED && direction == 2) {
    remove_connection(cid);
    for (auto& [id, client] : clients) client->on_disconnected(cid);
    return;
  }
  packet outer;
  if (!outer.parse(data)) return;
  auto it = clients.find(static_cast<int32_t>(outer.get_field(0).get_u32()));
  if (it == clients.end()) return;
  if (code == EV_CENTRAL_BYTES) {
    // Bytes can still be queued when their session has ended; they are dropped.
    if (it->second->has_session()) it->second->on_bytes(outer.get_field(1).get_string(), cid);
  } else if (code == EV_CENTRAL_MESSAGE) {
    if (outer.id == central_outer_message) {
      it->second->on_message(outer.get_field(1).get_string());
    } else {
      it->second->disconnect(true);
      std::lock_guard<std::mutex> lock(mutex_);
      ++lost_;
      changed_.notify_all();
    }
  }
}

std::vector<central_host::room_event> central_host::events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool central_host::wait_event(int32_t code, uint32_t id, room_event* out, int timeout_ms, int signon_kind) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The list is searched before waiting, so an event recorded earlier counts. Matches are not
  // removed: a second wait finds the same event until clear_events().
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const auto& e : events_) {
      if (e.code != code || e.body.id != id) continue;
      // The default of -1 accepts any sign-on event code.
      if (signon_kind >= 0 && e.body.get_field(0).get_u8() != signon_kind) continue;
      if (out) *out = e;
      return true;
    }
    return false;
  });
}

void central_host::clear_events() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

int central_host::lost_reports() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lost_;
}

}  // namespace pls
