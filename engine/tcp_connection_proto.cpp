/*
 * Queues outgoing byte strings for one TCP connection, writes them to its socket in gathered
 * sends, and hands what it reads to on_data. Both send() forms and send_shared() end in append(),
 * which holds the queue to its limit; the socket thread then alternates send_front(), which
 * writes, with on_sent(), which removes what was written. An empty string travels the same path as
 * a null piece and starts the graceful close once it reaches the front. Queue changes end in
 * queue_changed(), which carries the new cost into the shared sums. move_to() passes the live
 * state to another object.
 */
#include "engine/tcp_connection_proto.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/uio.h>

#include <cerrno>
#include <new>

#include "engine/clock.h"
#include "engine/logger.h"
#include "engine/traffic_stats.h"
#include "engine/utils.h"

namespace pls {

namespace {

// Every read of a socket thread lands in that thread's one buffer: bytes are valid only during
// on_data, so a buffer per connection would only cost 32 KB of memory per idle connection.
char* thread_receive_buffer() {
  thread_local std::unique_ptr<char[]> buffer;
  if (!buffer) buffer.reset(new char[tcp_connection_proto::receive_size]);
  return buffer.get();
}

}  // namespace

std::string address_text(const sockaddr_in& address) { return ip_to_text(address.sin_addr.s_addr); }

tcp_connection_proto::tcp_connection_proto(int handle, traffic_stats* stats_in, const sockaddr_in& remote_in)
    : remote(remote_in), stats(stats_in), socket(std::make_unique<tcp_socket_in>(handle)) {
  // A socket of the listener group has these sizes from its listening socket already.
  if (!socket->prepared()) {
    socket->set_receive_buffer(socket_receive_buffer);
    socket->set_send_buffer(socket_send_buffer);
  }
  if (stats) cid = stats->next_cid();
}

tcp_connection_proto::tcp_connection_proto(uint64_t cid_in, const sockaddr_in& remote_in)
    : cid(cid_in), remote(remote_in) {}

tcp_connection_proto::tcp_connection_proto() = default;

tcp_connection_proto::~tcp_connection_proto() {
  // Detaching takes this queue's share out of each sum. Letting the pointers simply die would
  // leave counted_cost_ behind in sums that other connections still use.
  set_queue_total(nullptr);
  set_queue_tenant(nullptr);
  socket.reset();
  // Reports go out only past report_threshold, so up to 10240 bytes each way may still be untold
  // here.
  if (stats && (in_unreported_ > 0 || out_unreported_ > 0)) {
    stats->add_bytes(static_cast<uint64_t>(in_unreported_ > 0 ? in_unreported_ : 0),
                     static_cast<uint64_t>(out_unreported_ > 0 ? out_unreported_ : 0));
  }
}

bool tcp_connection_proto::append(out_piece&& piece) {
  if (closing_ || overflowed_) return false;
  size_t size = piece ? piece->size() : 0;
  if (size == 0) piece.reset();  // empty bytes are the close marker, whoever holds them
  if (size == 0) close_asked_ = true;
  // The close marker is never refused for size, though once queued it costs piece_overhead as
  // well. With a limit of 1128, pieces of 600 and 400 bytes cost 664 + 464 = 1128 and fit; one
  // more byte would make 1193 and overflow.
  if (size != 0 && send_queue_limit_ != 0 && queued_cost() + size + piece_overhead > send_queue_limit_) {
    LOG(LOG_CONNECTIONS, "Connection %llu: over %zu bytes waiting to be sent, closing it",
        static_cast<unsigned long long>(cid), send_queue_limit_);
    give_up_queue();
    return false;
  }
  bool was_empty = !has_pending_send();
  try {
    if (!send_queue_) send_queue_ = std::make_unique<std::deque<out_piece>>();
    send_queue_->push_back(std::move(piece));
    queued_bytes_ += size;
    ++queued_pieces_;
  } catch (const std::bad_alloc&) {
    // The counters change only after push_back succeeded, so a failed allocation leaves them
    // matching the queue.
    return false;
  }
  // The holding period starts with the first piece put into an empty queue. Later pieces must not
  // restart it, or a slow peer would look fresh with every message.
  if (was_empty) {
    held_since_ms_ = clock_ms();
    sent_while_held_ = 0;
  }
  queue_changed();
  return was_empty;
}

void tcp_connection_proto::give_up_queue() {
  // Set before the queue is emptied and not undone by clear_queue(), so append() refuses
  // everything from here on.
  overflowed_ = true;
  dropped_cost_ += queued_cost();
  clear_queue();
}

namespace {

// Moves what a queue counted from one sum to another (either may be null).
void recount(std::shared_ptr<std::atomic<size_t>>& sum, std::shared_ptr<std::atomic<size_t>> next, size_t counted) {
  // Counted is the amount already in the old sum, so the same figure leaves one and enters the
  // other. With a null next the share is only taken out.
  if (sum && counted != 0) sum->fetch_sub(counted, std::memory_order_relaxed);
  sum = std::move(next);
  if (sum && counted != 0) sum->fetch_add(counted, std::memory_order_relaxed);
}

void add_difference(std::atomic<size_t>* sum, size_t was, size_t now) {
  if (!sum) return;
  if (now > was) {
    sum->fetch_add(now - was, std::memory_order_relaxed);
  } else {
    sum->fetch_sub(was - now, std::memory_order_relaxed);
  }
}

}  // namespace

void tcp_connection_proto::set_queue_total(std::shared_ptr<std::atomic<size_t>> total) {
  recount(queue_total_, std::move(total), counted_cost_);
  queue_changed();
}

void tcp_connection_proto::set_queue_tenant(std::shared_ptr<std::atomic<size_t>> tenant) {
  recount(queue_tenant_, std::move(tenant), counted_cost_);
  queue_changed();
}

void tcp_connection_proto::queue_changed() {
  const size_t cost = queued_cost();
  // Comes before the early return, because the peak can have been taken and zeroed while the cost
  // stayed the same.
  if (cost > peak_cost_) peak_cost_ = cost;
  if (cost == counted_cost_) return;
  // Both sums hold counted_cost_ of this queue (whichever are set), so that either may change on its own.
  add_difference(queue_total_.get(), counted_cost_, cost);
  add_difference(queue_tenant_.get(), counted_cost_, cost);
  // Kept up to date even with no sum attached: a sum set later receives exactly this amount
  // through recount(). A queue holding 21 bytes in one piece adds 85 at once.
  counted_cost_ = cost;
}

bool tcp_connection_proto::charge_input(size_t cost, uint64_t epoch) {
  if (input_overflowed_) return false;
  if (input_epoch_ != epoch) {
    // The work thread took the queue since: what was charged before is in its hands.
    input_epoch_ = epoch;
    queued_input_ = 0;
  }
  // Reaching the limit exactly is allowed. A refused cost is not added, but the flag stays set, so
  // every later charge fails too, even in a new epoch.
  if (input_queue_limit_ != 0 && state != 2 && queued_input_ + cost > input_queue_limit_) {
    input_overflowed_ = true;
    return false;
  }
  queued_input_ += cost;
  return true;
}

void tcp_connection_proto::skip_front(size_t n) {
  if (!has_pending_send() || n == 0) return;
  // Here n must stay below the front piece's size: nothing pops the piece, and send_front()
  // subtracts front_sent_ from that size.
  front_sent_ += n;
  queued_bytes_ -= n;
  queue_changed();
}

void tcp_connection_proto::clear_queue() {
  // Drops only this connection's references; bytes shared with other connections live on with
  // them.
  send_queue_.reset();
  front_sent_ = 0;
  queued_bytes_ = 0;
  queued_pieces_ = 0;
  queue_changed();
}

bool tcp_connection_proto::send(const std::string& data) {
  // Checked here as well as in append() to spare the copy of bytes that would be refused.
  if (closing_ || overflowed_) return false;
  try {
    return append(data.empty() ? out_piece() : std::make_shared<const std::string>(data));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool tcp_connection_proto::send(std::string&& data) {
  try {
    // The string is moved out before append() decides, so a caller cannot count on its contents
    // after a refusal.
    return append(data.empty() ? out_piece() : std::make_shared<const std::string>(std::move(data)));
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool tcp_connection_proto::send_shared(const std::shared_ptr<const std::string>& data) {
  if (!data) return false;
  if (!sends_bytes_as_given()) return send(*data);
  // Copies the pointer, not the bytes. A shared string that is empty becomes the close marker in
  // append().
  return append(out_piece(data));
}

void tcp_connection_proto::report_in(int32_t n) {
  if (!stats) return;
  in_unreported_ += n;
  if (in_unreported_ > report_threshold) {
    stats->add_bytes(static_cast<uint64_t>(in_unreported_), 0);
    in_unreported_ = 0;
  }
}

void tcp_connection_proto::report_out(int32_t n) {
  if (!stats) return;
  out_unreported_ += n;
  if (out_unreported_ > report_threshold) {
    stats->add_bytes(0, static_cast<uint64_t>(out_unreported_));
    out_unreported_ = 0;
  }
}

bool tcp_connection_proto::receive() {
  if (!socket || !socket->is_open()) return false;
  char* buffer = thread_receive_buffer();
  ssize_t n = socket->receive(buffer, receive_size, 0);
  // Nothing to read yet, or an interrupted call, is no failure: the connection stays. Other errors
  // end it.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  if (n == 0) return ++zero_reads_ <= max_zero_reads;
  report_in(static_cast<int32_t>(n));
  zero_reads_ = 0;
  if (close_asked_ && input_queue_limit_ != 0 && state != 2) {
    // A peer that goes on sending after its close was asked, and reads nothing of what waits before the
    // close, would hold the connection open for as long as it likes.
    read_after_close_ += static_cast<size_t>(n);
    if (read_after_close_ > input_queue_limit_) {
      LOG(LOG_CONNECTIONS, "Connection %llu: over %zu bytes read after its close was asked, closing it",
          static_cast<unsigned long long>(cid), input_queue_limit_);
      // The chunk that passes the limit never reaches on_data. The result is still true, because
      // the flag, seen through over_bound(), is what tells the server to close.
      input_overflowed_ = true;
      return true;
    }
  }
  on_data(buffer, static_cast<int32_t>(n));
  return true;
}

ssize_t tcp_connection_proto::send_front() {
  if (!socket || !socket->is_open()) {
    errno = EBADF;
    return -1;
  }
  if (!has_pending_send()) return 0;
  // The marker stays at the front for now: on_sent() with this 0 clears the queue, including
  // anything queued behind the marker. From here closing_ makes append() refuse new data.
  if (!send_queue_->front()) {
    closing_ = true;
    socket->shutdown_send(close_grace_seconds);
    return 0;
  }
  // What waits goes out in one call, up to the close marker.
  iovec parts[max_parts_per_send];
  size_t count = 0;
  size_t skip = front_sent_;
  size_t gathered = 0;
  for (const out_piece& piece : *send_queue_) {
    // The byte test looks at what is gathered before the piece, so the last one goes whole. With
    // 90-byte pieces, 364 make 32760, still under 32768, so a 365th joins and the send carries
    // 32850 bytes.
    if (!piece || count == max_parts_per_send || gathered >= gather_bytes) break;
    const std::string& bytes = *piece;
    parts[count].iov_base = const_cast<char*>(bytes.data() + skip);
    parts[count].iov_len = bytes.size() - skip;
    gathered += parts[count].iov_len;
    // Only the front piece can be partly sent; those after it start at their first byte.
    skip = 0;
    ++count;
  }
  if (count == 1) return socket->send(parts[0].iov_base, parts[0].iov_len, 0);
  return socket->send_parts(parts, count);
}

bool tcp_connection_proto::on_sent(ssize_t sent, bool& drained) {
  drained = false;
  if (sent > 0) {
    sent_while_held_ += static_cast<uint64_t>(sent);
    report_out(static_cast<int32_t>(sent));
    size_t left = static_cast<size_t>(sent);
    // One send may finish several pieces and part of another. With 600 and 400 bytes queued and
    // 700 sent, the first is popped, front_sent_ becomes 100 and queued_bytes_ 300. The loop stops
    // at the close marker, which holds no bytes and must be met by send_front().
    while (left > 0 && has_pending_send() && send_queue_->front()) {
      size_t rest = send_queue_->front()->size() - front_sent_;
      size_t n = left < rest ? left : rest;
      queued_bytes_ -= n;
      left -= n;
      if (n < rest) {
        front_sent_ += n;
      } else {
        send_queue_->pop_front();
        --queued_pieces_;
        front_sent_ = 0;
      }
    }
    drained = !has_pending_send();
    if (drained) {
      clear_queue();
    } else {
      queue_changed();
    }
    return true;
  }
  // Only the 0 that follows the shutdown ends writing. A failed send (-1) falls through with the
  // queue untouched, so the same bytes are tried again.
  if (sent == 0 && closing_) {
    clear_queue();
    drained = true;
    return false;
  }
  return true;
}

bool tcp_connection_proto::move_to(tcp_connection_proto& target) {
  // The descriptor stays open in the target, so closing will not remove it from the old epoll set;
  // it has to be deleted explicitly.
  if (watcher_ >= 0 && socket && socket->is_open()) ::epoll_ctl(watcher_, EPOLL_CTL_DEL, socket->handle(), nullptr);
  watcher_ = -1;
  watched_fd_ = -1;
  watched_events_ = 0;
  target.watcher_ = -1;
  target.watched_fd_ = -1;
  target.watched_events_ = 0;
  // The target takes a queue whose front is whole again, so it needs no cursor of ours.
  if (front_sent_ != 0 && has_pending_send()) {
    out_piece& front = send_queue_->front();
    // Builds a new string since the old one may be shared. If 100 of 600 bytes were sent, the
    // target gets a 500-byte front; queued_bytes_ already left out the 100.
    if (front) front = std::make_shared<const std::string>(front->substr(front_sent_));
  }
  target.cid = cid;
  target.remote = remote;
  target.state = state;
  target.connected_reported = connected_reported;
  target.connect_deadline = connect_deadline;
  target.closing_ = closing_;
  target.zero_reads_ = zero_reads_;
  target.in_unreported_ = in_unreported_;
  target.out_unreported_ = out_unreported_;
  target.send_queue_ = std::move(send_queue_);
  target.front_sent_ = 0;
  target.queued_bytes_ = queued_bytes_;
  target.queued_pieces_ = queued_pieces_;
  target.send_queue_limit_ = send_queue_limit_;
  target.overflowed_ = overflowed_;
  target.peak_cost_ = peak_cost_;
  target.held_since_ms_ = held_since_ms_;
  target.sent_while_held_ = sent_while_held_;
  // Its new server counts what it queues there afresh.
  target.input_queue_limit_ = input_queue_limit_;
  target.input_overflowed_ = input_overflowed_;
  target.queued_input_ = 0;
  target.input_epoch_ = 0;
  target.close_asked_ = close_asked_;
  target.read_after_close_ = read_after_close_;
  target.trusted = trusted;
  target.socket = std::move(socket);
  target.stats = stats;

  cid = ~uint64_t{0};
  state = 0;
  remote = sockaddr_in{};
  connected_reported = false;
  connect_deadline = 0;
  closing_ = false;
  zero_reads_ = 0;
  in_unreported_ = 0;
  out_unreported_ = 0;
  // The deque has moved already, so this zeroes the counters, which had to be copied first, and
  // takes the share out of this object's sums.
  clear_queue();
  // The queue is the target's now: its own server counts it, if that one counts.
  target.queue_changed();
  peak_cost_ = 0;
  overflowed_ = false;
  input_overflowed_ = false;
  queued_input_ = 0;
  close_asked_ = false;
  read_after_close_ = 0;
  trusted = false;
  socket.reset();
  // With the statistics gone and the unreported counts zeroed, this object's destructor reports
  // nothing; the target reports those bytes.
  stats = nullptr;
  return true;
}

}  // namespace pls
