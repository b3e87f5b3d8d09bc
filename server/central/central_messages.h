#pragma once
// The numbers the room's Central Server client and its session exchange: the sign-on packets, the
// requests the session turns into SNACs, and the messages it posts back (ids of tagged packets). The
// Central Server's peers depend on these numbers; they are named here once.
#include <cstdint>

namespace pls {

// Packets that start a session (central_server_session::start).
namespace central_signon {
inline constexpr uint32_t user = 100;
inline constexpr uint32_t room = 103;
}  // namespace central_signon

// Requests through central_server_session::on_request.
namespace central_request {
inline constexpr uint32_t profile = 109;          // authorized without a cached profile: ask for it
inline constexpr uint32_t member_present = 111;   // {0 text record}
inline constexpr uint32_t member_left = 112;      // {0 text record}
inline constexpr uint32_t cookie_check = 114;     // a joining user's cookie
inline constexpr uint32_t oplist_revision = 116;  // {0 u32 revision}
inline constexpr uint32_t oplist_set = 118;       // {0 text nick, 1 u32 role}
inline constexpr uint32_t oplist_remove = 119;    // {0 text nick, 1 u32 role}
inline constexpr uint32_t keepalive = 201;
inline constexpr uint32_t port_change = 207;  // {0 u16 port}
inline constexpr uint32_t gift_image = 215;   // {0 u32 hash, 1 text extension}
}  // namespace central_request

// Messages the session posts to the room's client.
namespace central_message {
inline constexpr uint32_t disconnected = 39;  // {0 text reason}
inline constexpr uint32_t user_accepted = 101;
inline constexpr uint32_t user_refused = 102;
inline constexpr uint32_t authorized = 104;
inline constexpr uint32_t authorization_failed = 105;
inline constexpr uint32_t profile_updated = 107;
inline constexpr uint32_t profile_update_failed = 108;
inline constexpr uint32_t server_profile = 110;  // also the id of the profile packet itself
inline constexpr uint32_t new_version = 113;
inline constexpr uint32_t user_check_result = 115;
inline constexpr uint32_t oplist_received = 116;
inline constexpr uint32_t oplist_records = 117;
inline constexpr uint32_t user_gift = 120;  // a gift to a user
inline constexpr uint32_t value_with_text = 200;
inline constexpr uint32_t server_address = 202;
inline constexpr uint32_t server_address_failed = 203;
inline constexpr uint32_t room_profile_changed = 204;  // built by the room's client: {0 text room}
inline constexpr uint32_t account_change_answer = 205;
inline constexpr uint32_t room_gift = 206;  // a gift to the room (an entry of the room)
inline constexpr uint32_t room_entry_ended = 214;
inline constexpr uint32_t image = 216;        // an image in one piece
inline constexpr uint32_t image_chunk = 219;  // one chunk of an image
inline constexpr uint32_t sticker_set_id = 220;
inline constexpr uint32_t user_value = 221;
inline constexpr uint32_t sticker_sets = 222;  // a change of a user's sticker sets
inline constexpr uint32_t server_text = 223;
}  // namespace central_message

}  // namespace pls
