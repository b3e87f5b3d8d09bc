// The control client's handlers of the server's replies and notifications. Each decodes before it
// locks, changes the session's cache and the live snapshots under the sessions lock, and calls back
// after releasing it (the callbacks lock held throughout).
#include <algorithm>

#include "console/client/ban_changes.h"
#include "console/client/oplist_changes.h"
#include "console/client/packet_fields.h"
#include "console/client/payload_decoders.h"
#include "console/client/pls_control_client.h"
#include "console/client/server_texts.h"
#include "console/client/settings_changes.h"
#include "engine/logger.h"
#include "server/control_protocol/control_protocol.h"
#include "server/tls/tls_connection.h"

namespace pls::client {

namespace {

// A room session speaks for the one room it was started for: a room its server names beside it is
// another console's business, and taking it would hand that room's row (and what is typed there) to
// this server. Names compare as the server compares them, without letter case.
bool speaks_for(session_info& info, const std::string& room) {
  // Sessions of the other kinds may name any room, so the test below is for a room session alone.
  if (info.get_kind() != session_kind_remote_room) return true;
  connect_info c;
  // A session whose connect info can't be read is refused as well: without the room it was started
  // for there is nothing to compare with. Callers drop the room when this is false.
  if (!info.get_connect_info(c) || to_lower_ascii(c.room) != to_lower_ascii(room)) {
    LOG(LOG_MAIN, "Control client: session (csid %d) named a room it was not started for; ignored", info.get_id());
    return false;
  }
  return true;
}

// Zero stands for a data kind the console doesn't know. on_snapshot_reply leaves the cache and the
// request queue alone on it, so a new kind must be added here and in valid_bit_of together.
int32_t snapshot_kind_of(uint8_t data_kind) {
  switch (data_kind) {
    case control_data::users: return snapshot_kind_users;
    case control_data::oplist: return snapshot_kind_oplist;
    case control_data::banlist: return snapshot_kind_banlist;
    case control_data::config: return snapshot_kind_config;
    default: return 0;
  }
}

// An unknown kind gives no bits, so setting the result with |= or clearing it with &= ~ leaves a
// room's valid mask as it was.
int32_t valid_bit_of(uint8_t data_kind) {
  switch (data_kind) {
    case control_data::users: return valid_users;
    case control_data::oplist: return valid_oplist;
    case control_data::banlist: return valid_banlist;
    case control_data::config: return valid_config;
    default: return 0;
  }
}

// A profile or configuration commit answered on the committing snapshot: each failed item that was
// edited is reported (`describe` fills in the item), then the edits go; a refused commit keeps them for
// a later one unless the snapshot commits at once.
template <class Snapshot, class Key, class Describe>
void answer_commit(Snapshot* mine, uint32_t result, const std::vector<std::pair<Key, uint32_t>>& failed,
                   commit_result& outcome, Describe describe) {
  // Null when the packet is a push and no reply, when no request matched, or when the snapshot was
  // released while its commit was on the way: release_snapshot clears the pointer in the queue.
  if (!mine) return;
  std::lock_guard<std::mutex> snap_lock(mine->mutex);
  if (result != control_result::ok) {
    // A snapshot that commits at once has no later commit to keep the edits for.
    if (mine->commit_at_once()) mine->edits.clear();
  } else {
    for (const auto& [key, code] : failed) {
      auto e = mine->edits.find(key);
      // A failed key with no edit behind it is skipped, since there is no value to report for it.
      if (e == mine->edits.end()) continue;
      commit_failure cf;
      cf.code = code;
      // describe reads the edited value, so the failures have to be gathered before the edits are
      // cleared below.
      describe(cf, key, e->second);
      outcome.failures.push_back(cf);
    }
    mine->edits.clear();
  }
  // Cleared for a refusal as well as for a success: commit_locked turns down further commits while
  // this is set.
  mine->commit_pending = false;
}

// The live snapshots to change, the committing one last.
std::vector<ctrl_snapshot*> with_committing(std::vector<ctrl_snapshot*> live, ctrl_snapshot* mine) {
  // `live` is a copy, so the caller's own list stays without the committing snapshot. That one
  // gets the new values like the others, but hears event_committed and not event_changed.
  if (!mine) return live;
  std::lock_guard<std::mutex> lock(mine->mutex);
  // A snapshot that was never filled has nothing to lay the change over; it takes the changed
  // cache when it is filled.
  if (mine->filled) live.push_back(mine);
  return live;
}

}  // namespace

// Called with the callbacks lock held and the sessions lock released. The committing snapshot
// hears its outcome first, then each snapshot in `told` hears of the change. `change` points at
// data of the calling handler, so a callback may use it during the call only, and its type depends
// on the snapshot's kind.
void pls_control_client::report_commit(ctrl_snapshot* committing, const commit_result& outcome,
                                       const std::vector<ctrl_snapshot*>& told, const void* change) {
  if (!on_snapshot_) return;
  if (committing) on_snapshot_(committing, event_committed, &outcome);
  for (ctrl_snapshot* snap : told) on_snapshot_(snap, event_changed, change);
}

// A packet that doesn't parse and a packet with an unknown id are dropped without a word. A change
// pushed by the server and the reply to this console's own commit share a handler, as both carry
// changes to lay over the cache; the reply also settles the waiting commit.
void pls_control_client::dispatch(const std::string& data, uint64_t cid) {
  packet p;
  if (!p.parse(data)) return;
  switch (p.id) {
    case control_packet::hello_reply: on_connect_reply(p, cid); break;
    case control_packet::login_reply: on_login_reply(p, cid); break;
    case control_packet::login_delayed: on_login_delayed(p, cid); break;
    case control_packet::finish: on_finish_notice(p, cid); break;
    case control_packet::operation_result: on_operation_result(p, cid); break;
    case control_packet::fetch_reply: on_snapshot_reply(p, cid); break;
    case control_packet::invalidated: on_cache_invalidated(p, cid); break;
    case control_packet::server_state: on_server_state_changed(p, cid); break;
    case control_packet::room_changed: on_room_list_changed(p, cid); break;
    case control_packet::statistics: on_statistics_changed(p, cid); break;
    case control_packet::users_changed:
    // The handler tells the two packets apart by p.id.
    case control_packet::users_cleared: on_users_changed(p, cid); break;
    case control_packet::profile_change:
    case control_packet::profile_reply: on_profile_changed(p, cid); break;
    case control_packet::config_change:
    case control_packet::config_reply: on_config_changed(p, cid); break;
    case control_packet::oplist_change:
    case control_packet::oplist_reply: on_oplist_changed(p, cid); break;
    case control_packet::banlist_change:
    case control_packet::banlist_reply: on_banlist_changed(p, cid); break;
    default: break;
  }
}

// The caller holds the sessions lock, which guards s.live, and must not hold the mutex of a
// snapshot that could be listed here, as each one is locked in turn. Server-wide snapshots are
// found under the empty room name, where get_snapshot puts them.
std::vector<ctrl_snapshot*> pls_control_client::collect_live(client_session& s, const std::string& room, int32_t kind,
                                                             ctrl_snapshot* excluded) {
  std::vector<ctrl_snapshot*> out;
  auto [first, last] = s.live.equal_range(room);
  for (auto it = first; it != last; ++it) {
    ctrl_snapshot* snap = it->second;
    // The excluded snapshot is passed over before its mutex is touched. It is the committing one,
    // which is changed and told separately.
    if (snap == excluded || snap->kind != kind) continue;
    std::lock_guard<std::mutex> lock(snap->mutex);
    // An unfilled snapshot holds no data yet and would hear of a change to nothing.
    if (snap->filled) out.push_back(snap);
  }
  return out;
}

// Finds the request that an answer belongs to, relying on answers coming in the order the requests
// were sent. Entries ahead of the match are taken off for good. With a fetch of users for room A,
// a commit of the oplist for A and a fetch of the configuration for B queued, the answer to the
// commit removes the first two and leaves the third. Needs the sessions lock.
bool pls_control_client::match_request(client_session& s, int32_t type, int32_t kind, const std::string& room,
                                       ctrl_snapshot** out) {
  while (!s.requests.empty()) {
    snapshot_request r = s.requests.front();
    s.requests.pop_front();
    // The server's answer names the room in the form the console keeps names in (bound_server_name): the
    // request's name in that form, so that a name the server refused still finds its request.
    std::string asked = r.room;
    bound_server_name(asked);
    if (r.type == type && r.kind == kind && asked == room) {
      *out = r.snapshot;
      // The snapshot may still be null here: releasing one empties its entry's pointer but leaves
      // the entry in place, so that its answer is matched and used up.
      return true;
    }
  }
  *out = nullptr;
  return false;
}

// Moves a session on from connecting: reports that state if it hasn't been reported, sets up TLS
// on a TCP connection, then sends the login or stops at connected. The sessions lock is taken
// twice because the first report must go out between the two parts.
void pls_control_client::on_connect_reply(const packet& p, uint64_t cid) {
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  session_info* first = nullptr;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s || s->finishing) return;
    // The server's reply can come before the connecting state was reported. The flag is set under
    // the lock, so the state is reported once.
    if (s->info->get_state() == session_state_connecting && !s->notified_connecting) {
      s->notified_connecting = true;
      first = s->info;
    }
  }
  notify_session(first);
  const bool remote = p.get_field(1).get_u8() != control_hello::reply_in_clear;
  session_info* info = nullptr;
  {
    // The session is looked up afresh, as it may have ended or begun to finish while the lock was
    // released for the callback. The pointer from the first part must not be carried over.
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s || s->finishing) return;
    // Connection 0 with link_ set is the one that isn't TCP; it skips the TLS steps and goes
    // straight to the login.
    const bool tcp = !(cid == 0 && link_);
    if (tcp && !remote) {
      // The login never travels in clear over TCP, whatever the server proposes.
      finish_entry(cid, *s, reason_tls_required, true);
      return;
    }
    if (tcp) {
      bool ready = false;
      {
        // The connections lock is taken inside the sessions lock and held just for the TLS setup.
        // Taking the two the other way round elsewhere could deadlock.
        auto connections_lock = lock_connections();
        auto c = connections.find(cid);
        // Null for a connection that is gone or that isn't a TLS one; either way `ready` stays
        // false and the session is finished.
        auto* tls = c == connections.end() ? nullptr : dynamic_cast<tls_connection_core*>(c->second.get());
        if (tls && tls_context_ && tls->init_ssl(tls_context_)) {
          // The pin goes in before the login packet is sent further down, so the password doesn't
          // leave ahead of it.
          tls->pin_peer_certificate(s->pinned);
          ready = true;
        }
      }
      if (!ready) {
        finish_entry(cid, *s, reason_no_tls, true);
        return;
      }
    }
    connect_info c;
    std::string name, password;
    const int32_t kind = s->info->get_kind();
    // A session of another kind, or one without connect info, keeps both strings empty.
    if (s->info->get_connect_info(c)) {
      if (kind == session_kind_remote) {
        name = c.login;
        password = c.password;
      } else if (kind == session_kind_remote_room) {
        name = c.room;
        password = c.room_password;
      }
    }
    // A remote session lacking a login or a password rests at connected, with no login sent. A
    // room session with an empty password still sends its login and lets the server judge it.
    if (kind == session_kind_remote && (name.empty() || password.empty())) {
      s->info->set_state(session_state_connected, nullptr);
      LOG(LOG_MAIN, "Control client: session (csid %d) is connected", s->info->get_id());
    } else {
      packet login(control_packet::login);
      login.add(1, name);
      login.add(2, password);
      send_packet(login, cid);
      // on_login_delayed takes a delay in this state alone. The flag on the next line marks the
      // state as reported, since the notification at the end of this method covers it.
      s->info->set_state(session_state_login_sent, nullptr);
      s->notified_login_sent = true;
      LOG(LOG_MAIN, "Control client: session (csid %d) is connected, login is sent", s->info->get_id());
    }
    info = s->info;
  }
  notify_session(info);
}

