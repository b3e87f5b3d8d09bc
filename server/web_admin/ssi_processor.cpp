/*
 * Expands templates: a directive between <% and %>, a name with arguments in parentheses, is
 * replaced by what it prints. render_file reads a file and passes it to expand, which gives each
 * directive to run_directive; that finds the method in directives_ and calls it with the parsed
 * arguments. A method returning false leaves the directive's text in the page, while true with no
 * output removes it. Room name, variables, template folder and include depth are members shared by
 * one rendering at a time, so the room must be set before render_file, and an include restores
 * what its nested rendering clears.
 */
#include "server/web_admin/ssi_processor.h"

#include <climits>
#include <ctime>

#include "engine/config_file.h"
#include "engine/markup_escape.h"
#include "engine/utils.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"
#include "server/rooms/server_manager.h"
#include "server/web/gh_handler.h"
#include "server/web/http_message.h"
#include "server/web_admin/admin_forms.h"

namespace pls {

namespace {

// The access class of a room administrator in the settable-parameter schema.
constexpr int32_t room_admin_class = 4;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Call only after is_quoted_argument: on an empty string substr throws, and on a single character
// the length wraps around.
std::string argument_text(const std::string& argument) { return argument.substr(1, argument.size() - 2); }

// Backslash escapes of a quoted argument, quotes included.
void unescape_argument(std::string& argument) {
  std::string out;
  out.reserve(argument.size());
  for (size_t i = 0; i < argument.size(); ++i) {
    char c = argument[i];
    // A backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || i + 1 >= argument.size()) {
      out += c;
      continue;
    }
    // Taking the next character here keeps it from starting an escape of its own: a, two
    // backslashes and n become a, one backslash and n, not a line break.
    char next = argument[++i];
    switch (next) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: out += next; break;
    }
  }
  argument = std::move(out);
}

// Numbers from templates and addresses are limited instead of wrapped: 3000000000 becomes
// 2147483647 and not a negative number.
int32_t clamp_i32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The record template with each placeholder (longest match first) replaced by its value, escaped for HTML.
std::string fill_record(const std::string& record_template,
                        const std::vector<std::pair<std::string, std::string>>& values) {
  // Only the template is scanned, never a value already put in, so a nick that reads "%_role" is
  // printed as it stands. A "%" that starts no placeholder is copied like other text.
  std::string out;
  for (size_t i = 0; i < record_template.size();) {
    const std::pair<std::string, std::string>* best = nullptr;
    if (record_template[i] == '%') {
      for (const auto& v : values) {
        // The longer name wins so that a placeholder which begins with another's name is not cut
        // short, whatever the order of the values.
        if (record_template.compare(i, v.first.size(), v.first) == 0 &&
            (!best || v.first.size() > best->first.size())) {
          best = &v;
        }
      }
    }
    if (best) {
      out += html_escape(best->second);
      i += best->first.size();
    } else {
      out += record_template[i++];
    }
  }
  return out;
}

std::string expiration_text(const ban_record& record) {
  // A ban with a negative period has no date to show.
  if (record.period < 0) return std::string();
  std::tm tm{};
  local_time(record.expiry, tm);
  char buffer[64];
  // The format gives 19 characters for a four-digit year; if the text did not fit, strftime would
  // return 0 and the result would be empty.
  size_t n = std::strftime(buffer, sizeof buffer, "%m/%d/%Y %H:%M:%S", &tm);
  return std::string(buffer, n);
}

// The first few words of `text` that could be settings keys (letters, digits, "_"; up to 64 of them),
// space-separated.
std::string key_words(const std::string& text) {
  constexpr size_t most_words = 10;
  constexpr size_t longest_word = 64;
  std::string out;
  size_t words = 0;
  for (const std::string& word : split_list(text)) {
    if (words == most_words) break;
    // A skipped word does not count towards the ten: of twelve words with three unfit ones, nine
    // are printed.
    if (word.size() > longest_word || !config_file::valid_key(word)) continue;
    out += (out.empty() ? "" : " ") + word;
    ++words;
  }
  return out;
}

}  // namespace

std::string js_string_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (is_escaped_control(c)) {
          // A raw control byte has no place in a page, inside a script's string or not.
          static const char hex[] = "0123456789abcdef";
          const auto byte = static_cast<unsigned char>(c);
          out += "\\u00";
          out += hex[byte >> 4];
          out += hex[byte & 15];
          break;
        }
        out += c;
        break;
    }
  }
  return out;
}

