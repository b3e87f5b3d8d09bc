#include "engine/stream_framer.h"

#include <cstring>
#include <utility>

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

size_t stream_framer::find_marker(const char* data, size_t size) const {
  if (marker_length_ == 0) return 0;
  if (size < marker_length_) return std::string::npos;
  const char* end = data + size - marker_length_ + 1;  // last offset where a whole marker fits, + 1
  for (const char* p = data; p < end;) {
    p = static_cast<const char*>(memchr(p, marker_[0], static_cast<size_t>(end - p)));
    if (p == nullptr) break;
    if (memcmp(p, marker_, marker_length_) == 0) return static_cast<size_t>(p - data);
    ++p;
  }
  return std::string::npos;
}

void stream_framer::deliver(const char* payload, size_t size) {
  packet p;
  bool ok = mode_ == 0 ? p.parse(payload, size) : p.parse_indexed(payload, size);
  if (ok && owner_ != nullptr) owner_->on_message(p);
}

void stream_framer::cut_frames(const char* data, size_t size) {
  size_t pos = 0;
  for (;;) {
    if (!in_frame_) {
      size_t k = find_marker(data + pos, size - pos);
      if (k == std::string::npos) {
        // Without a whole marker, only a rest shorter than the marker is kept: a partial marker behind
        // garbage is lost with it, which peers are known to live with.
        if (size - pos >= marker_length_) pos = size;
        break;
      }
      // A marker without its whole length waits, garbage in front of it included.
      size_t header_end = pos + k + marker_length_;
      if (size - header_end < 4) break;
      uint32_t total = read_u32(data + header_end);
      pos = header_end + 4;
      in_frame_ = true;
      payload_length_ = total - marker_length_ - 4;  // wraps for a total below the header: rejected below
      if (payload_length_ == 0 || payload_length_ > payload_limit_) {
        // A total below the header is garbage, not a length: only a real announcement is counted.
        if (payload_length_ != 0 && total >= marker_length_ + 4) ++refused_frames_;
        payload_length_ = 0;
        in_frame_ = false;
        pos = size;  // the rest of the stream goes with it
        break;
      }
    }
    if (payload_length_ > size - pos) break;
    const char* payload = data + pos;
    size_t length = payload_length_;
    pos += length;
    payload_length_ = 0;
    in_frame_ = false;
    read_left_ = size - pos;
    deliver(payload, length);
  }
  read_left_ = 0;
  if (pos < size) buffer_.assign(data + pos, size - pos);
}

bool stream_framer::feed(const void* bytes, size_t count) {
  const char* data = static_cast<const char*>(bytes);
  if (in_frame_) {
    // Only the bytes the waiting payload lacks join it; the rest of the read is cut where it lies.
    size_t need = payload_length_ - buffer_.size();
    if (count < need) {
      buffer_.append(data, count);
      return false;
    }
    in_frame_ = false;
    payload_length_ = 0;
    data += need;
    count -= need;
    read_left_ = count;
    if (buffer_.empty()) {
      deliver(data - need, need);
    } else {
      std::string frame = std::exchange(buffer_, std::string());
      frame.append(data - need, need);
      deliver(frame.data(), frame.size());
    }
    read_left_ = 0;
    cut_frames(data, count);
    return false;
  }
  if (buffer_.empty()) {
    cut_frames(data, count);
    return false;
  }
  // A partial marker or length waits (a few bytes, maybe behind garbage): the whole read joins it.
  std::string joined = std::exchange(buffer_, std::string());
  joined.append(data, count);
  cut_frames(joined.data(), joined.size());
  return false;
}

}  // namespace pls
