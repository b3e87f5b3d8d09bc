/*
 * Cuts the decrypted bytes of one remote console into length-prefixed frames and posts each packet
 * to its server. Input gathers in buffer_ until a frame is whole; what is left over before the
 * login is charged to a shared budget, so login, refusal and destruction all go through refund().
 * A refusal is final: later input is dropped.
 */
#include "server/control/pls_control_connection.h"

#include "engine/logger.h"
#include "engine/tcp_server.h"
#include "server/control/pls_control_server.h"

namespace pls {

namespace {

constexpr size_t length_size = 4;

// Needs four bytes from at on; the caller checks that. The step through uint8_t keeps bytes above
// 0x7f from sign-extending over the others. 05 01 00 00 gives 5 + 256 = 261.
uint32_t length_at(const std::string& bytes, size_t at) {
  uint32_t n = 0;
  for (size_t i = 0; i < length_size; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return n;
}

}  // namespace

pls_control_connection::pls_control_connection(uint64_t cid, const sockaddr_in&, tcp_server* owner, int32_t direction)
    : cid_(cid), owner_(owner), direction_(direction) {
  if (auto* server = dynamic_cast<pls_control_server*>(owner)) budget_ = server->login_bytes();
}

pls_control_connection::~pls_control_connection() { refund(); }

void pls_control_connection::logged_in() {
  if (!before_login_) return;
  before_login_ = false;
  refund();
  budget_.reset();
}

void pls_control_connection::refund() {
  if (budget_ && charged_ != 0) budget_->give_back(charged_);
  charged_ = 0;
}

void pls_control_connection::refuse(const char* why) {
  refused_ = true;
  // Swapping with an empty string frees the storage, where clear() would keep the capacity.
  std::string().swap(buffer_);
  consumed_ = 0;
  refund();
  LOG(LOG_CONNECTIONS, "Control server: connection (cid %llu) closed: %s", static_cast<unsigned long long>(cid_), why);
  owner_->send_close_request(cid_, direction_);
}

void pls_control_connection::on_data(const char* data, int32_t size) {
  if (refused_ || !owner_ || size <= 0) return;
  buffer_.append(data, static_cast<size_t>(size));
  uint32_t limit = before_login_ ? max_frame_before_login : max_frame;
  while (buffer_.size() - consumed_ >= length_size) {
    uint32_t n = length_at(buffer_, consumed_);
    if (n > limit) {
      // Cannot be a console's packet: end the connection instead of waiting for megabytes.
      refuse(before_login_ ? "a frame longer than the login messages" : "a frame longer than any request");
      return;
    }
    // The frame is not whole yet: its length stays in buffer_ too and is read again on the next
    // call.
    if (buffer_.size() - consumed_ - length_size < n) break;
    owner_->insert_packet(buffer_.substr(consumed_ + length_size, n), cid_, event_packet, direction_);
    consumed_ += length_size + n;
  }
  // One move of the remainder per read, not one per frame.
  buffer_.erase(0, consumed_);
  consumed_ = 0;
  if (!before_login_ || !budget_) return;
  // Before the login only what the partial frame needs is kept, and charged.
  buffer_.shrink_to_fit();
  // Only the change is booked: with 100 bytes charged, a remainder of 300 takes 200 more, and one
  // of 40 gives 60 back.
  if (buffer_.size() > charged_ && !budget_->take(buffer_.size() - charged_)) {
    refuse("the input of consoles not logged in passed its budget");
    return;
  }
  if (buffer_.size() < charged_) budget_->give_back(charged_ - buffer_.size());
  charged_ = buffer_.size();
}

void pls_control_connection::frame_packet(std::string& message) {
  if (message.empty()) return;
  uint32_t n = static_cast<uint32_t>(message.size());
  char prefix[length_size] = {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
                              static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 24) & 0xff)};
  message.insert(0, prefix, length_size);
}

}  // namespace pls