// Decodes the whole reply into locals first, then puts it in the session under the lock in one go,
// so that no snapshot call sees a half-filled session. Every code other than accepted is a
// refusal, and then nothing further is decoded.
void pls_control_client::on_login_reply(const packet& p, uint64_t cid) {
  const bool refused = p.get_field(1).get_u8() != control_login::accepted;
  server_state_info state;
  statistics_info stats;
  config_map config;
  std::map<std::string, room_cache> rooms;
  if (!refused) {
    read_server_state_payload(p.get_field(2).get_string(), state);
    read_statistics_payload(p.get_field(3).get_string(), stats);
    read_config_entries_payload(p.get_field(4).get_string(), config);
    const uint32_t count = p.get_field(5).get_u32();
    // The count comes from the server, so the loop is also bounded by the number of rooms kept and
    // by the fields that are really there.
    for (uint32_t i = 0; i < count && rooms.size() < max_rooms_held; ++i) {
      // Each room takes four fields from field 6 on. The third room (i = 2) has base 14: info in
      // 14, statistics in 15, profile in 16, configuration in 17. The sum is made in 64 bits
      // because a count near the 32-bit limit would wrap in a narrower type.
      const int64_t base = 6 + 4 * int64_t{i};
      if (!has_field_at(p, base)) break;  // a count the packet does not carry
      room_cache r;
      read_room_info_payload(field_at(p, base).get_string(), r.info);
      read_statistics_payload(field_at(p, base + 1).get_string(), r.stats);
      read_profile_payload(field_at(p, base + 2).get_string(), r.profile);
      read_config_entries_payload(field_at(p, base + 3).get_string(), r.config);
      // The configuration arrives whole with the login. Users, oplist and ban list don't, so their
      // bits stay off and the first update_snapshot of each asks the server. The profile has no
      // bit: update_snapshot serves it from the cache at any time.
      r.valid = valid_config;
      std::string name = r.info.name;
      // Every room has a name; the empty one stands for the server itself in snapshots and requests.
      if (name.empty()) {
        LOG(LOG_MAIN, "Control client: a room without a name in the login reply is ignored");
        continue;
      }
      // A name listed twice keeps the later entry.
      rooms[name] = std::move(r);
    }
  }
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  session_info* early = nullptr;
  session_info* info = nullptr;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s || s->finishing) return;
    if (s->info->get_state() == session_state_login_sent && !s->notified_login_sent) {
      s->notified_login_sent = true;
      early = s->info;
    }
    info = s->info;
    if (refused) {
      info->set_state(session_state_wrong_logon, nullptr);
      LOG(LOG_MAIN, "Control client: login failed for session (csid %d)", info->get_id());
    } else {
      const int32_t kind = info->get_kind();
      // A room session doesn't take the server's own state, statistics and configuration, even if
      // the reply carries them.
      if (kind == session_kind_local || kind == session_kind_remote) {
        s->state = state;
        s->stats = stats;
        s->config = std::move(config);
      }
      // Filtered before the cache and the sections are touched, so a foreign room leaves no trace
      // in either.
      std::erase_if(rooms, [&](const auto& room) { return !speaks_for(*info, room.first); });
      s->rooms = std::move(rooms);
      std::vector<std::string> sections;
      info->get_sections(sections);
      for (const auto& [name, r] : s->rooms) info->add_section(name);
      // Removes the sections left from before that the reply no longer lists. With sections "", A
      // and B and a reply listing B and C, B and C are added above, A goes here, and the empty
      // section stays because it isn't a room. The names were copied first, so removing doesn't
      // disturb the loop.
      for (const std::string& section : sections)
        if (!section.empty() && s->rooms.count(section) == 0) info->remove_section(section);
      // get_snapshot refuses a session until it is in this state. As it takes the same lock, it
      // then finds the rooms already in place.
      info->set_state(session_state_logged_in, nullptr);
      LOG(LOG_MAIN, "Control client: session (csid %d) is logged in", info->get_id());
    }
  }
  notify_session(early);
  notify_session(info);
}

