#include <algorithm>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "server/relay/udp_server.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/picture_cache.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

constexpr const char* internal_error_text = "Internal server error.";
constexpr const char* disabled_text = "You are temporarily disabled from accessing this room!";
constexpr const char* old_viewer_text =
    "You are using old version of Pelorin Video chat. Please upgrade to watch this user's video stream.";
constexpr const char* old_publisher_text =
    "The person you are looking to is using old version of Pelorin software. Please ask him to upgrade it to allow "
    "other to see his video.";
constexpr const char* video_expired_code = "user_video_expired";
constexpr const char* port_failed_log = "Server: failed to open video stream: port cannot be assigned";

// Account flags given by the Central Server for this room.
constexpr uint32_t account_no_microphone = 0x02;
constexpr uint32_t account_no_video = 0x04;
// Room flags of the Central Server: no video for users aged 15 or less, or aged 16 and 17.
constexpr uint32_t room_flag_no_video_to_15 = 0x1;
constexpr uint32_t room_flag_no_video_16_17 = 0x2;
// Video kinds of the capability and video format words.
constexpr uint32_t video_kind_a = 0x02;
constexpr uint32_t video_kind_b = 0x20;
constexpr uint32_t video_kind_detail = 0x1C;
// A watched nick longer than this is refused.
constexpr size_t max_nick_bytes = 39;
// The viewers-state value the client expects.
constexpr uint32_t viewers_state_value = 2;

int64_t now_seconds() { return calendar_now(); }

void tell(pls_connection& u, const std::string& text) {
  if (u.parser) u.parser->send_server_text(text);
}

}  // namespace

std::string pls_server::free_video_expired_text() const {
  return "Your free video time is expired. Please upgrage to Pelorin Pro <a>" + registration_url + "</a>";
}

// ---------------------------------------------------------------- media state

room_media* pls_server::get_room_media(int32_t id, const std::string& name) {
  auto it = room_medias.find(id);
  if (it != room_medias.end()) {
    ++it->second->holders;
    return it->second.get();
  }
  try {
    auto media = std::make_unique<room_media>();
    media->name = name;
    media->peak_users_time = static_cast<uint32_t>(now_seconds());
    std::string interface_value = rooms_manager ? rooms_manager->global_config()->get_value(config_key::interface) : "";
    media->relay = std::make_unique<udp_server>(this, id, interface_value);
    if (!media->relay->start()) media->relay.reset();
    media->holders = 1;
    room_media* made = media.get();
    room_medias.emplace(id, std::move(media));
    return made;
  } catch (...) {
    LOG(LOG_ERRORS, "catch() in pls_server::get_room_media()");
    return nullptr;
  }
}

room_media* pls_server::find_room_media(int32_t id) {
  auto it = room_medias.find(id);
  return it == room_medias.end() ? nullptr : it->second.get();
}

void pls_server::release_room_media(int32_t id) {
  auto it = room_medias.find(id);
  if (it == room_medias.end()) return;
  room_media& media = *it->second;
  if (media.holders > 0) --media.holders;
  if (!media.stopping || media.holders != 0) return;
  flush_media_statistics(media);
  room_medias.erase(it);
}

void pls_server::flush_media_statistics(room_media& media) {
  uint64_t in = 0, out = 0;
  media.tcp_traffic.get_bytes(in, out);
  if (server_traffic) server_traffic->add_bytes(in - media.reported_tcp_in, out - media.reported_tcp_out);
  media.reported_tcp_in = in;
  media.reported_tcp_out = out;
  media.media_traffic.get_bytes(in, out);
  if (room_traffic) room_traffic->add_bytes(in - media.reported_media_in, out - media.reported_media_out);
  media.reported_media_in = in;
  media.reported_media_out = out;
}

void pls_server::process_media_message(int32_t id, int32_t kind, uint64_t cid, uint64_t value) {
  if (kind == media_event_port_failed) {
    room_media* media = find_room_media(id);
    if (media && media->relay) media->relay->forget_link_port(cid, value);
    return;
  }
  pls_connection* c = find_connection(cid);
  if (c && c->parser) c->parser->on_media_event(kind, value);
}

// ---------------------------------------------------------------- microphone

