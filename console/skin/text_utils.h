#pragma once
// Text helpers of the skin engine: printf-style formatting of wide text that takes its arguments as typed
// values, so a pattern (which may come from a language file) never reads more arguments, or other types,
// than the caller passed.
// Free functions that keep nothing between calls; safe on any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "console/gui/base/text_codec.h"

namespace pls {

// An integer argument of FormatWide, with what a printf-style conversion needs of its C type.
struct format_int {
  int64_t value = 0;  // the value's bits, sign-extended from `bytes` when the type is signed
  bool is_signed = true;
  uint8_t bytes = 8;
};
// One argument of FormatWide. Narrow texts are UTF-8 (wide_from_utf8_or_cp1252 reads them).
using format_arg = std::variant<format_int, double, std::wstring_view, std::string_view, const void*>;

// Formats `pattern` with `args`: flags, width and precision ("*" takes an argument), the length
// modifiers h, hh, l, ll, L, z, j, t, I64 and I32 (which change nothing, the argument's own type rules),
// and the conversions d i u o x X c e E f F g G a A s S p and %%. A number converted by %s, or a text by
// a number conversion, is written in its own form. A conversion with no argument left, an unknown one,
// and %n are written out as they stand. Width and precision are capped at format_wide_max_width.
std::wstring format_wide_args(std::wstring_view pattern, const std::vector<format_arg>& args);
inline constexpr int format_wide_max_width = 4096;

namespace format_detail {
template <class T>
format_arg to_arg(const T& value) {
  if constexpr (std::is_integral_v<T>) {
    return format_int{static_cast<int64_t>(value), std::is_signed_v<T>, static_cast<uint8_t>(sizeof(T))};
  } else if constexpr (std::is_enum_v<T>) {
    return to_arg(static_cast<std::underlying_type_t<T>>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else if constexpr (std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t>) {
    return value ? std::wstring_view(value) : std::wstring_view();
  } else if constexpr (std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>) {
    return value ? std::string_view(value) : std::string_view();
  } else if constexpr (std::is_convertible_v<const T&, std::wstring_view>) {
    return std::wstring_view(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string_view(value);
  } else {
    static_assert(std::is_pointer_v<T>, "FormatWide takes numbers, texts and pointers");
    return static_cast<const void*>(value);
  }
}
}  // namespace format_detail

// The pattern formatted with the arguments as format_wide_args describes.
template <class... Args>
std::wstring FormatWide(std::wstring_view pattern, const Args&... args) {
  return format_wide_args(pattern, {format_detail::to_arg(args)...});
}

}  // namespace pls