void pls_control_client::on_login_delayed(const packet& p, uint64_t cid) {
  const uint32_t ms = p.get_field(1).get_u32();
  const bool from_address = p.get_field(2).get_u8() == control_login_delay::from_address;
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  session_info* info = nullptr;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    // Only a login still waiting for its answer is delayed.
    if (!s || s->finishing || s->info->get_state() != session_state_login_sent) return;
    info = s->info;
    info->set_login_delay(ms, from_address);
  }
  // The state stays as it is: the views read the delay beside it.
  notify_session(info);
}

// Records the server's reason and closes the connection. No callback is made here.
void pls_control_client::on_finish_notice(const packet& p, uint64_t cid) {
  const std::string reason = text_of(p.get_field(1));
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  client_session* s = find_by_cid(cid);
  if (!s || s->finishing) return;
  // Set before the close. Handlers that test this flag then drop what still arrives, and a second
  // notice returns above, so the first reason stands.
  s->finishing = true;
  s->reason = reason;
  close_connection(cid, false);
}

void pls_control_client::on_operation_result(const packet& p, uint64_t cid) {
  const uint32_t result = p.get_field(0).get_u32();
  const uint8_t operation = p.get_field(1).get_u8();
  // The answer is matched to the request by the name as sent: the form the console shows drops what the
  // server may have refused the name for (a direction control, a length past its own), and would match
  // no request, leaving the asker without an answer.
  const std::string asked_room = p.get_field(2).get_text();
  const std::string room = name_at(p, 2);
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  int32_t id = 0;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s) return;
    // Copied under the lock, because the session must not be touched once the callback runs.
    id = s->info->get_id();
    // Only an answer to what this console asked goes on: a server cannot pass its result off as another
    // peer's (a registration is the Central Server client's alone).
    auto asked = s->pending_operations.find({operation, to_lower_ascii(asked_room)});
    if (asked == s->pending_operations.end()) {
      LOG(LOG_MAIN, "Control client: session (csid %d) answered operation %u that was not asked; ignored", id,
          static_cast<unsigned>(operation));
      return;
    }
    // The value counts equal requests still unanswered. If the same operation was asked twice for
    // a room, the first answer takes the count from 2 to 1 and the second removes the entry; a
    // third is then ignored.
    if (--asked->second == 0) s->pending_operations.erase(asked);
  }
  if (on_operation_) on_operation_(operation, id, room.c_str(), result);
}

