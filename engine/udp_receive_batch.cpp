/*
 * Sets up a reusable set of datagram slots for recvmmsg. The constructor ties a stretch of one
 * shared buffer and one address to each header, and prepare() then restores just the fields the
 * kernel overwrites.
 */
#include "engine/udp_receive_batch.h"

namespace pls {

udp_receive_batch::udp_receive_batch(unsigned slots, size_t slot_size)
    : slot_size_(slot_size),
      buffers_(new uint8_t[slots * slot_size]),
      headers_(slots),
      vectors_(slots),
      senders_(slots) {
  for (unsigned i = 0; i < slots; ++i) {
    vectors_[i] = iovec{data(i), slot_size_};
    headers_[i] = mmsghdr{};
    headers_[i].msg_hdr.msg_iov = &vectors_[i];
    headers_[i].msg_hdr.msg_iovlen = 1;
    headers_[i].msg_hdr.msg_name = &senders_[i];
  }
}

mmsghdr* udp_receive_batch::prepare(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    headers_[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);  // the kernel shortens it to what it wrote
    headers_[i].msg_hdr.msg_flags = 0;
    headers_[i].msg_len = 0;
  }
  return headers_.data();
}

sockaddr_in udp_receive_batch::sender(unsigned i) const {
  // A shorter length means the stored address is incomplete or left from an earlier read.
  if (headers_[i].msg_hdr.msg_namelen < sizeof(sockaddr_in)) return sockaddr_in{};
  return senders_[i];
}

}  // namespace pls
