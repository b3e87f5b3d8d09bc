#pragma once
#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "engine/stream_framer.h"
#include "engine/tcp_socket.h"

namespace pls {

class traffic_stats;

// One TCP connection of a server: owns its socket and its queue of byte strings to send (its own, or
// bytes shared with every other recipient of the same message), keeps its id and peer address, counts
// traffic and performs the graceful close. It does no input or output itself: only the thread holding its
// server's connections mutex touches it (the socket thread, the work thread, or a thread in one of the
// server's cid operations). Derived classes interpret the bytes in on_data.
class tcp_connection_proto {
 public:
  static constexpr size_t receive_size = 32768;        // one recv() at most
  static constexpr int socket_receive_buffer = 32768;  // SO_RCVBUF of accepted sockets
  // SO_SNDBUF of accepted sockets: room for two of the largest segments loopback carries (64 KiB each),
  // without counting on the kernel doubling what is asked. A buffer that holds only one leaves the peer
  // one segment at a time, which it acknowledges only when its delayed-ACK timer runs out (about 40 ms
  // on Linux): a 1.4 MB answer then takes 0.9 s instead of 2 ms. A limit, not an allocation: an idle
  // connection holds none of it.
  static constexpr int socket_send_buffer = 131072;
  static constexpr int32_t report_threshold = 10240;  // bytes gathered before the statistics are told
  static constexpr int close_grace_seconds = 5;       // after the send shutdown
  static constexpr int max_zero_reads = 2;            // the third 0-byte read in a row closes
  // The largest message the server sends a client in one piece, framing included: a picture at the
  // picture cache's limit (4 MiB) travels whole in one message. That cache keeps its limit below this.
  static constexpr size_t largest_message = 4 * 1024 * 1024 + 64 * 1024;
  // Default cap of queued unsent bytes: a peer that stops reading is closed at this size instead of
  // growing the server's memory without bound. Room for two of the largest messages, so one of them
  // (with what is already waiting) never cuts off the client it is meant for.
  static constexpr size_t default_send_queue_limit = 2 * largest_message;
  // What one queued piece costs beside its bytes (its string, its share count, its place in the queue),
  // counted against the send-queue limit: a flood of short answers is bounded by the memory it takes.
  static constexpr size_t piece_overhead = 64;
  // What a request takes beside its payload, with a margin: its frame's header and the bookkeeping of the
  // event that carries it to the work thread.
  static constexpr size_t request_room = 64 * 1024;
  // The largest message a client sends in one piece: a chat packet at the stream framer's limit, with its
  // room. A framer above the engine that takes frames of its own (the control link's) checks its limit
  // against this beside its own, so that no lawful request alone can pass the input bound.
  static constexpr size_t largest_request = stream_framer::max_payload + request_room;
  // Default cap of what an accepted connection's reads may have waiting for its server's work thread
  // (the events they queued since that thread last took its queue, with their bookkeeping): a peer that
  // sends faster than its requests are handled is closed at this size instead of growing the server's
  // memory without bound. Room for two of the largest requests.
  static constexpr size_t default_input_queue_limit = 2 * largest_request;
  // Queued pieces gathered into one send at most, and the bytes after which no further piece is added
  // (the piece that passes them goes whole). Room for gather_bytes of join notices (~90 bytes each), so
  // a burst's notices cost one system call per connection, not one per 64 of them.
  static constexpr size_t max_parts_per_send = 512;
  static constexpr size_t gather_bytes = 32768;

  // An accepted socket (-1: none yet, for outgoing connections): takes the next cid of `stats` (which
  // must be present) and counts its traffic there.
  tcp_connection_proto(int handle, traffic_stats* stats, const sockaddr_in& remote);
  // An object that will receive a live connection through move_to: no socket, no statistics.
  tcp_connection_proto(uint64_t cid, const sockaddr_in& remote);
  // Empty: cid all ones.
  tcp_connection_proto();
  virtual ~tcp_connection_proto();
  tcp_connection_proto(const tcp_connection_proto&) = delete;
  tcp_connection_proto& operator=(const tcp_connection_proto&) = delete;

