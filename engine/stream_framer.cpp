#include "engine/stream_framer.h"

#include <cstring>

namespace pls {

namespace {

uint32_t read_u32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 8 | static_cast<uint32_t>(u[2]) << 16 |
         static_cast<uint32_t>(u[3]) << 24;
}

}  // namespace

stream_framer::stream_framer(pls_connection_proto* owner, const char* marker, uint32_t marker_length, int32_t mode)
    : owner_(owner), marker_(marker), marker_length_(marker_length), mode_(mode) {}

std::string stream_framer::make_frame(const char* marker, uint32_t marker_length, const std::string& payload) {
  uint32_t total = static_cast<uint32_t>(payload.size()) + marker_length + 4;
  std::string out;
  out.reserve(total);
  out.append(marker, marker_length);
  char b[4] = {static_cast<char>(total), static_cast<char>(total >> 8), static_cast<char>(total >> 16),
               static_cast<char>(total >> 24)};
  out.append(b, 4);
  out += payload;
  return out;
}

size_t stream_framer::find_marker() const {
  size_t size = buffer_.size() - start_;
  if (marker_length_ == 0) return 0;
  if (size < marker_length_) return std::string::npos;
  const char* base = buffer_.data() + start_;
  const char* end = base + size - marker_length_ + 1;  // last offset where a whole marker fits, + 1
  for (const char* p = base; p < end;) {
    p = static_cast<const char*>(memchr(p, marker_[0], static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    if (memcmp(p, marker_, marker_length_) == 0) return static_cast<size_t>(p - base);
    ++p;
  }
  return std::string::npos;
}

void stream_framer::discard_all() {
  buffer_.clear();
  start_ = 0;
}

bool stream_framer::extract() {
  if (!in_frame_) {
    size_t k = find_marker();
    if (k == std::string::npos) {
      // Without a whole marker, only a buffer shorter than the marker is kept: a partial marker behind
      // garbage is lost with it, which peers are known to live with.
      if (buffer_.size() - start_ >= marker_length_) discard_all();
      return false;
    }
    size_t header_end = start_ + k + marker_length_;
    if (buffer_.size() - header_end < 4) return false;
    uint32_t total = read_u32(buffer_.data() + header_end);
    start_ = header_end + 4;
    in_frame_ = true;
    payload_length_ = total - marker_length_ - 4;  // wraps for a total below the header: rejected below
    if (payload_length_ == 0 || payload_length_ > payload_limit_) {
      // A total below the header is garbage, not a length: only a real announcement is counted.
      if (payload_length_ != 0 && total >= marker_length_ + 4) ++refused_frames_;
      payload_length_ = 0;
      in_frame_ = false;
      discard_all();
      return false;
    }
  }
  if (payload_length_ > buffer_.size() - start_) return false;
  message_.assign(buffer_, start_, payload_length_);
  start_ += payload_length_;
  payload_length_ = 0;
  in_frame_ = false;
  return true;
}

void stream_framer::compact() {
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.shrink_to_fit();
  std::string().swap(message_);
}

bool stream_framer::feed(const void* bytes, size_t count) {
  if (start_ == buffer_.size()) discard_all();
  buffer_.append(static_cast<const char*>(bytes), count);
  while (extract()) {
    packet p;
    bool ok = mode_ == 0 ? p.parse(message_) : p.parse_indexed(message_);
    message_.clear();
    if (ok && owner_ != nullptr) owner_->on_message(p);
  }
  // Drop what the frames consumed so the buffer holds only unread bytes.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return false;
}

}  // namespace pls
