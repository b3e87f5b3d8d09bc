#pragma once
// Codes of the requests the views send the core module (bus message 1031); their answers come back in the
// same bag.
#include <cstdint>

namespace pls {

// Sessions.
inline constexpr int REQ_OPEN_SESSION = 3127;
inline constexpr int REQ_CLOSE_SESSION = 3128;
inline constexpr int REQ_REMOVE_SAVED_SESSION = 3139;
inline constexpr int REQ_ADD_REMOTE_ROOM = 3204;
inline constexpr int REQ_CONNECT_REMOTE_ROOM = 3205;
inline constexpr int REQ_DISCONNECT_SESSION = 3206;
// Rooms and control operations; their results arrive later as 3234.
inline constexpr int REQ_GENERATE_CERTIFICATE = 3169;
inline constexpr int REQ_CREATE_ROOM = 3194;
inline constexpr int REQ_ADD_ROOM = 3195;
inline constexpr int REQ_REMOVE_ROOM = 3196;
inline constexpr int REQ_SIGN_ON_ROOM = 3200;
// Key 4 of a sign-on: what becomes of the logon password the server keeps.
inline constexpr uint8_t sign_on_save_forget = 0;
inline constexpr uint8_t sign_on_save_keep = 1;
inline constexpr uint8_t sign_on_save_leave = 2;
inline constexpr int REQ_SIGN_OFF_ROOM = 3201;
inline constexpr int REQ_KICK_BAN_USERS = 3217;
inline constexpr int REQ_RESET_STATISTICS = 3227;
inline constexpr int REQ_CHANGE_EMAIL_PASSWORD = 3191;
// Server and room data.
inline constexpr int REQ_GET_SERVER_CONFIG = 3163;
inline constexpr int REQ_SET_SERVER_CONFIG = 3165;
inline constexpr int REQ_GET_ROOM_CONFIG = 3173;
inline constexpr int REQ_SET_ROOM_CONFIG = 3175;
inline constexpr int REQ_GET_ROOM_PROFILE = 3176;
inline constexpr int REQ_SET_ROOM_PROFILE = 3177;
inline constexpr int REQ_GET_OPLIST = 3179;
inline constexpr int REQ_OPLIST_ADD = 3180;
inline constexpr int REQ_OPLIST_REMOVE = 3181;
inline constexpr int REQ_SET_OPLIST = 3182;
inline constexpr int REQ_GET_BANLIST = 3184;
inline constexpr int REQ_BANLIST_ADD = 3185;
inline constexpr int REQ_BANLIST_REMOVE = 3186;
inline constexpr int REQ_BANLIST_MOVE = 3187;
inline constexpr int REQ_SET_BANLIST = 3188;
inline constexpr int REQ_GET_USER_LIST = 3214;
inline constexpr int REQ_GET_STATISTICS = 3224;
inline constexpr int REQ_GET_SERVER_STATE = 3229;

}  // namespace pls
