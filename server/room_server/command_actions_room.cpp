// Chat command actions on the server and the room: information, the op, ban and punish lists, the
// sender's own connection, room settings and the ban list.
#include <algorithm>
#include <ctime>
#include <sstream>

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
#include "server/rooms/ban_list.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

// This text doubles as a marker: after their loops the listings compare against it to see that the
// size limit ended the list.
constexpr const char* too_long_list = "Too long list! Please specify display range";
// The control server's answer to a ban list change whose file could not be written (then undone).
constexpr int32_t not_written = change_not_written;
constexpr const char* banlist_not_saved = "The banlist could not be saved; it is unchanged";
// A listing longer than this would not fit one chat line of the client.
constexpr size_t max_list_bytes = 2000;
constexpr size_t max_topic_chars = 250;
constexpr const char* setopt_help =
    "<b>/SETOPT</b> possible parameters\n\n<b>/SETOPT topic</b> topic text\n<b>/SETOPT moderator</b> on|off\n"
    "<b>/SETOPT talk_time</b> 0, 10-120 in seconds\n<b>/SETOPT max_connections</b> 1-2000\n"
    "<b>/SETOPT no_bots</b> on|off\n<b>/SETOPT motd</b> MOTD text\n<b>/SETOPT motd_agree</b> on|off\n"
    "<b>/SETOPT cams_only</b> on|off\n<b>/SETOPT password</b> password\n<b>/SETOPT password_enabled</b> on|off\n"
    "<b>/SETOPT nospam</b> on|off\n<b>/SETOPT teens_only</b> on|off\n"
    "<b>/SETOPT punish_timeout</b> 60-259200 in seconds";

// Appends a listed line; false (the text replaced by the too-long notice) when the list grew too long.
bool append_listed(std::string& text, const std::string& line) {
  // The text already holds the heading, which counts toward the limit. With 1950 bytes gathered, a
  // line of 50 still goes in, while a line of 51 replaces everything gathered so far with the
  // notice.
  if (line.size() + text.size() > max_list_bytes) {
    text = too_long_list;
    return false;
  }
  text += line + "\n";
  return true;
}

// An empty filter matches every line. The search is case-sensitive, so callers lower-case both the
// filter and the text before they ask.
bool contains(const std::string& text, const std::string& filter) {
  return filter.empty() || text.find(filter) != std::string::npos;
}

// Room settings a command may change, by option word.
struct setopt_key {
  const char* option;
  const char* key;
  enum { integer, on_off, text } kind;
};
// The words stand in upper case because server_setopt upper-cases the option before it compares.
// HELP, TOPIC and MODERATOR have no row here, since they are answered before this table is
// searched.
constexpr setopt_key setopt_keys[] = {
    {"TALK_TIME", config_key::talk_time_limit, setopt_key::integer},
    {"MAX_CONNECTIONS", config_key::max_connections_acceptable, setopt_key::integer},
    {"PUNISH_TIMEOUT", config_key::punish_expire_time, setopt_key::integer},
    {"NO_BOTS", config_key::deny_bots, setopt_key::on_off},
    {"MOTD_AGREE", config_key::require_agreement, setopt_key::on_off},
    {"CAMS_ONLY", config_key::disable_cams, setopt_key::on_off},
    {"PASSWORD_ENABLED", config_key::password_protected_room, setopt_key::on_off},
    {"NOSPAM", config_key::spam_protection, setopt_key::on_off},
    {"TEENS_ONLY", config_key::teens_only, setopt_key::on_off},
    {"MOTD", config_key::motd, setopt_key::text},
    {"PASSWORD", config_key::room_password, setopt_key::text},
};

// Reads "allow|deny nick N | ip A M | nick_ip N A M, no-expire | expire PERIOD" into a record.
bool parse_rule_words(const std::vector<std::string>& words, int64_t now, ban_record& record) {
  size_t i = 0;
  // Hands out the words in order and fails once they run out, so a rule that stops too early is
  // refused at whichever step misses its word. An empty word counts as a word: "deny  nick bob"
  // with two spaces fails, because the empty word is not one of the known kinds.
  auto next = [&](std::string& out) {
    if (i >= words.size()) return false;
    out = words[i++];
    return true;
  };
  std::string word;
  if (!next(word)) return false;
  // The comparisons expect lower case; banlist_insert lower-cases the whole rule before it is
  // split.
  if (word == "allow") {
    record.action = BAN_ALLOW;
  } else if (word == "deny") {
    record.action = BAN_DENY;
  } else {
    return false;
  }
  if (!next(word)) return false;
  if (word == "nick") {
    if (!next(record.nick)) return false;
  } else if (word == "ip") {
    if (!next(record.address) || !next(record.mask)) return false;
  } else if (word == "nick_ip") {
    if (!next(record.nick) || !next(record.address) || !next(record.mask)) return false;
  } else {
    return false;
  }
  if (!next(word)) return false;
  if (word == "no-expire") {
    // A rule without an end carries expiry 0, so the check below that the end lies in the future
    // must not be applied to it.
    record.period = BAN_NO_EXPIRE;
    record.expiry = 0;
    return true;
  }
  if (word != "expire" || !next(word)) return false;
  // The word after "expire" has to name a known period, and a period below zero is refused even
  // when its name is known.
  if (!ban_period_from_name(word, record.period) || record.period < 0) return false;
  record.expiry = ban_expiry_from(now, record.period);
  // An end that is not later than now fails the whole rule, so a ban that would be over at once is
  // never handed on.
  return record.expiry > now;
}