void pls_server::talk_request(pls_connection& u) {
  server_room* room = find_room(u.room);
  if (!room || !u.media || !u.media->relay) {
    tell(u, internal_error_text);
    return;
  }
  if (!u.logged_in || !u.media_link || !u.parser) return;
  if (room->entry->moderator_mode && u.role == ROLE_USER) return;
  if (u.parser->talk_controls_disabled()) return;
  if (u.account_flags & account_no_microphone) {
    tell(u, "This room requires Pelorin Pro to use microphone.");
    LOG(LOG_DEBUG, "Server: client with restricted audio ignored %s", cid_text(u.cid).c_str());
    return;
  }
  if (is_temporarily_disabled(u)) {
    tell(u, disabled_text);
    return;
  }
  int64_t now = now_seconds();
  if (now < u.timed_state) {
    tell(u, "Your audio channel is blocked by the room operator");
    return;
  }
  if (u.timed_state != 0) {
    u.timed_state = 0;
    broadcast_user_info(u);
  }
  if (room->talker != server_room::no_talker) return;
  u.media->relay->select_audio_source(u.cid);
  if (const auto* members = room_members(u.room)) {
    for (const auto& [cid, other] : *members)
      if (other != &u && other->logged_in && other->parser) other->parser->send_talker(u.nick);
  }
  u.talking = true;
  room->talk_start = now;
  room->talker = u.cid;
}

void pls_server::talk_release(pls_connection& u) {
  server_room* room = find_room(u.room);
  if (!u.talking || !room) return;
  if (!u.media || !u.media->relay) {
    tell(u, internal_error_text);
    return;
  }
  silence(*room, u);
}

void pls_server::silence(server_room& room, pls_connection& talker) {
  if (const auto* members = room_members(talker.room)) {
    for (const auto& [cid, other] : *members)
      if (other->logged_in && other->parser) other->parser->send_talker(std::string());
  }
  if (talker.media && talker.media->relay) talker.media->relay->clear_audio_source();
  talker.talking = false;
  room.talk_start = 0;
  room.talker = server_room::no_talker;
}

pls_connection* pls_server::find_member(int32_t id, const std::string& key) {
  if (const auto* members = room_members(id)) {
    for (const auto& [cid, other] : *members)
      if (other->name_key == key) return other;
  }
  return nullptr;
}

// ---------------------------------------------------------------- video

void pls_server::open_video(const std::string& nick, pls_connection& u) {
  if (!u.logged_in || !u.parser) return;
  PL10_parser& parser = *u.parser;
  server_room* room = find_room(u.room);
  if (!room || !u.media || !u.media->relay) {
    parser.send_server_text(internal_error_text);
    return;
  }
  if (nick.empty()) {
    LOG(LOG_DEBUG, "Server: failed to open video stream: nick is empty");
    return;
  }
  LOG(LOG_DEBUG, "Server: get video channel request for %s", nick.c_str());
  auto refuse = [&](const char* text) {
    parser.send_video_refused(nick);
    if (text) parser.send_server_text(text);
  };
  if (((room->room_flags & room_flag_no_video_to_15) && u.age <= 15) ||
      ((room->room_flags & room_flag_no_video_16_17) && (u.age == 16 || u.age == 17))) {
    return refuse("Video is unavailable for teen users.");
  }
  if (is_temporarily_disabled(u)) return refuse(disabled_text);
  if (u.account_flags & account_no_video) {
    refuse("This room requires Pelorin Pro to open video.");
    LOG(LOG_DEBUG, "Server: client with restricted video ignored %s", cid_text(u.cid).c_str());
    return;
  }
  if (room->entry->config->get_bool(config_key::password_protected_room, false) && !u.password_accepted) {
    LOG(LOG_DEBUG, "Server: failed to open video stream, you must enter the password first");
    return refuse("You must enter chatroom password first!");
  }
  if (nick.size() > max_nick_bytes) {
    refuse(nullptr);
    LOG(LOG_DEBUG, "Server: failed to open video stream: nickname is wrong");
    return;
  }
  if (u.pro_status != pls_connection::pro_paid && !u.sets().watching.empty()) {
    return refuse(
        "Pelorin Pro users who are signed offline can't see multiple video windows.  To solve this problem go to "
        "your contact list and logon to Pelorin by pressing the \"sign on\" button and then re-enter the room.");
  }
  std::string key = to_upper_ascii(nick);
  pls_connection* m = find_member(u.room, key);
  if (!m) return refuse(nullptr);
  if (u.pro_status != pls_connection::pro_paid && !is_video_allowed(u, m->nick)) {
    if (u.capabilities & capability_expired_video_notice) {
      parser.send_notice(nick, video_expired_code);
    } else {
      parser.send_video_stream(0, nick, 0, 0);
      parser.send_server_text(free_video_expired_text());
    }
    return;
  }
  if (is_temporarily_disabled(*m)) return refuse("This user was temporarily disabled from accessing this room!");
  if (!m->has_video) return refuse(nullptr);

  auto refuse_logged = [&](const char* text) {
    if (text) parser.send_server_text(text);
    refuse(nullptr);
    LOG(LOG_DEBUG, "%s", port_failed_log);
  };
  bool viewer_a = (u.capabilities & video_kind_a) != 0, viewer_b = (u.capabilities & video_kind_b) != 0;
  bool use_b = false;
  if (viewer_a && (m->video_format & video_kind_a)) {
    use_b = false;
  } else if (viewer_a && !viewer_b) {
    return refuse_logged(old_viewer_text);
  } else if (viewer_b && (m->video_format & video_kind_b)) {
    use_b = true;
  } else if (viewer_b && !viewer_a) {
    return refuse_logged(old_publisher_text);
  } else {
    return refuse_logged(nullptr);
  }
  if (use_b && m->video_format_a > u.video_format_b) return refuse_logged(old_viewer_text);
  uint32_t kind = (m->video_format & video_kind_detail) | (use_b ? video_kind_b : video_kind_a);

  int32_t port = u.media->relay->connect_video(u.cid, m->cid, udp_ports.get(), &u.media->media_traffic);
  if (port == 0) {
    refuse(nullptr);
    LOG(LOG_DEBUG, "%s", port_failed_log);
    return;
  }
  if (port < 0) {
    LOG(LOG_DEBUG, "Server: failed to open video stream: port == 0");
    return refuse(nullptr);
  }
  parser.send_video_stream(static_cast<uint16_t>(port), nick, m->video_descriptor, kind);
  if (m->parser) m->parser->send_viewer(u.nick, true);
  if (m->status_mode != 0) parser.send_status_mode(*m);
  if ((u.capabilities & capability_osd) && (m->capabilities & capability_osd) && !m->osd_text.empty())
    parser.send_osd_text(*m);
  add_watched_stream(*m, u.name_key, u.cid);
  u.add_watching(key);
  if (u.video_time_limit != 0) u.start_video_deadline(key);
  block_video(u, m->nick);
}

