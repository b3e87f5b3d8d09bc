/*
 * Batches datagrams through a Linux io_uring driven by raw system calls, with a plain sendmsg loop
 * as the fallback. add() takes a slot in arrays that run in parallel and, when a ring exists,
 * writes a matching ring entry; submit() publishes the tail, enters the kernel and has reap()
 * credit the byte counts, finding each slot by the number kept in user_data. Ring setup is tried
 * once per sender, and a ring that fails later is torn down for good while the same slots still go
 * out through send_plainly().
 */
#include "server/relay/uring_sender.h"

#include <errno.h>
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace pls {

namespace {

int ring_setup(unsigned entries, io_uring_params* p) {
  return static_cast<int>(::syscall(__NR_io_uring_setup, entries, p));
}

int ring_enter(int fd, unsigned to_submit, unsigned min_complete, unsigned flags) {
  return static_cast<int>(::syscall(__NR_io_uring_enter, fd, to_submit, min_complete, flags, nullptr, 0));
}

int ring_register(int fd, unsigned opcode, void* arg, unsigned count) {
  return static_cast<int>(::syscall(__NR_io_uring_register, fd, opcode, arg, count));
}

// Whether the ring's kernel knows the sendmsg operation (older ones would fail every send).
bool sends_messages(int fd) {
  // An operation code is one byte, so 256 entries cover the whole range.
  constexpr unsigned ops = 256;
  size_t size = sizeof(io_uring_probe) + ops * sizeof(io_uring_probe_op);
  // The trailing () zeroes the buffer; the kernel refuses a probe holding nonzero bytes.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]());
  auto* probe = reinterpret_cast<io_uring_probe*>(bytes.get());
  if (ring_register(fd, IORING_REGISTER_PROBE, probe, ops) < 0) return false;
  return IORING_OP_SENDMSG <= probe->last_op && (probe->ops[IORING_OP_SENDMSG].flags & IO_URING_OP_SUPPORTED) != 0;
}

template <class T>
T* at(void* base, uint32_t offset) {
  return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + offset);
}

constexpr int send_flags = MSG_NOSIGNAL | MSG_DONTWAIT;

std::atomic<bool> rings_allowed{true};

}  // namespace

void uring_sender::allow_rings(bool allowed) { rings_allowed.store(allowed); }

// At least one entry: with zero, add() would find the queue full, submit nothing and then write
// past the empty arrays.
uring_sender::uring_sender(unsigned entries) : entries_(std::max(entries, 1u)) {}

uring_sender::~uring_sender() { tear_down(); }

bool uring_sender::usable() {
  if (!tried_) {
    // Set before the attempt, so a failed setup is remembered and not repeated for each message.
    tried_ = true;
    // Sized on first use: a relay that never relays keeps nothing.
    fds_.resize(entries_);
    sent_bytes_.resize(entries_);
    // These arrays are not resized again, which keeps the header addresses in ring entries and the
    // pointers from add() valid.
    headers_.resize(entries_);
    vectors_.resize(entries_ * vectors_per_message);
    sequences_.resize(entries_);
    // set_up() can fail halfway with a descriptor or mapping already held; tear_down() releases
    // whatever is there.
    if (!set_up()) tear_down();
  }
  return ring_fd_ >= 0;
}

bool uring_sender::set_up() {
  if (!rings_allowed.load()) return false;
  io_uring_params p{};
  // Every queued send is tried even when one of them is refused before it runs.
  p.flags = IORING_SETUP_SUBMIT_ALL;
  ring_fd_ = ring_setup(entries_, &p);
  // Kernels that don't know the flag answer EINVAL, so a second try goes without it.
  if (ring_fd_ < 0 && errno == EINVAL) {
    p = io_uring_params{};
    ring_fd_ = ring_setup(entries_, &p);
  }
  if (ring_fd_ < 0 || p.sq_entries < entries_ || !sends_messages(ring_fd_)) return false;

  // Each ring ends with its array, so the array's offset plus its length is the size to map: 16
  // submission entries add 64 bytes.
  sq_map_size_ = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  cq_map_size_ = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  bool one_map = (p.features & IORING_FEAT_SINGLE_MMAP) != 0;
  // One mapping then has to reach the end of both rings, hence the larger size.
  if (one_map) sq_map_size_ = cq_map_size_ = std::max(sq_map_size_, cq_map_size_);
  sq_map_ =
      ::mmap(nullptr, sq_map_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_fd_, IORING_OFF_SQ_RING);
  if (sq_map_ == MAP_FAILED) {
    // MAP_FAILED is not null, and tear_down() would take it for a live mapping.
    sq_map_ = nullptr;
    return false;
  }
  if (one_map) {
    cq_map_ = sq_map_;
  } else {
    cq_map_ =
        ::mmap(nullptr, cq_map_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_fd_, IORING_OFF_CQ_RING);
    if (cq_map_ == MAP_FAILED) {
      cq_map_ = nullptr;
      return false;
    }
  }
  sqes_size_ = p.sq_entries * sizeof(io_uring_sqe);
  void* sqes =
      ::mmap(nullptr, sqes_size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, ring_fd_, IORING_OFF_SQES);
  if (sqes == MAP_FAILED) return false;
  sqes_ = static_cast<io_uring_sqe*>(sqes);

  sq_tail_ = at<unsigned>(sq_map_, p.sq_off.tail);
  sq_mask_ = *at<unsigned>(sq_map_, p.sq_off.ring_mask);
  sq_array_ = at<unsigned>(sq_map_, p.sq_off.array);
  tail_ = *sq_tail_;
  cq_head_ = at<unsigned>(cq_map_, p.cq_off.head);
  cq_tail_ = at<unsigned>(cq_map_, p.cq_off.tail);
  cq_mask_ = *at<unsigned>(cq_map_, p.cq_off.ring_mask);
  cqes_ = at<io_uring_cqe>(cq_map_, p.cq_off.cqes);
  return true;
}

