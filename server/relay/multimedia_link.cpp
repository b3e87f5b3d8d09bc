/*
 * Keeps the keys of one client's relay ports: audio in, audio out, video in, and a video-out port
 * for each publisher in `connectors`. The ports themselves live in the udp_server, which must
 * outlive the link because the destructor still closes ports through it. A key of no_key means
 * there is no such port, and every path that gives up a port resets or erases its key, so that it
 * is not closed twice.
 */
#include "server/relay/multimedia_link.h"

#include <new>

#include "engine/logger.h"
#include "server/relay/udp_server.h"

namespace pls {

multimedia_link::multimedia_link(udp_server* owner) : owner_(owner) {}

multimedia_link::~multimedia_link() { close_all(); }

// Expects a link without open ports, since old keys are overwritten and not closed. Nothing is
// returned: audio_open and video_open tell whether the in ports were opened, and the outcome for
// audio out shows only in audio_out_key.
void multimedia_link::open(uint64_t cid_value, uint8_t audio, uint8_t video, port_range* range, traffic_stats* stats,
                           uint32_t peer) {
  audio_open = 1;
  video_open = 1;
  audio_in_port = 0;
  audio_out_port = 0;
  video_in_port = 0;
  cid = cid_value;
  // Kept because register_connector opens its video-out ports later and passes the same peer.
  peer_address = peer;
  if (audio) {
    audio_in_key = owner_->open_port(range, stats, cid, stream_kind::audio_in, audio_in_buffers, audio_in_port,
                                     udp_server::no_cid, peer_address);
    audio_out_key = owner_->open_port(range, stats, cid, stream_kind::audio_out, audio_out_buffers, audio_out_port,
                                      udp_server::no_cid, peer_address);
    if (audio_in_key == no_key) audio_open = 0;
  } else {
    audio_open = 0;
  }
  if (video) {
    video_in_key = owner_->open_port(range, stats, cid, stream_kind::video_in, video_in_buffers, video_in_port,
                                     udp_server::no_cid, peer_address);
    if (video_in_key == no_key) video_open = 0;
  } else {
    video_open = 0;
  }
}

// Closing an in port also posts its event with value 0; audio out has no event code and closes
// silently. A port already closed returns early, so the event is not posted again.
void multimedia_link::close_port(stream_kind which) {
  switch (which) {
    case stream_kind::audio_in:
      if (audio_in_key == no_key) return;
      owner_->post_event(media_event_audio_in, cid, 0);
      owner_->close_port(audio_in_key);
      audio_in_key = no_key;
      audio_in_port = 0;
      audio_open = 0;
      return;
    case stream_kind::video_in:
      if (video_in_key == no_key) return;
      owner_->post_event(media_event_video_in, cid, 0);
      owner_->close_port(video_in_key);
      video_in_key = no_key;
      video_in_port = 0;
      video_open = 0;
      return;
    case stream_kind::audio_out:
      if (audio_out_key == no_key) return;
      owner_->close_port(audio_out_key);
      audio_out_key = no_key;
      audio_out_port = 0;
      return;
    // Video-out ports are not handled here: there may be several, and remove_connector closes them
    // by publisher.
    default: return;
  }
}

// Drops a key without asking the owner to close the port, so the port itself has to be deleted
// elsewhere. Returns true when the key belonged to this link; a lost in port is reported just as
// in close_port.
bool multimedia_link::forget_port(uint64_t port_key) {
  // Unused slots hold no_key, so without this test a no_key argument would match one of them and
  // post a false close event.
  if (port_key == no_key) return false;
  if (audio_in_key == port_key) {
    owner_->post_event(media_event_audio_in, cid, 0);
    audio_in_key = no_key;
    audio_in_port = 0;
    audio_open = 0;
    return true;
  }
  if (video_in_key == port_key) {
    owner_->post_event(media_event_video_in, cid, 0);
    video_in_key = no_key;
    video_in_port = 0;
    video_open = 0;
    return true;
  }
  if (audio_out_key == port_key) {
    audio_out_key = no_key;
    audio_out_port = 0;
    return true;
  }
  for (auto it = connectors.begin(); it != connectors.end(); ++it) {
    if (it->second == port_key) {
      connectors.erase(it);
      return true;
    }
  }
  return false;
}

// Posts no events, unlike close_port. It can be called again, as the destructor does after an
// explicit call, because the keys are reset and the map is emptied.
void multimedia_link::close_all() {
  for (uint64_t* key : {&audio_in_key, &video_in_key, &audio_out_key}) {
    if (*key != no_key) owner_->close_port(*key);
    *key = no_key;
  }
  audio_in_port = 0;
  video_in_port = 0;
  audio_out_port = 0;
  audio_open = 0;
  video_open = 0;
  for (const auto& [publisher, key] : connectors) owner_->close_port(key);
  connectors.clear();
}

// Returns the port number of the new video-out port, 0 when it could not be opened or recorded, or
// -1 when this publisher already has one, whose port then stays as it is.
int32_t multimedia_link::register_connector(port_range* range, traffic_stats* stats, uint64_t publisher) {
  if (connectors.count(publisher) != 0) {
    LOG(LOG_DEBUG, "clientBufferIterator != video_output_id.end()");
    return -1;
  }
  uint16_t port = 0;
  uint64_t key =
      owner_->open_port(range, stats, cid, stream_kind::video_out, video_out_buffers, port, publisher, peer_address);
  if (key == no_key) {
    LOG(LOG_DEBUG, "register_connector() failed");
    return 0;
  }
  try {
    connectors.emplace(publisher, key);
  } catch (const std::bad_alloc&) {
    // With no key in the map, neither remove_connector nor close_all could ever close this port.
    owner_->close_port(key);
    LOG(LOG_DEBUG, "try-catch in insert");
    return 0;
  }
  return port;
}

void multimedia_link::remove_connector(uint64_t publisher) {
  auto it = connectors.find(publisher);
  if (it == connectors.end()) return;
  owner_->close_port(it->second);
  connectors.erase(it);
}

}  // namespace pls