// An unknown mode is not an error: the text is then returned unescaped.
std::string escape_for_mode(const std::string& text, int32_t mode) {
  if (mode == ESCAPE_HTML) return html_escape(text);
  if (mode == ESCAPE_JS) return js_string_escape(text);
  return text;
}

// The minimum of two characters stops a lone quote from counting as both the opening and the
// closing one.
bool is_quoted_argument(const std::string& argument) {
  return argument.size() >= 2 && argument.front() == '"' && argument.back() == '"';
}

// The whole argument must be digits after an optional minus: "-1" is taken, while "-", "+5" and
// "12a" are refused and leave value untouched.
bool integer_argument(const std::string& argument, int32_t& value) {
  size_t at = !argument.empty() && argument[0] == '-' ? 1 : 0;
  if (at >= argument.size()) return false;
  for (size_t i = at; i < argument.size(); ++i) {
    if (argument[i] < '0' || argument[i] > '9') return false;
  }
  value = clamp_i32(leading_number(argument));
  return true;
}

ssi_processor::ssi_processor(server_manager* rooms, const std::string& document_root)
    : rooms_(rooms), document_root_(document_root) {
  // The keys are the names templates write. All of these methods share one signature so that
  // run_directive can call them alike.
  directives_["Include"] = &ssi_processor::include;
  directives_["Value"] = &ssi_processor::value;
  directives_["PrintOplistGroup"] = &ssi_processor::print_oplist_group;
  directives_["OplistRecordsCount"] = &ssi_processor::oplist_records_count;
  directives_["PrintBanlistGroup"] = &ssi_processor::print_banlist_group;
  directives_["BanlistRecordsCount"] = &ssi_processor::banlist_records_count;
  directives_["GetEnvironmentVariable"] = &ssi_processor::get_environment_variable;
  directives_["EnvironmentVariableExists"] = &ssi_processor::environment_variable_exists;
  directives_["GetErrorsArray"] = &ssi_processor::get_errors_array;
}

// Renders one template, for the request as well as for each included shtml file. An unreadable
// file gives an empty string. On return the template folder and the variables are cleared, which
// is why include saves both beforehand.
std::string ssi_processor::render_file(const std::string& path, const environment& variables) {
  // Depth 1 is the page itself. Included templates run deeper and must not reset the flag, or a
  // list cut off earlier in the page would go unnoticed.
  if (include_depth_ == 1) page_too_long_ = false;
  std::string text;
  if (read_file(path, text, "rb") < 0) return std::string();
  size_t slash = path.rfind('/');
  // The final slash is kept, so include can append a name directly: "/pages/a.shtml" gives
  // "/pages/".
  template_folder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  expand(text, variables);
  template_folder_.clear();
  return text;
}

// Copies the text in pieces: copied marks the end of what has been moved to out, and open is where
// the current directive starts. In room=<%Name()%>! the directive opens at 5 and ends before 15;
// if it succeeds, "room=" and its result are appended and copying resumes at the "!". A failed
// directive does not move copied, so it goes out later as plain text.
void ssi_processor::expand(std::string& text, const environment& variables) {
  // Given its own environment_, the clear below would empty the source before it was copied.
  if (&variables != &environment_) {
    environment::pairs all;
    variables.list(all);
    environment_.clear();
    for (const auto& [name, value] : all) environment_.set(name, value);
  }
  std::string out;
  out.reserve(text.size() + text.size() / 5);
  size_t copied = 0;
  size_t open = std::string::npos;
  for (size_t i = 0; i + 1 < text.size();) {
    if (open == std::string::npos && text[i] == '<' && text[i + 1] == '%') {
      open = i;
      i += 2;
    } else if (open != std::string::npos && text[i] == '%' && text[i + 1] == '>') {
      std::string result;
      if (run_directive(text.substr(open, i + 2 - open), result)) {
        out.append(text, copied, open - copied);
        // The result is not scanned again, so a value that contains <% is printed and not run.
        out += result;
        copied = i + 2;
      }
      open = std::string::npos;
      i += 2;
    } else {
      ++i;
    }
  }
  if (copied < text.size()) out.append(text, copied, std::string::npos);
  environment_.clear();
  text = std::move(out);
}

