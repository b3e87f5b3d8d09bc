/*
 * Converts between wide text and UTF-8 or Windows-1252 on top of the text codec's functions.
 * WideToUtf8 and Utf8ToWide cut the text at its first NUL before they convert, while the other
 * three take the whole view. Utf8ToWide tries the strict decoder first and reads the bytes as
 * Windows-1252 only when that fails.
 */
#include "console/shell/wide_text.h"

#include "console/gui/base/text_codec.h"

namespace pls {

namespace {

std::string_view up_to_nul(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

std::wstring_view up_to_nul(std::wstring_view text) {
  const size_t nul = text.find(L'\0');
  return nul == std::wstring_view::npos ? text : text.substr(0, nul);
}

}  // namespace

std::string WideToUtf8(const std::wstring& text) { return utf8_from_wide(up_to_nul(std::wstring_view(text))); }

bool decode_utf8_strict(std::string_view bytes, std::wstring& out) {
  auto decoded = wide_from_utf8_strict(bytes);
  if (!decoded) return false;
  out = std::move(*decoded);
  return true;
}

std::wstring Utf8ToWide(const std::string& text) {
  const std::string_view bytes = up_to_nul(std::string_view(text));
  std::wstring out;
  // Empty input and valid UTF-8 both return here. The bytes 61 E9 fail the strict decoder, a cut
  // sequence, and come back as "a" and U+00E9 below.
  if (bytes.empty() || decode_utf8_strict(bytes, out)) return out;
  return ansi_to_wide(bytes);
}

std::wstring ansi_to_wide(std::string_view bytes) { return wide_from_cp1252(bytes); }

std::string wide_to_ansi(std::wstring_view text, char default_char) { return cp1252_from_wide(text, default_char); }

}  // namespace pls