void uring_sender::tear_down() {
  if (sqes_ != nullptr) ::munmap(sqes_, sqes_size_);
  // With a shared mapping both pointers are equal, and it must be unmapped only once.
  if (cq_map_ != nullptr && cq_map_ != sq_map_) ::munmap(cq_map_, cq_map_size_);
  if (sq_map_ != nullptr) ::munmap(sq_map_, sq_map_size_);
  if (ring_fd_ >= 0) ::close(ring_fd_);
  // The reset lets the destructor call this again after submit() has already torn the ring down.
  sqes_ = nullptr;
  cq_map_ = sq_map_ = nullptr;
  ring_fd_ = -1;
}

uring_sender::message uring_sender::add(int fd, uint32_t* sent_bytes) {
  usable();
  // With 4 entries, the fifth add sends the first four and takes slot 0; eleven adds leave 3
  // queued.
  if (queued_ == entries_) submit();
  unsigned slot = queued_++;
  fds_[slot] = fd;
  sent_bytes_[slot] = sent_bytes;
  headers_[slot] = msghdr{};
  if (ring_fd_ >= 0) {
    // tail_ counts up without being reduced, and the mask picks the position: with a mask of 15,
    // tail 18 lands on entry 2.
    unsigned index = tail_ & sq_mask_;
    io_uring_sqe& e = sqes_[index];
    std::memset(&e, 0, sizeof e);
    e.opcode = IORING_OP_SENDMSG;
    e.fd = fd;
    // Only the address is stored, so the caller can fill the header after add() returns, as long
    // as it does so before submit().
    e.addr = reinterpret_cast<uintptr_t>(&headers_[slot]);
    e.len = 1;
    // A full socket fails the send at once rather than holding it (and the batch's bytes) for later.
    e.msg_flags = send_flags;
    e.user_data = slot;
    sq_array_[index] = index;
    ++tail_;
  }
  return message{&headers_[slot], &vectors_[slot * vectors_per_message], sequences_[slot].data()};
}

unsigned uring_sender::reap() {
  unsigned head = *cq_head_;
  // Acquire makes the results up to this tail readable before the loop looks at them.
  unsigned tail = __atomic_load_n(cq_tail_, __ATOMIC_ACQUIRE);
  unsigned taken = 0;
  for (; head != tail; ++head, ++taken) {
    const io_uring_cqe& c = cqes_[head & cq_mask_];
    uint64_t slot = c.user_data;
    // A failed send has a negative result and adds nothing, so its counter stays as it was.
    if (c.res > 0 && slot < queued_ && sent_bytes_[slot] != nullptr) *sent_bytes_[slot] += static_cast<uint32_t>(c.res);
  }
  // Released only after the loop has read the results, since the kernel may then overwrite their
  // places.
  __atomic_store_n(cq_head_, head, __ATOMIC_RELEASE);
  return taken;
}

void uring_sender::send_plainly(unsigned first) {
  for (unsigned i = first; i < queued_; ++i) {
    ssize_t n;
    do {
      n = ::sendmsg(fds_[i], &headers_[i], send_flags);
    } while (n < 0 && errno == EINTR);
    if (n > 0 && sent_bytes_[i] != nullptr) *sent_bytes_[i] += static_cast<uint32_t>(n);
  }
}

void uring_sender::submit() {
  if (queued_ == 0) return;
  if (ring_fd_ < 0) {
    send_plainly(0);
    queued_ = 0;
    return;
  }
  // Release ensures the kernel sees the finished entries before the tail that covers them.
  __atomic_store_n(sq_tail_, tail_, __ATOMIC_RELEASE);
  unsigned unsubmitted = queued_;
  unsigned completed = 0;
  while (completed < queued_) {
    // Waits for every result: the messages point into buffers the caller reuses after this returns.
    int n = ring_enter(ring_fd_, unsubmitted, queued_ - completed, IORING_ENTER_GETEVENTS);
    // An interrupted call leaves unsubmitted as it was, so the next pass offers the same entries
    // again.
    if (n < 0 && errno == EINTR) {
      completed += reap();
      continue;
    }
    // A positive n counts entries taken, not sends finished; those are counted by reap().
    if (n > 0) unsubmitted -= std::min(static_cast<unsigned>(n), unsubmitted);
    completed += reap();
    // Entries are taken in order, so the untaken ones are the last: with 5 queued and 2
    // unsubmitted, slots 3 and 4 go out plainly. A zero with nothing left to submit just waits
    // again.
    if (n < 0 || (n == 0 && unsubmitted > 0)) {
      // The ring takes no more: what it did not take goes out plainly, and later sends do without it.
      // What it took has completed (sends do not wait), so no buffer stays in the kernel's hands.
      send_plainly(queued_ - unsubmitted);
      tear_down();
      break;
    }
  }
  queued_ = 0;
}

}  // namespace pls