// Change 0 adds a room, 1 replaces its info and 2 removes it. A removal carries the name in field
// 2; the others carry the room's info in field 3, and an addition brings statistics, profile and
// configuration in fields 4 to 6. The room list snapshots are changed in the same locked stretch
// as the cache, so the two stay alike.
void pls_control_client::on_room_list_changed(const packet& p, uint64_t cid) {
  const uint8_t change = p.get_field(1).get_u8();
  room_cache added;
  std::string name;
  if (change == 2) {
    name = name_at(p, 2);
  } else {
    read_room_info_payload(p.get_field(3).get_string(), added.info);
    name = added.info.name;
    if (change == 0) {
      read_statistics_payload(p.get_field(4).get_string(), added.stats);
      read_profile_payload(p.get_field(5).get_string(), added.profile);
      read_config_entries_payload(p.get_field(6).get_string(), added.config);
      // As after a login: the other lists are fetched when a snapshot first asks for them.
      added.valid = valid_config;
    }
  }
  if (name.empty()) {
    LOG(LOG_MAIN, "Control client: a room list change without a room name is ignored");
    return;
  }
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  std::vector<ctrl_snapshot*> told;
  room_list_change record;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s || !speaks_for(*s->info, name)) return;
    auto it = s->rooms.find(name);
    if (change == 0) {
      // An addition of a room already held is ignored, which keeps the lists fetched for it so
      // far.
      if (it != s->rooms.end()) return;
      if (s->rooms.size() >= max_rooms_held) {
        LOG(LOG_MAIN, "Control client: session (csid %d) lists more rooms than the console holds; one is not shown",
            s->info->get_id());
        return;
      }
      s->rooms[name] = added;
      s->info->add_section(name);
    } else if (change == 1) {
      if (it == s->rooms.end()) return;
      // Just the info is replaced; the fetched lists, the configuration and the valid bits stay.
      it->second.info = added.info;
    } else if (change == 2) {
      if (it == s->rooms.end()) return;
      // Saved before the erase, since the callbacks are told the info of the room that went.
      record.room = it->second.info;
      s->rooms.erase(it);
      s->info->remove_section(name);
    } else {
      // An unknown change value ends here, before anything was altered or anyone told.
      return;
    }
    record.added_or_changed = change != 2;
    if (change != 2) record.room = added.info;
    // Room list snapshots are filed under the empty name, whatever room they were asked for.
    told = collect_live(*s, "", snapshot_kind_room_list, nullptr);
    for (ctrl_snapshot* snap : told) {
      auto* list = static_cast<roomlist_snapshot*>(snap);
      std::lock_guard<std::mutex> snap_lock(snap->mutex);
      if (change == 2) {
        list->rooms.erase(name);
      } else {
        list->rooms[name] = added.info;
      }
    }
  }
  if (on_snapshot_)
    for (ctrl_snapshot* snap : told) on_snapshot_(snap, event_changed, &record);
}

