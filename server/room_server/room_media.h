#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/traffic_stats.h"
#include "server/main/relay/udp_server.h"
#include "server/room_server/service_channels.h"

namespace pls {

// The media state of a room that has users: its UDP relay and the relay's statistics. Kept by the room
// server until the room stopped and its last user left; touched only on the room server's work thread.
struct room_media {
  std::string name;
  std::unique_ptr<udp_server> relay;
  traffic_stats relay_traffic;
  traffic_stats channel_traffic;
  service_channels channels;
  int32_t users = 0;
  bool stopping = false;
};

}  // namespace pls
