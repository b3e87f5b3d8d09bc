#include "server/console_link/link_packets.h"

#include "engine/stream_framer.h"
#include "server/console_link/channel_records.h"

namespace pls {

std::string make_link_record(const packet& p) {
  return make_channel_record(stream_framer::make_frame(link_frame_marker, link_frame_marker_length, p.serialize()));
}

}  // namespace pls