// Drops one kind of a room's cached data. Live snapshots keep what they show and nobody is called
// back; with the valid bit off, the next update_snapshot fetches the data anew.
void pls_control_client::on_cache_invalidated(const packet& p, uint64_t cid) {
  const uint8_t kind = p.get_field(1).get_u8();
  const std::string room = name_at(p, 2);
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  client_session* s = find_by_cid(cid);
  if (!s) return;
  auto it = s->rooms.find(room);
  if (it == s->rooms.end()) return;
  room_cache& r = it->second;
  r.valid &= ~valid_bit_of(kind);
  switch (kind) {
    case control_data::users: r.users.clear(); break;
    case control_data::oplist: r.oplist.clear(); break;
    // A new object takes the place of the old one, so whoever still holds the old pointer keeps a
    // whole list, and the list's own lock isn't needed here.
    case control_data::banlist: r.bans = std::make_shared<ban_cache>(); break;
    case control_data::config: r.config.clear(); break;
    default: break;
  }
}

// The common frame of the profile, configuration and oplist answers. It finds the committing
// snapshot, runs `apply` under the sessions lock to change cache and snapshots and to fill
// `outcome` and `told`, then reports with that lock released. `change` is not read before `apply`
// has returned, so `apply` may still be filling what it points to, as on_config_changed does.
template <class Apply>
void pls_control_client::answer_change(uint64_t cid, bool reply, uint32_t result, int32_t kind, const std::string& room,
                                       const void* change, Apply apply) {
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  ctrl_snapshot* committing = nullptr;
  commit_result outcome;
  outcome.result = result;
  std::vector<ctrl_snapshot*> told;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s) return;
    // A push must not use up a request: it would take the entry of a commit whose own answer is
    // still to come.
    if (reply) match_request(*s, request_commit, kind, room, &committing);
    apply(s, committing, outcome, told);
  }
  report_commit(committing, outcome, told, change);
}

// The frame for pushes that answer nothing. `to_cache` runs first, and when it returns false (an
// unknown room) no snapshot is changed or told. `to_snapshot` runs with the snapshot's mutex held,
// so it must not lock it again.
template <class Change, class ToCache, class ToSnapshot>
void pls_control_client::notify_live(uint64_t cid, const std::string& room, int32_t kind, const Change& change,
                                     ToCache to_cache, ToSnapshot to_snapshot) {
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  std::vector<ctrl_snapshot*> told;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s || !to_cache(*s)) return;
    told = collect_live(*s, room, kind, nullptr);
    for (ctrl_snapshot* snap : told) {
      std::lock_guard<std::mutex> snap_lock(snap->mutex);
      to_snapshot(snap);
    }
  }
  if (on_snapshot_)
    for (ctrl_snapshot* snap : told) on_snapshot_(snap, event_changed, &change);
}

void pls_control_client::on_server_state_changed(const packet& p, uint64_t cid) {
  server_state_info state;
  read_server_state_payload(p.get_field(1).get_string(), state);
  notify_live(
      cid, "", snapshot_kind_server_state, state,
      [&](client_session& s) {
        s.state = state;
        return true;
      },
      [&](ctrl_snapshot* snap) { static_cast<server_state_snapshot*>(snap)->data = state; });
}

void pls_control_client::on_statistics_changed(const packet& p, uint64_t cid) {
  const std::string room = name_at(p, 1);
  statistics_info stats;
  read_statistics_payload(p.get_field(2).get_string(), stats);
  notify_live(
      cid, room, snapshot_kind_statistics, stats,
      [&](client_session& s) {
        // The empty name means the statistics of the server itself, which are kept in the session
        // and not in a room.
        if (room.empty()) {
          s.stats = stats;
          return true;
        }
        auto it = s.rooms.find(room);
        if (it == s.rooms.end()) return false;
        it->second.stats = stats;
        return true;
      },
      [&](ctrl_snapshot* snap) { static_cast<statistics_snapshot*>(snap)->data = stats; });
}

