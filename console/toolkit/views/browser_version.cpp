/*
 * Reads a version text from the registry and turns its leading digits into a number, with an empty
 * optional for failure.
 */
#include "console/toolkit/views/browser_version.h"

#include <cstdint>

#include "console/gui/base/text_codec.h"

namespace pls {

namespace {
constexpr const char* browser_key = "Software\\Microsoft\\Internet Explorer";
constexpr size_t version_text_max = 256;
}  // namespace

std::optional<unsigned> ParseBrowserMajorVersion(const std::wstring& text) {
  uint64_t major = 0;
  size_t digits = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    major = major * 10 + static_cast<uint64_t>(c - L'0');
    // Checking after each digit keeps the 64-bit product from wrapping: 4294967295 passes,
    // 4294967296 does not.
    if (major > UINT32_MAX) return std::nullopt;
    ++digits;
  }
  // L"6.0" stops at the dot and gives 6; L".6" has no leading digit and gives nothing.
  if (digits == 0) return std::nullopt;
  return static_cast<unsigned>(major);
}

std::optional<unsigned> ReadBrowserMajorVersion(registry* store) {
  if (!store) return std::nullopt;
  const std::optional<std::string> value = store->get_string(registry_root::machine, browser_key, "Version");
  if (!value) return std::nullopt;
  std::wstring text = wide_from_utf8_or_cp1252(*value);
  if (text.size() > version_text_max) text.resize(version_text_max);
  return ParseBrowserMajorVersion(text);
}

}  // namespace pls
