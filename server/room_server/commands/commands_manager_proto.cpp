/*
 * Reads the enciphered description of the chat commands into command_table and resolves typed
 * lines against it. On loading, the deciphered text is cut into brace blocks and tokens, and
 * file_block checks each block and files it under its command name and sub-command. For a typed
 * line, resolve_command picks the unit and split_arguments leaves the words in variables, where
 * the unit's actions read and change them. Names are compared in upper case on both sides, so
 * typed commands ignore case.
 */
#include "server/room_server/commands/commands_manager_proto.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/logger.h"
#include "engine/rsa_key.h"
#include "engine/utils.h"

namespace pls {

namespace {

// Ids start at 0 because check_command_argument returns -1 for a line that is not a valid keyword
// line.
enum keyword_id : int32_t {
  KW_COMMAND = 0,
  KW_COMMAND_ARG = 1,
  KW_MODE = 2,
  KW_ACCESS_LEVEL = 3,
  KW_NUMARGS = 4,
  KW_ALIAS = 5,
  KW_USAGE = 6,
  KW_REQUIRE_ARGS = 7,
  KW_FLAGS = 8,
};

// The minus sign lets REQUIRE_ARGS be given as -1, which file_block turns into the value of
// NUMARGS.
constexpr const char* numeric_chars = "0123456789-";

bool only_numeric_chars(const std::string& text) { return text.find_first_not_of(numeric_chars) == std::string::npos; }

// Every blank is a cut: two blanks in a row give an empty token.
void split_blanks(const std::string& text, std::vector<std::string>& out) {
  size_t start = 0;
  for (;;) {
    size_t blank = text.find(' ', start);
    if (blank == std::string::npos) {
      out.push_back(text.substr(start));
      return;
    }
    out.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

// Leading sign and digits, 0 without any.
int32_t leading_number(const std::string& text) { return static_cast<int32_t>(std::atoi(text.c_str())); }

// The rest of a line after its first blank (empty without one); `word` gets what comes before.
void cut_word(const std::string& text, std::string& word, std::string& rest) {
  // Just one blank is consumed: "a  b" gives the word "a" and the rest " b", whose own first word
  // is then empty.
  size_t blank = text.find(' ');
  if (blank == std::string::npos) {
    word = text;
    rest.clear();
  } else {
    word = text.substr(0, blank);
    rest = text.substr(blank + 1);
  }
}

// A block being read, before it is filed.
struct block_state {
  std::string name;
  std::string sub;
  bool augmented = false;
  std::string alias;
  command_unit unit;
};

}  // namespace

// access_levels must be set before init_keywords, which builds the allowed ACCESS_LEVEL words from
// it. register_actions cannot be called from here, since a virtual call in a base constructor does
// not reach the derived class.
commands_manager_proto::commands_manager_proto(const std::string& path_in,
                                               const std::map<std::string, int>& access_levels_in,
                                               const std::string& public_key_der)
    : path(path_in), public_key(public_key_der), access_levels(access_levels_in) {
  init_keywords();
  LOG(LOG_DEBUG, "Commands Manager started");
}

commands_manager_proto::~commands_manager_proto() { LOG(LOG_DEBUG, "Commands Manager stopped"); }

// A keyword with a non-empty value set accepts just those words. The keys of access_levels have to
// be upper case already: file_block looks the upper-cased word up in that map itself, not in the
// set built here.
void commands_manager_proto::init_keywords() {
  auto add = [this](const char* name, int32_t id, bool numeric, std::set<std::string> values) {
    keyword_definition k;
    k.id = id;
    k.numeric = numeric;
    k.predefined = !values.empty();
    k.values = std::move(values);
    keywords[name] = std::move(k);
  };
  std::set<std::string> levels;
  for (const auto& [name, level] : access_levels) levels.insert(to_upper_ascii(name));
  add("COMMAND", KW_COMMAND, false, {});
  add("COMMAND_ARG", KW_COMMAND_ARG, false, {});
  add("MODE", KW_MODE, false, {"COMMAND", "COMMAND_ARG"});
  add("ACCESS_LEVEL", KW_ACCESS_LEVEL, false, levels);
  add("NUMARGS", KW_NUMARGS, true, {});
  add("ALIAS", KW_ALIAS, false, {});
  add("USAGE", KW_USAGE, false, {});
  add("REQUIRE_ARGS", KW_REQUIRE_ARGS, true, {});
  add("FLAGS", KW_FLAGS, false, {"PREPASSWORD", "NOTRESTRICTED", "NOLOG"});
}

// Gives 0 when there are no levels or none is above 0.
int32_t commands_manager_proto::highest_level() const {
  int32_t highest = 0;
  for (const auto& [name, level] : access_levels) highest = std::max(highest, static_cast<int32_t>(level));
  return highest;
}

// ---------------------------------------------------------------- reading the file

void commands_manager_proto::load() {
  // Each early return leaves command_table as it was. A successful load adds to the table without
  // clearing it, so units filed earlier win over later ones of the same name.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    LOG(LOG_DEBUG, "cmdmgr: unable to open commands description file!");
    return;
  }
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  // Four bytes would be the length field alone. The test also catches the -1 of a failed ftell,
  // and the upper limit bounds the buffer allocated below.
  if (size <= 4 || size > max_file_size) {
    std::fclose(file);
    return;
  }
  unsigned char length_bytes[4];
  if (std::fread(length_bytes, 1, 4, file) != 4) {
    std::fclose(file);
    return;
  }
  rsa_blob blob;
  // Little endian whatever the host's byte order: the bytes 2C 01 00 00 give 300.
  blob.length = uint32_t{length_bytes[0]} | uint32_t{length_bytes[1]} << 8 | uint32_t{length_bytes[2]} << 16 |
                uint32_t{length_bytes[3]} << 24;
  blob.data.resize(static_cast<size_t>(size - 4));
  // Shrinks the buffer to what was really read, so a short read leaves no zero bytes at the end.
  blob.data.resize(std::fread(blob.data.data(), 1, blob.data.size(), file));
  std::fclose(file);

  rsa_key key;
  key.set_public_key(public_key);
  if (!key.init_from_pub_key()) return;
  std::string text = key.public_decrypt(blob);
  if (text.empty()) return;
  parse_description(text);
}

// ---------------------------------------------------------------- grammar

std::vector<std::string> commands_manager_proto::tokenize(const std::string& line) {
  // Quotes keep blanks together: USAGE "kick  user" gives the two tokens USAGE and kick  user. The
  // quotes themselves are not recorded, so a quoted "%1" is still taken for a variable later.
  std::vector<std::string> tokens;
  if (line.find('"') == std::string::npos) {
    split_blanks(line, tokens);
    return tokens;
  }
  size_t pos = 0;
  bool inside = false;
  for (;;) {
    size_t quote = line.find('"', pos);
    if (inside) {
      // An opening quote without its closing one: the rest is dropped.
      if (quote == std::string::npos) break;
      // An empty pair of quotes gives an empty token on purpose of the count: REPLACE %1 "" x
      // still has its three arguments.
      tokens.push_back(line.substr(pos, quote - pos));
    } else {
      // Without the trim, the blank between a word and a quote would become an empty token and
      // raise the argument count.
      std::string outside = trim_line(line.substr(pos, quote == std::string::npos ? std::string::npos : quote - pos));
      if (!outside.empty()) split_blanks(outside, tokens);
      if (quote == std::string::npos) break;
    }
    pos = quote + 1;
    inside = !inside;
  }
  return tokens;
}

void commands_manager_proto::parse_description(const std::string& text) {
  std::vector<std::vector<std::string>> collected;
  bool open = false;
  size_t start = 0;
  while (start <= text.size()) {
    // Either character ends a line, so CR LF yields an extra empty line, which is skipped below.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = trim_line(text.substr(start, end - start));
    start = end + 1;
    // The cut comes before tokenize, so a # ends the line even between quotes.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    if (line.empty()) continue;
    // A new opening brace discards what an unclosed block had collected. A block still open at the
    // end of the text is dropped too, and lines outside braces are ignored.
    if (line == "{") {
      collected.clear();
      open = true;
    } else if (line == "}") {
      if (open && !collected.empty()) file_block(collected);
      collected.clear();
      open = false;
    } else if (open) {
      std::vector<std::string> tokens = tokenize(line);
      if (!tokens.empty()) collected.push_back(std::move(tokens));
    }
  }
}

// Returns the keyword's id, or -1, which is not final: file_block then tries the line as an
// action. A keyword with a bad value therefore ends up refused as an unknown action, and the block
// goes on without that setting.
int32_t commands_manager_proto::check_command_argument(const std::vector<std::string>& tokens) {
  if (tokens.empty() || tokens.size() > 2) return -1;
  std::string name = to_upper_ascii(tokens[0]);
  auto it = keywords.find(name);
  if (it == keywords.end()) return -1;
  const keyword_definition& k = it->second;
  if (tokens.size() == 1) {
    LOG(LOG_DEBUG, "cmdmgr: command %s requires argument!", name.c_str());
    return -1;
  }
  std::string value = to_upper_ascii(tokens[1]);
  if (k.predefined && !k.values.count(value)) {
    LOG(LOG_DEBUG, "cmdmgr: %s is not predefined argument for command %s!", value.c_str(), name.c_str());
    return -1;
  }
  if (k.numeric && !only_numeric_chars(tokens[1])) {
    LOG(LOG_DEBUG, "cmdmgr: command %s requires numeric argument!", name.c_str());
    return -1;
  }
  return k.id;
}

// Just one digit is accepted: "%3" gives 3, while "%10" is three characters long and stays literal
// text.
int32_t commands_manager_proto::variable_index(const std::string& token) {
  if (token.size() == 2 && token[0] == '%' && token[1] >= '0' && token[1] <= '9') return token[1] - '0';
  return -1;
}

// Needs at least one token, which parse_description guarantees. When it returns false the call may
// be partly filled and must be discarded, as file_block does.
bool commands_manager_proto::check_action(const std::vector<std::string>& tokens, action_call& call) {
  std::string name = to_upper_ascii(tokens.at(0));
  auto it = actions.find(name);
  if (it == actions.end()) {
    LOG(LOG_DEBUG, "cmdmgr: unknown action found %s", name.c_str());
    return false;
  }
  const action_definition& def = it->second;
  int32_t n = static_cast<int32_t>(tokens.size()) - 1;
  if (n < def.min_args) {
    LOG(LOG_DEBUG, "cmdmgr: action %s requires %d arguments but got %d", name.c_str(), def.min_args, n);
    return false;
  }
  if (n > def.max_args) {
    LOG(LOG_DEBUG, "cmdmgr: action %s can handle %d arguments but got %d", name.c_str(), def.max_args, n);
    return false;
  }
  call.action = def.id;
  call.argument_count = n;
  call.arguments.clear();
  for (int32_t i = 0; i < n; ++i) {
    const std::string& token = tokens[i + 1];
    auto rule_it = def.argument_rules.find(i);
    // A position without a rule gets 0, which sets no condition.
    int32_t rule = rule_it == def.argument_rules.end() ? 0 : rule_it->second;
    int32_t variable = variable_index(token);
    if (variable < 0 && (rule & ARG_VARIABLE)) {
      LOG(LOG_DEBUG, "cmdmgr: %d argument for action %s must be variable", i, name.c_str());
      return false;
    }
    if (variable >= 0 && (rule & ARG_NOT_VARIABLE)) {
      LOG(LOG_DEBUG, "cmdmgr: %d argument for action %s can not be variable", i, name.c_str());
      return false;
    }
    // The percent sign is not a numeric character, so this rule refuses variables as well as
    // words.
    if ((rule & ARG_NUMERIC) && !only_numeric_chars(token)) {
      LOG(LOG_DEBUG, "cmdmgr: %d argument for action %s must be numeric only", i, name.c_str());
      return false;
    }
    if (rule & ARG_PREDEFINED) {
      auto words = def.predefined_values.find(i);
      if (words == def.predefined_values.end()) {
        LOG(LOG_DEBUG, "cmdmgr: unable to get predefines for command %s!", name.c_str());
        return false;
      }
      // A variable is refused because its value is not known until the command runs, too late to
      // check it against the set.
      if (variable >= 0 || !words->second.count(to_upper_ascii(token))) {
        LOG(LOG_DEBUG, "cmdmgr: %s is not predefined argument %d for command %s!", token.c_str(), i, name.c_str());
        return false;
      }
    }
    action_argument argument;
    // A variable is stored by number and not by value, so an action sees what earlier actions of
    // the same run put there. For a literal the number is -1.
    argument.is_variable = variable >= 0;
    argument.variable = variable;
    if (variable < 0) argument.text = token;
    call.arguments.push_back(std::move(argument));
  }
  return true;
}

// A refused line is skipped and does not void the block. What counts is the state after the last
// line: a command name, at least one action, and a sub-command name if MODE is COMMAND_ARG.
void commands_manager_proto::file_block(const std::vector<std::vector<std::string>>& lines) {
  block_state b;
  for (const auto& tokens : lines) {
    int32_t id = check_command_argument(tokens);
    if (id < 0) {
      action_call call;
      if (check_action(tokens, call)) b.unit.actions.push_back(std::move(call));
      continue;
    }
    // Present for sure: check_command_argument returns an id just for lines of exactly two tokens.
    const std::string& value = tokens[1];
    std::string upper = to_upper_ascii(value);
    switch (id) {
      // The default command keeps its spelling because default_command looks it up by that
      // constant; other names are upper-cased to match what resolve_command looks up.
      case KW_COMMAND: b.name = value == default_command_name ? value : upper; break;
      case KW_COMMAND_ARG: b.sub = upper; break;
      case KW_MODE: b.augmented = upper == "COMMAND_ARG"; break;
      case KW_ACCESS_LEVEL: b.unit.access_level = access_levels.at(upper); break;
      case KW_NUMARGS: b.unit.numargs = leading_number(value); break;
      case KW_ALIAS: b.alias = upper; break;
      case KW_USAGE: b.unit.usage = value; break;
      case KW_REQUIRE_ARGS: b.unit.require_args = leading_number(value); break;
      case KW_FLAGS:
        // Flags add up over several FLAGS lines. The last branch can only be NOLOG, as the
        // keyword's value set admits just these three words.
        b.unit.flags |= upper == "PREPASSWORD" ? PREPASSWORD : upper == "NOTRESTRICTED" ? NOTRESTRICTED : NOLOG;
        break;
    }
  }
  // Without a usable REQUIRE_ARGS all NUMARGS arguments are required.
  if (b.unit.require_args < 0) b.unit.require_args = b.unit.numargs;
  // A command whose file names no valid level is for the owner only, never for everybody.
  if (b.unit.access_level < 0) b.unit.access_level = highest_level();

  if (b.name.empty()) {
    LOG(LOG_DEBUG, "cmdmgr: found block without of COMMAND specifier!");
    return;
  }
  if (b.unit.actions.empty()) {
    LOG(LOG_DEBUG, "cmdmgr: found block without of actions!");
    return;
  }
  if (b.augmented && b.sub.empty()) {
    LOG(LOG_DEBUG, "cmdmgr: found block without of COMMAND_ARG specifier!");
    return;
  }
  const std::string key = b.augmented ? b.sub : std::string(default_command_name);
  // The first block filed under a name decides whether it takes sub-commands, and later blocks
  // must agree. emplace keeps the unit already there, so a repeated sub-command does not replace
  // the first.
  auto found = command_table.find(b.name);
  if (found == command_table.end()) {
    command_entry entry;
    entry.augmented = b.augmented;
    entry.units[key] = b.unit;
    command_table[b.name] = std::move(entry);
  } else if (b.augmented && found->second.augmented) {
    found->second.units.emplace(key, b.unit);
  } else if (b.augmented) {
    LOG(LOG_DEBUG, "cmdmgr: found unit with argument for non-augmented block");
  } else if (found->second.augmented) {
    LOG(LOG_DEBUG, "cmdmgr: found unit without argument for augmented block");
  } else if (!found->second.units.emplace(key, b.unit).second) {
    LOG(LOG_DEBUG, "cmdmgr: found one more unit for non-augmented block");
  }
  if (b.alias.empty()) return;
  if (command_table.count(b.alias)) {
    LOG(LOG_DEBUG, "cmdmgr: found duplicated alias");
    return;
  }
  // The alias gets its own copy of the unit under the default key, even when the unit belongs to a
  // sub-command: with alias BA on sub-command ADD of BAN, "/ba x" stands for "/ban add x".
  command_entry alias;
  alias.units[default_command_name] = b.unit;
  command_table[b.alias] = std::move(alias);
}

// ---------------------------------------------------------------- typed lines

int32_t commands_manager_proto::find_command(const std::string& name, command_unit& unit) const {
  // Returns 0 for no such command, 1 when found and 2 when a sub-command must be looked up next;
  // unit is written only with 1. The name must already be in upper case.
  auto it = command_table.find(name);
  if (it == command_table.end()) return 0;
  if (it->second.augmented) return 2;
  auto u = it->second.units.find(default_command_name);
  if (u == it->second.units.end()) return 0;
  unit = u->second;
  return 1;
}

int32_t commands_manager_proto::find_sub_command(const std::string& name, const std::string& sub,
                                                 command_unit& unit) const {
  auto it = command_table.find(name);
  if (it == command_table.end() || !it->second.augmented) return 0;
  auto u = it->second.units.find(sub);
  // 3 tells a known command with a wrong sub-command, which earns a usage text, from 0, where
  // there is no such command with sub-commands.
  if (u == it->second.units.end()) return 3;
  unit = u->second;
  return 1;
}

int32_t commands_manager_proto::default_command(command_unit& unit) const {
  return find_command(default_command_name, unit) == 1 ? resolve_ready : resolve_unknown;
}

std::string commands_manager_proto::usage_text(const std::string& name) const {
  std::string upper = to_upper_ascii(name);
  auto it = command_table.find(upper);
  // With sub-commands ADD and DEL, BAN gives "usage: /BAN ADD|DEL".
  if (it == command_table.end() || !it->second.augmented || it->second.units.empty()) return "<not defined>";
  std::string text = "usage: /" + upper + " ";
  bool first = true;
  for (const auto& [sub, unit] : it->second.units) {
    if (!first) text += "|";
    text += sub;
    first = false;
  }
  return text;
}

// For "/kick bob spam now" and a unit with NUMARGS 2, the name is KICK, variable 1 is "bob" and
// variable 2 is "spam now". A line without the slash leaves unit and variables as they were.
int32_t commands_manager_proto::resolve_command(const std::string& line, command_unit& unit) {
  if (line.empty() || line[0] != '/') return resolve_not_command;
  std::string name, rest;
  cut_word(line.substr(1), name, rest);
  name = to_upper_ascii(name);
  int32_t found = find_command(name, unit);
  if (found == 0) {
    int32_t result = default_command(unit);
    // The default command still empties the store, as every split does.
    if (result == resolve_ready) split_arguments(std::string(), command_unit{});
    return result;
  }
  if (found == 2) {
    std::string sub, after;
    cut_word(rest, sub, after);
    rest = after;
    int32_t sub_found = find_sub_command(name, to_upper_ascii(sub), unit);
    // Also reached by the bare command: its sub-command is then empty, and file_block files no
    // unit under an empty one. The usage goes into the caller's unit, since no unit was found to
    // supply it.
    if (sub_found == 3) {
      unit.usage = usage_text(name);
      return resolve_usage;
    }
    if (sub_found == 0) {
      int32_t result = default_command(unit);
      if (result == resolve_ready) split_arguments(std::string(), command_unit{});
      return result;
    }
  }
  return split_arguments(rest, unit) ? resolve_ready : resolve_usage;
}

bool commands_manager_proto::split_arguments(const std::string& rest_in, const command_unit& unit) {
  // Cleared even for a unit without arguments, so values from an earlier line cannot reach this
  // command's actions.
  variables.clear();
  if (unit.numargs == 0) return true;
  std::string rest = rest_in;
  // n counts the variables still to fill and r the arguments still required. With NUMARGS 3 and
  // REQUIRE_ARGS 2, "a b" ends with r at 0 and succeeds, leaving variable 3 unset; "a" ends with r
  // at 1 and fails.
  int32_t i = 1, n = unit.numargs, r = unit.require_args;
  for (;;) {
    if (rest.empty()) return r < 1;
    // The last variable takes the rest of the line, blanks included, so a reason or message needs
    // no quotes.
    if (n == 1) {
      set_variable(i, rest);
      return true;
    }
    std::string word, after;
    cut_word(rest, word, after);
    rest = after;
    set_variable(i, word);
    --n;
    --r;
    ++i;
  }
}

void commands_manager_proto::set_variable(int32_t index, const std::string& text) {
  // An index out of range is dropped silently. Index 0 is valid though split_arguments starts at
  // 1, so actions can use it without overwriting a typed argument.
  if (index < 0 || index > max_variable) return;
  variables[index] = text;
}

std::string commands_manager_proto::get_variable(int32_t index) const {
  // An unset variable reads as empty text, the same as one set to empty, so an action cannot tell
  // an omitted argument from an empty one.
  auto it = variables.find(index);
  return it == variables.end() ? std::string() : it->second;
}

}  // namespace pls
