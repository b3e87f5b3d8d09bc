// Chat command actions on users: finding the target, roles, ignore lists, temporary disables,
// microphone blocks, kicks, viewer lists and private messages.
#include <algorithm>
#include <set>

#include "engine/config_file.h"
#include "engine/password_hash.h"
#include "engine/utils.h"
#include "server/room_server/command_run.h"
#include "server/room_server/commands/commands_manager.h"
#include "server/room_server/markup.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/room_server/server_room.h"
#include "server/rooms/config_defaults.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

constexpr const char* user_not_found = "User not found!";
constexpr const char* wrong_nickname = "Wrong nickname! Server accepts standard English characters or numbers only.";
constexpr const char* too_long_list = "Too long list to display!";
// A viewer listing longer than this would not fit one chat line of the client.
constexpr size_t max_viewer_list_bytes = 4000;

// Appends "name\n"; false (the text replaced by the too-long notice) once the text is too long.
bool append_viewer(std::string& text, const std::string& name) {
  // The name goes in first and the size is checked afterwards, line break included, so a text of
  // exactly 4000 bytes is kept. At 4001 the heading and all names give way to the notice.
  text += to_lower_ascii(name) + "\n";
  if (text.size() <= max_viewer_list_bytes) return true;
  text = too_long_list;
  return false;
}

// The end of a disable and its reason from "[duration] [reason]".
void read_punish_text(const std::string& text, int64_t now, int64_t& end, std::string& reason) {
  // The caller puts the default end in "end" beforehand, and it is changed only when a valid
  // duration is read. "10 minutes spam" gives now + 600 and the reason "spam"; "hour spam" gives
  // now + 3600; "spam again" keeps the default end and is all reason.
  std::string first, rest;
  split_first_word(text, first, rest);
  bool has_rest = text.find(' ') != std::string::npos;
  // Puts the split text together again; without a space in the input the first word stands alone,
  // with no blank after it.
  auto joined = [&](const std::string& head) { return has_rest ? head + " " + rest : head; };
  std::string word = to_lower_ascii(first);
  if (word == "minute" || word == "hour" || word == "day") {
    // The singular words stand for one unit and take no number before them: 60, 3600 or 86400
    // seconds.
    end = now + (word == "minute" ? 60 : word == "hour" ? 3600 : 86400);
    reason = rest;
    return;
  }
  int n = 0;
  if (!parse_decimal(first, n)) {
    reason = joined(first);
    return;
  }
  // A number alone has no unit, so "30" becomes the reason and the default end stays.
  if (!has_rest) {
    reason = first;
    return;
  }
  std::string unit, after;
  split_first_word(rest, unit, after);
  std::string u = to_lower_ascii(unit);
  struct unit_row {
    const char* word;
    int max;
    int64_t seconds;
  };
  // Each row gives the plural word, the largest number accepted with it and the seconds in one
  // unit. The longest duration that can be typed is "3 days", which is 259200 seconds.
  const unit_row units[] = {{"minutes", 60, 60}, {"hours", 24, 3600}, {"days", 3, 86400}};
  for (const unit_row& r : units)
    if (u == r.word) {
      // A number out of range keeps the default end, yet both words are still taken off the
      // reason: "5 days spam" disables for the default time with the reason "spam". The product is
      // 64-bit because seconds is.
      if (n >= 1 && n <= r.max) end = now + r.seconds * n;
      reason = after;
      return;
    }
  // The second word is no unit, so the number belonged to the reason: "3 strikes today" is put
  // back together whole.
  bool has_after = rest.find(' ') != std::string::npos;
  reason = first + " " + unit + (has_after ? " " + after : std::string());
}

}  // namespace

// ---------------------------------------------------------------- the target

bool command_run::u_find() {
  // Cleared first, so a search that fails cannot leave an earlier target behind for the actions
  // that follow.
  target_ = nullptr;
  std::string nick = to_upper_ascii(arg(0));
  std::string option = to_upper_ascii(arg(1));
  if (const auto* members = server_.room_members(room_id_))
    for (const auto& [cid, user] : *members)
      if (user->parser && user->logged_in && to_upper_ascii(user->nick) == nick) {
        target_ = user;
        return true;
      }
  // With NOBREAK the command goes on although target_ is null. Actions that may follow it have to
  // cope with that, as u_makeop and deop do by working from the nick.
  if (option == "NOBREAK") return true;
  // NOWARN still ends in false, only without the message.
  if (option != "NOWARN") tell(user_not_found);
  return false;
}

