/*
 * Handles the audio and video side of one client connection: talk requests, opening, closing and
 * pausing video, the media report that a client sends once logged in, and connect events for its
 * links. The handlers change the connection's record, adjust the relay where the room has one, and
 * have the server pass the change on. The first report after login settles whether the user counts
 * as having video, and leave_media takes that state back along with the relay link and the room's
 * media. The send functions build packets and deliver them to this same connection, even when the
 * packet is about another user.
 */
#include "engine/config_file.h"
#include "engine/logger.h"
#include "server/relay/udp_server.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/room_server/server_room.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// Room flag: video only from clients that send the newer video format.
constexpr uint32_t room_flag_new_video_only = 0x10;
// Room flag: an adult room (the profile's adult setting) keeps only users who send video.
constexpr uint32_t room_flag_adult_cams_only = 0x4;

constexpr const char* webcam_required =
    "You were disconnected from the room because this room requires a webcam.  If you have a webcam try joining "
    "again or visit our help area.";

// There are two separate grounds. The adult one needs the room flag and the adult setting
// together; the other needs disable_cams on and audio_room_cache off. With both of those on the
// second ground fails, and unset keys count as off.
bool requires_webcam(const server_room& room, config_file2& config) {
  if ((room.room_flags & room_flag_adult_cams_only) && config.get_bool(config_key::adult_room_cache, false))
    return true;
  return config.get_bool(config_key::disable_cams, false) && !config.get_bool(config_key::audio_room_cache, false);
}

}  // namespace

// True means that the id belongs here, even if the message was ignored, as a talk request before
// login is. False is kept for ids the switch does not know. MEDIA_INFO leaves the switch and is
// handled below it.
bool PL10_parser::receive_media(const packet& message) {
  pls_connection& c = connection_;
  switch (message.id) {
    case PACKET_TYPE_TALK_REQUEST:
      if (c.logged_in) server_.talk_request(c);
      return true;
    case PACKET_TYPE_TALK_RELEASE:
      if (c.logged_in) server_.talk_release(c);
      return true;
    case PACKET_TYPE_VIDEO_OPEN: server_.open_video(message.get_field(0).get_text(), c); return true;
    case PACKET_TYPE_VIDEO_CLOSE: server_.close_video(message.get_field(0).get_text(), c); return true;
    case PACKET_TYPE_VIDEO_PAUSE: on_video_pause(message.get_field(0).get_u32()); return true;
    case PACKET_TYPE_MEDIA_INFO: break;
    default: return false;
  }
  // One report counts per connection. The flag is set before the room and relay are looked up, so
  // a report that finds no relay uses up the turn too.
  if (!c.logged_in || c.media_info_seen) return true;
  c.media_info_seen = true;
  server_room* room = server_.find_room(c.room);
  if (!room || !c.media || !c.media->relay) return true;
  udp_server& relay = *c.media->relay;
  if (message.get_field(0).get_u16() == 0) relay.close_link_port(c.cid, stream_kind::audio_in);
  if (message.get_field(1).get_u16() == 0) relay.close_link_port(c.cid, stream_kind::audio_out);
  // Video needs a nonzero field 2 and the marker in field 7. Fields 3 and 4 are read only behind
  // that marker.
  bool video = message.get_field(2).get_u16() != 0 && message.get_field(7).get_u8() == pl10_extended_marker;
  if (message.get_field(7).get_u8() == pl10_extended_marker) {
    c.video_format = message.get_field(3).get_u32();
    c.video_descriptor = message.get_field(4).get_u64();
    // A format with none of the capability_video_versions bits loses its video here, and the block
    // below then zeroes the format and descriptor just stored.
    if ((room->room_flags & room_flag_new_video_only) && !(c.video_format & capability_video_versions)) video = false;
  }
  if (!video) {
    relay.close_link_port(c.cid, stream_kind::video_in);
    c.video_format = 0;
    c.video_descriptor = 0;
    c.has_video = false;
  } else {
    c.has_video = true;
    // leave_media takes this count back while has_video is still set. The media_info_seen test
    // above keeps a repeated report from counting the address twice.
    server_.count_user_address(c);
  }
  if (c.has_video) server_.broadcast_user_info(c);
  // Somebody may already be talking when this user's media starts, so he is told now. The talker's
  // connection can be gone, hence the second test.
  if (room->talker != server_room::no_talker) {
    if (pls_connection* talker = server_.find_connection(room->talker)) send_talker(talker->nick);
  }
  if (c.temporarily_disabled) relay.set_audio_listener(c.cid, 1);
  // Owners and bots stay without video.
  if (!video && c.client_kind != pls_connection::kind_bot && c.role != ROLE_OWNER && room->entry &&
      requires_webcam(*room, *room->entry->config))
    kick_and_close(webcam_required);
  return true;
}

