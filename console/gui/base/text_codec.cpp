/*
 * Converts between wide strings and UTF-8, UTF-16LE and code page 1252. next_utf8 is the one UTF-8
 * decoder, and its callers differ only in what they do with a bad byte: replace it, refuse the
 * text, reread the text in the code page or escape the byte. append_utf8 is the matching encoder,
 * reached through utf8_from_wide. Casting code points straight to wchar_t relies on a wchar_t wide
 * enough for all of them.
 */
#include "console/gui/base/text_codec.h"

#include <utility>

namespace pls {
namespace {

constexpr wchar_t replacement = 0xFFFD;

// Code page 1252 bytes 0x80-0x9F; the five unassigned bytes map to the C1 control of the same value,
// as the system's own conversion does, so every byte survives a round trip.
constexpr char32_t cp1252_high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Surrogates and values past the last plane fail. A negative wchar_t fails too, since the cast
// turns -1 into 0xFFFFFFFF.
bool valid_code_point(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Decodes one UTF-8 sequence at `pos`; returns the code point or nothing and moves `pos` past what it used
// (one byte when the sequence is bad).
std::optional<char32_t> next_utf8(std::string_view s, size_t& pos) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  // Callers must pass pos below the size. Stepping over the lead byte before any check guarantees
  // progress, so their loops end even on bad input.
  ++pos;
  if (b < 0x80) return b;
  int extra;
  char32_t c;
  // Smallest code point that needs this length, used to refuse overlong forms: C0 AF decodes to
  // 0x2F, which is below 0x80.
  char32_t min;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07, min = 0x10000;
  } else {
    // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a sequence.
    return std::nullopt;
  }
  if (pos + extra > s.size()) return std::nullopt;
  for (int i = 0; i < extra; ++i) {
    unsigned char t = static_cast<unsigned char>(s[pos + i]);
    // pos still stands just after the lead, so the following bytes are read afresh: in E2 41 42
    // only E2 is lost and "AB" survives.
    if ((t & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
    // 0xE9.
    c = (c << 6) | (t & 0x3F);
  }
  if (c < min || !valid_code_point(c)) return std::nullopt;
  pos += extra;
  return c;
}

// Writes the shortest form. 0x20AC takes three bytes: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, which is
// E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (!valid_code_point(c)) c = replacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

template <class Char>
std::basic_string_view<Char> up_to_nul(std::basic_string_view<Char> text) {
  const size_t nul = text.find(Char{0});
  return nul == text.npos ? text : text.substr(0, nul);
}

}  // namespace

std::wstring wide_from_utf8(std::string_view utf8) {
  std::wstring out;
  // Each character uses at least one byte, so the byte count is an upper bound on the length.
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) out += static_cast<wchar_t>(next_utf8(utf8, pos).value_or(replacement));
  return out;
}

// Empty input gives an empty string, not nullopt, so callers must test the optional and not the
// text.
std::optional<std::wstring> wide_from_utf8_strict(std::string_view utf8) {
  std::wstring out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    auto c = next_utf8(utf8, pos);
    if (!c) return std::nullopt;
    out += static_cast<wchar_t>(*c);
  }
  return out;
}

std::wstring wide_from_utf8_or_cp1252(std::string_view bytes) {
  // Cutting first means bad bytes after the NUL cannot push a well-formed text into the code page.
  bytes = up_to_nul(bytes);
  if (auto text = wide_from_utf8_strict(bytes)) return std::move(*text);
  return wide_from_cp1252(bytes);
}

std::string utf8_from_wide_until_nul(std::wstring_view wide) { return utf8_from_wide(up_to_nul(wide)); }

std::string utf8_from_wide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char32_t>(wide[i]);
    // The 0 after the last unit is no low surrogate, so a high one at the end stays alone and
    // append_utf8 replaces it.
    char32_t next = i + 1 < wide.size() ? static_cast<char32_t>(wide[i + 1]) : 0;
    if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
  return out;
}

// A bad byte of a file name is kept as a lone surrogate of this block, which no well-formed text holds.
constexpr char32_t escaped_byte_base = 0xDC00;

std::wstring wide_from_file_name(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    // next_utf8 moves pos, so the start is kept to find the bad byte again. Bytes below 0x80
    // always decode, so escapes fall in DC80 to DCFF, the range file_name_from_wide looks for.
    const size_t at = pos;
    if (auto c = next_utf8(bytes, pos)) {
      out += static_cast<wchar_t>(*c);
    } else {
      out += static_cast<wchar_t>(escaped_byte_base + static_cast<unsigned char>(bytes[at]));
    }
  }
  return out;
}

std::string file_name_from_wide(std::wstring_view wide) {
  wide = up_to_nul(wide);
  std::string out;
  out.reserve(wide.size());
  size_t start = 0;
  // Copies runs of ordinary characters between escaped bytes; the extra pass at i == size flushes
  // the last run. For "caf", DCE9, ".xml" it writes "caf" and byte E9 at i = 3, then ".xml" at i =
  // 8.
  for (size_t i = 0; i <= wide.size(); ++i) {
    const char32_t c = i < wide.size() ? static_cast<char32_t>(wide[i]) : 0;
    if (i < wide.size() && !(c >= escaped_byte_base + 0x80 && c <= escaped_byte_base + 0xFF)) continue;
    out += utf8_from_wide(wide.substr(start, i - start));
    if (i < wide.size()) out += static_cast<char>(c - escaped_byte_base);
    start = i + 1;
  }
  return out;
}

std::wstring wide_from_cp1252(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    // Outside 0x80 to 0x9F the code page agrees with the first 256 code points, so the byte is its
    // own value.
    out += static_cast<wchar_t>(b >= 0x80 && b < 0xA0 ? cp1252_high[b - 0x80] : b);
  }
  return out;
}

std::string cp1252_from_wide(std::wstring_view wide, char default_char) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    char32_t c = static_cast<char32_t>(wc);
    char byte = default_char;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<char>(c);
    } else {
      // The table entries are distinct, so at most one matches. U+0080 is not among them and
      // becomes default_char.
      for (int i = 0; i < 32; ++i)
        if (cp1252_high[i] == c) byte = static_cast<char>(0x80 + i);
    }
    out += byte;
  }
  return out;
}

std::wstring ascii_upper(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return out;
}

std::wstring wide_from_utf16le(std::string_view bytes) {
  std::wstring out;
  size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) {
    // The unsigned casts stop bytes from 0x80 up being sign-extended: 3D D8 gives 0xD83D.
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  };
  for (size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    // The bound is tested before unit(i + 1) is read, so a high surrogate in the last unit is
    // handled as a lone one.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += replacement;
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::string utf16le_from_wide(std::wstring_view wide) {
  std::string out;
  auto put = [&](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  for (wchar_t wc : wide) {
    char32_t c = static_cast<char32_t>(wc);
    if (!valid_code_point(c)) c = replacement;
    if (c >= 0x10000) {
      // Splits the offset into two ten-bit halves: 0x1F600 leaves 0xF600, giving D83D and DE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

}  // namespace pls
