#pragma once
// Reading and writing of the rooms' list files ("oplist.adv", "banlist.adv"): lines cut as the list
// readers expect them, and saves that never leave a half-written file behind.
// Free functions without shared state.
#include <functional>
#include <string>
#include <vector>

namespace pls {

// Longest piece of a line the list readers take at once; a longer line is read as several lines.
constexpr size_t list_line_max = 1022;

// Calls `line` for every line of `text` as the list readers see it: pieces of at most 1022 characters,
// each ending after a line feed or at that length, passed with trim_line applied.
void for_each_list_line(const std::string& text, const std::function<void(const std::string&)>& line);

// Reads the whole file; false when it cannot be opened or read. `problem`, when given, is then empty
// for a file that does not exist and says why for any other failure (a folder, no permission, ...).
bool read_list_file(const std::string& path, std::string& text, std::string* problem = nullptr);

// Writes `text` to a temporary file beside `path` and renames it over `path`, so a crash or a full
// disk during the save leaves the previous file intact. False when any step fails.
bool replace_file(const std::string& path, const std::string& text);

// Splits at every white-space character without merging runs, so "a  b" gives "a", "", "b".
void split_words(const std::string& line, std::vector<std::string>& words);

}  // namespace pls
