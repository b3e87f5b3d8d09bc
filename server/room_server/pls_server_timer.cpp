/*
 * Runs the room server's periodic work from one timer call. Statistics, parser timers and user
 * checks have their own due times, while login deadlines, room jobs, owed answers and chat queues
 * are handled at each call. The jobs share the connection and room tables, so on_timer holds
 * server_mutex around them and the helpers below take no lock themselves. Periods use the
 * millisecond clock; deadlines of users, videos and blocks are calendar seconds, compared with
 * now_s.
 */
#include <algorithm>
#include <vector>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "platform/ranked_mutex.h"
#include "server/relay/udp_server.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/picture_cache.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

constexpr const char* video_expired_code = "user_video_expired";
// Message 225's state byte for a shared video that ended.
constexpr uint8_t shared_video_stopped = 2;

}  // namespace

void pls_server::on_timer() {
  uint64_t now = clock_ms();
  int64_t now_s = calendar_now();
  // The lock is taken anew for each job, so other threads can get in between. The test is strict
  // and the next time counts from now: a job due at 10000 runs at 10001 or later, and a late call
  // shifts the schedule instead of catching up.
  if (next_stats_time < now) {
    std::lock_guard<ranked_mutex> lock(server_mutex);
    report_statistics();
    next_stats_time = now + stats_period_ms;
  }
  if (next_parser_timer_time < now) {
    std::lock_guard<ranked_mutex> lock(server_mutex);
    run_parser_timers(now, now_s);
    next_parser_timer_time = now + parser_timer_period_ms;
  }
  if (next_user_check_time < now) {
    std::lock_guard<ranked_mutex> lock(server_mutex);
    check_users(now_s);
    next_user_check_time = now + user_check_period_ms;
  }
  bool trim_due = false;
  {
    std::lock_guard<ranked_mutex> lock(server_mutex);
    check_login_deadlines(now);
    log_login_refusals(now);
    run_room_jobs(now, now_s);
    serve_owed_refreshes(now);
    check_chat_queues();
    trim_due = heap_trim_.due(now);
  }
  // Outside the lock: the accept filter of a new connection does not wait for it.
  if (trim_due) heap_trim::return_free_pages();
}

// Built afresh from the total and each room's queue; the flag marks rooms with pictures or lists
// still waiting. The result is a snapshot, so it must be built again after serving.
fair_share pls_server::chat_rule() const {
  fair_share rule(chat_queue_bytes_, queued_bytes_total());
  for (const auto& [id, room] : rooms_)
    rule.count(room.queued->load(std::memory_order_relaxed), !room.held_pictures.empty() || !room.held_lists.empty());
  return rule;
}

bool pls_server::over_chat_share(int32_t room_id) const {
  // Below the bound every answer goes: the common case needs no walk of the rooms.
  if (queued_bytes_total() < chat_queue_bytes_) return false;
  auto it = rooms_.find(room_id);
  return it != rooms_.end() && !chat_rule().may_serve(it->second.queued->load(std::memory_order_relaxed));
}

void pls_server::check_chat_queues() {
  serve_held_answers();
  const fair_share rule = chat_rule();
  for (const auto& [id, room] : rooms_) {
    const size_t held = room.queued->load(std::memory_order_relaxed);
    if (!rule.stalled(held)) continue;
    if (size_t closed = close_held_queues({room.queued.get()}, fair_share::stall_ms))
      LOG(LOG_CONNECTIONS,
          "Room %s: its users' queues held %zu KB, over its share of %zu KB (%zu KB queued in all): closed %zu "
          "connections whose queues did not drain for %llu s",
          room.entry->name.c_str(), held / 1024, rule.share() / 1024, queued_bytes_total() / 1024, closed,
          static_cast<unsigned long long>(fair_share::stall_ms / 1000));
  }
}

// Sends held pictures oldest first, then the owed lists. The share is worked out again before each
// picture, so a room stops as soon as it is over and the rest wait for a later call.
void pls_server::serve_held_answers() {
  for (auto& [id, room] : rooms_) {
    while (!room.held_pictures.empty() && !over_chat_share(id)) {
      server_room::held_picture held = room.held_pictures.front();
      room.held_pictures.pop_front();
      // Counts the waiting pictures per connection and must stay in step with the queue; an entry
      // that reaches zero is removed.
      if (auto count = room.held_pictures_of.find(held.cid);
          count != room.held_pictures_of.end() && --count->second == 0)
        room.held_pictures_of.erase(count);
      pls_connection* c = find_connection(held.cid);
      // Owed to the connection, whichever room it is in now; a closed one took its entries with it.
      if (c && c->parser) send_picture(*c, held.id, held.gift_image);
    }
    serve_owed_lists(id, room);
  }
}

void pls_server::run_parser_timers(uint64_t now_ms, int64_t now_s) {
  for (auto& [cid, c] : connections_) {
    // A connection without a parser never sent LOGIN: the login deadline closes it.
    if (c->parser) c->parser->on_timer(now_s);
  }
  if (pictures) pictures->expire(now_ms);
}

