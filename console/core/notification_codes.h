#pragma once
// Codes of the notifications that the core module posts to the views about sessions, rooms and control
// operations, and of the query that reads the main window's current connection.
namespace pls {

inline constexpr int NTF_SESSION_CONNECTING = 3134;
inline constexpr int NTF_SESSION_LOGGED_IN = 3136;
inline constexpr int NTF_LOGIN_FAILED = 3137;
inline constexpr int NTF_SESSION_FINISHED = 3138;
inline constexpr int NTF_ROOM_INFO = 3197;
inline constexpr int NTF_OPERATION_RESULT = 3234;
// Answered by the main window with the session header of its current connection.
inline constexpr int QUERY_CURRENT_CONNECTION = 3048;

}  // namespace pls
