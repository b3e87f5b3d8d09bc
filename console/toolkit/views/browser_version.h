#pragma once
// The browser's major version, from the version text the machine keeps ("6.0.2900.2180"): the first of up
// to four dot-separated numbers. A text that does not start with a number, or whose first number does not
// fit 32 bits, is unreadable. The caller counts an unreadable version as 5.
#include <optional>
#include <string>

#include "platform/registry.h"

namespace pls {

inline constexpr unsigned browser_version_unreadable = 5;

std::optional<unsigned> ParseBrowserMajorVersion(const std::wstring& text);
// Reads the "Version" value of the machine's browser key from `store` (at most 256 characters) and parses
// it; nothing when the store, the key or the value is missing or the text is unreadable.
std::optional<unsigned> ReadBrowserMajorVersion(registry* store);

}  // namespace pls
