#pragma once
// Frame format: marker (M bytes), total length T = M + 4 + P (32-bit little-endian), payload of P bytes,
// 1 <= P <= 2097152 (or the limit the owner sets). Payloads are packets in layout 2 (mode 1, "PL10") or layout 1 (mode
// 0, "PLSL").
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/packet.h"

namespace pls {

// Receives the packets that a framer cuts out of its stream.
class pls_connection_proto {
 public:
  virtual ~pls_connection_proto() = default;
  // The packet lives only for this call.
  virtual void on_message(packet& message) = 0;
};

// Cuts frames out of one connection's byte stream and hands each packet to its owner.
// Owned by its connection; fed by one thread at a time (the server's socket thread), no lock.
class stream_framer {
 public:
  // The engine's input bound (tcp_connection_proto::largest_request) follows it.
  static constexpr uint32_t max_payload = 2097152;

  // `marker` is not copied: it must outlive the framer (a constant of the caller).
  stream_framer(pls_connection_proto* owner, const char* marker, uint32_t marker_length, int32_t mode);

  // Appends the bytes and delivers every frame now complete, in order, on the calling thread.
  // Always false: bad input is skipped silently and never reported.
  bool feed(const void* bytes, size_t count);

  // The frame a writer sends: marker, payload size + marker length + 4, payload.
  static std::string make_frame(const char* marker, uint32_t marker_length, const std::string& payload);

  // Bytes received and not yet consumed (during a delivery: what follows the frame delivered).
  size_t buffered() const { return buffer_.size() + read_left_; }
  // The largest payload taken from now on (max_payload until set; the local link sets more, as much as its
  // sender takes). A frame announcing more is dropped with everything buffered, as an impossible length
  // is, and counted.
  void set_payload_limit(uint32_t limit) { payload_limit_ = limit; }
  uint32_t payload_limit() const { return payload_limit_; }
  // Frames dropped for announcing more than the limit since the framer was made.
  uint64_t refused_frames() const { return refused_frames_; }
  // Gives back the memory the buffer keeps beyond the partial frame it holds.
  void compact() { buffer_.shrink_to_fit(); }
  // The memory the framer holds for its input: what its buffer reserved.
  size_t held_capacity() const { return buffer_.capacity(); }

 private:
  // Cuts and delivers every whole frame of `data`; keeps an incomplete rest in buffer_.
  void cut_frames(const char* data, size_t size);
  void deliver(const char* payload, size_t size);
  // Offset of the first complete marker in `data`, or npos.
  size_t find_marker(const char* data, size_t size) const;

  // Only the incomplete frame of earlier reads, held between reads: a frame that lies whole in one read is
  // parsed where it lies, and a completed one is freed, so an idle connection holds no buffer.
  std::string buffer_;
  // While frames of a read are delivered: its bytes not consumed yet.
  size_t read_left_ = 0;
  uint64_t refused_frames_ = 0;
  pls_connection_proto* owner_;
  const char* marker_;
  uint32_t marker_length_;
  int32_t mode_;
  uint32_t payload_length_ = 0;
  uint32_t payload_limit_ = max_payload;
  bool in_frame_ = false;
};

}  // namespace pls
