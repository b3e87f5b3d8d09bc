#include "server/main/pls_main_connection.h"

#include "engine/logger.h"
#include "server/control_protocol/control_protocol.h"
#include "server/main/pls_main_server.h"

namespace pls {

pls_main_connection::pls_main_connection(int handle, traffic_stats* stats, const sockaddr_in& remote_in,
                                         pls_main_server* owner)
    : tcp_connection_proto(handle, stats, remote_in),
      framer_(this, marker, marker_length, 1),
      owner_(owner),
      budget_(owner->waiting_bytes()) {
  state = 1;
}

pls_main_connection::~pls_main_connection() { refund(); }

bool pls_main_connection::send(const std::string& data) {
  if (!data.empty()) return false;
  return tcp_connection_proto::send(data);
}

bool pls_main_connection::send(std::string&& data) {
  if (!data.empty()) return false;
  return tcp_connection_proto::send(std::move(data));
}

void pls_main_connection::on_data(const char* data, int32_t size) {
  if (size <= 0 || refused_) return;
  if (!heard_from_) {
    heard_from_ = true;
    owner_->note_first_bytes(cid);
  }
  if (handed_over_) {
    keep_following(data, static_cast<size_t>(size));
    return;
  }
  // The framer appends the whole read before it cuts frames, so that is the most it will hold.
  if (!charge(framer_.buffered() + static_cast<size_t>(size))) {
    refuse();
    return;
  }
  chunk_ = data;
  chunk_size_ = static_cast<size_t>(size);
  framer_.feed(data, chunk_size_);
  chunk_ = nullptr;
  chunk_size_ = 0;
  // After the first message the bytes that matter were copied out; an empty framer holds no partial
  // frame. Either way its buffer (whose capacity stays at its peak) can go, and the charge with it.
  if (handed_over_ || framer_.buffered() == 0) {
    reset_framer();
    refund();
  }
}

bool pls_main_connection::charge(size_t peak) {
  if (peak > max_bytes_before_first_message) return false;
  if (peak <= charged_) return true;
  if (!budget_->take(peak - charged_)) return false;
  charged_ = peak;
  return true;
}

void pls_main_connection::refund() {
  budget_->give_back(charged_);
  charged_ = 0;
}

void pls_main_connection::reset_framer() { framer_ = stream_framer(this, marker, marker_length, 1); }

void pls_main_connection::refuse() {
  refused_ = true;
  reset_framer();
  refund();
  LOG(LOG_CONNECTIONS, "Main server: connection (cid %llu) sent too much before its first message",
      static_cast<unsigned long long>(cid));
  owner_->send_close_request(cid, state);
}

void pls_main_connection::keep_following(const char* data, size_t size) {
  if (following_overflowed_) return;
  if (following_.size() + size > max_following_bytes) {
    following_overflowed_ = true;
    following_.clear();
    return;
  }
  following_.append(data, size);
}

void pls_main_connection::on_message(packet& message) {
  // Later frames of the same read are part of the bytes already kept below.
  if (handed_over_) return;
  handed_over_ = true;
  // The framer consumed the first frame before delivering it; what it has left is the tail of the
  // chunk being fed (the frame could only complete inside that chunk).
  size_t rest = framer_.buffered();
  if (chunk_ != nullptr && rest <= chunk_size_) keep_following(chunk_ + (chunk_size_ - rest), rest);

  int32_t code = event_undetermined;
  std::string data;
  if (message.id == 0) {
    code = message.get_field(0).get_text() == control_hello::service_channel_text ? event_console : event_room_client;
    data = message.serialize();
  }
  owner_->insert_packet(std::move(data), cid, code, state);
}

}  // namespace pls
