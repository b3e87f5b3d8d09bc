#pragma once
#include <cstdint>

namespace pls {

// Room server event codes of the Central Server client.
enum central_event_code : int32_t {
  EV_CENTRAL_BYTES = 1001,    // {0: u32 room id, 1: bytes} received on a Central Server connection
  EV_CENTRAL_MESSAGE = 1002,  // outer packet 0 {0: u32 room id, 1: message} or 1 {0: u32 room id}: link lost
  EV_CENTRAL_SIGNON = 1003,   // sign-on events for the room server (packet 103)
  EV_CENTRAL_DATA = 1004,     // data from the Central Server for the room server
};

// Outer packet ids of EV_CENTRAL_MESSAGE.
constexpr uint32_t central_outer_message = 0;
constexpr uint32_t central_outer_lost = 1;

// Packet id of a sign-on event (EV_CENTRAL_SIGNON); field 0 the u8 event code.
constexpr uint32_t central_signon_event = 103;

// Data message (event 1004) with the result of a joining user's cookie check; its fields as the room
// server reads them.
constexpr uint32_t central_user_check_result = 115;
namespace user_check {
inline constexpr int32_t nick = 0, cid = 1, cookie_valid = 2, text_3 = 3, account_flags = 4, paid_state = 5,
                         attribute = 6, age = 7, gift_value_0 = 8, value_9 = 9, video_time_limit = 10, video_delay = 11,
                         gift_value_3 = 12, value_16 = 16, gift_value_1 = 17, gift_value_2 = 18, sticker_set_id = 19,
                         user_value = 20, sticker_sets = 21, client_text = 80;
// Paid-client states of the answer.
inline constexpr uint32_t paid_none = 0, paid = 1, paid_signed_off = 2;
}  // namespace user_check

}  // namespace pls
