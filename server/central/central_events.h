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

}  // namespace pls
