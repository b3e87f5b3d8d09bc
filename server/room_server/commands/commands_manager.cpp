/*
 * Holds the table of actions a command block may call and copies it into the base class's actions
 * map, which check_action consults for each action line while load reads the file. Hence
 * register_actions has to run before load: with an empty map no action line passes and no block is
 * filed. A row's index is its action id, the same number command_run::run switches on, so rows
 * must stay in enum order.
 */
#include "server/room_server/commands/commands_manager.h"

#include <initializer_list>

namespace pls {

namespace {

struct action_row {
  const char* name;
  int32_t min_args;
  int32_t max_args;
  std::initializer_list<int32_t> rules;  // per position
};

// Indexed by action id.
const action_row action_table[command_action_count] = {
    {"SHOW_TEXT", 1, 1, {ARG_ANY}},
    {"GET_VERSION", 1, 1, {ARG_VARIABLE}},
    {"GET_BASE_STATS", 1, 1, {ARG_VARIABLE}},
    {"GET_FULL_STATS", 1, 1, {ARG_VARIABLE}},
    {"GET_STREAM_STATS", 1, 1, {ARG_VARIABLE}},
    {"GET_DAILY_STATS", 1, 1, {ARG_VARIABLE}},
    {"GET_OPLIST", 1, 2, {ARG_VARIABLE, ARG_ANY}},
    {"GET_BANLIST", 1, 2, {ARG_VARIABLE, ARG_ANY}},
    {"CLOSE_CONNECTION", 0, 0, {}},
    {"NOTNULL", 1, 1, {ARG_VARIABLE}},
    {"REPLACE", 3, 3, {ARG_VARIABLE, ARG_ANY, ARG_ANY}},
    {"FORMAT", 2, 2, {ARG_VARIABLE, ARG_ANY}},
    {"U_FIND", 1, 2, {ARG_ANY, ARG_PREDEFINED}},
    {"U_MAKEOP", 2, 3, {ARG_ANY, ARG_ANY, ARG_ANY}},
    {"U_UPDATE_STATUS", 0, 0, {}},
    {"U_IGNORE", 1, 1, {ARG_ANY}},
    {"U_PUNISH", 1, 1, {ARG_ANY}},
    {"U_UNPUNISH", 0, 0, {}},
    {"U_BLOCKMIC", 0, 0, {}},
    {"U_UNBLOCKMIC", 0, 0, {}},
    {"U_KICK", 1, 1, {ARG_ANY}},
    {"U_GETIP", 1, 1, {ARG_VARIABLE}},
    {"U_GETWATCHINGLIST", 1, 1, {ARG_VARIABLE}},
    {"U_GETWATCHLIST", 1, 1, {ARG_VARIABLE}},
    {"MSG_USER_GROUP", 2, 2, {ARG_ANY, ARG_ANY}},
    {"DEOP", 1, 1, {ARG_ANY}},
    {"BANLIST_INSERT", 1, 1, {ARG_ANY}},
    {"BANLIST_REMOVE", 1, 1, {ARG_ANY}},
    {"SERVER_PERFORM", 2, 2, {ARG_PREDEFINED, ARG_ANY}},
    {"UPDATE_LIST", 0, 0, {}},
    {"SERVER_SETOPT", 1, 2, {ARG_ANY, ARG_ANY}},
    {"NOTIFY", 1, 1, {ARG_ANY}},
    {"BROADCAST", 1, 1, {ARG_ANY}},
    {"SET", 2, 2, {ARG_VARIABLE, ARG_ANY}},
    {"APPEND", 2, 2, {ARG_VARIABLE, ARG_ANY}},
    {"GET_PUNISHLIST", 1, 2, {ARG_VARIABLE, ARG_ANY}},
};

}  // namespace

commands_manager::commands_manager(const std::string& path, const std::map<std::string, int>& access_levels,
                                   const std::string& public_key_der)
    : commands_manager_proto(path, access_levels, public_key_der) {}

const char* commands_manager::action_name(int32_t id) {
  return id >= 0 && id < command_action_count ? action_table[id].name : "";
}

void commands_manager::register_actions() {
  for (int32_t id = 0; id < command_action_count; ++id) {
    const action_row& row = action_table[id];
    action_definition def;
    def.id = id;
    def.min_args = row.min_args;
    def.max_args = row.max_args;
    int32_t position = 0;
    // Rules are keyed from 0, not counting the action's name: U_FIND gets ARG_ANY at 0 and
    // ARG_PREDEFINED at 1.
    for (int32_t rule : row.rules) def.argument_rules[position++] = rule;
    actions[row.name] = std::move(def);
  }
  // The word sets come after the loop because it assigns a whole new definition per name and would
  // wipe them. Words are upper case, as check_action upper-cases the token before comparing; an
  // ARG_PREDEFINED position without a set is refused.
  actions["U_FIND"].predefined_values[1] = {"NOWARN", "NOBREAK"};
  actions["SERVER_PERFORM"].predefined_values[0] = {"RELOAD_OPLIST", "RELOAD_BANLIST", "CLEAR_OPLIST", "CLEAR_BANLIST"};
}

}  // namespace pls
