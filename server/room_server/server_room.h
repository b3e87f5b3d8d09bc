#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "server/central/central_client.h"
#include "server/rooms/user_record.h"

namespace pls {

struct room_entry;

// A temporary disable of a user in a room.
struct punish_entry {
  std::string name_key;
  std::string ip_text;
  uint32_t expiry = 0;
};

// Today's count of one kind of moderation action (bans or temporary disables) in a room.
struct daily_tally {
  uint64_t today = 0;
  uint64_t total = 0;                           // since the room started; never reset
  std::map<std::string, uint64_t> by_operator;  // lower-cased nick of the acting user -> today's count
  std::string top;  // the acting user who first reached today's highest count; empty when none
  uint64_t top_count = 0;

  // Starts a new day; the total stays.
  void new_day();
  void record(const std::string& nick);
};

// The room server's record of one started room. Owned by the room server's room map; touched only on its
// work thread under its mutex.
struct server_room {
  static constexpr uint64_t no_talker = ~uint64_t{0};

  room_entry* entry = nullptr;
  std::unique_ptr<central_client> central;
  // The port the Central Server client announces for the room.
  uint16_t central_port = 0;
  uint32_t room_flags = 0;
  uint32_t media_values[3] = {};
  uint32_t requester = 0;
  std::string welcome_text;
  std::string topic;
  std::set<std::string> member_keys;
  int64_t start_time = 0;
  int64_t talk_start = 0;
  uint64_t talker = no_talker;
  std::map<uint64_t, punish_entry> punish_list;
  std::map<std::string, std::map<std::string, uint32_t>> video_blocks;
  std::map<std::string, user_record> user_changes;
  int32_t cs_status = 0;
  std::set<uint32_t> cs_entries;
  // Shared video.
  std::string video_id;
  std::string video_controller;
  int32_t controller_role = 0;
  int64_t video_start = 0;
  uint32_t video_duration = 0;
  uint32_t video_info = 0;
  uint32_t pause_position = 0;
  int64_t stop_deadline = 0;
  int64_t cooldown_end = 0;
  std::map<uint32_t, int32_t> central_members;
  // What the send queues of its logged-in users hold together: its use of the room server's chat queue
  // bound. Each connection counts itself here from its entry on (and out again when it goes).
  std::shared_ptr<std::atomic<size_t>> queued = std::make_shared<std::atomic<size_t>>(0);
  // The answers its users asked for while it held more than its share, sent in turn once it is back within
  // it: pictures (a gift image when `gift_image`), oldest first, and the members owed a user list of /refresh
  // (a round under way, which goes out in parts while the room is within its share).
  struct held_picture {
    uint64_t cid = 0;
    uint32_t id = 0;
    bool gift_image = false;
  };
  std::deque<held_picture> held_pictures;
  std::map<uint64_t, size_t> held_pictures_of;  // how many of them each connection waits for
  std::set<uint64_t> held_lists;
  // /refresh rounds: the members still owed the current round's list are in held_lists; until
  // list_pace_end_ms (clock_ms) after a round ended, a further /refresh only marks one owed.
  uint64_t list_pace_end_ms = 0;
  bool list_refresh_owed = false;
  // The next part of the round is queued for the work thread (event_list_round).
  bool list_part_queued = false;
  int32_t reported_count = 0;
  int32_t reported_time = 0;
  // Daily moderation statistics; the daily fields restart at each local midnight.
  int32_t days = -1;
  int32_t average_visitors = 0;
  int64_t day_end = 0;
  daily_tally bans;
  daily_tally disables;
};

}  // namespace pls
