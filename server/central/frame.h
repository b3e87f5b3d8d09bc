#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "server/central/binary_stream.h"

namespace pls {

// Frames of the Central Server link: [0x11][channel][u16 BE sequence][u16 BE length][payload].
constexpr uint8_t frame_marker = 0x11;
constexpr size_t frame_header_size = 6;
enum frame_channel : uint8_t { channel_login = 1, channel_data = 2, channel_data2 = 8 };

// A frame with an explicit sequence; empty when the payload does not fit a 16-bit length.
std::string make_frame(uint8_t channel, uint16_t sequence, const std::string& payload);

// The per-session u16 counter: starts at 1, each built frame takes the current value, wraps at 65536.
class frame_sequence {
 public:
  uint16_t take() { return value_++; }
  uint16_t peek() const { return value_; }

 private:
  uint16_t value_ = 1;
};

// A frame built with the session's counter; the counter advances only when a frame is built.
std::string make_frame(uint8_t channel, frame_sequence& sequence, const std::string& payload);

// One frame cut from the byte stream.
struct frame_view {
  uint8_t channel = 0;
  uint16_t sequence = 0;
  std::string payload;
};

// Parses `data` as exactly one frame (marker, header and exactly length payload bytes).
bool parse_single_frame(const std::string& data, frame_view& frame);

// Cuts frames from the bytes received on one connection. A wrong marker drops everything buffered.
// If the handler throws, the reader stops quietly and the bytes not yet handled stay buffered.
// Owned by one session; used on the room server's work thread.
class frame_reader {
 public:
  using handler = std::function<void(const frame_view&)>;

  void append(const std::string& bytes) { input_.write_bytes(bytes); }
  void clear() { input_.erase(); }
  // Hands on every whole frame; false when bytes without the frame marker made it drop what it held.
  bool run(const handler& on_frame);
  size_t buffered() const { return input_.bytes.size(); }

 private:
  binary_stream input_;
};

}  // namespace pls