// Words at every white-space character; two in a row give an empty word.
std::vector<std::string> split_white(const std::string& text) {
  // Starting with one empty word means the result is never an empty vector: "" gives one empty
  // word and "a  b" gives "a", "" and "b".
  std::vector<std::string> words(1);
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
      words.emplace_back();
    else
      words.back() += c;
  }
  return words;
}

}  // namespace

// ---------------------------------------------------------------- information

bool command_run::get_version() {
  // The date and time macros are filled in when this source file is compiled, so the build stamp
  // moves only when this file is built again.
  set_result(
      0, string_format("Pelorin Advanced Server %d.%d.%d / %s build %s %s", 5, 0, 341, "Linux", __DATE__, __TIME__));
  return true;
}

bool command_run::get_base_stats() {
  set_result(0, "Uptime: " + uptime_text(now() - room_.start_time));
  return true;
}

// Joins the room's media counters with its member list into one text. If either cannot be found it
// returns false and leaves the result unset.
bool command_run::get_full_stats() {
  room_media* media = server_.find_room_media(room_id_);
  const auto* members = server_.room_members(room_id_);
  if (!media || !members) return false;
  uint64_t media_in = 0, media_out = 0;
  media->media_traffic.get_bytes(media_in, media_out);
  uint64_t data_in = 0, data_out = 0;
  media->tcp_traffic.get_bytes(data_in, data_out);
  // The counters are unsigned while byte_size_text is given a signed number, hence the cast in
  // this one place.
  auto bytes = [](uint64_t n) { return byte_size_text(static_cast<int64_t>(n)); };
  // With days above zero the average per day is shown; otherwise the text counts the distinct keys
  // gathered in member_keys.
  std::string visitors = room_.days > 0
                             ? string_format("%d average unique visitors per day", room_.average_visitors)
                             : string_format("%d unique visitors today", static_cast<int>(room_.member_keys.size()));
  std::tm peak_time{};
  local_time(media->peak_users_time, peak_time);
  char peak_text[64] = {};
  // The format gives 22 characters in the C locale, such as "01/31/2000 11:59:59 PM", which leaves
  // ample room in the 64 bytes.
  std::strftime(peak_text, sizeof peak_text, "%m/%d/%Y %I:%M:%S %p", &peak_time);
  // The format is printf-like, so each argument must match its mark: the wide counters go in as
  // text, the member count as an int. The temporary strings behind the c_str() calls live until
  // the whole statement ends, so the pointers stay valid during the call.
  set_result(0, string_format("<b>Server statistics:</b>\n\nUptime: %s\nTotal accepted connection(s): %s (%s)\n"
                              "%s maximum simultaneous session(s) at %s\n%d connection(s) online\n"
                              "In bytes: %s video/audio, %s data, %s total\n"
                              "Out bytes: %s video/audio, %s data, %s total\n"
                              "Current input bandwidth: %s/sec, output bandwidth: %s/sec\n"
                              "Peak input bandwidth: %s/sec, peak output bandwidth: %s/sec",
                              uptime_text(now() - room_.start_time).c_str(),
                              std::to_string(media->paid_joins + media->other_joins).c_str(), visitors.c_str(),
                              std::to_string(media->peak_users).c_str(), peak_text, static_cast<int>(members->size()),
                              bytes(media_in).c_str(), bytes(data_in).c_str(), bytes(media_in + data_in).c_str(),
                              bytes(media_out).c_str(), bytes(data_out).c_str(), bytes(media_out + data_out).c_str(),
                              bytes(media->rate_in).c_str(), bytes(media->rate_out).c_str(),
                              bytes(media->peak_rate_in).c_str(), bytes(media->peak_rate_out).c_str()));
  return true;
}

