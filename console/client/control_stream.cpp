/*
 * Turns received bytes into packets and puts lengths on outgoing ones. on_data() keeps an
 * incomplete frame in buffer_ between calls and passes finished payloads to the owner. tls_hook()
 * edits an outgoing message in place.
 */
#include "console/client/control_stream.h"

#include "console/client/pls_control_client.h"
#include "engine/tcp_server.h"
#include "server/control_protocol/control_protocol.h"

namespace pls::client {

namespace {

constexpr size_t length_size = 4;

}  // namespace

control_stream::control_stream(uint64_t cid, const sockaddr_in&, tcp_server* owner, int32_t direction)
    : cid_(cid), owner_(owner), direction_(direction) {}

void control_stream::on_data(const char* data, int32_t size) {
  if (refused_ || !owner_ || size <= 0) return;
  buffer_.append(data, static_cast<size_t>(size));
  size_t at = 0;
  while (buffer_.size() - at >= length_size) {
    uint32_t n = 0;
    for (size_t i = 0; i < length_size; ++i)
      n |= static_cast<uint32_t>(static_cast<uint8_t>(buffer_[at + i])) << (8 * i);
    // Tested before the payload has arrived, so an oversized frame is refused on its length alone;
    // refused_ then makes later data ignored.
    if (n > control_frame::largest_answer) {
      refused_ = true;
      buffer_.clear();
      owner_->send_close_request(cid_, direction_);
      return;
    }
    if (buffer_.size() - at - length_size < n) break;
    owner_->insert_packet(buffer_.substr(at + length_size, n), cid_, EV_CONTROL_PACKET, direction_);
    at += length_size + n;
  }
  // Removes the consumed frames in one step; a partial one moves to the front.
  buffer_.erase(0, at);
}

bool control_stream::tls_hook(std::string& message) {
  if (message.empty()) return true;
  // An empty message returns earlier and does not use up the hello's exemption.
  if (!hello_sent_) {
    hello_sent_ = true;
    return true;
  }
  uint32_t n = static_cast<uint32_t>(message.size());
  char prefix[length_size] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                              static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  message.insert(0, prefix, length_size);
  return true;
}

}  // namespace pls::client
