#pragma once
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct io_uring_sqe;
struct io_uring_cqe;

namespace pls {

// Sends datagrams from many sockets with one system call. Each queued message becomes one send of an
// io_uring ring, and submit() hands them all to the kernel at once and takes their results: what one
// relay read sends to ten listeners (one socket each) costs one system call instead of ten. The ring is
// set up on first use; where the kernel offers none (too old, switched off, refused by a sandbox)
// usable() is false and the caller sends by itself. Sends never wait for socket space: a datagram the
// socket refuses is dropped, as with a non-blocking send.
// Owned by udp_server and used only under its ports mutex, so by one thread at a time.
class uring_sender {
 public:
  static constexpr unsigned vectors_per_message = 3;
  static constexpr size_t sequence_slot_size = 8;

  // Where a queued message is described: its header, vectors_per_message iovecs, and a slot of
  // sequence_slot_size bytes the iovecs may point into. Valid until the next submit().
  struct message {
    msghdr* header;
    iovec* vectors;
    uint8_t* sequence_slot;
  };

  // `entries`: messages handed to the kernel per system call.
  explicit uring_sender(unsigned entries);
  ~uring_sender();
  uring_sender(const uring_sender&) = delete;
  uring_sender& operator=(const uring_sender&) = delete;

  // Whether senders may set a ring up (true unless switched off); one that has set its ring up keeps
  // it. Off, every sender does as where the kernel offers no ring, so that path can be run anywhere.
  static void allow_rings(bool allowed);

  // Sets the ring up on the first call; false when there is none. Without a ring, add and submit still
  // work, with one sendmsg per message: a caller with a cheaper way uses that instead.
  bool usable();
  // A message to fill, to be sent from `fd`; the bytes sent are added to `*sent_bytes` by submit().
  // When every entry is taken, what is queued goes out first.
  message add(int fd, uint32_t* sent_bytes);
  // Sends everything queued and waits for each result.
  void submit();
  unsigned queued() const { return queued_; }

 private:
  bool set_up();
  void tear_down();
  // Sends the queued messages from `first` on with one sendmsg each (the ring failed).
  void send_plainly(unsigned first);
  // Takes every completion the kernel has posted; the count taken.
  unsigned reap();

  const unsigned entries_;
  bool tried_ = false;
  int ring_fd_ = -1;
  void* sq_map_ = nullptr;
  size_t sq_map_size_ = 0;
  void* cq_map_ = nullptr;  // the same mapping as sq_map_ where the kernel maps both rings at once
  size_t cq_map_size_ = 0;
  io_uring_sqe* sqes_ = nullptr;
  size_t sqes_size_ = 0;
  unsigned* sq_tail_ = nullptr;
  unsigned tail_ = 0;  // the next entry's position, published to *sq_tail_ by submit()
  unsigned* sq_array_ = nullptr;
  unsigned sq_mask_ = 0;
  unsigned* cq_head_ = nullptr;
  unsigned* cq_tail_ = nullptr;
  unsigned cq_mask_ = 0;
  io_uring_cqe* cqes_ = nullptr;

  unsigned queued_ = 0;
  std::vector<int> fds_;
  std::vector<uint32_t*> sent_bytes_;
  std::vector<msghdr> headers_;
  std::vector<iovec> vectors_;
  std::vector<std::array<uint8_t, sequence_slot_size>> sequences_;
};

}  // namespace pls
