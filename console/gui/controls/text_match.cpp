/*
 * Compares texts letter by letter after lowering both sides, and builds the search by typed
 * letters on the prefix comparison. The search keeps the letters and the time of the last one
 * between calls, while the list's entries and selection come in with each call.
 */
#include "console/gui/controls/text_match.h"

#include <algorithm>
#include <cwctype>

namespace pls::gui::controls {
namespace {
wchar_t fold(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
}  // namespace

bool starts_with_nocase(const std::wstring& text, const std::wstring& prefix) {
  // std::equal reads as many letters of text as prefix has, so a longer prefix must be turned away
  // first.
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

int typed_search::next(wchar_t typed, uint64_t now, int current, int count,
                       const std::function<std::wstring(int)>& text_of) {
  if (typed_.empty() || now - last_ >= pause_ms) typed_.clear();
  last_ = now;
  typed_ += typed;
  if (count <= 0) return -1;
  const bool one_letter =
      std::all_of(typed_.begin(), typed_.end(), [&](wchar_t c) { return fold(c) == fold(typed_.front()); });
  // One letter steps on from the current entry; a longer prefix may still fit the current entry itself.
  const std::wstring prefix = one_letter ? std::wstring(1, typed) : typed_;
  // With entry 2 of 5 selected, "g" tries 3, 4, 0, 1, 2, while "ge" tries 2 first.
  const int from = current < 0 || current >= count ? 0 : one_letter ? current + 1 : current;
  for (int k = 0; k < count; ++k) {
    const int i = (from + k) % count;
    if (starts_with_nocase(text_of(i), prefix)) return i;
  }
  return -1;
}

}  // namespace pls::gui::controls