  // Queues bytes to send; an empty string asks for the graceful close after what is queued before it.
  // True when the queue was empty before; false when data was already waiting, and false (data dropped)
  // once the close has begun or when the bytes would pass the send-queue limit (the connection is then
  // marked overflowed and its server closes it).
  virtual bool send(const std::string& data);
  virtual bool send(std::string&& data);
  // Queues bytes that other connections send too (not copied); as send() otherwise. A connection whose
  // send() changes the bytes gets a copy through send().
  bool send_shared(const std::shared_ptr<const std::string>& data);
  // Whether send() queues the bytes as given: then its server may write them to the socket itself, without
  // queueing, when nothing waits before them. A class whose send() changes or refuses bytes says false.
  virtual bool sends_bytes_as_given() const { return true; }

  // Each chunk read from the socket (1 to 32768 bytes), valid only during the call. Runs on the socket
  // thread inside the server's connections mutex: it must not call the server's cid operations (which
  // take that mutex) and must not block; it may queue server events and call its own send().
  virtual void on_data(const char* data, int32_t size) = 0;

  // Hands the live connection (socket, queue, counters, flags, statistics) to a fresh `target` and
  // leaves this object empty (cid all ones, no socket). Returns true.
  virtual bool move_to(tcp_connection_proto& target);

  // --- driven by the server's socket thread ---
  // One recv(); false means the connection is finished.
  bool receive();
  bool has_pending_send() const { return send_queue_ && !send_queue_->empty(); }
  // One send of the queue's unsent bytes up to the close marker (at most max_parts_per_send pieces):
  // bytes sent, 0 when the front is the close marker (the send shutdown begins), or -1 with errno set.
  ssize_t send_front();
  // Accounts for `sent` bytes; false ends writing for this pass. `drained`: the queue is now empty.
  bool on_sent(ssize_t sent, bool& drained);

  // Send-queue limit (bytes of queued, unsent data, piece_overhead more per piece); 0 means no limit.
  void set_send_queue_limit(size_t bytes) { send_queue_limit_ = bytes; }
  bool send_overflowed() const { return overflowed_; }
  size_t queued_bytes() const { return queued_bytes_; }
  // Input limit of an accepted connection (bytes of events its reads have waiting for the work thread,
  // and the bytes it may read once its close was asked; 0: none). Outgoing connections have none: their
  // peer is one this side chose to serve it.
  void set_input_queue_limit(size_t bytes) { input_queue_limit_ = bytes; }
  bool input_overflowed() const { return input_overflowed_; }
  size_t input_queue_limit() const { return input_queue_limit_; }
  // Over either limit: its server closes it without reading it again.
  bool over_bound() const { return overflowed_ || input_overflowed_; }
  // Counts what its queue costs against its send bound into `total` (its server's sum over its
  // connections; null: none) from now on, and takes its share out again when it is gone.
  void set_queue_total(std::shared_ptr<std::atomic<size_t>> total);
  // The same into the sum of its tenant's queues (the connections whose answers share one part of the
  // server's bound; null: none). The counted cost moves from the old tenant's sum to the new one's.
  void set_queue_tenant(std::shared_ptr<std::atomic<size_t>> tenant);
  const std::atomic<size_t>* queue_tenant() const { return queue_tenant_.get(); }
  // Since when (clock_ms) its queue has held bytes without draining, and what its socket took meanwhile: a
  // peer that reads a trickle holds its queue as surely as one that reads nothing. Meaningful only with
  // bytes queued.
  uint64_t held_since_ms() const { return held_since_ms_; }
  uint64_t sent_while_held() const { return sent_while_held_; }
  bool closing() const { return closing_; }
  int32_t zero_reads() const { return zero_reads_; }

