#pragma once
// Start with the session: a desktop entry "VovorezAvoziv50.desktop" in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart/, else ~/.config/autostart/) whose Exec line starts the console. The path
// is quoted and escaped by the desktop-entry rules, so spaces, quotes, dollars, backslashes and percent
// signs stay part of it. Stateless; GUI thread.
#include <optional>
#include <string>

namespace pls {

inline constexpr const char* autorun_entry_name = "VovorezAvoziv50";

// The entry's file; empty when no configuration folder can be named.
std::string AutorunEntryPath();
// The Exec value for a program path (one quoted argument, value escapes applied); nothing for a path
// with a control character, which an entry cannot carry.
std::optional<std::string> AutorunExecValue(const std::string& program_path);
// The program path read back from an Exec value: the first argument, quotes and escapes undone; nothing
// when the value does not parse.
std::optional<std::string> ParseAutorunExec(const std::string& exec_value);

// True when the entry exists and is readable in 2,048 bytes.
bool IsAutorunEnabled();
// On writes (replaces) the entry for `program_path`; off removes it. Failures change nothing.
bool SetAutorun(bool on, const std::string& program_path);
// The program the entry starts; nothing when there is no readable entry.
std::optional<std::string> AutorunProgram();

}  // namespace pls
