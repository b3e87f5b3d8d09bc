#pragma once
// Case-insensitive text comparisons of list entries, as list and combo boxes search and sort them.
#include <string>

namespace pls::gui::controls {

bool starts_with_nocase(const std::wstring& text, const std::wstring& prefix);
bool equals_nocase(const std::wstring& a, const std::wstring& b);
bool less_nocase(const std::wstring& a, const std::wstring& b);

}  // namespace pls::gui::controls
