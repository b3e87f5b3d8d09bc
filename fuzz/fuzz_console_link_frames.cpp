// The local console link's receive path over a buffer of arbitrary bytes: the record walk (which must
// stay inside the buffer and leave it either cleared or untouched), then the "PLSL" framer, then the link
// packet and the control message inside a data packet.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/packet.h"
#include "engine/stream_framer.h"
#include "server/console_link/channel_records.h"
#include "server/console_link/link_packets.h"

namespace pls {

namespace {

struct link_sink : pls_connection_proto {
  size_t packets = 0;
  void on_message(packet& message) override {
    ++packets;
    packet again;
    if (!again.parse(message.serialize()) || again.id != message.id) abort();
    if (message.id == LINK_DATA && message.has_field(0)) {
      packet control;
      control.parse(message.get_field(0).value);
    }
  }
};

}  // namespace

}  // namespace pls

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pls;
  // An exact-size heap copy, so a read past the end is caught by the sanitizers.
  std::vector<unsigned char> buffer(data, data + size);
  channel_walk walk = walk_channel_records(buffer.data(), buffer.size());
  if (walk.end > size) abort();
  std::vector<unsigned char> payloads(size);
  size_t copied = copy_channel_payloads(buffer.data(), walk.end, payloads.data(), payloads.size());
  if (copied > walk.end) abort();

  link_sink sink;
  stream_framer framer(&sink, link_frame_marker, link_frame_marker_length, link_frame_mode);
  framer.feed(payloads.data(), copied);
  // The same bytes as one stream without records: what a corrupt record list could hand the framer.
  framer.feed(data, size);
  return 0;
}
