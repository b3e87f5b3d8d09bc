// The room address is typed or pasted by the user and read from saved entries. Whatever the wide text,
// an accepted address has a non-empty host of host characters and a port of 1-65535, and the host and
// port put back together as host[:port] read the same again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/main/window/room_address.h"

namespace pls {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(wchar_t));

  const auto got = ParseRoomAddress(text);
  // A shape the rule allows, checked apart from the parser: host chars, then ':' and 1-5 ASCII digits.
  size_t colon = text.find(L':');
  const std::wstring host = text.substr(0, colon);
  bool shape = !host.empty();
  for (wchar_t c : host) shape = shape && IsRoomHostChar(c);
  uint32_t port = default_connect_port;
  if (colon != std::wstring::npos) {
    const std::wstring digits = text.substr(colon + 1);
    shape = shape && !digits.empty() && digits.size() <= 5;
    uint32_t value = 0;
    for (wchar_t c : digits) {
      shape = shape && c >= L'0' && c <= L'9';
      if (shape) value = value * 10 + static_cast<uint32_t>(c - L'0');
    }
    if (shape) port = value == 0 ? default_connect_port : value;
  }
  const bool expected = shape && port <= 65535;
  if (got.has_value() != expected) std::abort();
  if (!got) return 0;
  if (got->host != host || got->port != port || got->port == 0) std::abort();
  for (wchar_t c : got->host)
    if (!IsRoomHostChar(c)) std::abort();
  const auto again = ParseRoomAddress(got->host + L":" + std::to_wstring(got->port));
  if (!again || again->host != got->host || again->port != got->port) std::abort();
  return 0;
}

}  // namespace pls
