#pragma once
// Small scanners shared by the HTTP parsers: hand-written, linear in their input and bounded in what
// they build, so nothing a client sends can make them run long or overflow.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pls {

// Decimal digits (with a "-" first when min < 0) whose value lies in [min, max]; none otherwise.
// Overflow is out of range, never a wrapped value.
std::optional<int64_t> parse_number_in_range(const std::string& text, int64_t min, int64_t max);

// 0..15 for a hexadecimal digit, -1 for any other byte.
int hex_digit(char c);

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// text[begin, end) without spaces and tabs at either end.
std::string trim_blanks(const std::string& text, size_t begin, size_t end);

// Words of a list separated by commas and spaces (runs count as one).
std::vector<std::string> list_words(const std::string& text);

}  // namespace pls
