/*
 * Writes a service configuration as the text of a systemd unit file and reads such text back.
 * format_systemd_unit first refuses what a unit cannot carry, then builds the file, passing
 * commands and environment entries through quote. parse_systemd_unit cuts the text into section,
 * key and value, and undoes the quoting with split_words and unescape_one. The two directions
 * mirror each other: a change to an escape on one side needs its counterpart on the other, or an
 * installed service reads back with another command.
 */
#include "platform/systemd_unit.h"

#include <cstdio>

#include "platform/record_text.h"

namespace pls {

namespace {

// Keys of our own in [Unit]: systemd ignores "X-" keys, so the display name and the description come back
// exactly as they were given.
constexpr const char* display_key = "X-Pelorin-DisplayName";
constexpr const char* description_key = "X-Pelorin-Description";

bool has_line_break_or_nul(const std::string& s) {
  // The length 3 is needed: without it the string would end before the NUL and a NUL would pass
  // the check.
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Text systemd reads with specifier expansion only (Description=): "%" doubled, control characters dropped.
std::string specifier_safe(const std::string& s) {
  std::string out;
  for (char c : s) {
    // The cast keeps bytes from 0x80 up, such as UTF-8 text; as a signed char they would be
    // negative and be dropped as control characters.
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// A double-quoted word with C escapes; `dollar` doubles "$" (command lines expand variables, Environment=
// does not).
std::string quote(const std::string& s, bool dollar) {
  // Example with `dollar` set: a"b%$ becomes "a\"b%%$$". An empty argument becomes "", which still
  // counts as a word when the line is split.
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else if (c == '$' && dollar) {
      out += "$$";
    } else if (c == '\n') {
      out += "\\n";
    } else if (u < 0x20 || u == 0x7f) {
      // Room for the backslash, "x", two digits and the closing NUL; a tab gives \x09.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One C escape after a backslash at s[i]; advances i past it. False for an escape systemd refuses.
bool unescape_one(const std::string& s, size_t& i, std::string& out) {
  // A backslash at the very end has nothing to escape.
  if (i + 1 >= s.size()) return false;
  char c = s[i + 1];
  i += 2;
  switch (c) {
    case 'a': out += '\a'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'v': out += '\v'; return true;
    case 's': out += ' '; return true;
    case '\\':
    case '"':
    case '\'':
    case ';':
    case ' ': out += c; return true;
    case 'x': {
      // i already stands behind the "x", so both digits must lie at i and i + 1.
      if (i + 2 > s.size()) return false;
      int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
      // \x00 is refused because a program argument cannot hold a NUL.
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
      return true;
    }
    default:
      if (c >= '0' && c <= '7') {
        if (i + 2 > s.size()) return false;
        // Octal takes exactly three digits, the first of them already in c: \101 is 1*64 + 0*8 + 1
        // = 65, "A". \000 and values above 255, such as \400 (256), are refused.
        int v = (c - '0') * 64;
        for (int k = 0; k < 2; ++k) {
          char d = s[i + k];
          if (d < '0' || d > '7') return false;
          v += (d - '0') * (k == 0 ? 8 : 1);
        }
        if (v == 0 || v > 255) return false;
        out += static_cast<char>(v);
        i += 2;
        return true;
      }
      return false;
  }
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  // Text of nothing but blanks gives an empty string; without this exit the position would be npos
  // and substr would throw.
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

struct unit_line {
  std::string section, key, value;
};

// Keeps repeated keys as separate entries in file order, which lets several Environment= lines add
// up. Entries ahead of the first header get an empty section.
std::vector<unit_line> unit_lines(const std::string& text) {
  std::vector<unit_line> out;
  std::string section;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // Only the first "=" separates key and value, so Environment="A=b" keeps the "=" inside its
    // value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    out.push_back({section, trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
  }
  return out;
}

// Splits a line of double- or single-quoted or bare words with C escapes; `dollar` folds "$$" to "$".
std::optional<std::vector<std::string>> split_words(const std::string& value, bool dollar) {
  // Specifiers first, as systemd resolves them when it loads the unit: "%%" is a "%"; any other specifier
  // is one this layer never writes.
  std::string v;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%') {
      if (i + 1 < value.size() && value[i + 1] == '%') {
        v += '%';
        ++i;
        continue;
      }
      return std::nullopt;
    }
    v += value[i];
  }
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i >= v.size()) break;
    std::string word;
    // Quotes may open and close within one word, and the pieces join: a"b c"d is the single word
    // ab cd.
    char quote_char = 0;
    while (i < v.size()) {
      char c = v[i];
      if (quote_char) {
        if (c == quote_char) {
          quote_char = 0;
          ++i;
        } else if (c == '\\') {
          if (!unescape_one(v, i, word)) return std::nullopt;
        } else if (dollar && c == '$') {
          if (i + 1 >= v.size() || v[i + 1] != '$') return std::nullopt;  // a variable we never write
          word += '$';
          i += 2;
        } else {
          word += c;
          ++i;
        }
        continue;
      }
      if (c == ' ' || c == '\t') break;
      if (c == '"' || c == '\'') {
        quote_char = c;
        ++i;
      } else if (c == '\\') {
        if (!unescape_one(v, i, word)) return std::nullopt;
      } else if (dollar && c == '$') {
        if (i + 1 >= v.size() || v[i + 1] != '$') return std::nullopt;
        word += '$';
        i += 2;
      } else {
        word += c;
        ++i;
      }
    }
    // The text ended inside quotes, so the word's real end is unknown.
    if (quote_char) return std::nullopt;
    // Pushed even when empty, so an argument written as "" is not lost.
    words.push_back(word);
  }
  return words;
}

// systemd refuses an executable path with control characters, quotes or a backslash; such a program is
// started through env(1), which runs its first operand as given. (env would take a path with "=" for a
// variable, so such a path cannot be installed at all.)
constexpr const char* launcher = "/usr/bin/env";

bool needs_launcher(const std::string& program) {
  for (char c : program)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\') return true;
  return false;
}

// The executable's own word: systemd expands no variables in it, so "$" stays single.
std::string exec_line(const std::vector<std::string>& command) {
  std::string out;
  size_t first = 0;
  if (needs_launcher(command[0])) {
    // Behind env the program is an ordinary argument, so its "$" is doubled like the others. The
    // "--" ends env's own options: a path with a quote in it is written as /usr/bin/env --
    // "/opt/say \"hi\"/plserver".
    out = std::string(launcher) + " -- " + quote(command[0], true);
    first = 1;
  } else {
    out = quote(command[0], false);
    first = 1;
  }
  for (size_t i = first; i < command.size(); ++i) out += " " + quote(command[i], true);
  return out;
}

}  // namespace

// Meant for arguments: the executable's own word, when started directly, keeps "$" single.
std::string systemd_quote_argument(const std::string& argument) { return quote(argument, true); }

std::optional<std::vector<std::string>> systemd_split_command(const std::string& value) {
  // The executable's word keeps "$" as written; the arguments fold "$$".
  size_t start = value.find_first_not_of(" \t");
  // A blank value is an empty command rather than broken quoting; parse_systemd_unit refuses both.
  if (start == std::string::npos) return std::vector<std::string>{};
  // Finds where the first word ends, minding quotes and escapes: in "/opt/my server/plserver" "-c"
  // the blank within the quotes does not count, so `end` lands behind the first closing quote.
  size_t end = start;
  char quote_char = 0;
  for (; end < value.size(); ++end) {
    char c = value[end];
    if (quote_char) {
      if (c == '\\')
        ++end;
      else if (c == quote_char)
        quote_char = 0;
    } else if (c == '"' || c == '\'') {
      quote_char = c;
    } else if (c == '\\') {
      ++end;
    } else if (c == ' ' || c == '\t') {
      break;
    }
  }
  auto program = split_words(value.substr(start, end - start), false);
  // A trailing backslash can carry `end` beyond the text, where substr would throw; the comparison
  // with size() covers that.
  auto args = split_words(end < value.size() ? value.substr(end) : std::string(), true);
  if (!program || !args || program->size() != 1) return std::nullopt;
  std::vector<std::string> words = *program;
  words.insert(words.end(), args->begin(), args->end());
  // A program started through env(1): the command is what follows its "--".
  if (words.size() >= 3 && words[0] == launcher && words[1] == "--" && needs_launcher(words[2]))
    words.erase(words.begin(), words.begin() + 2);
  // A command that itself runs env on a plain path, such as /usr/bin/env -- /opt/x, arrives here
  // whole, because needs_launcher is false for /opt/x.
  return words;
}

std::optional<std::string> format_systemd_unit(const service_config& config, systemd_scope scope) {
  // The order matters: each test makes the index in the next one valid.
  if (config.command.empty() || config.command[0].empty() || config.command[0][0] != '/') return std::nullopt;
  // Only a NUL rules an argument out; a line break is allowed here because quote writes it as \n.
  for (const auto& arg : config.command)
    if (arg.find('\0') != std::string::npos) return std::nullopt;
  // An entry needs a name before its "=": "A=" passes, "=x" does not. Finding the "=" first also
  // proves the entry is not empty before entry[0] is read.
  for (const auto& entry : config.environment)
    if (has_line_break_or_nul(entry) || entry.find('=') == std::string::npos || entry[0] == '=') return std::nullopt;
  if (has_line_break_or_nul(config.display_name + config.description)) return std::nullopt;
  if (needs_launcher(config.command[0]) && config.command[0].find('=') != std::string::npos) return std::nullopt;

  // With no display name the service name is stored in its place, so parsing the unit returns that
  // name as the display name.
  const std::string& display = config.display_name.empty() ? config.name : config.display_name;
  std::string shown = display;
  if (!config.description.empty()) shown += " - " + config.description;

  std::string out = "# Written by the server's service layer: change it with the server's service switches.\n";
  out += "[Unit]\n";
  out += "Description=" + specifier_safe(shown) + "\n";
  // "%" is not doubled in these two values, since parse_systemd_unit reads them back without
  // folding "%%".
  out += std::string(display_key) + "=" + escape_record_value(display) + "\n";
  out += std::string(description_key) + "=" + escape_record_value(config.description) + "\n";
  out += "\n[Service]\n";
  // With this type systemd counts the service as started only when READY=1 arrives.
  // NotifyAccess=main takes messages from the main process alone; that also holds behind env,
  // which replaces itself with the program and keeps the process id.
  out += "Type=notify\n";
  out += "NotifyAccess=main\n";
  out += "ExecStart=" + exec_line(config.command) + "\n";
  for (const auto& entry : config.environment) out += "Environment=" + quote(entry, false) + "\n";
  out += "Restart=on-failure\n";
  out += "KillSignal=SIGTERM\n";
  out += "TimeoutStopSec=" + std::to_string(systemd_stop_timeout_s) + "\n";
  out += "\n[Install]\n";
  out += std::string("WantedBy=") + (scope == systemd_scope::system ? "multi-user.target" : "default.target") + "\n";
  return out;
}

// Keys not handled here are passed over. A unit without the two X- keys still parses, with an
// empty display name and description.
std::optional<service_config> parse_systemd_unit(const std::string& name, const std::string& text) {
  service_config c;
  c.name = name;
  bool has_command = false;
  for (const auto& line : unit_lines(text)) {
    if (line.section == "Unit" && line.key == display_key) {
      c.display_name = unescape_record_value(line.value);
    } else if (line.section == "Unit" && line.key == description_key) {
      c.description = unescape_record_value(line.value);
    } else if (line.section == "Service" && line.key == "ExecStart") {
      auto words = systemd_split_command(line.value);
      if (!words || words->empty()) return std::nullopt;
      // A later ExecStart= replaces an earlier one, whereas Environment= entries are added to
      // those before.
      c.command = *words;
      has_command = true;
    } else if (line.section == "Service" && line.key == "Environment") {
      auto words = split_words(line.value, false);
      if (!words) return std::nullopt;
      c.environment.insert(c.environment.end(), words->begin(), words->end());
    }
  }
  if (!has_command) return std::nullopt;
  return c;
}

// Returns the last Description= as it stands in the file, so a "%" that was doubled for systemd
// stays doubled.
std::string systemd_unit_description(const std::string& text) {
  std::string out;
  for (const auto& line : unit_lines(text))
    if (line.section == "Unit" && line.key == "Description") out = line.value;
  return out;
}

}  // namespace pls
