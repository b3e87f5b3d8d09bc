/*
 * Formats wide text from a printf-style pattern and a list of typed arguments. format_wide_args
 * walks the pattern once, reads each conversion into a `conversion` and passes it with the next
 * argument to print, which chooses by the conversion letter and by the type the argument really
 * has. The numeric, pointer and text printers all end in print_one. That calls swprintf with a
 * format rebuilt from the parsed parts, never with the caller's pattern, so the format and the
 * value passed agree in type.
 */
#include "console/skin/text_utils.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

namespace pls {

namespace {

// One conversion of a pattern, as read.
struct conversion {
  // Holds only characters from "-+ #0", as it is copied into the swprintf format unchanged.
  std::wstring flags;
  // A negative width, which only "*" can give, pads on the right, as in C.
  int width = 0;
  int precision = -1;  // none
  wchar_t kind = 0;
};

// Both ends are capped so that std::abs and the buffer size in print_one cannot overflow: INT_MIN
// becomes -4096.
int clamp_width(long long value) {
  return static_cast<int>(std::clamp<long long>(value, -format_wide_max_width, format_wide_max_width));
}

// Runs swprintf with a format of one conversion, its width, its precision (precision < 0 leaves it out)
// and the one value it takes.
template <class T>
std::wstring print_one(const std::wstring& head, const std::wstring& tail, int width, int precision, size_t text_size,
                       T value) {
  // Room for the padding, the precision, the longest number (a double's 309 digits) and the text.
  std::wstring out(static_cast<size_t>(std::abs(width)) + static_cast<size_t>(std::max(precision, 0)) + 400 + text_size,
                   L'\0');
  // Width and precision are passed as arguments, not written into the format: "%-8.2f" runs as
  // "%-*.*f" with 8 and 2.
  const int n = precision < 0 ? std::swprintf(out.data(), out.size(), (L"%" + head + L"*" + tail).c_str(), width, value)
                              : std::swprintf(out.data(), out.size(), (L"%" + head + L"*.*" + tail).c_str(), width,
                                              precision, value);
  // A negative result means swprintf failed; the text is then empty.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// Moves the type's top bit to bit 63 and shifts back, which copies the sign down. UINT_MAX in 4
// bytes shifts by 32 each way and becomes -1. `bytes` must be at least 1, since a shift by 64 is
// undefined.
int64_t sign_extended(const format_int& v) {
  if (v.bytes >= 8) return v.value;
  const int shift = 64 - 8 * v.bytes;
  return static_cast<int64_t>(static_cast<uint64_t>(v.value) << shift) >> shift;
}

// Keeps the low `bytes` bytes: a 4-byte -1 becomes 4294967295. Eight bytes return early because
// the mask would need a shift by 64.
uint64_t zero_extended(const format_int& v) {
  if (v.bytes >= 8) return static_cast<uint64_t>(v.value);
  return static_cast<uint64_t>(v.value) & ((uint64_t{1} << (8 * v.bytes)) - 1);
}

std::wstring text_of(const format_arg& arg);

// The precision is dropped because C leaves it undefined for %p.
std::wstring print_pointer(const conversion& c, const void* p) { return print_one(c.flags, L"p", c.width, -1, 0, p); }

std::wstring print_text(const conversion& c, const std::wstring& text) {
  return print_one(c.flags, L"ls", c.width, c.precision, text.size(), text.c_str());
}

std::wstring print_integer(const conversion& c, const format_int& v) {
  switch (c.kind) {
    case L'd':
    case L'i': return print_one(c.flags, L"lld", c.width, c.precision, 0, static_cast<long long>(sign_extended(v)));
    case L'u':
    case L'o':
    case L'x':
    case L'X':
      // Unsigned at the argument's own width, as C reads a negative int through %x.
      return print_one(c.flags, std::wstring(L"ll") + c.kind, c.width, c.precision, 0,
                       static_cast<unsigned long long>(zero_extended(v)));
    case L'c': return print_one(c.flags, L"lc", c.width, -1, 0, static_cast<wint_t>(v.value));
    case L'p': return print_pointer(c, reinterpret_cast<const void*>(static_cast<uintptr_t>(v.value)));
    // The value is turned into a double first, since swprintf would otherwise read an integer as
    // one: 3 through %f gives 3.000000.
    default:  // a floating conversion
      return print_one(c.flags, std::wstring(1, c.kind), c.width, c.precision, 0,
                       v.is_signed ? static_cast<double>(sign_extended(v)) : static_cast<double>(zero_extended(v)));
  }
}

std::wstring print_double(const conversion& c, double v) {
  switch (c.kind) {
    case L'e':
    case L'E':
    case L'f':
    case L'F':
    case L'g':
    case L'G':
    case L'a':
    case L'A': return print_one(c.flags, std::wstring(1, c.kind), c.width, c.precision, 0, v);
    default:  // its own form
      return print_one(c.flags, L"g", c.width, c.precision, 0, v);
  }
}

// A text under a number conversion, or a pointer under anything but %p, matches no branch and is
// written as text. Width and precision then apply to that text: "%.3s" of 12345 gives 123.
std::wstring print(const conversion& c, const format_arg& arg) {
  if (c.kind != L's' && c.kind != L'S') {
    if (const auto* v = std::get_if<format_int>(&arg)) return print_integer(c, *v);
    if (const auto* v = std::get_if<double>(&arg)) return print_double(c, *v);
    if (const auto* v = std::get_if<const void*>(&arg); v && c.kind == L'p') return print_pointer(c, *v);
  }
  // Texts, and values a text conversion asks for, are written in their text form.
  return print_text(c, text_of(arg));
}

// Numbers are printed without flags or width here, because print_text pads the finished text.
std::wstring text_of(const format_arg& arg) {
  if (const auto* v = std::get_if<std::wstring_view>(&arg)) return std::wstring(*v);
  if (const auto* v = std::get_if<std::string_view>(&arg)) return wide_from_utf8_or_cp1252(*v);
  if (const auto* v = std::get_if<format_int>(&arg))
    return print_integer(conversion{L"", 0, -1, v->is_signed ? L'd' : L'u'}, *v);
  if (const auto* v = std::get_if<double>(&arg)) return print_double(conversion{L"", 0, -1, L'g'}, *v);
  return print_pointer(conversion{L"", 0, -1, L'p'}, std::get<const void*>(arg));
}

// The test for 0 is needed because wcschr also finds the terminator. "n" is absent, so %n is never
// run.
bool is_conversion(wchar_t c) { return c != 0 && std::wcschr(L"diuoxXceEfFgGaAsSp", c) != nullptr; }

// The integer an argument gives to a "*" width or precision; 0 for one that is not a number.
long long star_value(const format_arg& arg) {
  if (const auto* v = std::get_if<format_int>(&arg))
    return v->is_signed ? sign_extended(*v) : static_cast<long long>(zero_extended(*v));
  return 0;
}

}  // namespace

std::wstring format_wide_args(std::wstring_view pattern, const std::vector<format_arg>& args) {
  std::wstring out;
  size_t next_arg = 0;
  size_t i = 0;
  while (i < pattern.size()) {
    const wchar_t ch = pattern[i];
    if (ch != L'%') {
      out += ch;
      ++i;
      continue;
    }
    // Remembers the "%" so that a conversion that cannot be filled is copied from there.
    const size_t start = i++;
    if (i < pattern.size() && pattern[i] == L'%') {
      out += L'%';
      ++i;
      continue;
    }
    conversion c;
    bool missing = false;
    // An argument taken by "*" stays used even if the conversion is then written out as it stands.
    const auto take_star = [&]() -> long long {
      if (next_arg >= args.size()) {
        missing = true;
        return 0;
      }
      return star_value(args[next_arg++]);
    };
    const auto read_number = [&]() {
      long long value = 0;
      while (i < pattern.size() && pattern[i] >= L'0' && pattern[i] <= L'9') {
        // Capping at each digit keeps any run of digits from overflowing: 99999 goes 9, 99, 999,
        // 4096, 4096.
        value = std::min<long long>(value * 10 + (pattern[i] - L'0'), format_wide_max_width);
        ++i;
      }
      return value;
    };
    while (i < pattern.size() && std::wcschr(L"-+ #0", pattern[i]) != nullptr && pattern[i] != 0)
      c.flags += pattern[i++];
    if (i < pattern.size() && pattern[i] == L'*') {
      ++i;
      c.width = clamp_width(take_star());
    } else {
      c.width = clamp_width(read_number());
    }
    if (i < pattern.size() && pattern[i] == L'.') {
      ++i;
      if (i < pattern.size() && pattern[i] == L'*') {
        ++i;
        const long long p = take_star();
        // A negative precision from "*" counts as none, as in C.
        c.precision = p < 0 ? -1 : clamp_width(p);
      } else {
        c.precision = clamp_width(read_number());
      }
    }
    // Longer modifiers come before their own prefixes: with "I" tried before "I64", the "64" would
    // be left over and taken for an unknown conversion.
    for (const std::wstring_view modifier :
         {L"I64", L"I32", L"hh", L"ll", L"h", L"l", L"L", L"q", L"z", L"j", L"t", L"I", L"w"}) {
      if (pattern.substr(i, modifier.size()) == modifier) {
        i += modifier.size();
        break;
      }
    }
    if (i < pattern.size() && is_conversion(pattern[i]) && !missing && next_arg < args.size()) {
      c.kind = pattern[i++];
      out += print(c, args[next_arg++]);
      continue;
    }
    // No argument left, an unknown conversion or %n: the text stands as written.
    if (i < pattern.size()) ++i;
    // No value is used up here, so the next conversion gets it: "%y %d" with 1 gives "%y 1".
    out.append(pattern.substr(start, i - start));
  }
  return out;
}

}  // namespace pls
