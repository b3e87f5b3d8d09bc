/*
 * Turns starting with the session on and off by writing or removing one desktop entry, and reads
 * the entry back. SetAutorun builds the Exec value with AutorunExecValue and replaces the file;
 * AutorunProgram finds the Exec line and gives it to ParseAutorunExec. The two must stay mirror
 * images: the argument is quoted first and the value escaped second, and parsing undoes these in
 * reverse. The file is the only state.
 */
#include "console/engine/autorun.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/folders.h"

namespace pls {

namespace {

constexpr size_t entry_max_bytes = 2048;

// Characters that must stand quoted, and the ones that need a backslash inside the quotes.
bool needs_backslash(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

std::optional<std::string> read_entry() {
  std::string path = AutorunEntryPath();
  if (path.empty()) return std::nullopt;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  // One byte more than the limit is asked for, so that a file of 2,049 bytes or more is told from
  // one of exactly 2,048.
  std::string data(entry_max_bytes + 1, '\0');
  size_t n = std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  if (n > entry_max_bytes) return std::nullopt;
  data.resize(n);
  return data;
}

}  // namespace

std::string AutorunEntryPath() {
  std::string config = env_value("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME counts as unset, as the base directory rules ask.
  if (config.empty() || config[0] != '/') {
    std::string home = env_value("HOME");
    if (home.empty()) return {};
    config = with_slash(home) + ".config";
  }
  return with_slash(config) + "autostart/" + autorun_entry_name + ".desktop";
}

std::optional<std::string> AutorunExecValue(const std::string& program_path) {
  if (program_path.empty()) return std::nullopt;
  std::string arg = "\"";
  // Unsigned, so that the bytes of UTF-8 letters, 0x80 and up, are not taken for control
  // characters.
  for (unsigned char c : program_path) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
    if (needs_backslash(static_cast<char>(c))) arg += '\\';
    // Field codes start with "%": a literal one is doubled.
    if (c == '%') arg += '%';
    arg += static_cast<char>(c);
  }
  arg += '"';
  // The value itself is a string: its backslashes are escaped once more.
  std::string value;
  // For example /a$b is "/a\$b" after quoting and "/a\\$b" here; a backslash in the path ends up
  // as four.
  for (char c : arg) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::optional<std::string> ParseAutorunExec(const std::string& exec_value) {
  // Undo the string value's escapes first.
  std::string arg;
  for (size_t i = 0; i < exec_value.size(); ++i) {
    char c = exec_value[i];
    if (c != '\\') {
      arg += c;
      continue;
    }
    if (++i >= exec_value.size()) return std::nullopt;
    switch (exec_value[i]) {
      case '\\': arg += '\\'; break;
      case 's': arg += ' '; break;
      case 'n': arg += '\n'; break;
      case 't': arg += '\t'; break;
      case 'r': arg += '\r'; break;
      default:
        // An unknown escape keeps its backslash, so an entry with a single one, "/a\$b", still
        // gives /a$b in the second pass.
        arg += '\\';
        arg += exec_value[i];
        break;
    }
  }
  // Then the first argument of the command line.
  std::string out;
  size_t i = 0;
  if (arg.empty()) return std::nullopt;
  if (arg[0] == '"') {
    for (i = 1; i < arg.size(); ++i) {
      char c = arg[i];
      if (c == '"') break;
      if (c == '\\') {
        if (i + 1 >= arg.size() || !needs_backslash(arg[i + 1])) return std::nullopt;
        c = arg[++i];
      } else if (c == '%') {
        // A single "%" starts a field code such as %f, which is no part of a path, so the value is
        // refused.
        if (i + 1 >= arg.size() || arg[i + 1] != '%') return std::nullopt;
        ++i;
      }
      out += c;
    }
    // The loop ran off the end: the closing quote is missing. Text after a closing quote is
    // ignored.
    if (i >= arg.size()) return std::nullopt;
  } else {
    for (; i < arg.size() && arg[i] != ' '; ++i) {
      char c = arg[i];
      if (c == '%') {
        if (i + 1 >= arg.size() || arg[i + 1] != '%') return std::nullopt;
        ++i;
      }
      out += c;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool IsAutorunEnabled() { return read_entry().has_value(); }

std::optional<std::string> AutorunProgram() {
  std::optional<std::string> entry = read_entry();
  if (!entry) return std::nullopt;
  size_t start = 0;
  while (start < entry->size()) {
    size_t end = entry->find('\n', start);
    if (end == std::string::npos) end = entry->size();
    std::string line = entry->substr(start, end - start);
    // The first Exec line decides, even if it does not parse; later ones are not tried.
    if (line.rfind("Exec=", 0) == 0) return ParseAutorunExec(line.substr(5));
    start = end + 1;
  }
  return std::nullopt;
}

bool SetAutorun(bool on, const std::string& program_path) {
  std::string path = AutorunEntryPath();
  if (path.empty()) return false;
  std::error_code ec;
  if (!on) {
    // Removing a file that is not there sets no error, so switching off twice succeeds.
    std::filesystem::remove(path, ec);
    return !ec;
  }
  std::optional<std::string> exec = AutorunExecValue(program_path);
  if (!exec) return false;
  // The error is not checked here: without the folder the write below fails and reports it.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string entry = "[Desktop Entry]\nType=Application\nName=Pelorin Server console\nExec=" + *exec +
                      "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return write_file_atomic(path, entry);
}

}  // namespace pls
