/*
 * Turns traffic counters into periodic reports and keeps each room's daily moderation figures. A
 * report adds what a room moved since the previous one to the shared totals, works out its rates
 * and peaks, and hands a record to the notification object. The daily side has no timer here: a
 * ban or a disable first rolls the room's day over if it has ended and then counts, so a new day
 * starts from empty tallies. The daily text is built from those same tallies, with roles looked up
 * as it is made.
 */
#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "server/room_server/markup.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// The statistics period in seconds: the rates are bytes per second over it.
constexpr uint64_t stats_period_s = pls_server::stats_period_ms / 1000;

// A room without a role list makes everyone a plain user, so the text can still be built.
std::string role_word(room_entry& entry, const std::string& nick) {
  int32_t role = entry.roles ? entry.roles->get_role(nick) : ROLE_USER;
  return to_lower_ascii(roles_manager::role_name(role));
}

}  // namespace

// Only the day's figures are cleared; total is left alone and counts on across days.
void daily_tally::new_day() {
  by_operator.clear();
  today = 0;
  top.clear();
  top_count = 0;
}

void daily_tally::record(const std::string& nick) {
  std::string key = to_lower_ascii(nick);
  // A nick not yet in the map starts at 0, and its letter case is already folded, so Ann and ann
  // share one count.
  uint64_t count = ++by_operator[key];
  ++today;
  ++total;
  // Strictly greater: an operator who only draws level keeps the earlier leader.
  if (count > top_count) {
    top_count = count;
    top = key;
  }
}

void pls_server::report_statistics() {
  statistics_record all;
  if (server_traffic) server_traffic->get_bytes(all.values[0], all.values[1]);
  if (room_traffic) room_traffic->get_bytes(all.values[2], all.values[3]);
  if (notification) notification->room_statistics_changed(nullptr, 0, all);
  for (auto& [id, media_ptr] : room_medias) {
    room_media& m = *media_ptr;
    uint64_t tcp_in = 0, tcp_out = 0, media_in = 0, media_out = 0;
    m.tcp_traffic.get_bytes(tcp_in, tcp_out);
    m.media_traffic.get_bytes(media_in, media_out);
    // Only the growth since the last report is added: readings of 500 and then 800 add 300 the
    // second time, since adding 800 would count the first 500 twice.
    if (server_traffic) server_traffic->add_bytes(tcp_in - m.reported_tcp_in, tcp_out - m.reported_tcp_out);
    if (room_traffic) room_traffic->add_bytes(media_in - m.reported_media_in, media_out - m.reported_media_out);
    m.reported_tcp_in = tcp_in;
    m.reported_tcp_out = tcp_out;
    m.reported_media_in = media_in;
    m.reported_media_out = media_out;
    uint64_t total_in = tcp_in + media_in, total_out = tcp_out + media_out;
    // Whole division: a remainder is dropped, so less than one byte per second shows as 0.
    m.rate_in = (total_in - m.last_total_in) / stats_period_s;
    m.rate_out = (total_out - m.last_total_out) / stats_period_s;
    if (m.rate_in > m.peak_rate_in) m.peak_rate_in = m.rate_in;
    if (m.rate_out > m.peak_rate_out) m.peak_rate_out = m.rate_out;
    m.last_total_in = total_in;
    m.last_total_out = total_out;
    statistics_record r;
    r.values[0] = tcp_in;
    r.values[1] = tcp_out;
    r.values[2] = media_in;
    r.values[3] = media_out;
    r.values[4] = m.paid_joins + m.other_joins;
    r.values[6] = m.rate_in;
    r.values[7] = m.rate_out;
    r.values[8] = m.peak_rate_in;
    r.values[9] = m.peak_rate_out;
    server_room* room = find_room(id);
    if (room && notification) notification->room_statistics_changed(&m.name, room->requester, r);
  }
}

void pls_server::roll_daily_stats(int32_t id) {
  server_room* room = find_room(id);
  if (!room || calendar_now() <= room->day_end) return;
  room->day_end = next_midnight();
  room->bans.new_day();
  room->disables.new_day();
  auto visitors = static_cast<int32_t>(room->member_keys.size());
  if (room->days < 0) {
    // The start's partial day counts no day and keeps its visitors for the first full one.
    room->days = 0;
    return;
  }
  if (room->days == 0) {
    room->days = 1;
    room->average_visitors = visitors;
  } else {
    room->days += 1;
    // The step is a whole number too: with average 10, 12 visitors and day 3 it is 2 / 3 = 0, and
    // the average stays 10.
    room->average_visitors += (visitors - room->average_visitors) / room->days;
  }
  room->member_keys.clear();
}

void pls_server::record_ban(int32_t id, const std::string& nick) {
  if (!find_room(id)) return;
  // The roll-over comes before the count; the other way round, the new day's first ban would be
  // wiped with the old day.
  roll_daily_stats(id);
  find_room(id)->bans.record(nick);
}

void pls_server::record_disable(int32_t id, const std::string& nick) {
  if (!find_room(id)) return;
  roll_daily_stats(id);
  find_room(id)->disables.record(nick);
}

std::string pls_server::daily_stats_text(server_room& room) {
  const daily_tally& bans = room.bans;
  const daily_tally& disables = room.disables;
  std::string text = "This room has banned " + std::to_string(bans.today) + " users and temporarily disabled " +
                     std::to_string(disables.today) + " users today (" + std::to_string(bans.total) + " / " +
                     std::to_string(disables.total) + " total).";
  auto leader = [&](const daily_tally& tally, const char* deed) {
    return role_word(*room.entry, tally.top) + " " + markup_escape(tally.top) + " has " + deed + " the most users [" +
           std::to_string(tally.top_count) + "]";
  };
  if (bans.top_count == 0 && disables.top_count == 0) return text;
  text += "  The ";
  if (bans.top_count != 0) {
    text += leader(bans, "banned");
    if (disables.top_count != 0) text += " and the " + leader(disables, "temporarily disabled");
  } else {
    text += leader(disables, "temporarily disabled");
  }
  return text;
}

}  // namespace pls