void PL10_parser::on_video_pause(uint32_t value) {
  pls_connection& c = connection_;
  if (!c.logged_in) return;
  // A disabled user's audio-out stays off until the disable ends.
  if (c.media && c.media->relay && !server_.is_temporarily_disabled(c))
    c.media->relay->set_audio_listener(c.cid, static_cast<int32_t>(value));
  // Recorded even when the relay was not told, so the user's own choice is kept through a disable.
  c.video_paused = value != 0;
}

// Any nonzero value means connected. Audio-in is broadcast on both changes, video-in only when a
// known connection is lost; a repeated event changes nothing.
void PL10_parser::on_media_event(int32_t kind, uint64_t value) {
  pls_connection& c = connection_;
  bool connected = value != 0;
  if (kind == media_event_audio_in) {
    if (connected != c.audio_in_connected) {
      c.audio_in_connected = connected;
      server_.broadcast_user_info(c);
    }
  } else if (kind == media_event_video_in) {
    if (connected) {
      c.video_in_connected = true;
    } else if (c.video_in_connected) {
      c.video_in_connected = false;
      server_.broadcast_user_info(c);
    }
  } else {
    LOG(LOG_ERRORS, "parser 0x01: unknown media event %d", kind);
  }
}

// Each block tests its own state and clears it, so a second call finds nothing left to do. The
// room number must still be set, because removing the viewer and releasing the media both use it.
void PL10_parser::leave_media() {
  pls_connection& c = connection_;
  if (c.has_video) {
    c.has_video = false;
    c.video_descriptor = 0;
    server_.uncount_user_address(c);
  }
  if (c.media_link) {
    server_.talk_release(c);
    // The link goes while c.media is still set; the last block releases the room's media and
    // clears the pointer.
    if (c.media && c.media->relay) c.media->relay->remove_link(c.cid);
    c.media_link = false;
    server_.remove_viewer_from_room(c.room, c.cid);
    server_.forget_viewed(c);
  }
  if (c.room != 0 && c.media) {
    server_.release_room_media(c.room);
    c.media = nullptr;
  }
}

void PL10_parser::send_talker(const std::string& nick) {
  packet p(MESSAGE_TALKER);
  p.add(0, nick);
  connection_.DeliverPacket(std::move(p));
}

// Port 0 marks the refusal: send_video_stream then stops after the port and the nick.
void PL10_parser::send_video_refused(const std::string& nick) { send_video_stream(0, nick, 0, 0); }

void PL10_parser::send_video_stream(uint16_t port, const std::string& nick, uint64_t descriptor, uint32_t format) {
  packet p(MESSAGE_VIDEO_STREAM);
  p.add(0, port);
  p.add(1, nick);
  if (port != 0) {
    p.add(2, descriptor);
    p.add(3, format);
    p.add(4, uint8_t{0});
    p.add(5, uint8_t{0});
    p.add(6, pl10_extended_marker);
  }
  connection_.DeliverPacket(std::move(p));
}

void PL10_parser::send_viewer(const std::string& nick, bool started) {
  packet p(MESSAGE_VIEWER);
  p.add(0, static_cast<uint8_t>(started ? 1 : 0));
  p.add(1, nick);
  connection_.DeliverPacket(std::move(p));
}

void PL10_parser::send_viewers_state(uint8_t code, uint32_t value) {
  packet p(MESSAGE_VIEWERS);
  p.add(0, code);
  p.add(1, pl10_extended_marker);
  p.add(2, value);
  connection_.DeliverPacket(std::move(p));
}

void PL10_parser::send_status_mode(const pls_connection& user) {
  packet p(MESSAGE_STATUS_MODE);
  p.add(0, user.nick);
  p.add(1, static_cast<uint8_t>(user.status_mode != 0 ? 1 : 0));
  // The text goes only to clients newer than client_version_min. For mode 2 such a client gets 1,
  // the marker and the text; an older one gets the 1 alone.
  if (user.status_mode != 0 && connection_.client_version > client_version_min && user.status_mode != 1) {
    p.add(2, pl10_extended_marker);
    p.add(3, user.status_text);
  }
  connection_.DeliverPacket(std::move(p));
}

void PL10_parser::send_osd_text(const pls_connection& user) {
  packet p(MESSAGE_OSD_TEXT);
  p.add(0, user.nick);
  p.add(1, user.osd_text);
  connection_.DeliverPacket(std::move(p));
}

// Field 0 is the code, field 1 the count, and the items follow from field 2, so three items fill
// fields 2 to 4. An empty list sends nothing.
void PL10_parser::send_notice_list(const std::vector<std::string>& items, const std::string& code) {
  if (items.empty()) return;
  packet p(MESSAGE_NOTICE);
  p.add(0, code);
  p.add(1, static_cast<uint32_t>(items.size()));
  int32_t index = 2;
  for (const std::string& item : items) p.add(index++, item);
  connection_.DeliverPacket(std::move(p));
}

void PL10_parser::send_notice(const std::string& text, const std::string& code) { send_notice_list({text}, code); }

}  // namespace pls
