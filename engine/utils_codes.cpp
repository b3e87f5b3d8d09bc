#include <cstdio>
#include <cstdlib>

#include "engine/utils.h"

namespace pls {

namespace {

// The largest value a character reference may name: the last code point (wchar_t holds 32 bits here).
constexpr uint32_t max_char_ref = 0x10FFFF;
// Decimal digits of max_char_ref; a longer run of digits is no reference.
constexpr size_t max_char_ref_digits = 7;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the reference "&#digits;" at `pos`, with its value, or 0 when none starts there.
size_t char_ref_at(const std::string& text, size_t pos, uint32_t& value) {
  if (text.compare(pos, 2, "&#") != 0) return 0;
  size_t end = pos + 2;
  uint32_t v = 0;
  while (end < text.size() && is_digit(text[end])) {
    if (end - (pos + 2) == max_char_ref_digits) return 0;
    v = v * 10 + static_cast<uint32_t>(text[end] - '0');
    ++end;
  }
  if (end == pos + 2 || end >= text.size() || text[end] != ';' || v > max_char_ref) return 0;
  value = v;
  return end + 1 - pos;
}

}  // namespace

std::string hex_encode(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string hex_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 2 + 1);
  for (size_t i = 0; i < text.size(); i += 2) {
    // strtol reads a copy that ends in a NUL, so it never looks past the pair.
    char pair[3] = {text[i], i + 1 < text.size() ? text[i + 1] : '\0', '\0'};
    out += static_cast<char>(std::strtol(pair, nullptr, 16));
  }
  return out;
}

std::string encode_char_refs(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    auto c = static_cast<uint32_t>(w);
    if (c < 128) {
      // Both escapes are needed for the way back: without "\\" a "\" typed before "&" would vanish.
      if (c == '&' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    } else {
      char ref[16];
      std::snprintf(ref, sizeof ref, "&#%u;", c);
      out += ref;
    }
  }
  return out;
}

std::wstring decode_char_refs(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '&' || text[i + 1] == '\\')) {
      out += static_cast<wchar_t>(text[i + 1]);
      i += 2;
      continue;
    }
    uint32_t value = 0;
    if (size_t length = char_ref_at(text, i, value); length != 0) {
      out += static_cast<wchar_t>(value);
      i += length;
      continue;
    }
    out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    ++i;
  }
  return out;
}

}  // namespace pls
