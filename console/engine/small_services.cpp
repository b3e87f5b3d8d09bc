/*
 * Checks and builds short texts from the arguments alone, except for the data folder, which comes
 * from the platform layer and is widened here.
 */
#include "console/engine/small_services.h"

#include "console/gui/base/text_codec.h"
#include "console/skin/text_utils.h"
#include "platform/folders.h"

namespace pls {

bool IsValidEmail(const std::wstring& text) {
  size_t at = text.find(L'@');
  if (at == std::wstring::npos || at == 0) return false;
  // The "@" is at index 1 or later by now, so at - 1 stays inside the text.
  if (text[0] == L'.' || text[at - 1] == L'.') return false;
  size_t dot = text.find(L'.', at + 1);
  if (dot == std::wstring::npos || dot == at + 1) return false;
  return dot + 1 < text.size();
}

std::wstring StatusImagePath(const std::wstring& pattern, int kind, int a, int b, int c) {
  std::wstring digit;
  if (kind >= 0 && kind <= 15) digit = std::wstring(1, L"0123456789abcdef"[kind]);
  return L"skin:" + FormatWide(pattern, digit.c_str(), a, b, c);
}

std::wstring UserDataFolder() { return wide_from_utf8_or_cp1252(user_data_folder()); }

}  // namespace pls