void pls_server::close_video(const std::string& nick, pls_connection& u) {
  if (!u.logged_in) return;
  LOG(LOG_DEBUG, "Server: remove video channel request for %s", nick.c_str());
  std::string key = to_upper_ascii(nick);
  u.remove_watching(key);
  if (u.video_time_limit != 0) u.stop_video_deadline(key);
  pls_connection* m = find_member(u.room, key);
  if (!m) return;
  if (u.media && u.media->relay) u.media->relay->remove_video_channel(u.cid, m->cid);
  if (m->parser) m->parser->send_viewer(u.nick, false);
  remove_watched_stream(*m, u.cid);
}

void pls_server::add_watched_stream(pls_connection& m, const std::string& viewer_key, uint64_t viewer_cid) {
  if (m.sets().viewers.count(viewer_cid)) return;
  if (m.sets().viewers.empty() && m.parser) m.parser->send_viewers_state(0, viewers_state_value);
  m.make_sets().viewers[viewer_cid] = viewer_key;
  room_media* media = m.media;
  if (!media) return;
  media->set_viewer_count(m.cid, media->viewer_count(m.cid) + 1);
  if (media->most_watched == m.cid || media->first_viewed() != m.cid) return;
  if (media->most_watched != room_media::no_cid) {
    if (pls_connection* previous = find_connection(media->most_watched)) {
      previous->most_watched = false;
      broadcast_user_info(*previous);
    }
  }
  media->most_watched = m.cid;
  m.most_watched = true;
  broadcast_user_info(m);
}

void pls_server::remove_watched_stream(pls_connection& m, uint64_t viewer_cid) {
  if (!m.remove_viewer(viewer_cid)) return;
  if (m.sets().viewers.empty() && m.parser) m.parser->send_viewers_state(1, viewers_state_value);
  room_media* media = m.media;
  if (!media) return;
  uint32_t count = media->viewer_count(m.cid);
  media->set_viewer_count(m.cid, count > 0 ? count - 1 : 0);
  if (media->most_watched != m.cid) return;
  if (media->no_viewed()) {
    media->most_watched = room_media::no_cid;
    m.most_watched = false;
    broadcast_user_info(m);
    return;
  }
  if (media->first_viewed() == m.cid) return;
  m.most_watched = false;
  broadcast_user_info(m);
  pls_connection* next = find_connection(media->first_viewed());
  media->most_watched = next ? next->cid : room_media::no_cid;
  if (next) {
    next->most_watched = true;
    broadcast_user_info(*next);
  }
}