bool command_run::target_present() {
  if (target_) return true;
  tell(user_not_found);
  return false;
}

// Reads target_ without a check, so target_present has to come first. An owner_listed target gets
// the same reply as a missing user, and the sender cannot tell the two apart.
bool command_run::target_not_owner() {
  if (!target_->owner_listed) return true;
  tell(user_not_found);
  return false;
}

// The format needs two %s marks, filled with the target's role name and then the escaped nick. An
// equal level is enough; only a target above the sender is refused. Needs a target that is set.
bool command_run::target_within_level(const char* format) {
  if (target_->role <= sender_.role) return true;
  tell(string_format(format, roles_manager::role_name(target_->role), markup_escape(target_->nick).c_str()));
  return false;
}

// ---------------------------------------------------------------- simple actions

bool command_run::u_update_status() {
  // A missing target is not an error here; there is simply nobody to announce.
  if (target_) announce_user(*target_);
  return true;
}

bool command_run::u_getip() {
  if (!target_present()) return false;
  set_result(0, ip_to_text(target_->peer_address()));
  return true;
}

bool command_run::u_ignore() {
  if (!target_present()) return false;
  std::string word = to_upper_ascii(arg(0));
  const std::string& key = target_->name_key;
  // Null when the sender has no media; the ignore list is then changed without telling the relay.
  udp_server* relay = sender_.media ? sender_.media->relay.get() : nullptr;
  if (word == "REMOVE") {
    if (!sender_.remove_ignored(key)) {
      tell("This item not exists in your ignore list");
      return false;
    }
    tell("Item was removed from ignore list");
    // The list goes by name key while the relay goes by connection number, so both have to be
    // updated for text and audio to agree.
    if (relay) relay->unignore_audio(sender_.cid, target_->cid);
    return true;
  }
  if (word == "ADD") {
    // The insert itself tells whether the name was new, so a second ADD changes nothing and does
    // not reach the relay.
    if (!sender_.make_sets().ignored.insert(key).second) {
      tell("This item already exists in your ignore list");
      return false;
    }
    tell("New item was added to ignore list");
    if (relay) relay->ignore_audio(sender_.cid, target_->cid);
    return true;
  }
  tell(wrong_argument);
  return false;
}

// ---------------------------------------------------------------- disables, microphone, kick

bool command_run::u_punish() {
  // The order of the three checks matters: the later two read target_ and rely on the first having
  // found it.
  if (!target_present() || !target_not_owner() || !target_within_level("%s level is required for punishing %s"))
    return false;
  // The time is read once, so the end and the duration shown later are counted from the same
  // moment.
  int64_t start = now();
  int64_t end =
      start + (room_.entry ? room_.entry->config->get_int(config_key::punish_expire_time, default_punish_expire_time)
                           : default_punish_expire_time);
  std::string reason;
  if (!arg(0).empty()) read_punish_text(arg(0), start, end, reason);
  // A user who is already disabled stops here, before the event, the statistics and the messages.
  if (!punish_user(*target_, end)) {
    tell("User was already disabled");
    return false;
  }
  // The event carries the end as an absolute time, unlike the room's message, which gives the
  // length. The cast matches the %lld mark.
  report_event(20, target_->nick, sender_.nick, string_format("%lld %s", static_cast<long long>(end), reason.c_str()));
  server_.record_disable(room_id_, sender_.nick);
  std::string sender = markup_escape(sender_.nick), target = markup_escape(target_->nick);
  std::string duration = uptime_text(end - start);
  manager_.set_variable(
      0, reason.empty()
             ? string_format("%s temporarily disabled %s for %s", sender.c_str(), target.c_str(), duration.c_str())
             : string_format("%s temporarily disabled %s with reason \"%s\" for %s", sender.c_str(), target.c_str(),
                             markup_escape(reason).c_str(), duration.c_str()));
  if (target_->parser)
    target_->parser->send_server_text(
        "You are temporarily disabled from accessing this room. Type anything to see how long you will be disabled.");
  return true;
}

bool command_run::u_unpunish() {
  if (!target_present()) return false;
  if (!unpunish_user(*target_)) {
    tell("User was not disabled");
    return false;
  }
  report_event(21, target_->nick, sender_.nick, std::string());
  manager_.set_variable(0, markup_escape(sender_.nick) + " enabled " + markup_escape(target_->nick));
  return true;
}

