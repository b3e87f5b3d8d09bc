// A language file's text replaces a held one only when it keeps the held text's placeholders and
// balances its markup. Whatever the two texts, the test must not fail, and an accepted text formatted
// with the arguments the held text was written for must not read past them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/skin/skin_manager.h"
#include "console/skin/text_utils.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t nul = bytes.find('\0');
  const std::wstring current = wide_from_utf8_or_cp1252(bytes.substr(0, nul));
  const std::wstring candidate =
      nul == std::string::npos ? std::wstring() : wide_from_utf8_or_cp1252(bytes.substr(nul + 1));
  // The test keeps no state between calls.
  static CSkinManager skin(nullptr);
  if (!skin.IsCompatibleText(current, candidate)) return 0;

  // The arguments a caller of the held text passes: one per placeholder, of its kind.
  std::vector<format_arg> args;
  const std::wstring word = L"word";
  size_t position = 0;
  while (position < current.size()) {
    int kind = 0;
    skin.NextPlaceholder(current, position, kind);
    if (kind == 1) args.emplace_back(std::wstring_view(word));
    if (kind == 2) args.emplace_back(format_int{7, true, 4});
    if (kind == 3) args.emplace_back(1.5);
  }
  const std::wstring text = format_wide_args(candidate, args);
  if (text.size() > candidate.size() * (format_wide_max_width + 64) + 64) std::abort();
  return 0;
}

}  // namespace pls