bool command_run::get_stream_stats() {
  room_media* media = server_.find_room_media(room_id_);
  if (!media) return false;
  const traffic_stats& t = media->media_traffic;
  int32_t overall = 0, peak = 0;
  t.stream_totals(overall, peak);
  // The numbers 0 to 3 must follow the order of the labels: audio in, audio out, video in, video
  // out.
  set_result(0, string_format("Audio input streams: %d, audio output streams: %d, video input streams: %d, video "
                              "output streams: %d\nOverall streams count: %d, peak overall streams count: %d",
                              t.stream_count(stream_kind(0)), t.stream_count(stream_kind(1)),
                              t.stream_count(stream_kind(2)), t.stream_count(stream_kind(3)), overall, peak));
  return true;
}

bool command_run::get_daily_stats() {
  set_result(0, server_.daily_stats_text(room_));
  return true;
}

// Each line is the role name followed by the nick, and the filter is matched against that whole
// line, so it can pick out a role as well as a person. A room without an entry or roles leaves the
// map empty and gets the "empty" answer.
bool command_run::get_oplist() {
  std::string filter = to_lower_ascii(arg(1));
  std::string text = "<b>Pelorin Server oplist:</b>\n\n";
  oplist_map oplist;
  if (room_.entry && room_.entry->roles) room_.entry->roles->get_oplist(oplist);
  bool listed = false;
  for (const auto& [nick, role] : oplist) {
    // Entries with a role of zero or below are left out of the listing.
    if (role <= 0) continue;
    std::string line = to_lower_ascii(std::string(roles_manager::role_name(role)) + " " + nick);
    if (!contains(line, filter)) continue;
    if (!append_listed(text, line)) break;
    listed = true;
  }
  // If the very first matching line is already too long, nothing counts as listed although the
  // text is the notice. Comparing the text keeps the "empty" line from being added to it.
  if (!listed && text != too_long_list) text += "oplist is empty";
  set_result(0, text);
  return true;
}

// Works like get_oplist, on a local copy of the ban list. Each record is turned into its ban file
// line first, so the filter sees what the reader will see, such as the address or the period.
bool command_run::get_banlist() {
  std::string filter = to_lower_ascii(arg(1));
  std::string text = "<b>Pelorin Server banlist:</b>\n\n";
  ban_list bans;
  if (room_.entry && room_.entry->roles) room_.entry->roles->copy_banlist(bans);
  bool listed = false;
  for (const ban_list_item& item : bans) {
    std::string line;
    // A record that has no file line is passed over without ending the listing.
    if (!ban_file_line(item.record, line)) continue;
    line = to_lower_ascii(line);
    if (!contains(line, filter)) continue;
    if (!append_listed(text, line)) break;
    listed = true;
  }
  if (!listed && text != too_long_list) text += "No matching rules found";
  set_result(0, text);
  return true;
}

// Lists who is disabled and for how long. The filter looks at the name key only, not at the
// address that is also shown.
bool command_run::get_punishlist() {
  std::string filter = to_lower_ascii(arg(1));
  std::string text = "<b>Temporarily disabled users:</b>\n\n";
  bool listed = false;
  for (const auto& [cid, entry] : room_.punish_list) {
    // Entries past their end can still be in punish_list, so they are skipped here. One that ends
    // exactly now is still shown, with no time left, and the subtraction below never goes negative
    // unless the clock moves between the calls.
    if (!contains(to_lower_ascii(entry.name_key), filter) || entry.expiry < now()) continue;
    std::string line = to_lower_ascii(string_format("%s [%s] %s left", entry.name_key.c_str(), entry.ip_text.c_str(),
                                                    uptime_text(entry.expiry - now()).c_str()));
    if (!append_listed(text, line)) break;
    listed = true;
  }
  if (!listed && text != too_long_list) text += "list is empty";
  set_result(0, text);
  return true;
}

// ---------------------------------------------------------------- the sender's connection and the room

bool command_run::close_connection() {
  server_.send_close_request(sender_.cid, 1);
  return true;
}

// Any word other than "on" or "off" leaves the sender's setting as it was; the sender is told, yet
// the action still returns true.
bool command_run::notify() {
  std::string word = to_lower_ascii(arg(0));
  if (word == "on") {
    sender_.show_join_quit = true;
  } else if (word == "off") {
    sender_.show_join_quit = false;
  } else {
    tell(wrong_argument);
  }
  return true;
}

bool command_run::update_list() {
  server_.refresh_user_lists(room_id_);
  return true;
}

