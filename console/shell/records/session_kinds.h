#pragma once
// Session kinds, shared by the control client and the console's views; a saved file carries them as one
// byte. Header only, so the views' plain records can name them without linking the client.
#include <cstdint>

namespace pls {

inline constexpr int32_t session_kind_settings = 0;     // holds settings only, never connects
inline constexpr int32_t session_kind_local = 2;        // full control of the server on this machine
inline constexpr int32_t session_kind_remote = 3;       // full control of a server over TCP/TLS
inline constexpr int32_t session_kind_remote_room = 4;  // control of one room over TCP/TLS

}  // namespace pls
