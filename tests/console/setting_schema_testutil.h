#pragma once
// The server's key schema as the console's tests ask about it, without its header: that header and the
// console's view records both name the server's default port. Any thread.
#include <optional>
#include <string>

namespace pls::testing {

// Whether the setting `key` (a room key, else a server key) holds a plain non-negative number: an integer
// key whose value is digits only, or a range of two such bounds; nothing for a key the schema lacks.
std::optional<bool> setting_holds_plain_number(const std::wstring& key);

}  // namespace pls::testing