bool command_run::broadcast() {
  std::string text = arg(0);
  // Empty text sends nothing to the room and is not treated as an error.
  if (!text.empty()) room_text(text);
  return true;
}

// ---------------------------------------------------------------- room settings

bool command_run::server_setopt() {
  std::string option = to_upper_ascii(arg(0));
  std::string value = arg(1);
  if (option.empty()) {
    tell(wrong_argument);
    return false;
  }
  report_event(10, option, sender_.nick, value);
  if (option == "HELP") {
    tell(setopt_help);
    return true;
  }
  if (option == "TOPIC") return setopt_topic(value);
  // May be null when the room has no entry. The topic and moderator branches look at the entry
  // themselves; the options from the table are refused below when it is null.
  config_file2* config = room_.entry ? room_.entry->config.get() : nullptr;
  if (option == "MODERATOR") {
    std::string word = to_upper_ascii(value);
    if ((word != "ON" && word != "OFF") || !room_.entry) {
      tell(wrong_argument);
      return false;
    }
    // The mode is set directly on the room's entry and does not pass through set_room_option like
    // the options of the table.
    room_.entry->moderator_mode = word == "ON";
    room_text(word == "ON" ? "<b>Moderator mode is on.</b>  Only operators and friends can send chat in this room."
                           : "<b>Moderator mode</b> is off.");
    return true;
  }
  const setopt_key* key = nullptr;
  // The loop runs on after a match, which is harmless because no word stands in the table twice.
  for (const setopt_key& k : setopt_keys)
    if (option == k.option) key = &k;
  if (!key || !config) {
    tell(wrong_argument);
    return false;
  }
  // What the reply will show. It may differ from what is stored, for example "unlimited" for a
  // talk time of 0.
  std::string shown = value;
  bool stored = false;
  if (key->kind == setopt_key::integer) {
    int number = 0;
    // The order matters: a value that is not a number stops at parse_decimal and never reaches the
    // configuration. A refusal by set_room_option ends in the same wrong-argument reply.
    stored = parse_decimal(value, number) && server_.set_room_option(room_id_, key->key, number);
    if (option == "TALK_TIME" && number == 0) shown = "unlimited";
  } else if (key->kind == setopt_key::on_off) {
    shown = to_upper_ascii(value);
    // This check and the one for PASSWORD below belong together. Protection cannot be changed
    // while the password is empty, and the password cannot be emptied while protection is on, so
    // these commands do not leave a protected room without a password.
    if (option == "PASSWORD_ENABLED" && config->get_value(config_key::room_password).empty()) {
      tell("Room password is clear. Please set the password first!");
      return false;
    }
    // The word is checked before it becomes a flag. Without that, a value like "yes" would be
    // stored as off, because only "ON" compares as true.
    stored = (shown == "ON" || shown == "OFF") && server_.set_room_option(room_id_, key->key, shown == "ON");
  } else {
    if (option == "PASSWORD" && value.empty() && config->get_bool(config_key::password_protected_room, false)) {
      tell("Password protection is active. Please turn off the protection first!");
      return false;
    }
    stored = server_.set_room_option(room_id_, key->key, value);
  }
  // A configuration commit keeps a stored password when given an empty one: clearing is only told once
  // the password is really gone.
  if (!stored || (option == "PASSWORD" && value.empty() && !config->get_value(config_key::room_password).empty())) {
    tell(wrong_argument);
    return false;
  }
  // Empty text is a real value for these two options and means clearing, so it gets its own reply
  // instead of "is now set to" followed by nothing.
  if (value.empty() && option == "MOTD") {
    tell("MOTD was cleared");
  } else if (value.empty() && option == "PASSWORD") {
    tell("Room password was cleared");
  } else {
    tell(string_format("%s is now set to %s", option.c_str(), markup_escape(shown).c_str()));
  }
  return true;
}

// The topic is kept in the room object rather than stored through set_room_option. After a change
// or a reset it goes to the logged-in members and then to the directory.
bool command_run::setopt_topic(const std::string& value) {
  // Owner level is asked for only when the setting is on; without an entry or with the setting
  // absent, no extra level is checked here.
  if (room_.entry && room_.entry->config->get_bool(config_key::only_owners_set_topic, false) &&
      sender_.role < ROLE_OWNER) {
    tell("You must be server owner to change the topic");
    return false;
  }
  if (!value.empty()) {
    bool cut = false;
    // The clip is used as a length test: a topic beyond the limit is refused rather than
    // shortened, and the old topic stays.
    std::string topic = utf8_clip(value, max_topic_chars, cut);
    if (cut) {
      tell("Too long topic!");
      return false;
    }
    room_.topic = topic;
    room_text("Topic: " + markup_escape(topic));
  } else {
    room_.topic.clear();
    room_text("Topic has been reset");
  }
  const auto* members = server_.room_members(room_id_);
  // Runs after a reset as well, when an empty topic is sent so that the clients drop the old one.
  if (members)
    for (const auto& [cid, user] : *members)
      if (user->parser && user->logged_in) user->parser->send_topic(room_.topic);
  // The directory shows the room's topic too.
  if (room_.central) room_.central->send_info_text(room_.topic);
  return true;
}

