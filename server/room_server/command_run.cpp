#include "server/room_server/command_run.h"

#include <functional>
#include <vector>

#include "engine/config_file.h"
#include "engine/utils.h"
#include "server/room_server/commands/commands_manager.h"
#include "server/room_server/markup.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pl10_parser.h"
#include "server/room_server/pls_connection.h"
#include "server/room_server/pls_server.h"
#include "server/room_server/room_media.h"
#include "server/room_server/server_room.h"
#include "server/rooms/config_keys.h"
#include "server/rooms/server_manager.h"

namespace pls {

namespace {

constexpr const char* default_ban_time_word = "month";

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// The two characters backslash and n of a description text become a line feed.
std::string with_line_feeds(std::string text) {
  replace_all(text, "\\n", "\n");
  return text;
}

}  // namespace

command_run::command_run(pls_server& server, commands_manager& manager, pls_connection& sender, int32_t room_id,
                         server_room& room)
    : server_(server), manager_(manager), sender_(sender), room_id_(room_id), room_(room) {}

bool command_run::run(const action_call& call) {
  call_ = &call;
  switch (call.action) {
    case SHOW_TEXT: return show_text();
    case GET_VERSION: return get_version();
    case GET_BASE_STATS: return get_base_stats();
    case GET_FULL_STATS: return get_full_stats();
    case GET_STREAM_STATS: return get_stream_stats();
    case GET_DAILY_STATS: return get_daily_stats();
    case GET_OPLIST: return get_oplist();
    case GET_BANLIST: return get_banlist();
    case CLOSE_CONNECTION: return close_connection();
    case NOTNULL: return notnull();
    case REPLACE: return replace();
    case FORMAT: return format();
    case U_FIND: return u_find();
    case U_MAKEOP: return u_makeop();
    case U_UPDATE_STATUS: return u_update_status();
    case U_IGNORE: return u_ignore();
    case U_PUNISH: return u_punish();
    case U_UNPUNISH: return u_unpunish();
    case U_BLOCKMIC: return u_blockmic();
    case U_UNBLOCKMIC: return u_unblockmic();
    case U_KICK: return u_kick();
    case U_GETIP: return u_getip();
    case U_GETWATCHINGLIST: return u_getwatchinglist();
    case U_GETWATCHLIST: return u_getwatchlist();
    case MSG_USER_GROUP: return msg_user_group();
    case DEOP: return deop();
    case BANLIST_INSERT: return banlist_insert();
    case BANLIST_REMOVE: return banlist_remove();
    case SERVER_PERFORM: return server_perform();
    case UPDATE_LIST: return update_list();
    case SERVER_SETOPT: return server_setopt();
    case NOTIFY: return notify();
    case BROADCAST: return broadcast();
    case SET: return set_or_append(false);
    case APPEND: return set_or_append(true);
    case GET_PUNISHLIST: return get_punishlist();
    default: return true;
  }
}

namespace {

// Length of the blank at `at` as the words of a typed line are split for the log: ASCII white space and
// other control bytes, a Unicode blank or invisible separator in UTF-8 (U+0085, U+00A0, U+1680, U+180E,
// U+2000..U+200D, U+2028, U+2029, U+202F, U+205F, U+2060, U+3000, U+FEFF), or a single-byte NEL or
// no-break space from a client that does not send UTF-8. 0 when none starts there. A client shows any of
// them as a gap, so a password typed after one must be found as a word of its own.
size_t blank_length(const std::string& line, size_t at) {
  auto byte = [&](size_t i) { return i < line.size() ? static_cast<unsigned char>(line[i]) : 0u; };
  unsigned char c = byte(at);
  if (c <= 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) return 2;
  if ((c == 0x85 || c == 0xA0) && (at == 0 || byte(at - 1) < 0x80)) return 1;
  unsigned char c1 = byte(at + 1), c2 = byte(at + 2);
  if (c == 0xE1 && ((c1 == 0x9A && c2 == 0x80) || (c1 == 0xA0 && c2 == 0x8E))) return 3;
  if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8D || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) && c2 >= 0x80) return 3;
  if (c == 0xE2 && c1 == 0x81 && (c2 == 0x9F || c2 == 0xA0)) return 3;
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;
  if (c == 0xEF && c1 == 0xBB && c2 == 0xBF) return 3;
  return 0;
}

// The words of a typed line, split at every run of blanks.
std::vector<std::string> line_words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size()) {
      size_t n = blank_length(line, i);
      if (n == 0) break;
      i += n;
    }
    size_t start = i;
    while (i < line.size() && blank_length(line, i) == 0) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// True when `option` names the room password: "password" alone, or followed by anything but a letter,
// digit or underscore (so "password_enabled" is another option, while a password glued on by some
// separator still counts).
bool is_password_option(const std::string& option) {
  static const std::string name = "PASSWORD";
  if (option.size() < name.size() || to_upper_ascii(option.substr(0, name.size())) != name) return false;
  if (option.size() == name.size()) return true;
  const char next = option[name.size()];
  const bool word_char =
      (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9') || next == '_';
  return !word_char;
}

// True when an action of the unit carries a password, given the values of its arguments.
bool unit_carries_secret(const command_unit& unit,
                         const std::function<std::string(const action_call&, size_t)>& value) {
  for (const action_call& call : unit.actions) {
    if (call.action == SERVER_PERFORM) return true;
    if (call.action == U_MAKEOP && !value(call, 2).empty()) return true;
    if (call.action == SERVER_SETOPT) {
      // The option is the first word of what follows the command, however it was spaced.
      std::vector<std::string> words = line_words(value(call, 0) + " " + value(call, 1));
      if (!words.empty() && is_password_option(words[0])) return true;
    }
  }
  return false;
}

}  // namespace

