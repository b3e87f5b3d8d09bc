// The control client's snapshot back ends: creating, filling from the session's cache or from the
// server, committing edits and releasing.
#include "console/client/pls_control_client.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

namespace {

// The class made here is what the static_casts on `kind` in the fill, commit and handler code
// count on. A new kind needs its class here and its case in those switches.
std::unique_ptr<ctrl_snapshot> make_snapshot(int32_t session_id, int32_t kind, const std::string& room, int32_t flags) {
  switch (kind) {
    case snapshot_kind_server_state: return std::make_unique<server_state_snapshot>(session_id, kind, room, flags);
    case snapshot_kind_room_list: return std::make_unique<roomlist_snapshot>(session_id, kind, room, flags);
    case snapshot_kind_statistics: return std::make_unique<statistics_snapshot>(session_id, kind, room, flags);
    case snapshot_kind_users: return std::make_unique<userlist_snapshot>(session_id, kind, room, flags);
    case snapshot_kind_profile: return std::make_unique<profile_snapshot>(session_id, kind, room, flags);
    case snapshot_kind_config: return std::make_unique<config_snapshot>(session_id, kind, room, flags);
    case snapshot_kind_oplist: return std::make_unique<oplist_snapshot>(session_id, kind, room, flags);
    case snapshot_kind_banlist: return std::make_unique<full_banlist_snapshot>(session_id, kind, room, flags);
    default: return nullptr;
  }
}

// The way back from snapshot_kind_of. Zero is for kinds that aren't fetched; update_snapshot asks
// the server for these four alone.
uint8_t data_kind_of(int32_t kind) {
  switch (kind) {
    case snapshot_kind_users: return control_data::users;
    case snapshot_kind_oplist: return control_data::oplist;
    case snapshot_kind_banlist: return control_data::banlist;
    case snapshot_kind_config: return control_data::config;
    default: return 0;
  }
}

// Writes the room, the number of edits, then an id and a value for each: with two edits the ids
// are in fields 3 and 5, the values in 4 and 6. The caller holds the snapshot's mutex, so the
// count and the loop see the same edits.
packet build_profile_commit(const profile_snapshot& s) {
  packet p(control_packet::profile_change);
  p.add(1, s.room);
  p.add(2, static_cast<uint32_t>(s.edits.size()));
  int32_t at = 3;
  for (const auto& [id, value] : s.edits) {
    p.add(at++, id);
    p.add(at++, value);
  }
  return p;
}

// Laid out like the profile commit, with keys for ids. Type and flags aren't sent.
packet build_config_commit(const config_snapshot& s) {
  packet p(control_packet::config_change);
  p.add(1, s.room);
  p.add(2, static_cast<uint32_t>(s.edits.size()));
  int32_t at = 3;
  for (const auto& [key, v] : s.edits) {
    p.add(at++, key);
    p.add(at++, v.value);
  }
  return p;
}

packet build_oplist_commit(const oplist_snapshot& s) {
  packet p(control_packet::oplist_change);
  p.add(1, s.room);
  std::vector<std::pair<std::string, int32_t>> set;
  std::vector<std::string> removed;
  // Sorted into two lists first, because each count is written ahead of its items.
  for (const auto& [nick, e] : s.edits) {
    if (e.removed) {
      removed.push_back(nick);
    } else {
      set.emplace_back(nick, e.role);
    }
  }
  const int32_t count = static_cast<int32_t>(set.size());
  p.add(2, static_cast<uint32_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    p.add(3 + 2 * k, set[static_cast<size_t>(k)].first);
    p.add(4 + 2 * k, static_cast<uint32_t>(set[static_cast<size_t>(k)].second));
  }
  // With two nicks set, their names and roles fill fields 3 to 6, this count is in 7 and the
  // removed nicks start at 8.
  p.add(2 * count + 3, static_cast<uint32_t>(removed.size()));
  for (size_t j = 0; j < removed.size(); ++j) p.add(2 * count + 4 + static_cast<int32_t>(j), removed[j]);
  return p;
}

packet build_banlist_commit(const full_banlist_snapshot& s) {
  packet p(control_packet::banlist_change);
  p.add(1, s.room);
  std::vector<const full_banlist_snapshot::edit*> changed;
  std::vector<uint64_t> removed;
  for (const auto& e : s.edits) {
    if (e.removed) {
      removed.push_back(e.data.id);
    } else {
      // Points into s.edits, which must stay unchanged until the packet is built.
      changed.push_back(&e);
    }
  }
  const int32_t c = static_cast<int32_t>(changed.size());
  p.add(2, static_cast<uint32_t>(c));
  for (int32_t k = 0; k < c; ++k) {
    const ban_entry_ex& b = changed[static_cast<size_t>(k)]->data;
    // Nine fields for each entry: with two changed entries they start at 3 and 12, the count of
    // removals is in 21 and the removed ids start at 22.
    const int32_t first = 3 + 9 * k;
    p.add(first, static_cast<uint32_t>(s.visible_position(b.id)));
    p.add(first + 1, b.id);
    p.add(first + 2, uint64_t{0});
    p.add(first + 3, b.entry.action);
    p.add(first + 4, b.entry.nick);
    p.add(first + 5, b.entry.address);
    p.add(first + 6, b.entry.mask);
    p.add(first + 7, static_cast<uint32_t>(b.entry.period));
    // Cut to 32 bits and then widened with its sign: 32 set bits become -1 and go out as 64 set
    // bits, not as 4294967295.
    p.add(first + 8, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(b.entry.expiry_time))));
  }
  p.add(9 * c + 3, static_cast<uint32_t>(removed.size()));
  for (size_t j = 0; j < removed.size(); ++j) p.add(9 * c + 4 + static_cast<int32_t>(j), removed[j]);
  return p;
}

}  // namespace

