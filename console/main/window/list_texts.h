#pragma once
// Texts of the list pages: dotted IPv4 addresses to and from the address control's 32-bit value, and
// expiry times in the user's own date and time format. Pure functions; any thread.
#include <cstdint>
#include <string>

namespace pls {

// The dotted text of an address value, the top byte first ("10.0.0.1").
std::wstring FormatIPv4Text(uint32_t address);
// The value of a dotted text; 0 (0.0.0.0) for anything but four dot-separated decimal numbers of 0-255.
uint32_t ParseIPv4Text(const std::wstring& text);

// `time` (seconds since 1970, UTC) as local time in `format` (wcsftime conversions), with the date and
// time conventions of the user's environment (LC_ALL, LC_TIME, LANG); the process-wide locale is neither
// read nor changed. Empty when the time cannot be converted or the text does not fit 128 characters.
std::wstring FormatLocalTime(int64_t time, const wchar_t* format);

}  // namespace pls