// Field 2 holds the number n of changed users, who follow from field 3; field 3 + n holds the
// number of removed names, which follow it. With n = 2 the users are in 3 and 4, the second count
// in 5 and the names from 6 on.
void pls_control_client::on_users_changed(const packet& p, uint64_t cid) {
  const std::string room = name_at(p, 1);
  user_changes change;
  if (p.id == control_packet::users_cleared) {
    change.cleared = true;
  } else {
    const uint32_t n = p.get_field(2).get_u32();
    int64_t at = 3;
    for (uint32_t i = 0; i < n && has_field_at(p, at); ++i, ++at) {
      user_info u;
      read_user_payload(field_at(p, at).get_string(), u);
      change.changed.push_back(std::move(u));
    }
    // Worked out from n and not from where the loop stopped, so a packet cut short doesn't have
    // some other field read as the second count. 64 bits hold the sum for any n.
    at = 3 + int64_t{n};
    const uint32_t m = field_at(p, at).get_u32();
    for (int64_t j = 0; j < m && has_field_at(p, at + 1 + j); ++j) change.removed.push_back(name_at(p, at + 1 + j));
  }
  // One function serves the cache and the snapshots, so both end up the same. Removals come after
  // changes: a nick found in both lists ends up gone.
  auto apply = [&](user_map& users) {
    if (change.cleared) {
      users.clear();
      return;
    }
    for (const user_info& u : change.changed) users[u.nick] = u;
    for (const std::string& nick : change.removed) users.erase(nick);
  };
  notify_live(
      cid, room, snapshot_kind_users, change,
      [&](client_session& s) {
        auto it = s.rooms.find(room);
        if (it == s.rooms.end()) return false;
        apply(it->second.users);
        return true;
      },
      [&](ctrl_snapshot* snap) { apply(static_cast<userlist_snapshot*>(snap)->users); });
}

// Stores a fetched list in the room's cache and fills the snapshot that asked for it from there.
// The event goes out for a failed fetch too, with the result code for the view to read.
void pls_control_client::on_snapshot_reply(const packet& p, uint64_t cid) {
  uint32_t result = p.get_field(0).get_u32();
  const uint8_t data_kind = p.get_field(1).get_u8();
  const std::string room = name_at(p, 2);
  const std::string payload = p.get_field(3).get_string();
  const int32_t kind = snapshot_kind_of(data_kind);
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  ctrl_snapshot* waiting = nullptr;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    client_session* s = find_by_cid(cid);
    if (!s) return;
    auto it = s->rooms.find(room);
    room_cache* cache = it == s->rooms.end() ? nullptr : &it->second;
    // nothing_to_do says the cached copy still holds: it is marked valid and used without reading
    // the payload. Other results leave the cache and its bit alone.
    const bool current = result == control_result::ok || result == control_result::nothing_to_do;
    if (cache && current && kind != 0) {
      if (result == control_result::ok) {
        switch (data_kind) {
          case control_data::users: read_user_list_payload(payload, cache->users); break;
          case control_data::oplist: read_oplist_payload(payload, cache->oplist); break;
          case control_data::banlist: {
            // The whole list or none: a list cut short would be taken for the server's, and its pushes
            // laid over one that lacks the rest.
            banlist entries;
            read_banlist_payload(payload, entries);
            // Tested on a local list before the cache is touched. A list of exactly
            // ban_cache_limit_ entries passes; one more ends the session.
            if (entries.size() > ban_cache_limit_) {
              LOG(LOG_MAIN,
                  "Control client: session (csid %d) listed %zu ban-list entries of a room, more than the %zu a "
                  "console keeps",
                  s->info->get_id(), entries.size(), ban_cache_limit_);
              finish_entry(cid, *s, reason_ban_list_too_long, true);
              return;
            }
            // Filled before it is put in the cache, so the pointer in the room never leads to a
            // half-built list.
            auto fresh = std::make_shared<ban_cache>();
            fresh->assign(std::move(entries));
            cache->bans = std::move(fresh);
            break;
          }
          case control_data::config: read_config_entries_payload(payload, cache->config); break;
          default: break;
        }
      }
      cache->valid |= valid_bit_of(data_kind);
    }
    // Must come before match_request, which would empty the queue looking for a kind no request
    // has.
    if (kind == 0) return;
    match_request(*s, request_fetch, kind, room, &waiting);
    if (waiting) {
      std::lock_guard<std::mutex> snap_lock(waiting->mutex);
      // Answered either way: a failed fetch may be asked again.
      waiting->fetch_pending = false;
      // Needs both locks, held here. On a failure the snapshot keeps its earlier data and its
      // `filled` mark.
      if (cache && current) fill_from_cache(*s, cache, waiting);
    }
  }
  if (waiting && on_snapshot_) on_snapshot_(waiting, event_filled, &result);
}