// Splits the directive at the first parenthesis into a name and arguments. Blanks around the name
// are allowed: in " Value (" the name spans 1 to 6 and the parenthesis is at 7. No name, a second
// word, no parenthesis, an unknown name or bad arguments all return false.
bool ssi_processor::run_directive(const std::string& text, std::string& out) {
  out.clear();
  if (text.size() < 5 || text.compare(0, 2, "<%") != 0 || text.compare(text.size() - 2, 2, "%>") != 0) return false;
  std::string inner = text.substr(2, text.size() - 4);
  size_t name_start = std::string::npos;
  size_t name_end = std::string::npos;
  size_t paren = std::string::npos;
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '(') {
      if (name_start == std::string::npos) return false;
      if (name_end == std::string::npos) name_end = i;
      paren = i;
      break;
    }
    if (is_space(c)) {
      if (name_start != std::string::npos && name_end == std::string::npos) name_end = i;
      continue;
    }
    if (name_end != std::string::npos) return false;  // a second word
    if (name_start == std::string::npos) name_start = i;
  }
  if (paren == std::string::npos) return false;
  auto it = directives_.find(inner.substr(name_start, name_end - name_start));
  if (it == directives_.end()) return false;
  arguments args;
  if (!parse_arguments(inner.substr(paren + 1), args)) return false;
  return it->second(*this, args, out);
}

// Reads the text after the opening parenthesis one character at a time. Quoted arguments keep
// their quotes, which is how the directives later tell text from numbers. An empty list is valid,
// but an empty argument, a trailing comma, a missing closing parenthesis or anything but blanks
// after it is refused.
bool ssi_processor::parse_arguments(const std::string& text, arguments& out) {
  out.clear();
  std::string token;
  bool have_token = false;  // a token has begun for the current argument
  bool in_quote = false;
  bool token_done = false;  // the token ended (closing quote, or blank after an unquoted token)
  bool comma_seen = false;
  size_t backslashes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_quote) {
      token += c;
      // A quote ends the argument only after an even number of backslashes: after one it is part
      // of the text, after two the pair is an escaped backslash and the quote closes.
      if (c == '"' && backslashes % 2 == 0) {
        in_quote = false;
        token_done = true;
      }
      backslashes = c == '\\' ? backslashes + 1 : 0;
      continue;
    }
    if (is_space(c)) {
      if (have_token) token_done = true;
      continue;
    }
    if (c == '"') {
      if (have_token) return false;
      token = "\"";
      have_token = true;
      in_quote = true;
      backslashes = 0;
      continue;
    }
    if (c == ',') {
      if (!have_token) return false;
      out.push_back(token);
      token.clear();
      have_token = token_done = false;
      comma_seen = true;
      continue;
    }
    if (c == ')') {
      if (have_token) {
        out.push_back(token);
      } else if (comma_seen) {
        return false;
      }
      for (size_t j = i + 1; j < text.size(); ++j) {
        if (!is_space(text[j])) return false;
      }
      // Escapes are resolved only after splitting, since the scan above needs the backslashes to
      // find the closing quotes.
      for (std::string& argument : out) {
        if (is_quoted_argument(argument)) unescape_argument(argument);
      }
      return true;
    }
    // Two tokens without a comma between them, such as 1 2.
    if (token_done) return false;
    token += c;
    have_token = true;
  }
  return false;
}

bool ssi_processor::include(const arguments& args, std::string& out) {
  out.clear();
  // Past the depth limit the directive stays in the page as text, so a template that includes
  // itself comes to an end.
  if (args.size() != 1 || !is_quoted_argument(args[0]) || include_depth_ > max_include_depth) return false;
  std::string name = argument_text(args[0]);
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  // Names are always relative to the including template and must stay under the document root.
  std::string path = template_folder_ + name;
  document_root_guard guard(document_root_);
  // A refused path prints nothing but still counts as handled, so the name does not show up in the
  // page.
  if (!document_root_guard::safe_url_path(name) || !guard.contains(path)) return true;
  // Other files are inserted as they are; directives inside them are not run.
  if (file_extension(path) != "shtml") {
    if (read_file(path, out, "rb") < 0) out.clear();
    return true;
  }
  // The nested render_file clears the folder and the variables, yet the rest of the including
  // template still needs them. The copy also serves as the variables of the included file.
  std::string saved_folder = template_folder_;
  environment saved;
  {
    environment::pairs all;
    environment_.list(all);
    for (const auto& [n, v] : all) saved.set(n, v);
  }
  ++include_depth_;
  out = render_file(path, saved);
  --include_depth_;
  template_folder_ = saved_folder;
  environment::pairs all;
  saved.list(all);
  for (const auto& [n, v] : all) environment_.set(n, v);
  return true;
}