bool command_run::u_blockmic() {
  if (!target_present() || !target_not_owner() ||
      !target_within_level("%s level is required for blocking %s microphone"))
    return false;
  // The microphone is taken away before the block is set, so a target who is speaking loses it at
  // once.
  release_microphone(*target_);
  int64_t block = room_.entry ? room_.entry->config->get_int(config_key::block_mic_time, default_block_mic_time)
                              : default_block_mic_time;
  // Holds the moment the block ends, not its length: at time 1000 with a block of 300 it becomes
  // 1300. Zero stands for no block, which is what u_unblockmic tests and restores.
  target_->timed_state = static_cast<int32_t>(now() + block);
  manager_.set_variable(0, markup_escape(sender_.nick) + " blocked " + markup_escape(target_->nick) + " microphone");
  report_event(40, target_->nick, sender_.nick, std::to_string(target_->timed_state));
  return true;
}

bool command_run::u_unblockmic() {
  if (!target_present()) return false;
  // Nothing to lift: the action succeeds without a message or an event.
  if (target_->timed_state == 0) return true;
  target_->timed_state = 0;
  manager_.set_variable(0, markup_escape(sender_.nick) + " unblocked " + markup_escape(target_->nick) + " microphone");
  report_event(41, target_->nick, sender_.nick, std::string());
  return true;
}

bool command_run::u_kick() {
  if (!target_present() || !target_not_owner() || !target_within_level("%s level is required for kicking %s"))
    return false;
  // Reported before the kick, while the target's connection is still untouched.
  report_event(1, target_->nick, sender_.nick, arg(0));
  kick_user(*target_, arg(0), sender_.nick);
  return true;
}

// ---------------------------------------------------------------- viewer lists

bool command_run::u_getwatchinglist() {
  if (!target_present() || !target_not_owner()) return false;
  std::string text = "<b>Viewers list:</b>\n\n";
  if (target_->sets().viewers.empty()) text += "[viewers list is empty]";
  for (const auto& [cid, watching] : target_->sets().viewers) {
    // The viewers are kept by connection number, so the name has to be looked up. A number without
    // a connection gives an empty name and shows as a blank line.
    pls_connection* viewer = server_.find_connection(cid);
    if (!append_viewer(text, viewer ? viewer->name_key : std::string())) break;
  }
  set_result(0, text);
  return true;
}

// The reverse of u_getwatchinglist. Each user's sets hold who watches them, so whom the target
// watches is found by going through the room and looking for the target's number among every
// member's viewers.
bool command_run::u_getwatchlist() {
  if (!target_present() || !target_not_owner()) return false;
  std::string text = "<b>User watch list:</b>\n\n";
  bool any = false;
  if (const auto* members = server_.room_members(room_id_))
    for (const auto& [cid, user] : *members) {
      if (!user->logged_in || !user->sets().viewers.count(target_->cid)) continue;
      // Set before the append, because a failed append leaves the too-long notice in the text, and
      // the check after the loop would otherwise replace it with the "empty" text.
      any = true;
      if (!append_viewer(text, user->nick)) break;
    }
  if (!any) text = "[watch list is empty]";
  set_result(0, text);
  return true;
}

// ---------------------------------------------------------------- roles

bool command_run::u_makeop() {
  std::string nick = arg(0);
  std::string type = to_upper_ascii(arg(1));
  std::string password = arg(2);
  // The nick is checked only when nobody by that name is present, since the command also works for
  // absent users.
  if (!target_ && !is_valid_nickname(nick)) {
    tell(wrong_nickname);
    return false;
  }
  int32_t role = role_from_name(type);
  // Roles below friend cannot be given this way; deop is the action that takes a role back.
  if (role < ROLE_FRIEND) {
    tell(string_format("Wrong type (%s) was specified.", markup_escape(type).c_str()));
    return false;
  }
  bool owner_password_path = role == ROLE_OWNER;
  // For the owner role the password takes the place of the level checks below. An unset password
  // closes this way altogether.
  if (owner_password_path) {
    std::string stored = room_.entry ? room_.entry->config->get_value(config_key::add_owner_password) : std::string();
    if (stored.empty()) {
      tell("/ADDOWNER password is not set!");
      return false;
    }
    if (!password_matches(stored, password)) {
      tell("Invalid password was specified!");
      return false;
    }
  }
  // Nobody gives a role above their own or changes the role of somebody above them; the owner password
  // is the one way up.
  if (!owner_password_path) {
    if (role > sender_.role) {
      tell(string_format("%s level is required for adding %s", roles_manager::role_name(role),
                         markup_escape(type).c_str()));
      return false;
    }
    if (target_ && target_->role > sender_.role) {
      tell(string_format("%s level is required for changing %s", roles_manager::role_name(target_->role),
                         markup_escape(target_->nick).c_str()));
      return false;
    }
  }
  report_event(50, nick, sender_.nick, roles_manager::role_name(role));
  // A list that refuses the entry still returns true, with the failure told through variable 0,
  // and the target's role stays as it was.
  if (!server_.add_op(room_id_, nick, role)) {
    manager_.set_variable(0, string_format("Failed to add %s to oplist.", markup_escape(nick).c_str()));
    return true;
  }
  // The list goes by nick; a connected user also carries a role of their own, which is brought in
  // line here.
  if (target_) target_->role = role;
  manager_.set_variable(0, string_format("%s %s was added to oplist.", type.c_str(), markup_escape(nick).c_str()));
  return true;
}

