#pragma once
#include <cstdint>
#include <map>

#include "engine/traffic_stats.h"

namespace pls {

class port_range;
class udp_server;

// The relay's record of one client: the keys and numbers of its audio-in, audio-out and video-in ports
// and its video-out ports per watched publisher. Owned by udp_server::links; used under the relay's
// links mutex on the room server's work thread.
class multimedia_link {
 public:
  static constexpr uint64_t no_key = ~uint64_t{0};

  explicit multimedia_link(udp_server* owner);
  ~multimedia_link();
  multimedia_link(const multimedia_link&) = delete;
  multimedia_link& operator=(const multimedia_link&) = delete;

  // Opens the ports the client asked for; `peer_address` is its chat connection's address (network order).
  void open(uint64_t cid, uint8_t audio, uint8_t video, port_range* range, traffic_stats* stats, uint32_t peer_address);
  // Audio in, video in (both report the closing to the room server) or audio out; nothing for video out.
  void close_port(stream_kind which);
  // Forgets a port that the relay has already deleted; false when no field named it.
  bool forget_port(uint64_t port_key);
  // Closes every port without media events.
  void close_all();
  // Opens a video-out port carrying `publisher`'s video: its port number, 0 on failure, -1 when there is one.
  int32_t register_connector(port_range* range, traffic_stats* stats, uint64_t publisher);
  void remove_connector(uint64_t publisher);

  uint64_t cid = no_key;
  uint16_t video_in_port = 0;
  uint16_t audio_in_port = 0;
  uint16_t audio_out_port = 0;
  uint64_t video_in_key = no_key;
  uint64_t audio_in_key = no_key;
  uint64_t audio_out_key = no_key;
  std::map<uint64_t, uint64_t> connectors;  // publisher cid -> video-out port key
  int32_t audio_open = 0;
  int32_t video_open = 0;
  uint32_t peer_address = 0;

 private:
  udp_server* owner_;
};

}  // namespace pls