std::string command_run::loggable_line(const std::string& line, const command_unit& unit,
                                       const commands_manager& manager) {
  bool secret = unit_carries_secret(unit, [&](const action_call& call, size_t i) {
    if (i >= call.arguments.size()) return std::string();
    const action_argument& a = call.arguments[i];
    return a.is_variable ? manager.get_variable(a.variable) : a.text;
  });
  // The same line with its words one space apart: a tab or a doubled blank may have made it resolve to
  // another command (or none) while the password is still in it.
  std::vector<std::string> words = line_words(line);
  if (!secret && !words.empty() && words[0].size() > 1 && words[0][0] == '/') {
    command_unit spaced;
    const std::string name = to_upper_ascii(words[0].substr(1));
    int32_t found = manager.find_command(name, spaced);
    size_t first_argument = 1;  // the word that variable 1 takes
    if (found == 2 && words.size() > 1) {
      found = manager.find_sub_command(name, to_upper_ascii(words[1]), spaced);
      first_argument = 2;
    }
    if (found == 1) {
      secret = unit_carries_secret(spaced, [&](const action_call& call, size_t i) {
        if (i >= call.arguments.size()) return std::string();
        const action_argument& a = call.arguments[i];
        if (!a.is_variable) return a.text;
        size_t at = first_argument + static_cast<size_t>(a.variable) - 1;
        if (a.variable < 1 || at >= words.size()) return std::string();
        // The last variable takes the rest of the line.
        std::string text = words[at];
        if (a.variable == spaced.numargs)
          for (size_t w = at + 1; w < words.size(); ++w) text += " " + words[w];
        return text;
      });
    }
  }
  if (!secret) return line;
  return words.empty() ? line : words[0] + " ***";
}

// ---------------------------------------------------------------- helpers

std::string command_run::arg(size_t i) const {
  if (i >= call_->arguments.size()) return std::string();
  const action_argument& a = call_->arguments[i];
  return a.is_variable ? manager_.get_variable(a.variable) : a.text;
}

void command_run::set_result(size_t i, const std::string& text) {
  if (i >= call_->arguments.size() || !call_->arguments[i].is_variable) return;
  manager_.set_variable(call_->arguments[i].variable, text);
}

void command_run::tell(const std::string& text) {
  if (sender_.parser) sender_.parser->send_server_text(text);
}

void command_run::room_text(const std::string& text) { server_.send_room_text(room_id_, text); }

void command_run::report_event(uint32_t code, const std::string& text1, const std::string& text2,
                               const std::string& text3) {
  if (sender_.media) sender_.media->channels.report_event(code, text1, text2, text3);
}

std::string command_run::room_name() const { return room_.entry ? room_.entry->name : std::string(); }

int64_t command_run::now() const { return calendar_now(); }

// ---------------------------------------------------------------- variables and texts

bool command_run::show_text() {
  std::string text = arg(0);
  if (!text.empty()) tell(text);
  return true;
}

bool command_run::notnull() {
  if (!arg(0).empty()) return true;
  tell(string_format("Argument #%d can not be empty!", call_->arguments.at(0).variable));
  return false;
}

bool command_run::replace() {
  if (arg(0) == arg(1)) set_result(0, arg(2));
  return true;
}

bool command_run::format() {
  std::string text = arg(1);
  if (text.empty()) return true;
  for (int32_t i = 0; i <= commands_manager_proto::max_variable; ++i)
    replace_all(text, "%" + std::to_string(i), manager_.get_variable(i));
  std::string ban_time = room_.entry ? room_.entry->config->get_value(config_key::default_ban_time) : std::string();
  replace_all(text, "%DEFBANTIME", ban_time.empty() ? default_ban_time_word : ban_time);
  set_result(0, with_line_feeds(text));
  return true;
}

bool command_run::set_or_append(bool append) {
  std::string text = arg(1);
  if (text.empty()) return true;
  set_result(0, (append ? arg(0) : std::string()) + with_line_feeds(text));
  return true;
}

// ---------------------------------------------------------------- room operations

void command_run::kick_user(pls_connection& user, const std::string& reason, const std::string& kicker) {
  if (user.parser) user.parser->kick(reason, kicker);
}

void command_run::release_microphone(pls_connection& user) { server_.talk_release(user); }

void command_run::announce_user(pls_connection& user) { server_.broadcast_user_info(user); }

bool command_run::is_temporarily_disabled(pls_connection& user) { return server_.is_temporarily_disabled(user); }

bool command_run::punish_user(pls_connection& user, int64_t until) { return server_.punish_user(user, until); }

bool command_run::unpunish_user(pls_connection& user) { return server_.unpunish_user(user); }

void command_run::send_private_message(pls_connection& to, const std::string& text, const std::string& from) {
  if (to.parser)
    to.parser->send_server_text(string_format("Private message from <b>%s</b>: \"%s\"", markup_escape(from).c_str(),
                                              markup_escape(text).c_str()));
}

}  // namespace pls
