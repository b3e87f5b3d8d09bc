#pragma once
// Codes of the notifications the core module posts about sessions, rooms, server data and control
// operations; the engine broadcasts each as bus message 1030. Constants only.
namespace pls {

// Sessions.
inline constexpr int NTF_SESSION_CONNECTING = 3134;
// The server delays the login after failed ones: {session header, status text naming the delay}.
inline constexpr int NTF_LOGIN_DELAYED = 3135;
inline constexpr int NTF_SESSION_LOGGED_IN = 3136;
inline constexpr int NTF_LOGIN_FAILED = 3137;
inline constexpr int NTF_SESSION_FINISHED = 3138;

// Snapshots of server data.
inline constexpr int NTF_SERVER_CONFIG_APPLIED = 3164;
inline constexpr int NTF_ROOM_DATA_APPLIED = 3174;
inline constexpr int NTF_OPLIST = 3178;
inline constexpr int NTF_BANLIST = 3183;
inline constexpr int NTF_USER_LIST = 3215;
inline constexpr int NTF_USER_LIST_CHANGED = 3216;
inline constexpr int NTF_STATISTICS = 3225;
inline constexpr int NTF_STATISTICS_CHANGED = 3226;
inline constexpr int NTF_SERVER_STATE = 3230;
inline constexpr int NTF_SERVER_STATE_CHANGED = 3231;

// Answers to commits. Despite their names, 3166 and 3189 also answer a commit that nothing refused.
inline constexpr int NTF_SERVER_CONFIG_FAILED = 3166;
inline constexpr int NTF_SERVER_CONFIG_REJECTED = 3167;
inline constexpr int NTF_ROOM_REQUEST_FAILED = 3189;
inline constexpr int NTF_ROOM_CONFIG_REJECTED = 3190;

// Rooms and control operations.
inline constexpr int NTF_ROOM_INFO = 3197;
inline constexpr int NTF_OPERATION_RESULT = 3234;

// Broadcast like the others, though nothing here posts it and no view reads it.
inline constexpr int NTF_UNUSED_3129 = 3129;

}  // namespace pls
