/*
 * Folds ASCII capitals in narrow and wide strings on a copy and returns it; other characters pass
 * unchanged, so Pane_LT becomes pane_lt.
 */
#include "console/skin/skin_case.h"

namespace pls {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::wstring ascii_lower(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t& c : out) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return out;
}

}  // namespace pls
