// The room's shared video: one user starts a video that every capable client plays at the same position;
// the controller, or a user of a higher role, pauses, resumes, seeks, changes its info value or stops it.
#include "engine/clock.h"
#include "engine/utils.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/roles_manager.h"

namespace pls {

namespace {

// A video noticed as ended this soon after its end keeps new starts away until this long after it.
constexpr int64_t cooldown_s = 10;

// Sent by clients in field 0 of a request. op_info must stay the highest, because the request
// handler drops whatever lies above it.
enum : uint8_t { op_start = 0, op_pause = 1, op_stop = 2, op_seek = 3, op_info = 4 };

// Sent to clients as numbers in the reply, so existing values must keep their meaning.
enum : uint8_t {
  result_accepted = 0,
  result_not_allowed = 1,
  result_no_video = 2,
  result_bad_position = 3,
  result_held = 4,
  result_other_video = 5,
  result_cooldown = 6,
  result_already_paused = 7,
  result_not_paused = 8,
};

std::string party_notice() {
  return std::string("This room is currently having a YouTube party.  Update Pelorin to join in the fun: <a>") +
         pls_server::client_download_page + "</a>.";
}

uint32_t seconds_u32(int64_t value) { return static_cast<uint32_t>(value); }

}  // namespace

// An empty video_id is what marks a room without a video. The cool-down is left alone on purpose:
// expire_shared_video sets it just before calling this.
void pls_server::clear_shared_video(server_room& room) {
  room.video_id.clear();
  room.video_controller.clear();
  room.video_start = 0;
  room.video_duration = 0;
  room.controller_role = 0;
  room.video_info = 0;
  room.pause_position = 0;
  room.stop_deadline = 0;
}

// Run at the start of a request, so a video that ended is noticed only then. With an end at second
// 60 noticed at 65, cooldown_end becomes 70; a start at 70 is still refused, and one at 71 passes
// because 70 < 71.
void pls_server::expire_shared_video(server_room& room) {
  int64_t now = calendar_now();
  if (room.video_id.empty()) {
    if (room.cooldown_end < now) room.cooldown_end = 0;
    return;
  }
  // A paused video does not run out by its duration; stop_deadline limits it instead.
  if (room.pause_position != 0) return;
  int64_t end = room.video_start + room.video_duration;
  if (end >= now) return;
  // The clients know the duration and stop by themselves: nothing is sent.
  room.cooldown_end = now - end < cooldown_s ? end + cooldown_s : 0;
  clear_shared_video(room);
}

// An operation that is known and comes from a room gets exactly one reply, and an accepted one is
// then announced to the room. The held test compares roles: an operator is kept from another
// operator's video, while a higher role passes. It matters only while a video is set.
void pls_server::shared_video_request(const packet& request, pls_connection& u) {
  server_room* room = find_room(u.room);
  if (!room) {
    send_close_request(u.cid, 1);
    return;
  }
  // Must come before the checks below, or a video that has already ended would still count as
  // playing.
  expire_shared_video(*room);
  uint8_t op = request.get_field(0).get_u8();
  if (op > op_info) return;
  std::string video = request.get_field(1).get_string();
  int64_t now = calendar_now();
  // An OWNER is never held back; below that, the controller's role at the start decides.
  bool held = u.role < ROLE_OWNER && static_cast<uint32_t>(room->controller_role) >= static_cast<uint32_t>(u.role) &&
              to_upper_ascii(room->video_controller) != u.name_key;
  bool playing_video = !room->video_id.empty();
  uint8_t result = result_accepted;
  packet state(MESSAGE_SHARED_VIDEO_STATE);
  state.add(0, op);
  // The id is copied now because a stop clears the room before the announcement goes out.
  state.add(1, op == op_start ? video : room->video_id);

  if (op == op_start) {
    if (u.role < youtube_control_role) {
      result = result_not_allowed;
    } else if (!playing_video) {
      // expire_shared_video has already zeroed a cool-down that is over, so a nonzero value still
      // holds.
      if (room->cooldown_end != 0) result = result_cooldown;
    } else if (held) {
      result = result_held;
    }
    uint32_t duration = request.get_field(2).get_u32();
    uint32_t position = request.get_field(3).get_u32();
    uint32_t info = request.get_field(4).get_u32();
    bool paused = request.get_field(5).get_u8() & 1;
    // Position 99 of 100 is accepted and 100 is not; a duration of 0 is therefore refused at any
    // position.
    if (result == result_accepted && position >= duration) result = result_bad_position;
    reply_shared_video(u, result, op, video);
    if (result != result_accepted) return;
    room->controller_role = u.role;
    room->video_controller = u.nick;
    room->video_id = video;
    room->video_info = info;
    // Stores the moment at which position 0 would have played, so the position is now minus
    // video_start: position 20 at second 1000 gives 980, and at 1020 the video stands at 40.
    room->video_start = now - position;
    room->video_duration = duration;
    // Kept as position + 1, so that 0 can mean "not paused" even for a pause at the very
    // beginning.
    room->pause_position = paused ? position + 1 : 0;
    room->stop_deadline = paused ? now + shared_video_pause_grace_s : 0;
    state.add(2, position);
    state.add(3, info);
    state.add(4, static_cast<uint8_t>(paused ? 1 : 0));
    state.add(5, u.nick);
    announce_shared_video(u.room, state, true);
    return;
  }

  // The first reason that applies is reported, so a held user who names the wrong video learns
  // about the video, not about his rights.
  if (!playing_video) {
    result = result_no_video;
  } else if (video != room->video_id) {
    result = result_other_video;
  } else if (held) {
    result = result_not_allowed;
  }
  switch (op) {
    case op_pause: {
      uint8_t pause = request.get_field(2).get_u8();
      if (result == result_accepted) {
        if (pause != 0) {
          if (room->pause_position != 0) {
            result = result_already_paused;
          } else {
            // Paused 40 seconds in, this stores 41.
            room->pause_position = seconds_u32(now - room->video_start + 1);
            room->stop_deadline = now + shared_video_pause_grace_s;
          }
        } else if (room->pause_position == 0) {
          result = result_not_paused;
        } else {
          // Takes the extra 1 off again: with 41 stored and a resume at second 50, the start
          // becomes 10 and the position is still 40.
          room->video_start = now - room->pause_position + 1;
          room->pause_position = 0;
          room->stop_deadline = 0;
        }
      }
      reply_shared_video(u, result, op, video);
      state.add(2, pause);
      break;
    }
    case op_stop:
      reply_shared_video(u, result, op, video);
      if (result == result_accepted) clear_shared_video(*room);
      break;
    case op_seek: {
      uint32_t position = request.get_field(2).get_u32();
      if (result == result_accepted && position >= room->video_duration) result = result_bad_position;
      reply_shared_video(u, result, op, video);
      if (result != result_accepted) return;
      if (room->pause_position != 0) {
        // The deadline stays as it was, so seeking does not prolong a pause.
        room->pause_position = position + 1;
      } else {
        room->video_start = now - position;
      }
      state.add(2, position);
      state.add(3, static_cast<uint8_t>(room->pause_position != 0 ? 1 : 0));
      break;
    }
    case op_info:
      reply_shared_video(u, result, op, video);
      if (result != result_accepted) return;
      room->video_info = request.get_field(2).get_u32();
      state.add(2, room->video_info);
      state.add(3, static_cast<uint8_t>(room->pause_position != 0 ? 1 : 0));
      break;
  }
  // A refused pause or stop also gets here, unlike a refused seek or info change, so the result
  // has to be tested again.
  if (result == result_accepted) announce_shared_video(u.room, state, false);
}

// Echoes the video from the request rather than the room's, so a refusal names what the client
// asked for.
void pls_server::reply_shared_video(pls_connection& u, uint8_t result, uint8_t op, const std::string& video) {
  packet reply(MESSAGE_SHARED_VIDEO_REPLY);
  reply.add(0, result);
  reply.add(1, op);
  reply.add(2, video);
  u.DeliverPacket(std::move(reply));
}

// Clients without the capability get at most a chat line, and only for a start and if they have
// text_sticker_notice set.
void pls_server::announce_shared_video(int32_t room_id, const packet& state, bool notice_old_clients) {
  const auto* members = room_members(room_id);
  if (!members) return;
  for (const auto& [cid, c] : *members) {
    if (!c->logged_in || !c->parser) continue;
    if (c->capabilities & capability_shared_video) {
      // A fresh copy per member, because the same state goes to several connections.
      c->DeliverPacket(packet(state));
    } else if (notice_old_clients && c->text_sticker_notice) {
      c->parser->send_server_text(party_notice());
    }
  }
}

}  // namespace pls