// Makes an empty snapshot; update_snapshot fills it. The caller holds the plain pointer until it
// passes it to release_snapshot.
int32_t pls_control_client::get_snapshot(int32_t session_id, int32_t kind, const char* room_text, int32_t flags,
                                         ctrl_snapshot** out) {
  if (!out) return sdk_failed;
  *out = nullptr;
  std::string room = room_text ? room_text : "";
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  auto it = find_by_id(session_id);
  if (it == sessions_.end()) return sdk_unknown_session;
  client_session& s = it->second;
  if (s.info->get_state() != session_state_logged_in) return sdk_not_logged_in;
  switch (kind) {
    case snapshot_kind_server_state:
    case snapshot_kind_room_list: room.clear(); break;
    case snapshot_kind_statistics:
    case snapshot_kind_config:
      // An empty room name asks for the server's own data.
      if (!room.empty() && s.rooms.count(room) == 0) return sdk_room_not_controlled;
      break;
    case snapshot_kind_users:
    case snapshot_kind_profile:
    case snapshot_kind_oplist:
    case snapshot_kind_banlist:
      // The empty name is refused here too, as no room is ever stored under it.
      if (s.rooms.count(room) == 0) return sdk_room_not_controlled;
      break;
    default: return sdk_failed;
  }
  std::unique_ptr<ctrl_snapshot> snap = make_snapshot(session_id, kind, room, flags);
  // Filed under the sessions lock, so no change is missed between creation and the first fill. The
  // map doesn't own the snapshot; release_snapshot takes the entry out.
  if (snap->live()) s.live.emplace(room, snap.get());
  *out = snap.release();
  return sdk_ok;
}

// Needs the sessions lock and the snapshot's mutex. `cache` is null for server-wide data; users,
// profile, oplist and ban list use it unchecked, so callers must have found the room first.
void pls_control_client::fill_from_cache(client_session& s, room_cache* cache, ctrl_snapshot* snap) {
  switch (snap->kind) {
    case snapshot_kind_server_state: static_cast<server_state_snapshot*>(snap)->data = s.state; break;
    case snapshot_kind_room_list: {
      auto& rooms = static_cast<roomlist_snapshot*>(snap)->rooms;
      rooms.clear();
      for (const auto& [name, r] : s.rooms) rooms[name] = r.info;
      break;
    }
    case snapshot_kind_statistics:
      static_cast<statistics_snapshot*>(snap)->data = cache ? cache->stats : s.stats;
      break;
    case snapshot_kind_users: static_cast<userlist_snapshot*>(snap)->users = cache->users; break;
    case snapshot_kind_profile: static_cast<profile_snapshot*>(snap)->data = cache->profile; break;
    case snapshot_kind_config: static_cast<config_snapshot*>(snap)->entries = cache ? cache->config : s.config; break;
    case snapshot_kind_oplist: static_cast<oplist_snapshot*>(snap)->refill(cache->oplist); break;
    case snapshot_kind_banlist: {
      // on_banlist_changed alters the list under this mutex alone, so holding the sessions lock
      // isn't enough to read it.
      std::lock_guard<std::mutex> bans_lock(cache->bans->mutex);
      static_cast<full_banlist_snapshot*>(snap)->refill(cache->bans->list);
      break;
    }
    default: return;
  }
  // From here on collect_live lists the snapshot and changes reach it.
  snap->filled = true;
}

// False when a fetch is already on its way: its answer will fill the snapshot, so no second one is
// sent.
bool pls_control_client::request_snapshot_data(uint64_t cid, client_session& s, ctrl_snapshot* snap,
                                               uint8_t data_kind) {
  if (snap->fetch_pending) return false;
  snap->fetch_pending = true;
  packet p(control_packet::fetch);
  p.add(1, data_kind);
  p.add(2, snap->room);
  send_packet(p, cid);
  // Queued under the same lock as the send, which keeps the queue in the order of the packets;
  // match_request depends on that.
  s.requests.push_back(snapshot_request{request_fetch, snap->kind, snap->room, snap});
  return true;
}

