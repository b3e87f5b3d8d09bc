#pragma once
#include <cstdint>

namespace pls {

// Media event codes the relay reports to the room server.
enum media_event_code : int32_t {
  media_event_audio_in = -8001,  // value 1: the audio-in port connected; 0: it was closed
  media_event_video_in = -8002,  // value 1: the video-in port connected; 0: it was closed
  media_event_port_failed = 1,   // value: key of a port of that cid that failed and was deleted
};

// Receiver of the relay's media events: the room server, which queues each one for its work thread.
// Called on the relay's thread (and on the caller's thread from the link operations) while the relay holds
// its own mutexes, so an implementation takes only its event-queue lock and never calls back into the relay.
class media_event_sink {
 public:
  virtual ~media_event_sink() = default;
  virtual void media_core_event(int32_t room_id, int32_t code, uint64_t cid, uint64_t value) = 0;
};

}  // namespace pls