void pls_control_client::on_profile_changed(const packet& p, uint64_t cid) {
  const profile_fields_change change = decode_profile_change(p);
  const std::string& room = change.room;
  const std::vector<profile_field>& changes = change.changes;
  answer_change(
      cid, change.reply, change.result, snapshot_kind_profile, room, &changes,
      [&](client_session* s, ctrl_snapshot*& committing, commit_result& outcome, std::vector<ctrl_snapshot*>& told) {
        auto* mine = static_cast<profile_snapshot*>(committing);
        // The committed edits are settled before the server's values are laid over the data, and
        // `outcome` has to be complete before the report.
        answer_commit(mine, change.result, change.failed, outcome,
                      [](commit_failure& f, uint32_t id, const std::string& value) {
                        f.field_id = id;
                        f.text = value;
                      });
        if (!changes.empty()) {
          auto it = s->rooms.find(room);
          if (it != s->rooms.end())
            for (const profile_field& f : changes) profile_snapshot::apply_field(it->second.profile, f.id, f.value);
          // The committing snapshot is left out of `told`, or it would hear of its own commit
          // twice.
          told = collect_live(*s, room, snapshot_kind_profile, committing);
          // with_committing locks the committing snapshot and lets go again before this loop locks
          // it to apply the fields.
          for (ctrl_snapshot* snap : with_committing(told, mine)) {
            std::lock_guard<std::mutex> snap_lock(snap->mutex);
            for (const profile_field& f : changes)
              profile_snapshot::apply_field(static_cast<profile_snapshot*>(snap)->data, f.id, f.value);
          }
        }
      });
}

// The pairs from the server carry just key and value; the callbacks need type and flags too, so
// those are taken from the cache while the change is applied. For this reason `changes` is empty
// when its address is passed on and filled inside the lambda.
void pls_control_client::on_config_changed(const packet& p, uint64_t cid) {
  const config_values_change change = decode_config_change(p);
  const std::string& room = change.room;
  const std::vector<std::pair<std::string, std::string>>& pairs = change.changes;
  std::vector<config_value> changes;
  answer_change(
      cid, change.reply, change.result, snapshot_kind_config, room, &changes,
      [&](client_session* s, ctrl_snapshot*& committing, commit_result& outcome, std::vector<ctrl_snapshot*>& told) {
        auto* mine = static_cast<config_snapshot*>(committing);
        answer_commit(mine, change.result, change.failed, outcome,
                      [](commit_failure& f, const std::string&, const config_value& v) { f.config = v; });
        // A refused commit changed nothing, so there is nothing to list as not in effect.
        if (mine && change.result == control_result::ok) outcome.not_in_effect = change.not_in_effect;
        config_map* cache = nullptr;
        if (room.empty()) {
          cache = &s->config;
        } else if (auto it = s->rooms.find(room); it != s->rooms.end()) {
          cache = &it->second.config;
        }
        if (cache && !pairs.empty()) {
          for (const auto& [key, value] : pairs) {
            auto e = cache->find(key);
            // A key the cache doesn't know is skipped: its type and flags are unknown, and the
            // snapshots aren't given it either.
            if (e == cache->end()) continue;
            e->second.value = value;
            changes.push_back(config_value{e->second.type, key, value, e->second.flags});
          }
          told = collect_live(*s, room, snapshot_kind_config, committing);
          for (ctrl_snapshot* snap : with_committing(told, mine)) {
            std::lock_guard<std::mutex> snap_lock(snap->mutex);
            auto& entries = static_cast<config_snapshot*>(snap)->entries;
            for (const config_value& v : changes) {
              // Creates the entry if the snapshot lacks it, which is why the key is set too. An
              // existing entry keeps its type and flags.
              config_entry& e = entries[v.key];
              e.key = v.key;
              e.value = v.value;
            }
          }
        }
      });
}

// Works like the profile handler, except that settle_committed_oplist deals with the edits of an
// accepted commit, and a refused one is rolled back with restore() if the snapshot commits at
// once. Otherwise its edits wait for another try.
void pls_control_client::on_oplist_changed(const packet& p, uint64_t cid) {
  const oplist_change change = decode_oplist_change(p);
  answer_change(
      cid, change.reply, change.result, snapshot_kind_oplist, change.room, &change.changes,
      [&](client_session* s, ctrl_snapshot*& committing, commit_result& outcome, std::vector<ctrl_snapshot*>& told) {
        // A committing snapshot stays allocated until this thread frees it, released or not.
        auto* mine = static_cast<oplist_snapshot*>(committing);
        if (mine) {
          // Held for this block alone: with_committing and the loop below lock the same mutex
          // again, which would hang if it were still held.
          std::lock_guard<std::mutex> snap_lock(mine->mutex);
          if (change.result == control_result::ok) {
            settle_committed_oplist(*mine, change, outcome);
          } else if (mine->commit_at_once()) {
            mine->restore();
          }
          mine->commit_pending = false;
        }
        // Without a list there is no change to lay over the cache, and the other snapshots aren't
        // told.
        if (!change.changes_list()) return;
        if (auto it = s->rooms.find(change.room); it != s->rooms.end())
          apply_oplist_changes(it->second.oplist, change.changes);
        told = collect_live(*s, change.room, snapshot_kind_oplist, committing);
        for (ctrl_snapshot* snap : with_committing(told, mine)) {
          std::lock_guard<std::mutex> snap_lock(snap->mutex);
          apply_oplist_changes(*static_cast<oplist_snapshot*>(snap), change.changes);
        }
      });
}

