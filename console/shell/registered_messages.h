#pragma once
// Message numbers that carry notifications across the console's threads, obtained by registering a name,
// and the process-wide tables whose starting content other parts of the console rely on.
// Every translation unit that includes this header registers the names for itself during static
// initialisation and keeps its own copy of the numbers; equal names give equal numbers, so the copies agree.
#include <array>
#include <string>
#include <string_view>

namespace pls {

// The process-wide number of a message name: the same name always gives the same number, from
// registered_message_first on; names are matched without regard to ASCII case. Safe on any thread, also
// during static initialisation. 0 for an empty name.
unsigned register_window_message(std::wstring_view name);
inline constexpr unsigned registered_message_first = 0xC000;

// Posted by the core module's control-client callbacks to the shell's hidden window: first parameter the
// notification code, second a heap CParamBag that the receiver deletes.
static const unsigned WM_NETWORK_MESSAGE_TREADSWITCH = register_window_message(L"WM_NETWORK_MESSAGE_TREADSWITCH");
// Registered, not used by the console.
static const unsigned WM_MEDIA_MESSAGE_TREADSWITCH = register_window_message(L"WM_MEDIA_MESSAGE_TREADSWITCH");

// The skin engine's markup tags; the kind of a tag is its index + 1.
inline constexpr std::array<std::wstring_view, 6> markup_tag_table = {L"<b>",  L"</b>", L"<i>",
                                                                      L"</i>", L"<a>",  L"</a>"};
// The skin engine's placeholders; the kind of a placeholder is its index + 1.
inline constexpr std::array<std::wstring_view, 3> placeholder_table = {L"%s", L"%d", L"%f"};

// The console's log level: 0 until start-up sets it from the command line, read by the core module.
inline int console_log_level = 0;

}  // namespace pls