// Locks the sessions first and the snapshot second, the order used throughout. The data is either
// copied at once or asked for, and then arrives with event_filled.
int32_t pls_control_client::update_snapshot(ctrl_snapshot* snap) {
  if (!snap) return sdk_failed;
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  auto it = find_by_id(snap->session_id);
  if (it == sessions_.end()) return sdk_unknown_session;
  client_session& s = it->second;
  std::lock_guard<std::mutex> snap_lock(snap->mutex);
  room_cache* cache = nullptr;
  if (!snap->room.empty()) {
    auto r = s.rooms.find(snap->room);
    if (r == s.rooms.end()) return sdk_room_not_controlled;
    cache = &r->second;
  }
  switch (snap->kind) {
    case snapshot_kind_users:
    case snapshot_kind_profile:
    case snapshot_kind_oplist:
    case snapshot_kind_banlist:
      if (!cache) return sdk_room_not_controlled;  // these belong to a room, never to the server
      break;
    default: break;
  }
  bool valid = true;
  // Kinds without a bit, such as the profile and the statistics, are kept current by the server's
  // pushes and served straight from the cache. So is the server's own configuration, which has no
  // room cache.
  switch (snap->kind) {
    case snapshot_kind_users: valid = (cache->valid & valid_users) != 0; break;
    case snapshot_kind_config: valid = !cache || (cache->valid & valid_config) != 0; break;
    case snapshot_kind_oplist: valid = (cache->valid & valid_oplist) != 0; break;
    case snapshot_kind_banlist: valid = (cache->valid & valid_banlist) != 0; break;
    default: break;
  }
  if (valid) {
    fill_from_cache(s, cache, snap);
    return sdk_ok;
  }
  return request_snapshot_data(it->first, s, snap, data_kind_of(snap->kind)) ? sdk_data_requested : sdk_fetch_pending;
}

// Needs the sessions lock and the snapshot's mutex. The edits stay in the snapshot until the reply
// settles them, and a second commit is turned down until then.
int32_t pls_control_client::commit_locked(uint64_t cid, client_session& s, ctrl_snapshot* snap) {
  if (!snap->has_edits() || snap->commit_pending) return sdk_nothing_to_commit;
  if (!snap->room.empty() && s.rooms.count(snap->room) == 0) return sdk_room_not_controlled;
  packet p;
  switch (snap->kind) {
    case snapshot_kind_profile: p = build_profile_commit(*static_cast<profile_snapshot*>(snap)); break;
    case snapshot_kind_config: p = build_config_commit(*static_cast<config_snapshot*>(snap)); break;
    case snapshot_kind_oplist: p = build_oplist_commit(*static_cast<oplist_snapshot*>(snap)); break;
    case snapshot_kind_banlist: p = build_banlist_commit(*static_cast<full_banlist_snapshot*>(snap)); break;
    default: return sdk_nothing_to_commit;
  }
  send_packet(p, cid);
  s.requests.push_back(snapshot_request{request_commit, snap->kind, snap->room, snap});
  snap->commit_pending = true;
  return sdk_ok;
}

int32_t pls_control_client::commit_snapshot_locked(ctrl_snapshot* snap) {
  // Relies on the editable kinds having neighbouring values, from profile to ban list.
  if (snap->kind < snapshot_kind_profile || snap->kind > snapshot_kind_banlist) return sdk_nothing_to_commit;
  auto it = find_by_id(snap->session_id);
  if (it == sessions_.end()) return sdk_unknown_session;
  return commit_locked(it->first, it->second, snap);
}

int32_t pls_control_client::commit_snapshot(ctrl_snapshot* snap) {
  if (!snap) return sdk_failed;
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  std::lock_guard<std::mutex> snap_lock(snap->mutex);
  return commit_snapshot_locked(snap);
}

// Must be called without the snapshot's mutex, which commit_snapshot takes. Profile edits aren't
// sent at once even when the flag asks for it; they wait for an explicit commit.
int32_t pls_control_client::after_edit(ctrl_snapshot* snap) {
  if (!snap->commit_at_once() || snap->kind == snapshot_kind_profile) return sdk_ok;
  return commit_snapshot(snap);
}

void pls_control_client::release_snapshot(ctrl_snapshot* snap) {
  if (!snap) return;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    auto it = find_by_id(snap->session_id);
    if (it != sessions_.end()) {
      client_session& s = it->second;
      // Searches by pointer through all rooms. erase returns the next entry, so the loop goes on
      // safely.
      for (auto l = s.live.begin(); l != s.live.end();) {
        l = l->second == snap ? s.live.erase(l) : std::next(l);
      }
      for (snapshot_request& r : s.requests)
        if (r.snapshot == snap) r.snapshot = nullptr;
    }
    std::lock_guard<std::mutex> released(released_mutex_);
    // Not deleted here: a handler may have collected this pointer under the sessions lock and be
    // about to call back with it after releasing that lock.
    released_.insert(snap);
  }
  // The timer deletes it: it may sleep while nothing else is due.
  wake(work_thread);
}

}  // namespace pls::client