void pls_server::remove_viewer_from_room(int32_t id, uint64_t viewer_cid) {
  const auto* members = room_members(id);
  if (!members) return;
  for (const auto& [cid, other] : *members)
    if (other->logged_in && other->parser) remove_watched_stream(*other, viewer_cid);
}

void pls_server::forget_viewed(pls_connection& c) {
  room_media* media = c.media;
  if (!media) return;
  media->set_viewer_count(c.cid, 0);
  if (media->most_watched != c.cid) return;
  pls_connection* next = media->no_viewed() ? nullptr : find_connection(media->first_viewed());
  media->most_watched = next ? next->cid : room_media::no_cid;
  if (next) {
    next->most_watched = true;
    broadcast_user_info(*next);
  }
}

bool pls_server::is_video_allowed(pls_connection& u, const std::string& w) {
  server_room* room = find_room(u.room);
  if (!room) {
    LOG(LOG_DEBUG, "Is video allowed for user %s: room not found", u.nick.c_str());
    return false;
  }
  auto entry = room->video_blocks.find(to_upper_ascii(u.nick));
  if (entry == room->video_blocks.end()) {
    LOG(LOG_DEBUG, "Is video allowed for users %s->%s: allowed", u.nick.c_str(), w.c_str());
    return true;
  }
  auto block = entry->second.find(to_upper_ascii(w));
  if (block == entry->second.end()) {
    LOG(LOG_DEBUG, "Is video allowed for users %s->%s: allowed (never watched before)", u.nick.c_str(), w.c_str());
    return true;
  }
  if (now_seconds() < block->second) {
    LOG(LOG_DEBUG, "Is video allowed for users %s->%s: blocked (previous record is still active)", u.nick.c_str(),
        w.c_str());
    return false;
  }
  entry->second.erase(block);
  LOG(LOG_DEBUG, "Is video allowed for users %s->%s: allowed (previous record expired)", u.nick.c_str(), w.c_str());
  return true;
}

void pls_server::block_video(pls_connection& u, const std::string& w) {
  if (u.video_time_limit == 0 && u.video_delay == 0) {
    LOG(LOG_DEBUG, "Blocking video stream for users %s->%s: will not be blocked (video limit/delay video):(%d/%d)",
        u.nick.c_str(), w.c_str(), 0, 0);
    return;
  }
  server_room* room = find_room(u.room);
  if (!room) {
    LOG(LOG_DEBUG, "Blocking video stream for users %s->%s: will not be blocked (room not found)", u.nick.c_str(),
        w.c_str());
    return;
  }
  auto expiry = static_cast<uint32_t>(now_seconds() + u.video_delay);
  auto [entry, created] = room->video_blocks.try_emplace(to_upper_ascii(u.nick));
  entry->second.emplace(to_upper_ascii(w), expiry);
  LOG(LOG_DEBUG,
      created ? "Blocking video stream for users %s->%s: create video block for %d seconds"
              : "Blocking video stream for users %s->%s: insert video block for %d seconds",
      u.nick.c_str(), w.c_str(), static_cast<int>(u.video_delay));
}

void pls_server::notify_viewers_status_mode(pls_connection& u) {
  for (const auto& [cid, key] : u.sets().viewers) {
    pls_connection* v = find_connection(cid);
    if (v && v->logged_in && v->parser) v->parser->send_status_mode(u);
  }
}

void pls_server::notify_viewers_status_text(pls_connection& u) {
  for (const auto& [cid, key] : u.sets().viewers) {
    pls_connection* v = find_connection(cid);
    if (v && v->logged_in && v->parser && (v->capabilities & capability_osd)) v->parser->send_osd_text(u);
  }
}

// ---------------------------------------------------------------- temporary disables

