#pragma once
// Bounds on what a control server may make the console hold: texts are clipped to the server's own limits
// (names and nicks) or to the longest text an edit of the console takes, bidirectional controls in them
// are dropped, and lists are held up to what a window can show. Stateless; any thread.
#include <cstddef>
#include <string>

namespace pls::client {

// A room name or a nick: the server refuses longer ones, so a longer one is no name it keeps.
inline constexpr size_t max_server_name_bytes = 39;
// Any other text (a message of the day, a comment, a configuration value): the longest the server stores.
inline constexpr size_t max_server_text_bytes = 16000;
// The operating-system description shown on one line of the server page.
inline constexpr size_t max_os_description_bytes = 256;

// Rooms of one session, users of one room and entries of one op list that the console holds; a server
// that lists more is shown the first of them. (A ban list is held whole, up to max_cached_bans.)
inline constexpr size_t max_rooms_held = 2000;
inline constexpr size_t max_users_held = 4000;
inline constexpr size_t max_list_entries_held = 20000;

// Drops the bidirectional controls (they reorder what is drawn around them, so a name could read as
// another) and clips at a character boundary to at most `limit` bytes.
void bound_server_text(std::string& text, size_t limit);
inline void bound_server_name(std::string& name) { bound_server_text(name, max_server_name_bytes); }

}  // namespace pls::client
