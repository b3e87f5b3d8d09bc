/*
 * Decides whether a chat line is short enough to accept and bounds the format block that goes with
 * it. Both functions work on raw bytes and keep no state.
 */
#include "server/room_server/chat_rules.h"

#include <algorithm>
#include <cstdint>

namespace pls {

namespace {

constexpr size_t format_min_bytes = 12, format_max_bytes = 42;
constexpr size_t format_size_offset = 8;
constexpr int8_t format_size_min = 8, format_size_max = 16;

// Bytes of the sequence a lead byte starts; 0 when the byte cannot lead one.
size_t sequence_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

bool is_text_length_ok(const std::string& text) {
  // A character takes at least one byte, so 500 bytes cannot exceed 500 characters; such lines
  // pass unscanned.
  if (text.size() <= max_line_characters) return true;
  if (text.size() > max_line_bytes) return false;
  size_t characters = 0;
  for (size_t at = 0; at < text.size(); ++characters) {
    size_t length = sequence_length(static_cast<uint8_t>(text[at]));
    if (length == 0) return false;
    // May step past the end, so a cut final sequence still counts as one character. Skipped bytes
    // are not checked.
    at += length;
  }
  return characters <= max_line_characters;
}

std::string clamp_line_format(const std::string& format) {
  if (format.size() < format_min_bytes || format.size() > format_max_bytes) return std::string();
  std::string clamped = format;
  // Read as signed: byte 0xFB is -5 and becomes 8, not 16.
  auto size = static_cast<int8_t>(clamped[format_size_offset]);
  clamped[format_size_offset] = static_cast<char>(std::clamp(size, format_size_min, format_size_max));
  return clamped;
}

}  // namespace pls