// Prints a setting of the current room, HTML-escaped unless a second argument names another mode.
bool ssi_processor::value(const arguments& args, std::string& out) {
  out.clear();
  if (args.empty() || args.size() > 2 || !is_quoted_argument(args[0])) return false;
  int32_t mode = ESCAPE_HTML;
  if (args.size() == 2 && !integer_argument(args[1], mode)) return false;
  std::string name = argument_text(args[0]);
  // A setting that a room administrator may not use prints nothing, and the directive disappears
  // from the page.
  if (config_params::validate(name, SCOPE_ROOM, nullptr, room_admin_class) != PARAM_OK) return true;
  const config_param* param = config_params::find(name, SCOPE_ROOM);
  if (!param) return true;
  config_file* store = rooms_ ? rooms_->get_room_config(server_name_) : nullptr;
  std::string text;
  if (store) {
    // Without a room configuration the default is shown, except for a password, which prints
    // empty.
    text = config_params::value_for_session(*store, name, SCOPE_ROOM);
  } else if (!(param->flags & PARAM_FLAG_PASSWORD)) {
    text = param->default_value;
  }
  if (param->type == PARAM_ON_OFF) {
    // On/off settings become true or false and ignore the mode. Any stored text other than "on"
    // counts as false.
    out = text == "on" ? "true" : "false";
  } else {
    out = escape_for_mode(text, mode);
  }
  return true;
}

// The variables win over the template: with 20 as the argument and 50 in the size variable, size
// is 50. With neither, size is -1 and start is 0.
void ssi_processor::page_bounds(const char* start_name, const char* size_name, const arguments& args, int32_t& start,
                                int32_t& size) const {
  start = environment_.exists(start_name) ? clamp_i32(leading_number(environment_.get(start_name))) : 0;
  if (environment_.exists(size_name)) {
    size = clamp_i32(leading_number(environment_.get(size_name)));
  } else if (args.size() == 2) {
    // The result can be ignored because list_page has already checked this argument.
    integer_argument(args[1], size);
  } else {
    size = -1;
  }
}

// Shared start of both list directives. Null stands for bad arguments as well as for a room
// without roles, and then start and size are not changed.
roles_manager* ssi_processor::list_page(const arguments& args, const char* start_name, const char* size_name,
                                        int32_t& start, int32_t& size) const {
  int32_t second = 0;
  if (args.empty() || args.size() > 2 || !is_quoted_argument(args[0])) return nullptr;
  if (args.size() == 2 && (!integer_argument(args[1], second) || second < -1)) return nullptr;
  roles_manager* roles = rooms_ ? rooms_->get_room_roles(server_name_) : nullptr;
  if (roles) page_bounds(start_name, size_name, args, start, size);
  return roles;
}

// Prints the record template once for each record of the page: "<li>%_nick</li>" with nicks a and
// b gives <li>a</li><li>b</li>.
bool ssi_processor::print_oplist_group(const arguments& args, std::string& out) {
  out.clear();
  int32_t start = 0;
  int32_t size = -1;
  roles_manager* roles = list_page(args, "$OplistGroupStart", "$OplistGroupSize", start, size);
  if (!roles) return false;
  std::vector<oplist_record> page;
  roles->get_oplist_page(page, start, size);
  std::string record_template = argument_text(args[0]);
  for (const oplist_record& record : page) {
    if (!append_record(out, fill_record(record_template,
                                        {{"%_nick", record.nick}, {"%_role", roles_manager::role_name(record.role)}})))
      break;
  }
  return true;
}

