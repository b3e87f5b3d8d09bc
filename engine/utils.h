#pragma once
// Small free functions shared by the whole engine: time texts, parsing of addresses, dates and numbers
// from configuration and user text, text formatting, Base64, case-insensitive order and file helpers.
// Every function here may be called from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>

#include "engine/clock.h"  // clock_init, clock_ms, calendar_now, sleep_ms

namespace pls {

// ---------------------------------------------------------------- time and process

// How many descriptor slots net_startup makes the process's descriptor table hold at once (fewer when
// the open-file limit is lower).
constexpr int reserved_descriptors = 65536;

// Prepares the process for networking: raises the open-file limit to its hard limit, so that many
// connections fit, and grows the descriptor table to hold them (see reserved_descriptors); true when
// the limit is raised. Call it at server start, before the process's threads start if it can be.
bool net_startup();

// Broken-down local time of `t` (seconds since 1970).
void local_time(int64_t t, std::tm& out);

// Seconds since 1970 of the next local midnight after calendar_now().
int64_t next_midnight();

// "%d day(s), %02d:%02d:%02d" for a count of seconds.
std::string uptime_text(int64_t seconds);

// Whole years from the date (day 1..31, month 1..12, full year) to today's local date of calendar_now():
// the difference of the years, one less while this year's birthday is still to come; 0 for a date in
// the future, 255 at most.
uint8_t age_in_years(int day, int month, int year);

// ---------------------------------------------------------------- parsing
// Each returns false and leaves its outputs untouched when the text does not pass.

// "a.b.c.d", at most 15 characters, each part 0..255 (atoi of the part).
bool parse_ipv4(const std::string& text, std::array<uint8_t, 4>& out);
bool is_ipv4_text(const char* text);
// Not empty and only "0123456789-"; out = atoi of the text ("12-3" gives 12).
bool parse_decimal(const std::string& text, int& out);
// "month/day/year": day 1..31, month out 0..11, year out = year - 1900 (year 1900..2050).
bool parse_date(const std::string& text, int& day, int& month, int& year);
// "hour:minute:second": 0..23, 0..59, 0..59.
bool parse_time(const std::string& text, int& hour, int& minute, int& second);

// ---------------------------------------------------------------- text

std::string string_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// first = text up to the first space, rest = the text after that space.
void split_first_word(const std::string& text, std::string& first, std::string& rest);

// Words split at "," and " ", upper-cased, empty parts skipped.
std::set<std::string> split_to_set(const std::string& list);

// Copy without leading and trailing white space, CR and LF.
std::string trim_line(const std::string& text);

// ASCII upper/lower case of every byte (names are folded the same on every host).
std::string to_upper_ascii(const std::string& text);
std::string to_lower_ascii(const std::string& text);

// True when a sorts before b once both are upper-cased (ASCII).
bool nocase_less(const std::string& a, const std::string& b);
// The same order as a comparator type, for name-keyed maps and sets.
struct nocase_compare {
  bool operator()(const std::string& a, const std::string& b) const { return nocase_less(a, b); }
};

// Number of line breaks; CR LF, LF CR, LF LF and CR CR each count as one break.
int count_lines(const char* text);

// "%xx" (two hexadecimal digits) becomes that byte, in place; "+" and a bare "%" stay.
void url_decode(std::string& text);

// Whole UTF-8 characters of `text`, control bytes (<= 0x20) turned into spaces; stops at a byte that
// is not a lead byte, or after the character that takes the count past `max_chars`. `cut` tells
// whether the text was shortened.
std::string utf8_clip(const std::string& text, size_t max_chars, bool& cut);

// "1023 bytes", "1.50 KB", "2.00 MB", ... (two decimals, rounded).
std::string byte_size_text(int64_t count);

// Every byte as two upper-case hexadecimal digits.
std::string hex_encode(const std::string& bytes);
// Every pair of characters read as one number as strtol reads it in base 16 (so a pair that is no
// number gives 0), one byte each; a last single character is read alone ("ABC" gives AB 0C).
std::string hex_decode(const std::string& text);

// Wide text as 7-bit text: characters below 128 are copied, with a backslash put before "&" and "\";
// every other character becomes "&#" + its decimal value + ";".
std::string encode_char_refs(const std::wstring& text);
// The inverse: "&#" + 1 to 7 decimal digits + ";" of a value up to U+10FFFF gives that character,
// "\&" gives "&" and "\\" gives "\"; anything else, a reference out of range among it, is copied as
// it stands, byte by byte.
std::wstring decode_char_refs(const std::string& text);

std::string base64_encode(const std::string& bytes);
std::string base64_encode(const void* bytes, size_t size);
// Skips leading spaces and tabs and stops at the first character outside the alphabet ("=" included).
std::string base64_decode(const std::string& text);

// ---------------------------------------------------------------- files, paths, addresses

// Reads the whole file into `out` (emptied first); the byte count, or -1 when it cannot be opened or read.
// A mode without "b" is text mode: CR LF is read as LF.
int64_t read_file(const std::string& path, std::string& out, const char* mode);

// Text after the first "." that follows the last "/"; empty without one.
std::string file_extension(const std::string& path);

// folder: the override's part up to its last "/" or "\" (not counting one at position 0), else the
// same of `default_location`; path: the override, else folder + default_name. "\" becomes "/".
void resolve_file_path(const char* override_path, const std::string& default_location, const std::string& default_name,
                       std::string& folder, std::string& path);

// Dotted text of an IPv4 address given in network byte order.
std::string ip_to_text(uint32_t address_network_order);

// One line naming the operating system and its build.
bool os_version_text(std::string& out);

}  // namespace pls
