#pragma once
// The address of a room's server as typed on the add-remote-room page, the remote room's offline bar and
// the manage-remote-server page: a host of letters, digits, '-', '.' and '_', then optionally ':' and a
// port of one to five digits. A missing port or port 0 means the server's default port. Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/shell/records/view_records.h"

namespace pls {

struct RoomAddress {
  std::wstring host;
  uint16_t port = default_connect_port;
};

// The host and port of the whole text, or nothing when the text does not have that form or its port is
// above 65535.
std::optional<RoomAddress> ParseRoomAddress(std::wstring_view text);

// A character a host may hold.
bool IsRoomHostChar(wchar_t c);

}  // namespace pls
