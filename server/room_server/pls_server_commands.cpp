// The room server's entry for chat commands: resolution of the typed line, the password stage, the
// commands_enabled switch, the level check, the command log and the run of the actions.
#include <algorithm>

#include "engine/config_file.h"
#include "engine/logger.h"
#include "engine/utils.h"
#include "server/room_server/command_run.h"
#include "server/room_server/commands/commands_manager.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// Sent for every resolve_unknown result, which a line starting with a slash also gets when the
// server holds no commands manager.
constexpr const char* no_commands_text = "This server does not support commands";
// Resolved through the same resolve_command call as a typed line, so what it says and does comes
// from the loaded command description.
constexpr const char* disabled_command = "/.disabled";

// The room's name serves as the log channel; a user without an entry gets an empty one.
std::string room_channel(const pls_connection& user) { return user.entry ? user.entry->name : std::string(); }

}  // namespace

// Returns true only when every action of the resolved command ran. False covers ordinary chat, a
// refusal and a failed action alike, so the caller cannot tell them apart from the result.
bool pls_server::execute_command(const std::string& line, pls_connection& user, bool awaiting_password) {
  if (!user.parser) return false;
  command_unit unit;
  bool command_line = !line.empty() && line[0] == '/';
  // Without a manager a slash line still gets an answer, while any other text falls through as no
  // command and stays unanswered.
  int32_t result = commands       ? commands->resolve_command(line, unit)
                   : command_line ? int32_t{resolve_unknown}
                                  : int32_t{resolve_not_command};
  if (result == resolve_unknown) {
    user.parser->send_server_text(no_commands_text);
    return false;
  }
  if (result == resolve_usage) {
    user.parser->send_server_text(unit.usage);
    return false;
  }
  // Only resolve_command yields resolve_ready, so commands is not null from here on.
  if (result != resolve_ready) return false;

  bool enabled = !user.entry || user.entry->config->get_bool(config_key::commands_enabled, true);
  if (enabled) {
    if (awaiting_password && !(unit.flags & PREPASSWORD)) return false;
  } else if (!(unit.flags & NOTRESTRICTED)) {
    // The reset drops the typed command's actions and flags. Level, NOLOG and actions below are
    // then those of the disabled command, while the line shown in the log is still built from what
    // the user typed.
    unit = command_unit{};
    if (commands->resolve_command(disabled_command, unit) != resolve_ready) return false;
  }
  // What a log may show of the line: a password typed in it never reaches a file.
  std::string shown = command_run::loggable_line(line, unit, *commands);
  // Runs before the success entry, so a refused line is logged once, as failed.
  if (check_command_level(shown, unit.access_level, (unit.flags & NOLOG) != 0, user)) return false;
  if (!(unit.flags & NOLOG))
    LOG_CHANNEL(LOG_COMMANDS, room_channel(user).c_str(), "command: \"%s\" from user %s", shown.c_str(),
                user.nick.c_str());
  return run_command_actions(unit, user);
}

// Returns true when the command is refused, having told the user and, unless nolog is set, logged
// the failure. A role equal to the required level passes.
bool pls_server::check_command_level(const std::string& line, int32_t required_level, bool nolog,
                                     pls_connection& user) {
  // A role not yet set (the login still running) is the plain user's.
  int32_t role = std::max(user.role, int32_t{0});
  if (role >= required_level) return false;
  if (user.parser)
    user.parser->send_server_text(std::string("<b>Operation failed!</b> Your current level is: <b>") +
                                  roles_manager::role_name(role) + "</b>. Level required for <b>" + line +
                                  "</b> command is: <b>" + roles_manager::role_name(required_level) + "</b>.");
  if (!nolog)
    LOG_CHANNEL(LOG_COMMANDS, room_channel(user).c_str(), "command failed: \"%s\" from user %s", line.c_str(),
                user.nick.c_str());
  return true;
}

// Runs the actions in order on one command_run and stops at the first that returns false; nothing
// here undoes the earlier ones.
bool pls_server::run_command_actions(const command_unit& unit, pls_connection& user) {
  server_room* room = find_room(user.room);
  if (!room || !commands) return false;
  command_run run(*this, *commands, user, user.room, *room);
  for (const action_call& call : unit.actions)
    if (!run.run(call)) return false;
  return true;
}

}  // namespace pls
