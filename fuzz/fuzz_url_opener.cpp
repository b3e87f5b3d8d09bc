// Addresses reach the console's opener from server data and skin texts: whatever the text, the checks
// either refuse it or hand on one argument with an allowed scheme, no control character and no leading
// "-"; the same holds for files opened with the desktop's handler.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/engine/url_opener.h"
#include "console/gui/base/text_codec.h"

namespace pls {

namespace {

bool has_control(const std::string& utf8) {
  for (unsigned char c : utf8)
    if (c < 0x20 || c == 0x7f) return true;
  // C1 controls in UTF-8: C2 80 .. C2 9F.
  for (size_t i = 0; i + 1 < utf8.size(); ++i)
    if (static_cast<unsigned char>(utf8[i]) == 0xc2 && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(utf8[i + 1]) <= 0x9f)
      return true;
  return false;
}

bool starts_with_ci(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Any wide text, also values outside Unicode: four bytes a character.
  std::wstring text;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t v = data[i] | data[i + 1] << 8 | data[i + 2] << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
    text += static_cast<wchar_t>(v);
  }
  if (auto url = CheckUrl(text)) {
    const std::string& a = url->argument;
    if (a.empty() || a[0] == '-' || has_control(a)) std::abort();
    bool mail = starts_with_ci(a, "mailto:");
    bool web = starts_with_ci(a, "http://") || starts_with_ci(a, "https://");
    if (mail != (url->kind == url_kind::mail) || (!mail && !web)) std::abort();
    if (mail && wide_from_utf8_or_cp1252(a).size() > mail_address_max) std::abort();
    if (!mail && wide_from_utf8_or_cp1252(a) != text) std::abort();
  }
  if (auto target = CheckShellTarget(text)) {
    if (target->empty() || (*target)[0] == '-' || has_control(*target) || wide_from_utf8_or_cp1252(*target) != text)
      std::abort();
  }
  return 0;
}

}  // namespace pls