namespace {
// The server's code for a request that failed, given to a commit whose answer the console refused.
constexpr uint32_t commit_not_taken = 1;

// Leaves the edits in place, so the snapshot can commit them again. Takes the snapshot's mutex,
// which the caller must not hold.
void end_commit_wait(ctrl_snapshot* committing) {
  if (!committing) return;
  std::lock_guard<std::mutex> snap_lock(committing->mutex);
  committing->commit_pending = false;
}
}  // namespace

// The part of a ban-list answer that needs the sessions lock: finds the session, the committing
// snapshot and the room's list. False means the packet has been dealt with and the caller must
// stop.
bool pls_control_client::banlist_cache_of(uint64_t cid, const std::string& room, bool reply, bool too_many,
                                          ctrl_snapshot*& committing, std::shared_ptr<ban_cache>& bans) {
  std::lock_guard<std::mutex> lock(sessions_mutex_);
  client_session* s = find_by_cid(cid);
  if (!s || s->finishing) return false;
  if (too_many) {
    LOG(LOG_MAIN, "Control client: session (csid %d) sent a ban-list change longer than a console holds",
        s->info->get_id());
    finish_entry(cid, *s, reason_too_many_entries, true);
    return false;
  }
  if (reply) match_request(*s, request_commit, snapshot_kind_banlist, room, &committing);
  auto it = s->rooms.find(room);
  if (it == s->rooms.end()) {
    // Nothing to lay the answer over; the commit is answered all the same, so the snapshot can go on.
    end_commit_wait(committing);
    return false;
  }
  // A shared copy keeps the list alive for the caller after the lock is released, even if the room
  // is removed or its cache replaced meanwhile.
  bans = it->second.bans;
  return true;
}

// The session is looked up again because the sessions lock was released while the change was
// applied. If it has gone, the snapshot that was committing still gets its answer.
void pls_control_client::end_over_long_banlist(uint64_t cid, ctrl_snapshot* committing, commit_result outcome) {
  {
    std::lock_guard<std::mutex> lock(sessions_mutex_);
    if (client_session* s = find_by_cid(cid)) {
      LOG(LOG_MAIN,
          "Control client: session (csid %d) took the ban list of a room past %zu entries, more than a server "
          "can hand a console",
          s->info->get_id(), ban_cache_limit_);
      finish_entry(cid, *s, reason_ban_list_too_long, true);
    }
  }
  // A commit the server answered this way is not taken: its snapshot hears that it failed.
  end_commit_wait(committing);
  outcome.result = commit_not_taken;
  report_commit(committing, outcome, {}, nullptr);
}

// Doesn't use answer_change, since that would apply the change under the sessions lock. Just the
// committing snapshot is told; the list of others passed to report_commit is empty.
void pls_control_client::on_banlist_changed(const packet& p, uint64_t cid) {
  const banlist_change change = decode_banlist_change(p);
  std::lock_guard<std::mutex> callbacks(callbacks_mutex_);
  ctrl_snapshot* committing = nullptr;
  std::shared_ptr<ban_cache> bans;
  if (!banlist_cache_of(cid, change.room, change.reply, change.too_many, committing, bans)) return;
  // The change is laid over the cache where it stands, under the cache's own lock: the GUI thread's
  // snapshot calls take the sessions lock, which stays free meanwhile.
  bool within_limit = true;
  // A reply that carries no change skips the list and its lock altogether.
  if (change.carries_changes() && (change.cleared || !change.removed.empty() || !change.changed.empty())) {
    changing_ban_cache();
    // fill_from_cache takes this lock while holding the sessions lock and a snapshot's mutex, so
    // nothing in this block may take either of those, or two threads could wait on each other. The
    // block therefore ends before the committing snapshot is locked below.
    std::lock_guard<std::mutex> bans_lock(bans->mutex);
    within_limit = bans->apply(change.cleared, change.removed, change.changed, ban_cache_limit_);
  }
  commit_result outcome;
  outcome.result = change.result;
  if (!within_limit) return end_over_long_banlist(cid, committing, outcome);
  // A committing snapshot stays allocated until this thread frees it, released or not.
  if (auto* mine = static_cast<full_banlist_snapshot*>(committing)) {
    std::lock_guard<std::mutex> snap_lock(mine->mutex);
    // A refused commit keeps its edits here, even in a snapshot that commits at once.
    if (change.result == control_result::ok) settle_committed_banlist(*mine, change, outcome);
    mine->commit_pending = false;
  }
  report_commit(committing, outcome, {}, nullptr);
}

}  // namespace pls::client