bool command_run::deop() {
  std::string nick = arg(0);
  if (!target_ && !is_valid_nickname(nick)) {
    tell(wrong_nickname);
    return false;
  }
  roles_manager* roles = room_.entry ? room_.entry->roles.get() : nullptr;
  // A nick that is_owner accepts gets the same answer as one that is not listed, so this action
  // does not remove it.
  if (!roles || roles->is_owner(nick) || roles->get_role(nick) == ROLE_USER) {
    manager_.set_variable(0, markup_escape(nick) + " is not in oplist");
    return true;
  }
  int32_t listed = roles->get_role(nick);
  // The list and the connected user may hold different roles, and the higher one counts. If the
  // list says friend but the user is connected as operator, operator level is needed.
  int32_t above = target_ ? std::max(listed, target_->role) : listed;
  if (above > sender_.role) {
    tell(string_format("%s level is required for changing %s", roles_manager::role_name(above),
                       markup_escape(nick).c_str()));
    return false;
  }
  if (!server_.remove_op(room_id_, nick)) {
    manager_.set_variable(0, string_format("Failed to remove %s from oplist", markup_escape(nick).c_str()));
    return true;
  }
  if (target_) {
    // The event names the role being lost, so it has to be reported before the role is reset.
    report_event(51, target_->nick, sender_.nick, roles_manager::role_name(target_->role));
    target_->role = ROLE_USER;
  } else {
    report_event(51, nick, sender_.nick, std::string());
  }
  manager_.set_variable(0, markup_escape(nick) + " was removed from oplist");
  return true;
}

// ---------------------------------------------------------------- private messages

bool command_run::msg_user_group() {
  // Upper case serves both forms below: the role letters and the comparison with a nick.
  std::string group = to_upper_ascii(arg(0));
  std::string text = arg(1);
  if (group.empty() || text.empty()) return false;
  const auto* members = server_.room_members(room_id_);
  // A user who ignores the sender or is temporarily disabled does not get the message.
  auto reachable = [&](pls_connection& user) {
    return !user.sets().ignored.count(sender_.name_key) && !is_temporarily_disabled(user);
  };
  // Text in single quotes is a set of role letters: 'OF' reaches operators and friends. At least
  // one character must stand between the quotes, and characters other than O, P, F and W, the
  // quotes included, are skipped. Anything else is taken as one nick.
  if (group.size() > 2 && group.front() == '\'' && group.back() == '\'') {
    std::set<int32_t> roles;
    for (char c : group) {
      if (c == 'O') roles.insert(ROLE_OPERATOR);
      if (c == 'P') roles.insert(ROLE_OPPLUS);
      if (c == 'F') roles.insert(ROLE_FRIEND);
      if (c == 'W') roles.insert(ROLE_OWNER);
    }
    if (roles.empty()) {
      tell(user_not_found);
      return false;
    }
    if (members)
      for (const auto& [cid, user] : *members)
        if (user != &sender_ && user->logged_in && user->parser && roles.count(user->role) && reachable(*user))
          send_private_message(*user, text, sender_.nick);
  } else {
    pls_connection* found = nullptr;
    if (members)
      for (const auto& [cid, user] : *members)
        if (user->logged_in && user->parser && to_upper_ascii(user->nick) == group) {
          found = user;
          break;
        }
    if (!found) {
      tell(user_not_found);
      return false;
    }
    // No error when the user cannot be reached: the confirmation below is the same either way, so
    // the sender does not learn of being ignored. A group without any matching member ends the
    // same way.
    if (reachable(*found)) send_private_message(*found, text, sender_.nick);
  }
  tell(string_format("Private message to <b>%s</b>: <i>\"%s\"</i>", markup_escape(group).c_str(),
                     markup_escape(text).c_str()));
  return true;
}

}  // namespace pls
