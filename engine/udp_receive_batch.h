#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pls {

// Buffers, sender addresses and message headers for reading several datagrams from a udp_socket with
// one system call. No lock: its owner uses it from one thread at a time; what one read filled stays
// valid until the next read.
class udp_receive_batch {
 public:
  // `slots` datagrams of at most `slot_size` bytes each per read.
  udp_receive_batch(unsigned slots, size_t slot_size);
  udp_receive_batch(const udp_receive_batch&) = delete;
  udp_receive_batch& operator=(const udp_receive_batch&) = delete;

  unsigned slots() const { return static_cast<unsigned>(headers_.size()); }
  size_t slot_size() const { return slot_size_; }

  // Slot i of the last read: the datagram's bytes and length; a datagram longer than the slot is
  // reported truncated and must be dropped whole (its bytes are cut).
  uint8_t* data(unsigned i) { return buffers_.get() + i * slot_size_; }
  size_t length(unsigned i) const { return headers_[i].msg_len; }
  bool truncated(unsigned i) const { return (headers_[i].msg_hdr.msg_flags & MSG_TRUNC) != 0; }
  // The sender; the zero address when the kernel gave none.
  sockaddr_in sender(unsigned i) const;

 private:
  friend class udp_socket;
  // Makes the first `count` headers ready for a read.
  mmsghdr* prepare(unsigned count);

  size_t slot_size_;
  std::unique_ptr<uint8_t[]> buffers_;
  std::vector<mmsghdr> headers_;
  std::vector<iovec> vectors_;
  std::vector<sockaddr_in> senders_;
};

}  // namespace pls
