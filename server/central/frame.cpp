/*
 * Builds the frames of the Central Server link and cuts them out of received bytes. The reader's
 * buffer may end in the middle of a frame, so run() hands on the whole ones and keeps the tail for
 * the next append().
 */
#include "server/central/frame.h"

namespace pls {

std::string make_frame(uint8_t channel, uint16_t sequence, const std::string& payload) {
  if (!fits_u16(payload.size())) return std::string();
  binary_stream s;
  s.write_u8(frame_marker);
  s.write_u8(channel);
  s.write_u16(sequence);
  s.write_u16(static_cast<uint16_t>(payload.size()));
  s.write_bytes(payload);
  return s.bytes;
}

std::string make_frame(uint8_t channel, frame_sequence& sequence, const std::string& payload) {
  // Checked before take(), so a payload over 65535 bytes uses up no sequence number.
  if (!fits_u16(payload.size())) return std::string();
  return make_frame(channel, sequence.take(), payload);
}

bool parse_single_frame(const std::string& data, frame_view& frame) {
  binary_stream s(data);
  if (data.size() < frame_header_size || s.read_u8() != frame_marker) return false;
  frame.channel = s.read_u8();
  frame.sequence = s.read_u16();
  uint16_t length = s.read_u16();
  if (data.size() - frame_header_size != length) return false;
  frame.payload = s.read_rest();
  return true;
}

bool frame_reader::run(const handler& on_frame) {
  // Frames are cut by offset and the handled bytes removed once at the end: one read of 32 KB may
  // hold thousands of small frames.
  size_t pos = 0;
  try {
    while (pos < input_.bytes.size()) {
      const std::string& b = input_.bytes;
      if (static_cast<uint8_t>(b[pos]) != frame_marker) {
        input_.erase();
        return false;
      }
      if (b.size() - pos < frame_header_size) break;
      frame_view frame;
      frame.channel = static_cast<uint8_t>(b[pos + 1]);
      frame.sequence =
          static_cast<uint16_t>((static_cast<uint8_t>(b[pos + 2]) << 8) | static_cast<uint8_t>(b[pos + 3]));
      size_t length = (static_cast<uint8_t>(b[pos + 4]) << 8) | static_cast<uint8_t>(b[pos + 5]);
      // With a length of 10 and 12 bytes buffered, 12 - 6 = 6 is too few: wait for more.
      if (b.size() - pos - frame_header_size < length) break;
      frame.payload = b.substr(pos + frame_header_size, length);
      // Moved on before the handler runs, so a frame whose handler throws is not handed on again.
      pos += frame_header_size + length;
      on_frame(frame);
    }
  } catch (...) {
  }
  // A handler may have called clear(), leaving pos beyond the end.
  input_.bytes.erase(0, pos < input_.bytes.size() ? pos : input_.bytes.size());
  input_.read_pos = 0;
  return true;
}

}  // namespace pls
