#pragma once
// The addresses of the window's web links: a language text that is an address with one "%s" for a room
// name. The name is percent-encoded for the part of the address it lands in, so that a name holding '/',
// '?', '&', '#' or '=' cannot move the address to another page or add query keys. Pure functions.
#include <string>
#include <string_view>

namespace pls {

// The UTF-8 bytes of `text` with every byte outside the unreserved set (letters, digits, '-', '.', '_',
// '~') written as %XX; fit for a path segment and for a query value alike.
std::wstring PercentEncode(std::wstring_view text);

// The template formatted printf-style with the encoded room name.
std::wstring FormatRoomLink(std::wstring_view pattern, std::wstring_view room_name);

}  // namespace pls
