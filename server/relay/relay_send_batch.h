#pragma once
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pls {

// The datagrams that one read of a port hands on to the routing, and the message headers that send
// them to one destination port with a single sendmmsg. The datagrams stay in the relay's receive batch
// (nothing is copied); an audio listener's renumbered sequence goes out from a slot of its own, so the
// shared bytes are never changed. Owned by udp_server and sized once: relaying allocates nothing.
// Used by the relay thread under the relay's ports mutex.
class relay_send_batch {
 public:
  // Iovecs per message: the bytes before the sequence number, the number, the bytes after it.
  static constexpr unsigned vectors_per_message = 3;

  explicit relay_send_batch(unsigned slots);
  relay_send_batch(const relay_send_batch&) = delete;
  relay_send_batch& operator=(const relay_send_batch&) = delete;

  // --- what the current read relays ---
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == data_.size(); }
  unsigned size() const { return count_; }
  // Queues one datagram; false when the batch is full.
  bool add(uint8_t* data, size_t length);
  void clear() { count_ = 0; }
  uint8_t* data(unsigned i) const { return data_[i]; }
  size_t length(unsigned i) const { return lengths_[i]; }

  // --- building one send ---
  mmsghdr* headers() { return headers_.data(); }
  iovec* vectors(unsigned message) { return &vectors_[message * vectors_per_message]; }
  uint8_t* sequence_slot(unsigned message) { return sequences_[message].data(); }

 private:
  unsigned count_ = 0;
  std::vector<uint8_t*> data_;
  std::vector<size_t> lengths_;
  std::vector<mmsghdr> headers_;
  std::vector<iovec> vectors_;
  std::vector<std::array<uint8_t, 8>> sequences_;
};

}  // namespace pls
