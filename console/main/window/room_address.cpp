#include "console/main/window/room_address.h"

#include "server/rooms/config_defaults.h"

namespace pls {

// The console's views sit below the server's settings and keep their own copy of the port a server listens
// on when its settings do not say: an address without a port must reach that one.
static_assert(default_connect_port == default_server_port);

bool IsRoomHostChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' ||
         c == L'_';
}

std::optional<RoomAddress> ParseRoomAddress(std::wstring_view text) {
  size_t host_end = 0;
  while (host_end < text.size() && IsRoomHostChar(text[host_end])) ++host_end;
  if (host_end == 0) return std::nullopt;
  RoomAddress out;
  out.host.assign(text.substr(0, host_end));
  if (host_end == text.size()) return out;
  if (text[host_end] != L':') return std::nullopt;
  const std::wstring_view digits = text.substr(host_end + 1);
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  uint32_t port = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - L'0');
  }
  if (port > 65535) return std::nullopt;
  out.port = port == 0 ? default_connect_port : static_cast<uint16_t>(port);
  return out;
}

}  // namespace pls
