#pragma once
#include <map>
#include <string>

#include "server/room_server/commands/commands_manager_proto.h"

namespace pls {

// The ids of the actions a command may call. Action lines of a loaded file are stored by id and the room
// server dispatches on it, so the numbers never change.
enum command_action : int32_t {
  SHOW_TEXT = 0,
  GET_VERSION = 1,
  GET_BASE_STATS = 2,
  GET_FULL_STATS = 3,
  GET_STREAM_STATS = 4,
  GET_DAILY_STATS = 5,
  GET_OPLIST = 6,
  GET_BANLIST = 7,
  CLOSE_CONNECTION = 8,
  NOTNULL = 9,
  REPLACE = 10,
  FORMAT = 11,
  U_FIND = 12,
  U_MAKEOP = 13,
  U_UPDATE_STATUS = 14,
  U_IGNORE = 15,
  U_PUNISH = 16,
  U_UNPUNISH = 17,
  U_BLOCKMIC = 18,
  U_UNBLOCKMIC = 19,
  U_KICK = 20,
  U_GETIP = 21,
  U_GETWATCHINGLIST = 22,
  U_GETWATCHLIST = 23,
  MSG_USER_GROUP = 24,
  DEOP = 25,
  BANLIST_INSERT = 26,
  BANLIST_REMOVE = 27,
  SERVER_PERFORM = 28,
  UPDATE_LIST = 29,
  SERVER_SETOPT = 30,
  NOTIFY = 31,
  BROADCAST = 32,
  SET = 33,
  APPEND = 34,
  GET_PUNISHLIST = 35,
  command_action_count = 36,
};

// The DER RSAPublicKey that deciphers commands.inc, built into the program from keys/.
const std::string& commands_public_key();

// The chat command manager: the base with the table of the 36 actions registered. Created by the main
// server, which calls register_actions and then load; afterwards used on the room server's work thread.
class commands_manager : public commands_manager_proto {
 public:
  commands_manager(const std::string& path, const std::map<std::string, int>& access_levels,
                   const std::string& public_key_der = commands_public_key());

  void register_actions() override;

  // The action's name, or "" for an id outside the table.
  static const char* action_name(int32_t id);
};

}  // namespace pls