  uint64_t cid = ~uint64_t{0};
  int32_t state = 0;  // 0 new, 1 incoming, 2 outgoing
  sockaddr_in remote{};
  bool connected_reported = false;
  uint64_t connect_deadline = 0;   // clock_ms; outgoing connections only
  traffic_stats* stats = nullptr;  // not owned
  std::unique_ptr<tcp_socket_in> socket;
  bool trusted = false;  // set by the server; read by derived connections only

 private:
  friend class tcp_server;

  // One queued message, its bytes its own or shared with other connections; null is the close marker.
  // One pointer a piece: a room's burst of notices queues one piece per notice on every connection, and
  // what a queue held at its peak is left as holes between the records made meanwhile once it drains.
  using out_piece = std::shared_ptr<const std::string>;

  bool append(out_piece&& piece);
  // What the queue costs against its limit.
  size_t queued_cost() const { return queued_bytes_ + queued_pieces_ * piece_overhead; }
  // What it holds and held of queued bytes, once: the queue now and what an overflow emptied.
  size_t take_held_cost() { return queued_cost() + std::exchange(dropped_cost_, 0); }
  // The most the queue cost since it was last empty, once (for its server's heap trim when it drains).
  size_t take_peak_cost() { return std::exchange(peak_cost_, 0); }
  // After every change of the queue: the server's sum follows it.
  void queue_changed();
  // Drops what is queued and marks the connection over its send bound (its server closes it).
  void give_up_queue();
  // An event its read queues for the work thread in the take `epoch` of its server (called under the
  // server's events mutex, so it logs nothing): false, and the connection over its input bound, when it
  // would pass the limit.
  bool charge_input(size_t cost, uint64_t epoch);
  // Bytes its server wrote to the socket itself, without queueing them.
  void count_written(size_t n) { report_out(static_cast<int32_t>(n)); }
  // The front piece was partly written already (by its server, before it was queued).
  void skip_front(size_t n);
  void clear_queue();
  void report_in(int32_t n);
  void report_out(int32_t n);

  bool closing_ = false;
  bool overflowed_ = false;
  // Made on the first send and freed when it drains: most connections are idle most of the time, and
  // an empty deque still holds a block of its own.
  std::unique_ptr<std::deque<out_piece>> send_queue_;
  size_t front_sent_ = 0;    // bytes of the front piece already sent
  size_t queued_bytes_ = 0;  // unsent bytes in the queue
  size_t queued_pieces_ = 0;
  size_t send_queue_limit_ = default_send_queue_limit;
  // What its reads queued for the work thread since that thread's take number input_epoch_.
  size_t input_queue_limit_ = default_input_queue_limit;
  size_t queued_input_ = 0;
  uint64_t input_epoch_ = 0;
  bool input_overflowed_ = false;
  // Its close was asked (the close marker queued): what it reads from then on is never answered, and
  // counts against its input bound however fast it is handled.
  bool close_asked_ = false;
  size_t read_after_close_ = 0;
  // What the queue cost when an overflow emptied it (for its server's heap trim; taken once).
  size_t dropped_cost_ = 0;
  size_t peak_cost_ = 0;
  uint64_t held_since_ms_ = 0;
  uint64_t sent_while_held_ = 0;
  // The sum of its server's queues and that of its tenant's, and what of each is this queue's.
  std::shared_ptr<std::atomic<size_t>> queue_total_;
  std::shared_ptr<std::atomic<size_t>> queue_tenant_;
  size_t counted_cost_ = 0;
  int32_t in_unreported_ = 0;
  int32_t out_unreported_ = 0;
  int32_t zero_reads_ = 0;
  // The epoll set of the server whose socket thread waits on this socket (-1: none). A live connection
  // handed to another server leaves that set at once, while its old server still holds the socket.
  int watcher_ = -1;
  // What that set was told of this socket: its descriptor (-1: nothing) and the events asked. Kept with
  // the connection, so a connection that goes takes its registration along.
  int watched_fd_ = -1;
  uint32_t watched_events_ = 0;
};

// "a.b.c.d" of a socket address.
std::string address_text(const sockaddr_in& address);

}  // namespace pls
