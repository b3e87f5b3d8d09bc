#pragma once
// Where a head of a text may end to be measured on its own line: between two characters below the combining
// marks, where no shaping joins what lies either side. No glyph of the shipped fonts takes width away, so
// such a head is no wider than the whole text, and a head too wide settles that the whole is too.
#include <cstddef>
#include <string_view>

namespace pls::gui {

// The first such place at `length` or up to 32 characters after it; npos when none lies there before the
// text's end.
inline size_t head_end(std::wstring_view text, size_t length) {
  constexpr size_t search = 32;
  const auto plain = [](wchar_t c) { return c < 0x300; };
  for (size_t cut = length; cut < length + search && cut < text.size(); ++cut)
    if (cut > 0 && plain(text[cut - 1]) && plain(text[cut])) return cut;
  return std::wstring_view::npos;
}

}  // namespace pls::gui