// timed_state is a calendar second, with 0 for none. The comparison is strict: a value of 103
// survives a check at 103 and is cleared and announced at the first check from 104 on.
void pls_server::check_users(int64_t now_s) {
  for (auto& [cid, c] : connections_) {
    if (!c->logged_in) continue;
    if (c->timed_state != 0 && c->timed_state < now_s) {
      c->timed_state = 0;
      broadcast_user_info(*c);
    }
    expire_video_deadlines(*c, now_s);
  }
  for (auto& [id, room] : rooms_) roll_daily_stats(id);
}

void pls_server::expire_video_deadlines(pls_connection& u, int64_t now_s) {
  // Keys first, then the erasing: the user's sets go away with their last entry, and the user may be the
  // member whose viewer is removed.
  std::vector<std::string> expired;
  // Here the deadline second itself counts as expired, unlike timed_state: 105 ends at 105.
  for (const auto& [key, deadline] : u.sets().video_deadlines)
    if (static_cast<int64_t>(deadline) <= now_s) expired.push_back(key);
  for (const std::string& key : expired) {
    LOG(LOG_DEBUG, "Free video time for user %s is expired (watching user %s)", u.nick.c_str(), key.c_str());
    u.remove_watching(key);
    // The watched member may have left the room already. Then only the viewer's own entries go,
    // and the message below is still sent.
    if (pls_connection* m = find_member(u.room, key)) {
      if (u.media && u.media->relay) u.media->relay->remove_video_channel(u.cid, m->cid);
      if (m->parser) m->parser->send_viewer(u.nick, false);
      remove_watched_stream(*m, u.cid);
    }
    u.remove_video_deadline(key);
  }
  if (expired.empty() || !u.parser) return;
  // One message covers all keys that expired in this check: capable clients get the list, the
  // others a general text.
  if (u.capabilities & capability_expired_video_notice) {
    u.parser->send_notice_list(expired, video_expired_code);
  } else {
    u.parser->send_server_text(free_video_expired_text());
  }
}

void pls_server::run_room_jobs(uint64_t now_ms, int64_t now_s) {
  // Emptied before the loop, so a client added here while the rooms' timers run outlives the loop.
  retired_clients.clear();
  bool flush = false;
  if (next_user_flush_time < now_ms) {
    flush = true;
    next_user_flush_time = now_ms + user_flush_period_ms;
  }
  for (auto& [id, room] : rooms_) {
    if (room.central) room.central->on_timer(now_ms);
    if (room.stop_deadline != 0 && room.stop_deadline < now_s) end_shared_video(room, id);
    if (flush && !room.user_changes.empty()) {
      if (notification) notification->room_user_changed(room.entry->name, room.requester, room.user_changes);
      // Cleared even when there is no notification receiver, or the list would keep growing.
      room.user_changes.clear();
    }
    if (room.talk_start != 0) {
      auto limit =
          static_cast<uint8_t>(room.entry->config->get_int(config_key::talk_time_limit, default_talk_time_limit));
      int64_t talked = now_s - room.talk_start;
      // A limit of 0 means no limit. With 60, the talker is silenced once he has talked for more
      // than 60 seconds plus the grace. The start is reset even if he is gone, so the check does
      // not repeat.
      if (limit != 0 && talked > talk_time_grace_s && talked > limit + talk_time_grace_s) {
        pls_connection* talker = find_connection(room.talker);
        if (talker && talker->talking) silence(room, *talker);
        room.talk_start = 0;
        room.talker = server_room::no_talker;
      }
    }
    expire_video_blocks(room, now_s);
  }
}

void pls_server::end_shared_video(server_room& room, int32_t id) {
  // Copied first, because clear_shared_video empties the room's id and the message below needs it.
  std::string video = room.video_id;
  clear_shared_video(room);
  const auto* members = room_members(id);
  if (!members) return;
  for (const auto& [cid, c] : *members) {
    if (!c->logged_in || !c->parser || !(c->capabilities & capability_shared_video)) continue;
    packet state(MESSAGE_SHARED_VIDEO_STATE);
    state.add(0, shared_video_stopped);
    state.add(1, video);
    c->DeliverPacket(std::move(state));
  }
}

// Erases blocks whose time is now or earlier, then viewers with none left. Both loops go on from
// the iterator that erase returns, because the erased one is invalid.
void pls_server::expire_video_blocks(server_room& room, int64_t now_s) {
  for (auto viewer = room.video_blocks.begin(); viewer != room.video_blocks.end();) {
    for (auto watched = viewer->second.begin(); watched != viewer->second.end();) {
      if (static_cast<int64_t>(watched->second) > now_s) {
        ++watched;
        continue;
      }
      LOG(LOG_DEBUG, "Video block is expired. Allow %s->%s watching", viewer->first.c_str(), watched->first.c_str());
      watched = viewer->second.erase(watched);
    }
    viewer = viewer->second.empty() ? room.video_blocks.erase(viewer) : std::next(viewer);
  }
}

}  // namespace pls
