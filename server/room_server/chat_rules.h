#pragma once
#include <string>

namespace pls {

// Chat lines: at most this many characters (UTF-8 sequences counted by their lead bytes) and never more
// than max_line_bytes bytes.
inline constexpr size_t max_line_characters = 500;
inline constexpr size_t max_line_bytes = 2000;

// The length rule of a chat line. A byte that cannot lead a sequence where one is expected refuses a line
// longer than max_line_characters bytes.
bool is_text_length_ok(const std::string& text);

// The format block of a chat line as relayed: kept only at 12 to 42 bytes, with its font size byte
// (offset 8, signed) clamped to 8..16; otherwise empty.
std::string clamp_line_format(const std::string& format);

}  // namespace pls
