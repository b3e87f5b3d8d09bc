#pragma once
// Case folding of the skin's names: every key of the skin tables is folded when it is stored and when it
// is looked up. Only A to Z change, whatever the host's locale, so a skin reads the same everywhere.
#include <string>
#include <string_view>

namespace pls {

std::string ascii_lower(std::string_view text);
std::wstring ascii_lower(std::wstring_view text);

}  // namespace pls