bool pls_server::apply_punish_list(pls_connection& u) {
  std::string name = to_upper_ascii(u.nick.empty() ? u.login_name : u.nick);
  int32_t id = u.admission_room != 0 ? u.admission_room : u.room;
  server_room* room = find_room(id);
  if (!room) return false;
  int64_t now = now_seconds();
  const auto* members = room_members(id);
  bool disabled = false;
  for (auto it = room->punish_list.begin(); it != room->punish_list.end();) {
    const punish_entry& e = it->second;
    if (e.expiry <= now) {
      if (members) {
        for (const auto& [cid, c] : *members) {
          if ((c->name_key != e.name_key && c->ip_text != e.ip_text) || !c->temporarily_disabled || !c->logged_in)
            continue;
          c->temporarily_disabled = false;
          broadcast_user_info(*c);
          if (!c->video_paused && c->media && c->media->relay) c->media->relay->set_audio_listener(c->cid, 0);
        }
      }
      it = room->punish_list.erase(it);
      continue;
    }
    if (e.name_key == name || e.ip_text == u.ip_text) {
      u.temporarily_disabled = true;
      u.disabled_until = e.expiry;
      disabled = true;
    }
    ++it;
  }
  return disabled;
}

bool pls_server::is_temporarily_disabled(pls_connection& u) {
  if (!u.temporarily_disabled) return false;
  if (now_seconds() < u.disabled_until) return true;
  apply_punish_list(u);
  return u.temporarily_disabled;
}

bool pls_server::unpunish_user(pls_connection& u) {
  server_room* room = find_room(u.room);
  if (!room || !is_temporarily_disabled(u)) return false;
  int64_t now = now_seconds();
  bool any = false;
  for (auto& [key, e] : room->punish_list) {
    if (e.expiry <= now) continue;
    if (e.name_key == u.name_key || e.ip_text == u.ip_text) {
      e.expiry = 0;
      any = true;
    }
  }
  if (any) {
    u.disabled_until = 0;
    apply_punish_list(u);
  }
  return true;
}

// ---------------------------------------------------------------- users per address

void pls_server::count_user_address(pls_connection& u) {
  server_room* room = find_room(u.room);
  if (!room) return;
  ++room->central_members[u.peer_address()];
  report_address_count(*room);
}

void pls_server::uncount_user_address(pls_connection& u) {
  server_room* room = find_room(u.room);
  if (!room) return;
  auto it = room->central_members.find(u.peer_address());
  if (it != room->central_members.end()) {
    if (it->second < 2) {
      room->central_members.erase(it);
    } else {
      --it->second;
    }
  }
  report_address_count(*room);
}

void pls_server::report_address_count(server_room& room) {
  auto c = static_cast<int32_t>(room.central_members.size());
  int32_t d = room.reported_count;
  auto now = static_cast<int32_t>(now_seconds());
  int32_t t = room.reported_time;
  if (t != 0 && now - t < reported_count_window_s) {
    if (now - t < reported_count_spacing_s) return;
    if (c >= d - d / 10 && c <= d + d / 10) return;
  }
  if (room.central && room.central->report_user_count(static_cast<uint32_t>(c))) {
    room.reported_time = now;
    room.reported_count = c;
  }
}

// ---------------------------------------------------------------- joins, pictures, announcements

void pls_server::record_join(int32_t id, room_media& media, bool paid) {
  if (paid) {
    ++media.paid_joins;
  } else {
    ++media.other_joins;
  }
  const auto* members = room_members(id);
  size_t count = members ? members->size() : 0;
  if (count > media.peak_users) {
    media.peak_users = static_cast<uint32_t>(count);
    media.peak_users_time = static_cast<uint32_t>(now_seconds());
  }
}

void pls_server::request_picture(server_room& room, int32_t id, uint32_t picture) {
  if (!pictures || pictures->has_image(picture) || !room.central) return;
  if (pictures->add_request(picture, static_cast<uint32_t>(id), picture_request_waiters) == picture_cache::added)
    room.central->request_gift_image(picture, std::string());
}

void pls_server::request_pictures(server_room& room, int32_t id, const std::set<uint32_t>& pictures_wanted) {
  for (uint32_t picture : pictures_wanted) request_picture(room, id, picture);
}

void pls_server::broadcast_user_info(pls_connection& u) {
  if (!u.logged_in) return;
  record_user(u);
  const auto* members = room_members(u.room);
  if (!members) return;
  for (const auto& [cid, other] : *members)
    if (other->logged_in && other->parser) other->parser->send_user_info(u);
}

void pls_server::send_room_text(int32_t id, const std::string& text) {
  const auto* members = room_members(id);
  if (!members) return;
  for (const auto& [cid, other] : *members)
    if (other->logged_in && other->parser) other->parser->send_server_text(text);
}

}  // namespace pls
