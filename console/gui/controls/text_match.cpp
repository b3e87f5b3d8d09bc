#include "console/gui/controls/text_match.h"

#include <algorithm>
#include <cwctype>

namespace pls::gui::controls {
namespace {
wchar_t fold(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
}  // namespace

bool starts_with_nocase(const std::wstring& text, const std::wstring& prefix) {
  if (prefix.size() > text.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](wchar_t a, wchar_t b) { return fold(a) == fold(b); });
}

bool equals_nocase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && starts_with_nocase(a, b);
}

bool less_nocase(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return fold(x) < fold(y); });
}

}  // namespace pls::gui::controls
