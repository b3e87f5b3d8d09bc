// The room server's side of the rooms' Central Server clients: their sign-on events and the messages about
// the room itself.
#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/packet.h"
#include "engine/utils.h"
#include "server/central/central_events.h"
#include "server/central/central_messages.h"
#include "server/central/central_server.h"
#include "server/control_protocol/control_protocol.h"
#include "server/room_server/markup.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/picture_cache.h"
#include "server/rooms/profile_fields.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// Information flags of the room's profile (message 110, field 6).
constexpr uint32_t info_adult = 0x1;
constexpr uint32_t info_deaf = 0x4;
constexpr uint32_t info_audio = 0x8;
constexpr uint32_t info_type_a = 0x20;
constexpr uint32_t info_type_b = 0x40;
// The room always reports this bit as set; on_room_info adds it when the profile lacks it and
// sends the profile back.
constexpr uint32_t info_always = 0x80;
// A request rather than a property: on_room_info clears it and sends the profile back even if
// nothing else changed.
constexpr uint32_t info_force_update = 0x100;
constexpr size_t max_topic_chars = 250;

}  // namespace

// Handles sign-on events of a room that still exists. A retry keeps the room and reports it as
// connecting; an ended session, another login or a refusal stops it and reports it offline; a new
// version is only passed on.
void pls_server::process_CS_event(int32_t room_id, const packet& event) {
  server_room* room = find_room(room_id);
  if (!room || event.id != central_signon_event) return;
  // Name and requester are copied because the notifications below go out after stop(), when room
  // must no longer be used.
  std::string name = room->entry->name;
  uint32_t requester = room->requester;
  // The client that reports a refusal is still running the call that got here: it is kept until the
  // next step instead of going with the stopped room.
  auto stop = [&] {
    if (room->central) retired_clients.push_back(std::move(room->central));
    stop_room(room_id);
  };
  const uint8_t code = event.get_field(0).get_u8();
  switch (code) {
    case central_server::event_retrying:
      room->cs_status = 0;
      room->cs_entries.clear();
      // Requests under way are dropped first, then whoever was waiting for them is answered, so
      // that no one waits on a session that has gone.
      if (pictures) pictures->drop_requests(static_cast<uint32_t>(room_id));
      answer_dropped_waiters();
      if (notification) notification->room_start_result(name, requester, room_connecting, control_sign_on_error::none);
      return;
    case central_server::event_ended:
    case central_server::event_another_login: {
      uint32_t kind = code == central_server::event_ended ? control_sign_on_error::session_ended
                                                          : control_sign_on_error::another_login;
      stop();
      if (notification) notification->room_start_result(name, requester, room_offline, kind);
      return;
    }
    case central_server::event_refused:
      stop();
      if (notification) notification->room_start_result(name, requester, room_offline, event.get_field(1).get_u32());
      return;
    case central_server::event_new_version: {
      uint8_t major = event.get_field(1).get_u8();
      uint8_t minor = event.get_field(2).get_u8();
      uint32_t build = event.get_field(3).get_u32();
      LOG(LOG_MAIN, "New server version is available (%d.%d.%d)", major, minor, static_cast<int>(build));
      if (notification) notification->new_version_available(major, minor, build);
      return;
    }
    default: return;
  }
}

// The first two messages carry the room's name themselves, so room_id is not used for them.
// Whatever is not recognised here goes to the gift handler.
void pls_server::process_CS_message(int32_t room_id, const packet& message) {
  switch (message.id) {
    case central_message::room_profile_changed:
      if (notification) notification->room_profile_changed(message.get_field(0).get_string());
      return;
    case central_message::account_change_answer:
      if (notification)
        notification->room_profile_result(message.get_field(0).get_string(), message.get_field(2).get_u64(),
                                          message.get_field(1).get_u32());
      return;
    case central_message::server_text: return on_room_topic(room_id, message);
    case central_message::server_profile: return on_room_info(room_id, message);
    case central_message::user_check_result: return on_user_check_result(room_id, message);
    default: process_gift_message(room_id, message); return;
  }
}

