#include "server/control/pls_control_connection.h"

#include "engine/tcp_server.h"

namespace pls {

namespace {

constexpr size_t length_size = 4;

uint32_t length_at(const std::string& bytes, size_t at) {
  uint32_t n = 0;
  for (size_t i = 0; i < length_size; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return n;
}

}  // namespace

pls_control_connection::pls_control_connection(uint64_t cid, const sockaddr_in&, tcp_server* owner, int32_t direction)
    : cid_(cid), owner_(owner), direction_(direction) {}

void pls_control_connection::on_data(const char* data, int32_t size) {
  if (refused_ || !owner_ || size <= 0) return;
  buffer_.append(data, static_cast<size_t>(size));
  while (buffer_.size() - consumed_ >= length_size) {
    uint32_t n = length_at(buffer_, consumed_);
    if (n > max_frame) {
      // Cannot be a console's packet: end the connection instead of waiting for megabytes.
      refused_ = true;
      buffer_.clear();
      consumed_ = 0;
      owner_->send_close_request(cid_, direction_);
      return;
    }
    if (buffer_.size() - consumed_ - length_size < n) break;
    owner_->insert_packet(buffer_.substr(consumed_ + length_size, n), cid_, event_packet, direction_);
    consumed_ += length_size + n;
  }
  // One move of the remainder per read, not one per frame.
  buffer_.erase(0, consumed_);
  consumed_ = 0;
}

void pls_control_connection::frame_packet(std::string& message) {
  if (message.empty()) return;
  uint32_t n = static_cast<uint32_t>(message.size());
  char prefix[length_size] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                              static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  message.insert(0, prefix, length_size);
}

}  // namespace pls
