#include "console/shell/registered_messages.h"

#include <map>
#include <mutex>

namespace pls {

namespace {

std::wstring fold_ascii(std::wstring_view name) {
  std::wstring folded(name);
  for (wchar_t& c : folded)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return folded;
}

}  // namespace

unsigned register_window_message(std::wstring_view name) {
  if (name.empty()) return 0;
  // Built on first use, so that registrations made by other units' static initialisers find it ready.
  static std::mutex mutex;
  static std::map<std::wstring, unsigned> numbers;
  std::lock_guard lock(mutex);
  const auto [it, added] = numbers.try_emplace(fold_ascii(name), registered_message_first + static_cast<unsigned>(numbers.size()));
  return it->second;
}

}  // namespace pls