// An empty text clears the topic: members then get the empty topic but no chat line. Users not yet
// logged in are skipped, as join_complete sends them the stored topic later.
void pls_server::on_room_topic(int32_t room_id, const packet& message) {
  server_room* room = find_room(room_id);
  if (!room) return;
  room->topic.clear();
  std::string text = message.get_field(0).get_string();
  bool announce = !text.empty();
  if (announce) {
    bool cut = false;
    // The clip keeps one character past its limit.
    room->topic = utf8_clip(text, max_topic_chars - 1, cut);
  }
  const auto* members = room_members(room_id);
  if (!members) return;
  for (const auto& [cid, c] : *members) {
    if (c->logged_in && c->parser && announce) c->parser->send_server_text("Topic: " + markup_escape(room->topic));
  }
  // A second pass, so all chat lines are queued before the first topic message.
  for (const auto& [cid, c] : *members) {
    if (c->logged_in && c->parser) c->parser->send_topic(room->topic);
  }
}

// Corrects the flags of the received profile, caches them in the room's config, sends the profile
// back if needed, and then brings the room's rights, owners and user reports up to date. Flags
// 0x101, for example, gain 0x40 and 0x80 and lose 0x100, giving 0xC1.
void pls_server::on_room_info(int32_t room_id, const packet& profile) {
  server_room* room = find_room(room_id);
  if (!room) return;
  uint32_t flags = profile.get_field(room_profile_field::extensions).get_u32();
  bool changed = false;
  config_file* config = room->entry->config.get();
  // The cached type is 1 for A alone, 2 for A with B, and 0 for B alone; a profile with neither is
  // turned into B.
  int type = 0;
  bool a = flags & info_type_a, b = flags & info_type_b;
  if (!a && !b) {
    flags |= info_type_b;
    changed = true;
  } else if (a) {
    type = b ? 2 : 1;
  }
  if (!(flags & info_always)) {
    flags |= info_always;
    changed = true;
  }
  bool update = changed;
  if (flags & info_force_update) {
    flags &= ~info_force_update;
    update = true;
  }
  if (config) {
    config->set_bool(config_key::adult_room_cache, flags & info_adult);
    config->set_bool(config_key::deaf_room_cache, flags & info_deaf);
    // join_complete reads this value to decide whether to show the "Audio Mode On" notice.
    config->set_bool(config_key::audio_room_cache, flags & info_audio);
    config->set_int(config_key::room_type_cache, type);
  }
  central_client* central = room->central.get();
  namespace field = room_profile_field;
  // Only the flags differ from what was received; the text fields go back as they came. The
  // notification needs both a successful update and a listener.
  if (update && central &&
      central->update_room_info(
          flags, profile.get_field(field::email).get_string(), profile.get_field(field::homepage).get_string(),
          profile.get_field(field::country_code).get_string(), profile.get_field(field::comment).get_string()) &&
      notification)
    notification->room_profile_changed(room->entry->name);
  // The calls above may have stopped nothing, but re-find the room in case a nested call changed the map.
  room = find_room(room_id);
  if (!room) return;
  if (central) {
    room->room_flags = central->get_auth_value();
    central->get_auth_values(room->media_values);
    if (room->entry->roles) room->entry->roles->set_owners(central->auth_string());
    // announce_join reports users one by one as they come; here those already logged in are
    // reported together.
    if (const auto* members = room_members(room_id)) {
      for (const auto& [cid, c] : *members)
        if (c->logged_in) central->SendPeople(true, c->nick);
    }
    central->send_delayed_cookie_requests();
    // Counts central_members, not the local member list used just above.
    uint32_t count = static_cast<uint32_t>(room->central_members.size());
    // Time and count are stored only if the report succeeded, so they describe the last one that
    // did.
    if (central->report_user_count(count)) {
      room->reported_time = static_cast<int32_t>(calendar_now());
      room->reported_count = static_cast<int32_t>(count);
    }
  }
  if (pictures) pictures->reset_room_requests(static_cast<uint32_t>(room_id));
  answer_dropped_waiters();
  // Comes last, when the room's flags, owners and user count are already in place.
  if (notification) notification->room_start_result(room->entry->name, room->requester, 3, 0);
}

}  // namespace pls
