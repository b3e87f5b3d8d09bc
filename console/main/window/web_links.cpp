#include "console/main/window/web_links.h"

#include "console/gui/base/text_codec.h"
#include "console/skin/text_utils.h"

namespace pls {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::wstring PercentEncode(std::wstring_view text) {
  static const wchar_t hex[] = L"0123456789ABCDEF";
  const std::string bytes = utf8_from_wide_until_nul(std::wstring(text));
  std::wstring out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out.push_back(static_cast<wchar_t>(c));
    } else {
      out.push_back(L'%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

std::wstring FormatRoomLink(std::wstring_view pattern, std::wstring_view room_name) {
  // Encoding only the unreserved set keeps the name one path segment or one query value wherever the
  // template puts it.
  return FormatWide(pattern, PercentEncode(room_name));
}

}  // namespace pls