// Each call needs the owner password as its second argument, the same stored one u_makeop asks
// for. It is checked before the action word, so an unknown word is reported only to somebody who
// gave the right password.
bool command_run::server_perform() {
  std::string stored = room_.entry ? room_.entry->config->get_value(config_key::add_owner_password) : std::string();
  if (stored.empty()) {
    tell("/ADDOWNER password is not set!");
    return false;
  }
  if (!password_matches(stored, arg(1))) {
    tell("Invalid password was specified!");
    return false;
  }
  // Without a control interface the action cannot run and falls through to the wrong-argument
  // reply.
  if (to_upper_ascii(arg(0)) == "CLEAR_BANLIST" && server_.control_interface()) {
    // A clear whose file could not be written is undone: the rules still hold.
    if (server_.control_interface()->clear_banlist(room_name()) == not_written) {
      tell(banlist_not_saved);
      return false;
    }
    tell("Done.");
    return true;
  }
  tell(wrong_argument);
  return false;
}

// ---------------------------------------------------------------- the ban list

bool command_run::banlist_insert() {
  // Lower-casing the whole rule lets the parser compare plain words, and it also makes record.nick
  // lower case, which the comparison in equal_rules relies on.
  std::string rule = to_lower_ascii(trim_line(arg(0)));
  if (rule.empty()) return true;
  ban_record record;
  // The record is checked as a console's edit would be, so a bad address never reaches the list.
  if (!parse_rule_words(split_white(rule), now(), record) || roles_manager::check_ban_record(record) != 0) {
    tell("Failed to add rule! Syntax is incorrect");
    return false;
  }
  pls_control* control = server_.control_interface();
  roles_manager* roles = room_.entry ? room_.entry->roles.get() : nullptr;
  // Reported from what the list holds: the control server's answer is the list itself. A rule the list
  // already held is added again, so the count of equal rules tells whether this one was taken.
  auto equal_rules = [&] {
    size_t count = 0;
    if (!roles) return count;
    ban_list bans;
    roles->copy_banlist(bans);
    // The expiry is left out on purpose of the comparison: the same rule added earlier has another
    // end but still counts as equal. Only the list's nick is lower-cased, since the new record's
    // nick already is.
    for (const ban_list_item& item : bans)
      if (item.record.action == record.action && to_lower_ascii(item.record.nick) == record.nick &&
          item.record.address == record.address && item.record.mask == record.mask &&
          item.record.period == record.period)
        ++count;
    return count;
  };
  // Must be taken before the add. If the list held one equal rule and holds two afterwards, the
  // new one was taken; if it still holds one, the add failed. Without roles both counts are 0,
  // which also reads as a failure.
  size_t before = equal_rules();
  if (control) control->add_banlist_entries(room_name(), record, 0);
  if (equal_rules() <= before) {
    tell("Failed to add rule <b>" + markup_escape(rule) + "</b> to banlist");
    return false;
  }
  // Only a ban the list took counts in the daily statistics.
  server_.record_ban(room_id_, sender_.nick);
  tell("New rule <b>" + markup_escape(rule) + "</b> was added to banlist");
  report_event(30, rule, sender_.nick, std::string());
  return true;
}

bool command_run::banlist_remove() {
  std::string filter = arg(0);
  // The listings read an empty filter as everything; here it stops the command before any rule can
  // be removed.
  if (filter.empty()) return false;
  std::vector<std::string> removed;
  if (server_.control_interface() &&
      server_.control_interface()->remove_banlist_matches(room_name(), filter, removed) == not_written) {
    tell(banlist_not_saved);
    return false;
  }
  // Also the answer when there is no control interface, since nothing then fills the vector.
  if (removed.empty()) {
    tell("No matching rules found");
    return true;
  }
  // One filter can take out several rules, so each gets its own reply and its own event.
  for (const std::string& line : removed) {
    tell("Rule <b>" + markup_escape(line) + "</b> was removed from banlist");
    report_event(31, line, sender_.nick, std::string());
  }
  return true;
}

}  // namespace pls
