#include "console/client/server_texts.h"

#include <algorithm>

namespace pls::client {

namespace {

// The UTF-8 length of a bidirectional control starting at `at`, or 0: U+061C, U+200E, U+200F,
// U+202A..U+202E and U+2066..U+2069.
size_t bidi_control_at(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  if (byte(0) == 0xD8 && byte(1) == 0x9C) return 2;
  if (byte(0) != 0xE2) return 0;
  const unsigned b1 = byte(1);
  const unsigned b2 = byte(2);
  if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return 3;
  if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return 3;
  return 0;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

void bound_server_text(std::string& text, size_t limit) {
  // Only what is kept is looked at: a long text costs no more than its first bytes.
  std::string out;
  out.reserve(std::min(text.size(), limit));
  for (size_t at = 0; at < text.size() && out.size() < limit;) {
    if (const size_t skip = bidi_control_at(text, at)) {
      at += skip;
      continue;
    }
    out += text[at++];
  }
  // A character cut at the limit goes whole.
  if (out.size() == limit && limit < text.size()) {
    size_t end = out.size();
    while (end > 0 && is_continuation(static_cast<unsigned char>(out[end - 1]))) --end;
    if (end > 0 && static_cast<unsigned char>(out[end - 1]) >= 0xC0) {
      const unsigned char lead = static_cast<unsigned char>(out[end - 1]);
      const size_t width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (out.size() - (end - 1) < width) out.resize(end - 1);
    }
  }
  text = std::move(out);
}

}  // namespace pls::client