// Checks the size before adding, so out never grows past the limit. On overflow the partial list
// is dropped and page_too_long_ tells the caller of render_file, while the directive itself still
// succeeds. This bounds one list; several that fit can still add up, so the caller also measures
// the finished page.
bool ssi_processor::append_record(std::string& out, const std::string& record) {
  if (out.size() + record.size() > max_page_bytes) {
    out.clear();
    page_too_long_ = true;
    return false;
  }
  out += record;
  return true;
}

bool ssi_processor::print_banlist_group(const arguments& args, std::string& out) {
  out.clear();
  int32_t start = 0;
  int32_t size = -1;
  roles_manager* roles = list_page(args, "$BanlistGroupStart", "$BanlistGroupSize", start, size);
  if (!roles) return false;
  std::vector<ban_list_item> page;
  roles->get_banlist_page(page, start, size);
  std::string record_template = argument_text(args[0]);
  for (const ban_list_item& item : page) {
    std::string period;
    ban_period_to_name(item.record.period, period);
    // %_expire is the name of the ban's period, while %_expiration is the date it ends. An action
    // other than BAN_DENY is shown as allow.
    if (!append_record(out,
                       fill_record(record_template, {{"%_id", std::to_string(item.id)},
                                                     {"%_action", item.record.action == BAN_DENY ? "deny" : "allow"},
                                                     {"%_nick", item.record.nick},
                                                     {"%_ipaddress", item.record.address},
                                                     {"%_ipmask", item.record.mask},
                                                     {"%_expire", period},
                                                     {"%_expiration", expiration_text(item.record)}})))
      break;
  }
  return true;
}

bool ssi_processor::oplist_records_count(const arguments& args, std::string& out) {
  out.clear();
  // Arguments are refused. The count is of the whole list, whatever page the variables select.
  roles_manager* roles = rooms_ && args.empty() ? rooms_->get_room_roles(server_name_) : nullptr;
  if (!roles) return false;
  out = std::to_string(static_cast<uint32_t>(roles->oplist_size()));
  return true;
}

bool ssi_processor::banlist_records_count(const arguments& args, std::string& out) {
  out.clear();
  roles_manager* roles = rooms_ && args.empty() ? rooms_->get_room_roles(server_name_) : nullptr;
  if (!roles) return false;
  out = std::to_string(static_cast<uint32_t>(roles->banlist_size()));
  return true;
}

bool ssi_processor::get_environment_variable(const arguments& args, std::string& out) {
  out.clear();
  if (args.empty() || args.size() > 2 || !is_quoted_argument(args[0])) return false;
  // Variables include the query fields of the address, so HTML escaping applies unless the
  // template asks for another mode.
  int32_t mode = ESCAPE_HTML;
  if (args.size() == 2 && !integer_argument(args[1], mode)) return false;
  out = escape_for_mode(environment_.get(argument_text(args[0])), mode);
  return true;
}

bool ssi_processor::environment_variable_exists(const arguments& args, std::string& out) {
  out.clear();
  if (args.size() != 1 || !is_quoted_argument(args[0])) return false;
  // Only 1 or 0 is printed, never the value, so no escape mode is needed.
  out = environment_.exists(argument_text(args[0])) ? "1" : "0";
  return true;
}

// Prints the errors carried in the variables as a script array of strings, in their order; no
// errors give [].
bool ssi_processor::get_errors_array(const arguments& args, std::string& out) {
  out.clear();
  if (!args.empty()) return false;
  input_error_list errors;
  errors.from_text(environment_.get(input_errors_variable));
  out = "[";
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i) out += ", ";
    auto text = web_error_text(errors.at(i));
    // The settings a form named that no field of the page changes: named after their code's text. Only
    // words a settings key could be come from the address, so a link made elsewhere adds no other text.
    const std::string unknown = key_words(environment_.get(unknown_settings_variable));
    // The final period is moved behind the names: a text like "Unknown setting." with the words a
    // and b becomes "Unknown setting: a b."
    if (text && errors.at(i) == ERR_SETTING_UNKNOWN && !unknown.empty() && text->back() == '.')
      *text = text->substr(0, text->size() - 1) + ": " + unknown + ".";
    // Known texts are escaped because they may carry words from the address; the fallback holds
    // only fixed words and a number.
    out += "\"" +
           (text ? js_string_escape(*text)
                 : string_format("No description for this error. Error code: %d", errors.at(i))) +
           "\"";
  }
  out += "]";
  return true;
}

}  // namespace pls
