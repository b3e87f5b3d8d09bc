/*
 * Turns a link packet into the bytes a channel buffer carries: serialized, framed once, then
 * wrapped whole or in slices as records.
 */
#include "server/console_link/link_packets.h"

#include "engine/stream_framer.h"
#include "server/console_link/channel_records.h"

namespace pls {

std::string make_link_record(const packet& p) {
  return make_channel_record(stream_framer::make_frame(link_frame_marker, link_frame_marker_length, p.serialize()));
}

std::vector<std::string> make_link_records(const packet& p, size_t buffer_size) {
  const std::string frame = stream_framer::make_frame(link_frame_marker, link_frame_marker_length, p.serialize());
  // A record is shorter than the buffer it goes into (shared_memory::write_records).
  const size_t piece = buffer_size - 1 - channel_record_header;
  std::vector<std::string> records;
  // A 64-byte buffer gives slices of 55, so a 120-byte frame makes records of 63, 63 and 18 bytes.
  for (size_t at = 0; at < frame.size(); at += piece) records.push_back(make_channel_record(frame.substr(at, piece)));
  return records;
}

}  // namespace pls
